// The data merge and the numbering sequences as the interface sees them
// (datamerge_topic.cpp): data sources and field mapping, the merged preview,
// single-record and batch export, and the sequences with their audit.
//
// Threads: the shell's worker threads call the operations, concurrently;
// a batch export's workers run beside the calling thread. The batch slot's
// lock guards the one running batch (its cancel), held only to start, cancel
// or end it; the sequence store locks itself, so a number is reserved once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_options.h"
#include "app/datamerge.h"
#include "app/export_options.h"
#include "app/topic_host.h"
#include "base/context.h"
#include "base/error.h"
#include "base/value.h"

namespace folivant::app {

class ExportTopic;
namespace internal {
class BatchExportSlot;
}  // namespace internal
namespace bindings {
struct Operation;
}  // namespace bindings

class DataMergeTopic {
 public:
  // What the topic works with, handed by the App (topic_host.h).
  struct Deps {
    TopicHost host;
    ServiceRef<tmpl::Repository> templates;
    ServiceRef<pdf::Service> pdf;
    ServiceRef<sequence::Store> sequences;
    ExportTopic& pdfExport;  // a single record's export
  };
  explicit DataMergeTopic(Deps deps);
  ~DataMergeTopic();
  DataMergeTopic(const DataMergeTopic&) = delete;
  DataMergeTopic& operator=(const DataMergeTopic&) = delete;

  [[nodiscard]] base::Result<std::string> OpenDataSourceDialog();
  [[nodiscard]] base::Result<std::vector<std::string>> GetExcelSheets(std::string_view path);
  [[nodiscard]] base::Result<datasource::Info> LoadDataSource(const datasource::SourceConfig& config);
  [[nodiscard]] base::Status TestDatabaseConnection(datasource::SourceConfig config);
  [[nodiscard]] base::Result<datasource::FieldMapping> AutoMapFields(std::string_view templateID,
                                                                     const std::vector<std::string>& columns);
  [[nodiscard]] base::Result<std::vector<std::string>> GetTemplateFields(std::string_view templateID);
  // A PNG data URL of the template's first page merged with the record.
  [[nodiscard]] base::Result<std::string> PreviewMergeRecord(std::string_view templateID,
                                                             const datasource::SourceConfig& config,
                                                             const datasource::FieldMapping& mapping, int64_t index);
  [[nodiscard]] base::Result<std::string> ExportSingleRecord(std::string_view templateID,
                                                             const datasource::SourceConfig& config,
                                                             const datasource::FieldMapping& mapping, int64_t index,
                                                             const ExportOptions& options);
  // None (no error) when the folder dialog was cancelled.
  [[nodiscard]] base::Result<std::optional<BatchExportResult>> BatchExport(std::string_view templateID,
                                                                          const datasource::SourceConfig& config,
                                                                          const datasource::FieldMapping& mapping,
                                                                          const BatchExportOptions& batch,
                                                                          const ExportOptions& options);
  void CancelBatchExport();
  [[nodiscard]] base::Result<std::vector<sequence::Definition>> GetSequences();
  [[nodiscard]] base::Result<sequence::Definition> SaveSequence(const sequence::Definition& def);
  [[nodiscard]] base::Status DeleteSequence(std::string_view id);
  [[nodiscard]] base::Result<std::string> PeekSequence(std::string_view id);
  [[nodiscard]] base::Result<std::vector<sequence::AuditEntry>> GetSequenceAudit(std::string_view id);


  // ---- bound operations (datamerge_topic_bindings.cpp) ----
  // Adds the topic's operations to the table the interface calls by name:
  // each reads its arguments, calls the member and writes its answer.
  static void bindOperations(std::vector<bindings::Operation>& table);

  // ---- internals ----
  // ---- data-merge internals ----
  // `count` numbers reserved in one step under the options' sequence; none
  // (no error) without a sequence or for a count below 1.
  [[nodiscard]] base::Result<std::vector<std::string>> reserveSequenceNumbers(int64_t count, std::string_view context,
                                                                              const ExportOptions& options);
  // The mapped record at `index`; an index outside the rows picks the first.
  [[nodiscard]] base::Result<base::Record> recordAt(const base::Context& ctx, const datasource::SourceConfig& config,
                                                    const datasource::FieldMapping& mapping, int64_t index);

  // The native folder dialog; "" when cancelled.
  [[nodiscard]] base::Result<std::string> openDirectoryDialog(std::string_view title);
 private:
  TopicHost host_;
  ServiceRef<tmpl::Repository> templateStore_;
  ServiceRef<pdf::Service> pdf_;
  ServiceRef<sequence::Store> sequences_;
  ExportTopic& exportTopic_;
  std::unique_ptr<internal::BatchExportSlot> batch_;  // the batch export now running
};

}  // namespace folivant::app
