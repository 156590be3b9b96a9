/*
 * Turns failures of many modules into the one error form the interface reads. An error enters
 * through toBoundaryError, which first looks for a boundary error already in the chain, then has
 * classifyBoundaryError choose a payload, logs internal failures and writes the payload as
 * prefixed JSON. The classifier is an ordered list of tests in which the first match decides, so
 * the position of a test matters as much as its condition. The helpers before it build the
 * sentences and details for fonts and unreadable PDFs. No state is kept between calls.
 */
#include "app/boundary.h"

#include "base/context.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "datasource/datasource.h"
#include "fontpkg/builder.h"
#include "idml/importer.h"
#include "orvaneclient/client.h"
#include "orvaneclient/profile.h"
#include "pdf/service/service.h"
#include "print/print.h"
#include "sequence/sequence.h"
#include "template/package_fonts.h"
#include "template/repository.h"
#include "template/validate.h"
#include "update/update.h"

namespace folivant::app {

// This text stays in the error chain; the classifier answers this type with a fixed sentence that
// does not name the service.
std::string ServiceUnavailable::Error() const {
  return service + " is unavailable because it failed to start; check the application log and restart Folivant";
}

base::Error errServiceUnavailable(std::string service) {
  return base::MakeTyped(ServiceUnavailable{std::move(service)});
}
base::Error errResourceNotFound(std::string resource) {
  return base::MakeTyped(ResourceNotFound{std::move(resource)});
}
base::Error errSVGImport(std::string reason) { return base::MakeTyped(SVGImportError{std::move(reason)}); }
// The cause stays in the chain, so the classifier's earlier tests see it: an export whose cause is
// a cancellation is reported as cancelled, not as an unavailable destination.
base::Error errExportDestinationUnavailable(std::string filename, const base::Error& cause, std::string keptAt) {
  return base::MakeTyped(ExportDestinationUnavailable{std::move(filename), std::move(keptAt)},
                         "PDF export destination is unavailable", {cause});
}

// With no details the key is absent altogether, not an empty object. Building the text may throw,
// which toBoundaryError catches.
std::string BoundaryPayloadJSON(const BoundaryErrorPayload& p) {
  base::Json j = base::Json::object();
  j["version"] = p.Version;
  j["code"] = p.Code;
  j["category"] = p.Category;
  j["message"] = p.Message;
  if (!p.Details.empty()) {
    base::Json d = base::Json::object();
    for (const auto& [k, v] : p.Details) d[k] = v;  // std::map: sorted keys
    j["details"] = std::move(d);
  }
  return base::JsonCompact(j);
}

namespace {

// The interface searches for this exact text, so it must change on both sides together.
constexpr std::string_view kPrefix = "FOLIVANT_ERROR:";

// Version keeps the default of the record, and Details start empty for the caller to fill.
BoundaryErrorPayload payload(std::string_view code, std::string_view category, std::string message) {
  BoundaryErrorPayload p;
  p.Code = std::string(code);
  p.Category = std::string(category);
  p.Message = std::move(message);
  return p;
}

bool isAny(const base::Error& err, std::initializer_list<const base::Error*> sentinels) {
  for (const base::Error* s : sentinels) {
    if (base::Is(err, *s)) return true;
  }
  return false;
}

}  // namespace

// Searches depth first: the error itself, then each cause with its own causes, in order. It
// returns the boundary error as found, so text that outer errors wrapped around it is dropped and
// the prefix stays at the front.
std::optional<base::Error> findBoundaryError(const base::Error& err) {
  if (err.Detail<BoundaryError>() != nullptr) return err;
  for (const base::Error& c : err.Causes()) {
    if (auto found = findBoundaryError(c)) return found;
  }
  return std::nullopt;
}

// The comparison is exact, so a new or differently spelled kind falls through to internal, and
// toBoundaryError then logs it.
std::string_view remoteKindCategory(std::string_view kind) {
  if (kind == "invalid_url" || kind == "invalid_input") return kCategoryInvalidInput;
  if (kind == "not_found") return kCategoryNotFound;
  if (kind == "conflict") return kCategoryConflict;
  if (kind == "cancelled") return kCategoryCancelled;
  if (kind == "server" || kind == "tls_trust" || kind == "unreachable" || kind == "incompatible" ||
      kind == "authorization" || kind == "authentication" || kind == "invalid_response") {
    return kCategoryUnavailable;
  }
  return kCategoryInternal;
}

// Example: for "A", "", "B", "C", "D" the empty entry is skipped, A, B and C are taken, and the
// loop stops at D. The result is "A, B, C and 2 more", since 5 entries less 3 taken leaves 2; the
// skipped one is counted.
std::string fontNamesForMessage(const std::vector<std::string>& names) {
  constexpr std::size_t kMaxNames = 3;
  constexpr std::size_t kMaxRunes = 64;
  std::vector<std::string> taken;
  for (const std::string& raw : names) {
    if (taken.size() == kMaxNames) break;
    std::u32string runes;
    for (std::size_t i = 0; i < raw.size();) {
      base::DecodedRune d = base::DecodeRune(raw, i);
      i += d.size;
      if (d.rune <= 0x1F || (d.rune >= 0x7F && d.rune <= 0x9F)) continue;
      runes.push_back(d.rune);
    }
    // Trimming follows the removal of control characters, so a space that stood behind a leading
    // control character goes as well.
    std::string clean(base::TrimSpace(base::EncodeUTF8(runes)));
    if (clean.empty()) continue;
    std::u32string kept = base::DecodeUTF8(clean);
    // The cut is made on code points, not bytes, so it cannot split a multi-byte character. A name
    // of 70 code points shows 64 and the ellipsis.
    if (kept.size() > kMaxRunes) clean = base::EncodeUTF8(kept.substr(0, kMaxRunes)) + "…";
    taken.push_back(std::move(clean));
  }
  if (taken.empty()) return "one or more fonts";
  std::string out;
  for (std::size_t i = 0; i < taken.size(); ++i) out += (i ? ", " : "") + taken[i];
  if (names.size() > taken.size()) out += base::Sprintf(" and %d more", names.size() - taken.size());
  return out;
}

namespace {

constexpr std::size_t kMaxFontDetails = 8;
constexpr std::size_t kMaxFontDetailKeyBytes = 128;

// Adds one font's detail while there is room; the key is the requested name
// as given, and a later entry for the same name replaces the earlier value.
void addFontDetail(std::map<std::string, std::string>& details, const std::string& key, const std::string& value) {
  // The size test comes before the lookup: once eight entries are held, nothing is added or
  // replaced. An overlong key is skipped, not shortened, though its font is still counted in the
  // message.
  if (details.size() >= kMaxFontDetails || key.size() > kMaxFontDetailKeyBytes) return;
  details[key] = value;
}

// What an import that could not read a PDF says: the reason the import
// gave, without the words every such reason begins with.
std::string unreadablePDFMessage(const base::Error& err) {
  std::string_view reason = err.Message();
  const std::string_view sentinel = pdf::ErrInvalidPDFFile.Message();
  // Each prefix is removed at most once and in this order, so the sentinel must come before the
  // separator that follows it. A text of sentinel, ": " and "failed to read/validate PDF: bad
  // header" becomes "bad header", and the message "The PDF file could not be read: bad header."
  for (std::string_view prefix : {sentinel, std::string_view(": "), std::string_view("failed to read/validate PDF: ")}) {
    if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
  }
  reason = base::TrimSpace(reason);
  // Reached when the error is the bare sentinel, with no reason after it.
  if (reason.empty()) return "The PDF file could not be read.";
  std::string message = "The PDF file could not be read: " + std::string(reason);
  if (!message.ends_with('.')) message += '.';
  return message;
}

}  // namespace

// The returns make the order binding: an error that carries several of these details or sentinels
// in its chain gets the payload of the first test it meets. Put a new, more specific test before
// any general one that would match the same error.
BoundaryErrorPayload classifyBoundaryError(const base::Error& err) {
  // 1. Already classified.
  if (const BoundaryError* b = base::As<BoundaryError>(err)) return b->payload;
  // 2. The remote service's own error, before cancellation: its kind says
  //    more than the cancelled request behind it.
  if (const auto* r = base::As<orvaneclient::Error>(err)) {
    BoundaryErrorPayload p = payload(r->Code, remoteKindCategory(r->Kind), r->Message);
    p.Details["orvane_kind"] = r->Kind;
    // Zero stands for no HTTP status, so it is left out of the details.
    if (r->HTTPStatus != 0) p.Details["http_status"] = std::to_string(r->HTTPStatus);
    return p;
  }
  // 3, 4. Cancellation and time-out, however deeply wrapped.
  if (base::Is(err, base::ErrCanceled)) {
    // This precedes the tests for exports, fonts and input, so work that failed because it was
    // cancelled is not blamed on its file or its data.
    return payload("operation_cancelled", kCategoryCancelled, "The operation was cancelled.");
  }
  if (base::Is(err, base::ErrDeadlineExceeded)) {
    return payload("operation_timed_out", kCategoryUnavailable, "The operation timed out. Please try again.");
  }
  // 5.
  if (const auto* d = base::As<ExportDestinationUnavailable>(err)) {
    auto p = payload("export_destination_unavailable", kCategoryUnavailable,
                     "The PDF could not be saved because the destination file is open in another application or "
                     "is write-protected. Close it and try again, or choose a different filename.");
    if (!d->filename.empty()) p.Details["filename"] = d->filename;
    // The location goes in twice: in the sentence for the user, and as a detail that can be read
    // without taking the sentence apart.
    if (!d->keptAt.empty()) {
      p.Message += " The finished PDF is kept at " + d->keptAt + ".";
      p.Details["kept_at"] = d->keptAt;
    }
    return p;
  }
  // 6.
  if (const auto* f = base::As<pdf::ExportFontError>(err)) {
    std::vector<std::string> names;
    std::map<std::string, std::string> details;
    for (const pdf::FontSubstitution& w : f->Warnings) {
      // Every name is collected, while the details are limited, so the "more" count in the message
      // covers fonts that have no detail.
      names.push_back(w.Requested);
      addFontDetail(details, w.Requested, w.Level);
    }
    auto p = payload("pdf_font_missing", kCategoryInvalidInput,
                     "Cannot export PDF because these fonts are unavailable: " + fontNamesForMessage(names) +
                         ". Reopen the original PDF to recover embedded fonts, install missing fonts, or choose "
                         "available replacements.");
    p.Details = std::move(details);
    return p;
  }
  // 7.
  if (base::As<ServiceUnavailable>(err) != nullptr ||
      isAny(err, {&printing::ErrPrintingUnsupported, &update::ErrUpdatesUnavailable})) {
    return payload("service_unavailable", kCategoryUnavailable,
                   "A required service is unavailable. Restart Folivant and try again.");
  }
  // 8.
  if (base::As<ResourceNotFound>(err) != nullptr ||
      isAny(err, {&tmpl::ErrTemplateNotFound, &sequence::ErrSequenceNotFound, &orvaneclient::ErrProfileNotFound,
                  &orvaneclient::ErrCredentialNotFound, &base::ErrNotExist})) {
    return payload("not_found", kCategoryNotFound, "The requested item could not be found.");
  }
  // 9.
  if (const auto* f = base::As<tmpl::FontPackagingError>(err)) {
    std::vector<std::string> names;
    std::map<std::string, std::string> details;
    bool regularFaceMissing = false;
    for (const tmpl::BlockedFont& b : f->Blocked) {
      names.push_back(b.Requested);
      addFontDetail(details, b.Requested, b.Reason);
      // Looks at every blocked font, so the advice below is given even when the font concerned is
      // neither named in the message nor held in the details.
      if (b.Reason == fontpkg::kBlockRegularFaceMissing) regularFaceMissing = true;
    }
    std::string message = "Cannot save a portable template because these fonts are unavailable or cannot be "
                          "embedded: " +
                          fontNamesForMessage(names) +
                          ". Install missing fonts or choose embeddable replacements, then try again.";
    if (regularFaceMissing) {
      message += " A styled face is installed without its regular face; install the regular face or choose "
                 "another listed font.";
    }
    auto p = payload("font_not_embeddable", kCategoryInvalidInput, std::move(message));
    p.Details = std::move(details);
    return p;
  }
  // 10.
  if (const auto* b = base::As<fontpkg::BlockedError>(err)) {
    std::string name = fontNamesForMessage({b->Requested});
    std::string message = b->Reason == fontpkg::kBlockRegularFaceMissing
                              ? "The font " + name + " has no regular face installed. Install it or choose another "
                                                     "listed font, then try again."
                              : "The font " + name + " cannot be embedded. Choose an embeddable replacement, then "
                                                     "try again.";
    auto p = payload("font_not_embeddable", kCategoryInvalidInput, std::move(message));
    // This key is trimmed and dropped when blank, whereas addFontDetail uses the requested name as
    // it is given.
    std::string key(base::TrimSpace(b->Requested));
    if (!key.empty() && key.size() <= kMaxFontDetailKeyBytes) p.Details[key] = b->Reason;
    return p;
  }
  // 11.
  if (base::Is(err, tmpl::ErrPackageFontMissing)) {
    return payload("font_exact_missing", kCategoryInvalidInput,
                   "This document refers to an exact font that is unavailable. Reopen its source document or "
                   "select another font, then save again.");
  }
  // 12.
  if (const auto* s = base::As<SVGImportError>(err)) {
    // The reason reaches the user word for word, so whoever raises this error must write it as a
    // finished sentence.
    return payload("svg_import_invalid", kCategoryInvalidInput, s->reason);
  }
  // 12a.
  if (base::Is(err, pdf::ErrPasswordProtected)) {
    return payload("pdf_password_protected", kCategoryInvalidInput,
                   "The PDF is protected by a password. Remove the password, then import it again.");
  }
  // 12b. A PDF that cannot be read names what could not be read.
  if (base::Is(err, pdf::ErrInvalidPDFFile)) {
    // Must stay ahead of the general input test, which lists the same sentinel and would replace
    // the reason with its fixed sentence.
    return payload("invalid_input", kCategoryInvalidInput, unreadablePDFMessage(err));
  }
  // 13.
  if (base::As<InvalidInput>(err) != nullptr || base::As<tmpl::ValidationErrors>(err) != nullptr ||
      base::As<tmpl::ValidationError>(err) != nullptr ||
      isAny(err, {&printing::ErrInvalidPrintInput, &datasource::ErrInvalidSourceConfig,
                  &sequence::ErrInvalidSequence, &orvaneclient::ErrInvalidProfile, &idml::ErrInvalidIDMLFile,
                  &pdf::ErrInvalidPDFFile, &tmpl::ErrInvalidTemplateFile, &tmpl::ErrInvalidTemplateID})) {
    return payload("invalid_input", kCategoryInvalidInput, "The provided information is invalid.");
  }
  // 14.
  return payload("internal_error", kCategoryInternal, "The operation could not be completed.");
}

// Safe to apply twice: a result passed in again is found by the first line and returned without a
// second log entry. That lets nested operations each convert their own failure.
base::Error toBoundaryError(const applog::Logger& log, std::string_view operation, const base::Error& err) {
  if (auto found = findBoundaryError(err)) return *found;
  BoundaryErrorPayload p = classifyBoundaryError(err);
  // The user sees only a general sentence for an internal failure, so the log entry is where the
  // real error can be read. Other categories pass without an entry here.
  if (p.Category == kCategoryInternal) {
    log.Error("Boundary binding failed", {{"operation", std::string(operation)},
                                          {"category", p.Category},
                                          {"code", p.Code},
                                          applog::Err(err)});
  }
  std::string text;
  try {
    text = std::string(kPrefix) + BoundaryPayloadJSON(p);
  } catch (const std::exception&) {
    // A fixed literal needs no serialising, so the interface still gets a readable record when
    // building the JSON throws. Only the text changes; the typed payload below keeps its own
    // classification.
    text = std::string(kPrefix) +
           R"({"version":1,"code":"internal_error","category":"internal","message":"The operation could not be completed."})";
  }
  // The payload is moved only now, after the log entry and the text have read it. Keeping `err` as
  // the cause leaves the original chain open to later searches.
  return base::MakeTyped(BoundaryError{std::move(p)}, std::move(text), {err});
}

std::optional<base::Error> toBoundaryError(const applog::Logger& log, std::string_view operation,
                                           const std::optional<base::Error>& err) {
  if (!err) return std::nullopt;
  return toBoundaryError(log, operation, *err);
}

}  // namespace folivant::app
