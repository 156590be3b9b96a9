// The PDF export's pieces outside the App: the request one export runs,
// the render options derived from the export options, the clean-up of
// stale staging files and the promotion of the finished file.
//
// The export's stages write into hidden staging files beside the target
// (pdf::kExportStagingPatterns) and only the finished one is renamed onto
// the target, so the target never holds a partial file.
//
// Thread safety: plain data and functions without shared state.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/export_options.h"
#include "base/error.h"
#include "base/value.h"
#include "export/pdf_service.h"
#include "exportjob/render_options.h"
#include "template/template.h"

namespace folivant::app {

// What one export renders; owned by the export that runs it.
struct PDFExportRequest {
  tmpl::Template Template;  // stored, migrated, imported fonts bound
  base::Record Data;        // with "sequence" when a number was reserved
  exportjob::RenderOptions RenderOpts;
  ExportOptions ExportOpts;
  std::string SavePath;  // validated, absolute
};

inline constexpr auto kStaleStagingAge = std::chrono::hours(24);

// Quality ("normal" when empty), fonts, compression, optimisation; "cmyk"
// (any case) selects CMYK with the default output intent, its condition
// (trimmed, when given) and profile (trimmed) replaced.
exportjob::RenderOptions renderOptionsFor(const ExportOptions& o);

// Removes regular files of `folder` whose names begin as a staging pattern
// of the export (pdf::kExportStagingPatterns, up to its '*') and that are
// 24 hours or older by `now`; links, folders and other files
// stay. The failures ("inspect <path>: <cause>", "remove <path>: <cause>")
// joined one per line; a listing failure as it is.
[[nodiscard]] base::Status cleanupStalePDFExportStages(const std::filesystem::path& folder,
                                                       std::chrono::system_clock::time_point now);

// Renames the finished file onto the target (rename(2) replaces an existing
// file atomically). On failure the finished file stays where it is and the
// error is errExportDestinationUnavailable (the target's base name) around
// "promote completed PDF: <cause>; the finished PDF is kept at <staging>".
[[nodiscard]] base::Status promoteExportFile(const std::filesystem::path& staging,
                                             const std::filesystem::path& target);

}  // namespace folivant::app
