// Records and helpers of the interface's tool operations: diagnostics and
// error reporting, PDF page operations and redaction, palette import,
// crash-recovery snapshots and a template's preview fonts. The operations
// themselves are members of App (app.h), one file per topic:
// tools_topic.cpp.
//
// Thread safety: plain data and pure helpers.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/service/service.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::app {

// ---- diagnostics --------------------------------------------------------

// What the interface reports of one of its own failures.
struct FrontendErrorReport {
  std::string Message;         // "message"
  std::string Component;       // "component", left out when empty
  std::string ComponentStack;  // "component_stack", left out when empty
};

// The most bytes of one text a frontend report puts into the log.
inline constexpr std::size_t kMaxDiagnosticBytes = 4096;

// The text unchanged when it holds at most 4096 bytes; otherwise its
// longest prefix of at most 4096 bytes that is valid UTF-8 as a whole,
// followed by "…[truncated]".
std::string truncateDiagnostic(std::string_view text);

// A target for an archive: trimmed, no NUL, absolute, no symbolic link on
// the way, extension ".zip" in any case, not an existing folder. Refusals
// are invalid input: label + " path is required", " path contains invalid
// characters", " path is invalid", " path must not be a symbolic link",
// " path must use a .zip extension", " path must be a file, not a directory".
[[nodiscard]] base::Result<std::string> validateArchiveOutputPath(std::string_view path, std::string_view label);

// ---- PDF page operations and redaction ----------------------------------

struct PageOpsResult {
  std::string SourcePath;            // "sourcePath"
  std::string OutputPath;            // "outputPath"
  pdf::PageOpsReport Report;         // "report"
  std::vector<pdf::PDFPageInfo> Pages;  // "pages", the new file's
};
nlohmann::ordered_json PageOpsResultToJson(const PageOpsResult& r);

struct RedactPDFResult {
  std::string SourcePath;    // "sourcePath"
  std::string OutputPath;    // "outputPath"
  pdf::RedactReport Report;  // "report"
};
nlohmann::ordered_json RedactPDFResultToJson(const RedactPDFResult& r);

// The proposed name of a derived file: the source's last element without
// its extension (when the element ends with it) followed by `suffix`
// ("-edited.pdf", "-redacted.pdf"). "/a/report.PDF" -> "report-edited.pdf".
std::string proposedOutputName(std::string_view source, std::string_view suffix);

// Whether two cleaned absolute paths name one file: equal texts, or the
// file system says they are the same file (hard links, other spellings
// through links). Letter case counts: names that differ in case are
// different files here.
bool samePDFPath(const std::string& a, const std::string& b);

// The most bytes read of a palette file: one past the reader's limit, so
// that a larger file is recognised as too large.
inline constexpr std::size_t kPaletteReadBytes = 1048577;

// ---- preview fonts --------------------------------------------------------

struct TemplatePreviewFontFace {
  std::string Ref;        // "ref"
  std::string Requested;  // "requested"
  std::string Role;       // "role": "regular", "bold", "italic", "bold-italic"
  std::string FileHash;   // "fileHash", a key of Files
};

struct TemplatePreviewFonts {
  std::vector<TemplatePreviewFontFace> Faces;  // "faces", always present
  std::map<std::string, std::string> Files;    // "files": SHA-256 hex -> standard base64
};
nlohmann::ordered_json TemplatePreviewFontsToJson(const TemplatePreviewFonts& f);

// Limits of the answer: the package's files together, and loadable faces.
inline constexpr int64_t kMaxPreviewFontBytes = 33554432;
inline constexpr std::size_t kMaxPreviewFontFaces = 64;
inline constexpr std::string_view kNoPreviewFacesError = "template contains no browser-loadable font faces";

// The faces and files of a loaded template's font package, bindings in
// order and within each the style keys "regular", "bold", "italic",
// "bold-italic"; faces not first in their file are skipped. On failure
// *out holds what was gathered so far. Errors: invalid input "template
// preview fonts exceed the transfer limit" (checked first, over every file
// of the package), "too many template preview font faces", the package's
// face error. A package that gives no face answers empty lists and no
// error here; the caller decides what that means.
[[nodiscard]] base::Status collectPreviewFonts(const tmpl::Template& t, TemplatePreviewFonts* out);

}  // namespace folivant::app
