// The error boundary between the application's operations and the
// interface.
//
// Every operation the interface calls by name hands its failure to
// `toBoundaryError` before returning. The boundary turns any error into one
// record, BoundaryErrorPayload: a stable code, one of six categories and a
// fixed sentence for the user, plus optional details. The returned error's
// text is "FOLIVANT_ERROR:" followed by that record as compact JSON; the
// interface finds the prefix, reads the record and shows the message. The
// internal text of an error never reaches the user, with three exceptions: a
// remote-service error keeps its own code and message, an SVG import error
// shows its reason, and the font errors name the fonts concerned.
//
// The typed errors the application's operations raise live here too; the
// classifier finds them anywhere in an error's chain of causes.
//
// Example:
//   if (!settings_) return toBoundaryError(log, "settings", errServiceUnavailable("Settings storage"));
//
// Thread safety: stateless; safe from any thread (the logger is shared).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/paths.h"
#include "applog/applog.h"
#include "base/error.h"

namespace folivant::app {

// ---- typed errors ---------------------------------------------------------

// A service the operation needs failed to start. `service` is a label such
// as "Settings storage"; the text never reaches the user.
struct ServiceUnavailable {
  std::string service;
  std::string Error() const;
};
base::Error errServiceUnavailable(std::string service);

// Something looked for is missing ("page", "element"): "<resource> not found".
struct ResourceNotFound {
  std::string resource;
  std::string Error() const { return resource + " not found"; }
};
base::Error errResourceNotFound(std::string resource);

// An SVG import failed; the reason is written for the user.
struct SVGImportError {
  std::string reason;
  std::string Error() const { return reason; }
};
base::Error errSVGImport(std::string reason);

// The export's target file cannot be replaced; unwraps to `cause`. `keptAt`
// names where the finished PDF was left, when it was (the user is told).
struct ExportDestinationUnavailable {
  std::string filename;
  std::string keptAt;
};
base::Error errExportDestinationUnavailable(std::string filename, const base::Error& cause, std::string keptAt = "");

// ---- the payload ----------------------------------------------------------

// Category texts.
inline constexpr std::string_view kCategoryInvalidInput = "invalid_input";
inline constexpr std::string_view kCategoryNotFound = "not_found";
inline constexpr std::string_view kCategoryConflict = "conflict";
inline constexpr std::string_view kCategoryCancelled = "cancelled";
inline constexpr std::string_view kCategoryUnavailable = "unavailable";
inline constexpr std::string_view kCategoryInternal = "internal";

// The record the interface reads. Details are kept sorted by key.
struct BoundaryErrorPayload {
  int Version = 1;
  std::string Code;
  std::string Category;
  std::string Message;
  std::map<std::string, std::string> Details;  // "details", left out when empty
  bool operator==(const BoundaryErrorPayload&) const = default;
};

// The payload as compact JSON, keys version, code, category, message, details.
std::string BoundaryPayloadJSON(const BoundaryErrorPayload& payload);

// The typed detail of a boundary error (find it with base::As<BoundaryError>).
struct BoundaryError {
  BoundaryErrorPayload payload;
};

// The classification of an error. The rows are tried in this order and the
// first that matches decides ("is": a sentinel anywhere in the chain; "type":
// a typed detail anywhere in the chain):
//   1 a boundary error: its payload unchanged;
//   2 a remote-service error: its own code and message, the category by its
//     kind (exact), details "orvane_kind" and "http_status" (when non-zero);
//   3 a cancelled context; 4 an expired deadline;
//   5 an unavailable export destination ("filename" detail);
//   6 an export blocked by fonts; 9 a template whose fonts cannot be packed;
//     10 one font that cannot be embedded (the font details below);
//   7 an unavailable service (typed, printing or updates unsupported);
//   8 something missing; 11 a package lacking an exact font;
//   12 an SVG import error (its reason is the message); 12a a PDF protected
//   by a password ("pdf_password_protected"); 13 invalid input;
//   14 anything else: "internal_error".
// Font details: at most eight entries, keyed by the untrimmed requested
// family of at most 128 bytes, a later equal key replacing the value; the
// message names every font through fontNamesForMessage.
BoundaryErrorPayload classifyBoundaryError(const base::Error& err);

// The boundary error for `err`: none for none; a BoundaryError found in the
// chain is returned unchanged; otherwise a new one whose text is
// "FOLIVANT_ERROR:" + payload JSON and whose cause is `err`. A failure of
// the category "internal" is logged on `log` as the error "Boundary binding
// failed" with "operation", "category", "code" and "error".
base::Error toBoundaryError(const applog::Logger& log, std::string_view operation, const base::Error& err);
std::optional<base::Error> toBoundaryError(const applog::Logger& log, std::string_view operation,
                                           const std::optional<base::Error>& err);

// The category of a remote-service error kind; exact comparison, anything
// unknown (the empty kind included) is "internal".
std::string_view remoteKindCategory(std::string_view kind);

// The names a font message shows: at most three, each stripped of control
// characters (U+0000-U+001F, U+007F-U+009F) and surrounding white space and
// cut to 64 code points plus "…"; empty entries are skipped; " and %d more"
// counts every entry not shown; "one or more fonts" when none is left.
std::string fontNamesForMessage(const std::vector<std::string>& names);

// The boundary error found in err's chain (itself or a cause), if any.
std::optional<base::Error> findBoundaryError(const base::Error& err);

}  // namespace folivant::app
