#include "app/datamerge.h"

#include <algorithm>
#include <cmath>

#include "app/boundary.h"
#include "app/paths.h"
#include "base/context.h"
#include "base/files.h"
#include "base/fmt.h"

namespace folivant::app {

namespace {

base::Status readText(const base::Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) return base::Unexpected(errInvalidInput(base::Sprintf("batch option %s must be a string", key)));
  out = it->get<std::string>();
  return base::Ok();
}

// Percent-encoding as a connection URL carries a user's password.
std::string urlEscaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Texts quoted in the error ("..." or '...') that are pieces of the
// connection string: drivers quote the part of a connection string they
// could not read, which may be the password itself.
void quotedPieces(const base::Error& err, std::string_view dsn, std::vector<std::string>& out) {
  const std::string& text = err.Message();
  for (char q : {'"', '\''}) {
    for (std::size_t open = text.find(q); open != std::string::npos;) {
      std::size_t close = text.find(q, open + 1);
      if (close == std::string::npos) break;
      std::string piece = text.substr(open + 1, close - open - 1);
      // Very short pieces ("=") would blank ordinary text and hide nothing.
      if (piece.size() >= 3 && dsn.find(piece) != std::string_view::npos) out.push_back(std::move(piece));
      open = text.find(q, close + 1);
    }
  }
  for (const base::Error& c : err.Causes()) quotedPieces(c, dsn, out);
}

bool holdsAny(const base::Error& err, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    if (err.Message().find(s) != std::string::npos) return true;
  }
  for (const base::Error& c : err.Causes()) {
    if (holdsAny(c, secrets)) return true;
  }
  return false;
}

std::string scrubbed(std::string text, const std::vector<std::string>& secrets) {
  constexpr std::string_view kMark = "[REDACTED]";
  for (const std::string& s : secrets) {
    for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + kMark.size())) {
      text.replace(at, s.size(), kMark);
    }
  }
  return text;
}

}  // namespace

base::Result<BatchExportOptions> BatchExportOptionsFromJSON(const base::Json& j) {
  BatchExportOptions o;
  if (j.is_null()) return o;
  if (!j.is_object()) return base::Unexpected(errInvalidInput("batch options must be an object"));
  FV_TRY(readText(j, "mode", o.Mode));
  FV_TRY(readText(j, "outputDir", o.OutputDir));
  FV_TRY(readText(j, "filenamePattern", o.FilenamePattern));
  FV_TRY(readText(j, "mergedFilename", o.MergedFilename));
  if (auto it = j.find("concurrency"); it != j.end() && !it->is_null()) {
    double v = it->is_number() ? it->get<double>() : std::nan("");
    // Any count beyond the records is cut by the engine; a huge number only
    // has to stay representable.
    if (!it->is_number() || !std::isfinite(v) || v != std::trunc(v) || v < -1e9 || v > 1e9) {
      return base::Unexpected(errInvalidInput("batch option concurrency must be an integer"));
    }
    o.Concurrency = static_cast<int>(v);
  }
  return o;
}

std::optional<BatchExportResult> toBatchExportResult(const std::optional<batchexport::Result>& r) {
  if (!r) return std::nullopt;
  BatchExportResult out;
  out.Files = r->Files;
  out.MergedFile = r->MergedFile;
  out.Replaced = r->Replaced;
  out.Succeeded = r->Succeeded;
  out.Failed = r->Failed;
  out.Errors = r->Errors;
  out.Warnings = r->Warnings;
  out.Cancelled = r->Cancelled;
  out.Error = r->Error;
  return out;
}

base::Json BatchExportResultToJson(const BatchExportResult& r) {
  batchexport::Result e;
  e.Files = r.Files;
  e.MergedFile = r.MergedFile;
  e.Replaced = r.Replaced;
  e.Succeeded = r.Succeeded;
  e.Failed = r.Failed;
  e.Errors = r.Errors;
  e.Warnings = r.Warnings;
  e.Cancelled = r.Cancelled;
  e.Error = r.Error;
  return batchexport::ResultToJson(e);
}

std::string BatchExportResultJSON(const BatchExportResult& r) { return base::JsonCompact(BatchExportResultToJson(r)); }

base::Value sequenceData(const std::string& number) {
  return base::Value(base::ValueMap{{"number", base::Value(number)}});
}

base::Record mergeSequenceData(const base::Record& record, const base::Value& data) {
  base::Record merged = record;
  merged["sequence"] = data;
  return merged;
}

base::Error withoutSourceSecrets(const base::Error& err, const datasource::SourceConfig& config) {
  std::vector<std::string> secrets;
  auto add = [&](const std::string& s) {
    if (s.empty()) return;
    secrets.push_back(s);
    if (std::string e = urlEscaped(s); e != s) secrets.push_back(std::move(e));
  };
  // The longer text first, so a password inside the connection string does
  // not leave the rest of that string behind.
  add(config.dsn);
  add(config.password);
  if (!config.dsn.empty()) {
    std::vector<std::string> pieces;
    quotedPieces(err, config.dsn, pieces);
    // Longest first, so no piece is left half-replaced by a shorter one.
    std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const std::string& p : pieces) add(p);
  }
  if (!holdsAny(err, secrets)) return err;

  // The texts of the chain are flattened into one message; the causes kept
  // are the markers the boundary classifies by, which hold no secret.
  std::string text = scrubbed(err.Message(), secrets);
  std::vector<base::Error> markers;
  for (const base::Error* s : {&datasource::ErrInvalidSourceConfig, &base::ErrCanceled, &base::ErrDeadlineExceeded,
                               &base::ErrNotExist}) {
    if (base::Is(err, *s)) markers.push_back(*s);
  }
  if (base::As<InvalidInput>(err) != nullptr) return base::MakeTyped(InvalidInput{text}, text, markers);
  return base::Error(text, markers);
}

}  // namespace folivant::app
