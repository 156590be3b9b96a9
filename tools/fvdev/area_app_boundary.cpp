// fvdev app boundary / font-names / emit: the error boundary on described
// errors, the font-name list of the font messages, and one event sent
// through the application object on the scripted shell.
#include <cerrno>
#include <iostream>
#include <map>
#include <memory>

#include "app/app.h"
#include "app/boundary.h"
#include "app/paths.h"
#include "applog/applog.h"
#include "base/context.h"
#include "base/files.h"
#include "base/json_value.h"
#include "datasource/datasource.h"
#include "fontpkg/builder.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "idml/importer.h"
#include "orvaneclient/client.h"
#include "orvaneclient/profile.h"
#include "pdf/import/pipeline.h"
#include "pdf/render/fonts.h"
#include "platform/shell/fake_shell.h"
#include "print/print.h"
#include "sequence/sequence.h"
#include "template/package_fonts.h"
#include "template/repository.h"
#include "template/validate.h"
#include "update/update.h"

namespace folivant {
namespace {

using base::Json;

// 16 MiB. It bounds the text read and the parse of an error description, and also the parse of
// each payload given to emit.
constexpr std::size_t kMaxDescriptionBytes = 16 << 20;
// The outermost description has depth 0 and each cause adds one, so a chain with 64 causes below
// the top still passes and a 65th is refused. The limit keeps describe's recursion from using up
// the stack on a deeply nested input.
constexpr int kMaxDescriptionDepth = 64;

// The system's own sentinels, by their text.
const base::Error* sentinelByText(const std::string& text) {
  // Holds addresses rather than copies, so describe starts from the system's own error object and
  // not from a new error that merely has the same text. A sentinel missing from this list can't be
  // named in a description; it ends as "unknown sentinel".
  static const std::vector<const base::Error*> all{
      &base::ErrCanceled,
      &base::ErrDeadlineExceeded,
      &base::ErrNotExist,
      &tmpl::ErrTemplateNotFound,
      &tmpl::ErrInvalidTemplateFile,
      &tmpl::ErrInvalidTemplateID,
      &tmpl::ErrPackageFontMissing,
      &printing::ErrInvalidPrintInput,
      &printing::ErrPrintingUnsupported,
      &update::ErrUpdatesUnavailable,
      &sequence::ErrSequenceNotFound,
      &sequence::ErrInvalidSequence,
      &datasource::ErrInvalidSourceConfig,
      &orvaneclient::ErrProfileNotFound,
      &orvaneclient::ErrCredentialNotFound,
      &orvaneclient::ErrInvalidProfile,
      &idml::ErrInvalidIDMLFile,
      &pdf::ErrInvalidPDFFile,
  };
  for (const base::Error* e : all) {
    // The whole text must match exactly. If two sentinels shared a text, the earlier one in the
    // list would be returned.
    if (e->Message() == text) return e;
  }
  return nullptr;
}

// A missing key and a value that isn't a text both give an empty string, so a description that
// leaves out a field still builds its error, with that field blank.
std::string text(const Json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Declared ahead because describe and cause call each other, once for each level of nesting.
base::Result<std::optional<base::Error>> describe(const Json& j, const applog::Logger& log, int depth);

// Describes the error under a key that must be present. The depth goes up by one here and nowhere
// else, so each nested error has to come through this function for the depth limit to hold.
base::Result<base::Error> cause(const Json& j, const char* key, const applog::Logger& log, int depth) {
  if (!j.contains(key)) return base::Unexpected(base::Errorf("%q needs %q", text(j, "type"), key));
  FV_ASSIGN_OR_RETURN(std::optional<base::Error> c, describe(j[key], log, depth + 1));
  // Null is a valid description at the top, where it means no error, but not as a cause: an error
  // built around a cause needs a real one.
  if (!c) return base::Unexpected(base::Errorf("%q must describe an error", key));
  return *c;
}

// An error described in JSON (see the operation's usage); none for null.
base::Result<std::optional<base::Error>> describe(const Json& j, const applog::Logger& log, int depth) {
  if (depth > kMaxDescriptionDepth) return base::Unexpected(base::Error("error description nested too deeply"));
  if (j.is_null()) return std::optional<base::Error>();
  if (j.is_string()) return std::optional<base::Error>(base::Error(j.get<std::string>()));
  if (!j.is_object()) return base::Unexpected(base::Error("an error is null, a text or an object"));
  if (j.contains("sentinel")) {
    const base::Error* s = sentinelByText(text(j, "sentinel"));
    if (s == nullptr) return base::Unexpected(base::Errorf("unknown sentinel %q", text(j, "sentinel")));
    return std::optional<base::Error>(*s);
  }
  if (j.contains("wrap")) {
    FV_ASSIGN_OR_RETURN(base::Error c, cause(j, "cause", log, depth));
    // The text serves as the format itself, with the cause as its one argument, so it needs a
    // place for the cause, such as "save: %w".
    return std::optional<base::Error>(base::Errorf(text(j, "wrap"), c));
  }
  const std::string type = text(j, "type");
  std::optional<base::Error> e;
  if (type == "invalid_input") {
    e = app::errInvalidInput(text(j, "reason"));
  } else if (type == "resource_not_found") {
    e = app::errResourceNotFound(text(j, "resource"));
  } else if (type == "svg_import") {
    e = app::errSVGImport(text(j, "reason"));
  } else if (type == "export_destination_unavailable") {
    FV_ASSIGN_OR_RETURN(base::Error c, cause(j, "cause", log, depth));
    e = app::errExportDestinationUnavailable(text(j, "filename"), c);
  } else if (type == "service_unavailable") {
    e = app::errServiceUnavailable(text(j, "service"));
  } else if (type == "remote") {
    // Unlike the other types that take a cause, a remote error may come without one; the cause is
    // looked up only when the key is there, since a missing key is a failure in cause.
    std::optional<base::Error> c;
    if (j.contains("cause")) {
      FV_ASSIGN_OR_RETURN(base::Error got, cause(j, "cause", log, depth));
      c = got;
    }
    // A missing status or one that isn't a number becomes 0.
    int status = j.contains("http_status") && j["http_status"].is_number() ? j["http_status"].get<int>() : 0;
    e = orvaneclient::newError(text(j, "code"), text(j, "kind"), text(j, "message"), status, c);
  } else if (type == "export_font") {
    pdf::ExportFontError f;
    // Anything but an array leaves the list empty, and the error is still built as its own type.
    // The same goes for "blocked" and "errors" below.
    if (j.contains("warnings") && j["warnings"].is_array()) {
      for (const Json& w : j["warnings"]) {
        pdf::FontSubstitution s;
        s.Requested = text(w, "requested");
        s.Level = text(w, "level");
        f.Warnings.push_back(std::move(s));
      }
    }
    e = base::MakeTyped(std::move(f));
  } else if (type == "font_packaging") {
    tmpl::FontPackagingError f;
    if (j.contains("blocked") && j["blocked"].is_array()) {
      for (const Json& b : j["blocked"]) {
        tmpl::BlockedFont font;
        font.Requested = text(b, "requested");
        font.Reason = text(b, "reason");
        f.Blocked.push_back(std::move(font));
      }
    }
    e = base::MakeTyped(std::move(f));
  } else if (type == "blocked") {
    // The second and fourth fields stay empty; a description can set only the requested name and
    // the reason.
    e = base::MakeTyped(fontpkg::BlockedError{text(j, "requested"), "", text(j, "reason"), ""});
  } else if (type == "validation") {
    tmpl::ValidationErrors list;
    if (j.contains("errors") && j["errors"].is_array()) {
      for (const Json& v : j["errors"]) list.push_back({text(v, "field"), text(v, "message")});
    }
    e = base::MakeTyped(std::move(list));
  } else if (type == "not_exist") {
    // A path error carrying ENOENT, which stands beside the sentinel ErrNotExist as a second way
    // to describe a missing file. The file name is fixed and nothing is opened.
    e = base::PathError("open", "missing.json", ENOENT);
  } else if (type == "boundary") {
    FV_ASSIGN_OR_RETURN(base::Error c, cause(j, "cause", log, depth));
    // Sends the cause through the boundary here under its own "op". The operation then sends the
    // result through again, which shows what the boundary does with an error that has already
    // passed it.
    e = app::toBoundaryError(log, text(j, "op"), c);
  } else {
    return base::Unexpected(base::Errorf("unknown error type %q", type));
  }
  return e;
}

}  // namespace

// Fails only for bad arguments, unreadable input or a bad description. An error that the boundary
// returns is the expected output: it goes to the output stream and the operation itself still
// succeeds.
FVDEV_OPERATION(app, boundary,
                "[--op NAME] ERROR.json|-: the described error through the boundary as operation NAME (default "
                "test_op); prints the error text, nothing for null; the log on stderr. ERROR: a text (a plain "
                "error), null, {\"sentinel\":TEXT}, {\"wrap\":FORMAT,\"cause\":E} or {\"type\":T,...} with T "
                "invalid_input, resource_not_found, svg_import, export_destination_unavailable, "
                "service_unavailable, remote, export_font, font_packaging, blocked, validation, not_exist, "
                "boundary") {
  std::string op = "test_op";
  std::string source;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A repeated --op replaces the earlier name, while a second source is a usage error.
    if (args[i] == "--op" && i + 1 < args.size()) op = args[++i];
    else if (source.empty()) source = args[i];
    else return fvdev::UsageError();
  }
  if (source.empty()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string body, fvdev::ReadInput(source, in, kMaxDescriptionBytes));
  FV_ASSIGN_OR_RETURN(Json j, base::ParseJson(body, kMaxDescriptionBytes));
  applog::Logger log = applog::New(applog::FdWriter(2), false, 100);
  FV_ASSIGN_OR_RETURN(std::optional<base::Error> err, describe(j, log, 0));
  std::optional<base::Error> out_err = app::toBoundaryError(log, op, err);
  if (out_err) out << out_err->Message() << "\n";
  return base::Ok();
}

// Passes the names on in the order given, without dropping duplicates, so the text shows what
// fontNamesForMessage makes of exactly this list.
FVDEV_OPERATION(app, font_names, "NAME...: the text naming these fonts in the font messages") {
  std::vector<std::string> names(args.begin(), args.end());
  out << app::fontNamesForMessage(names) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(app, emit,
                "NAME [JSON...]: the event sent through the application object on the scripted shell (only the "
                "first payload travels); prints its event line") {
  // The name is required, payloads are not; with the name alone, emitEvent gets an empty list.
  if (args.empty()) return fvdev::UsageError();
  std::vector<std::string> payloads;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Every payload is parsed before the App is made, so one bad JSON text stops the operation
    // before anything is sent. Writing it back compactly also removes differences in spacing.
    FV_ASSIGN_OR_RETURN(Json p, base::ParseJson(args[i], kMaxDescriptionBytes));
    payloads.push_back(base::JsonCompact(p));
  }
  // Declared before the shell because the shell's observer keeps a reference to it and must not
  // outlive it.
  std::vector<Json> lines;
  auto shell = std::make_shared<platform::shell::FakeShell>([&lines](const platform::shell::Happening& h) {
    if (h.kind != platform::shell::Happening::Kind::Event) return;
    Json line = Json::object();
    line["event"] = h.Name;
    // An event sent without a payload gets no "payload" member, which keeps it apart from one
    // whose payload is null.
    if (h.Payload) line["payload"] = Json::parse(*h.Payload);
    lines.push_back(std::move(line));
  });
  app::AppOptions o;
  o.Shell = shell;
  o.Logger = applog::New(applog::FdWriter(2), false, 100);
  // Points the application at the temporary directory instead of a user's own configuration.
  o.ConfigDir = std::filesystem::temp_directory_path();
  {
    // The inner block destroys the App before the lines are printed, so events sent while it
    // closes are printed too.
    app::App a(std::move(o));
    a.core().emitEvent(args[0], payloads);
  }
  for (const Json& line : lines) out << base::JsonCompact(line) << "\n";
  return base::Ok();
}

}  // namespace folivant
