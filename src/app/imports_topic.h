// Imports as the interface sees them (imports_topic.cpp): SVG, IDML and PDF
// files, the background PDF import jobs and their results, and the system
// font list. Dialog variants answer none (or "") when the dialog was
// cancelled.
//
// Threads: the shell's worker threads call the operations, concurrently;
// each background PDF import runs on a background task (runPDFImportJob).
// The import jobs' lock guards the table of jobs and their results and is
// held only briefly, never during an import; the imported fonts' read-write
// lock guards the held font programs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_options.h"
#include "app/topic_host.h"
#include "base/context.h"
#include "base/error.h"

namespace folivant::document {
struct Document;
}  // namespace folivant::document

namespace folivant::app {

class SettingsTopic;
namespace bindings {
struct Operation;
}  // namespace bindings
struct ImportPDFResult;
struct ImportIDMLResult;
namespace internal {
class ImportJobs;
class ImportedFonts;
}

class ImportsTopic {
 public:
  // What the topic works with, handed by the App (topic_host.h).
  struct Deps {
    TopicHost host;
    const AppOptions& options;  // the clock the progress reports are paced by
    ServiceRef<pdf::Service> pdf;
    SettingsTopic& settings;  // the recent files
    internal::ImportedFonts& fonts;  // the App's, shared with the templates topic
  };
  explicit ImportsTopic(Deps deps);
  ~ImportsTopic();
  ImportsTopic(const ImportsTopic&) = delete;
  ImportsTopic& operator=(const ImportsTopic&) = delete;

  // Dialog variants answer none (or "") when the dialog was cancelled.
  // The elements as one JSON array value.
  [[nodiscard]] base::Result<std::optional<nlohmann::ordered_json>> ImportSVG();
  [[nodiscard]] base::Result<nlohmann::ordered_json> ImportSVGData(std::string_view dataURL);
  [[nodiscard]] base::Result<std::optional<ImportIDMLResult>> ImportIDML();
  [[nodiscard]] base::Result<ImportIDMLResult> ImportIDMLAtPath(std::string_view path);
  [[nodiscard]] base::Result<std::optional<ImportPDFResult>> ImportPDF();
  [[nodiscard]] base::Result<ImportPDFResult> ImportPDFAtPath(std::string_view path);
  [[nodiscard]] base::Result<std::string> StartPDFImport();
  [[nodiscard]] base::Result<std::string> StartPDFImportAtPath(std::string_view path);
  [[nodiscard]] base::Result<ImportPDFResult> GetPDFImportResult(std::string_view jobID);
  void DiscardPDFImportResult(std::string_view jobID);
  [[nodiscard]] base::Status CancelPDFImport(std::string_view jobID);
  std::vector<std::string> GetSystemFonts() const;
  [[nodiscard]] base::Result<std::vector<std::string>> RefreshSystemFonts();


  // ---- bound operations (imports_topic_bindings.cpp) ----
  // Adds the topic's operations to the table the interface calls by name:
  // each reads its arguments, calls the member and writes its answer.
  static void bindOperations(std::vector<bindings::Operation>& table);

  // ---- internals ----
  // Keeps the "FolivantPDF-" font programs of an imported document for the
  // rest of the run.
  void cacheImportedFonts(const document::Document* doc);
  void runPDFImportJob(const base::Context& ctx, const std::string& jobID, const std::string& path);

 private:
  TopicHost host_;
  const AppOptions& opts_;
  ServiceRef<pdf::Service> pdf_;
  SettingsTopic& settingsTopic_;
  internal::ImportedFonts& fonts_;
  std::unique_ptr<internal::ImportJobs> jobs_;
};

}  // namespace folivant::app
