// The data merge topic: sources, mapping, merged previews and exports, and the numbering
// sequences (datamerge_topic.h).
#include "app/datamerge_topic.h"

#include <atomic>

#include "app/export_topic.h"
#include "app/internal/background_tasks.h"
#include "app/internal/export_jobs.h"
#include "app/open_path.h"
#include "app/paths.h"
#include "app/pdf_export.h"
#include "base/bytes.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/utf8.h"
#include "datasource/database.h"
#include "exportjob/render_options.h"
#include "pdf/service/service.h"
#include "sequence/sequence.h"
#include "template/repository.h"

namespace folivant::app {

// Each operation follows one path: it resolves the stores it needs through require(), does the
// work, and hands failures to host_.boundary under the operation's own name. Where a source config
// is involved, withoutSourceSecrets runs before that. Preview, single export and batch export all
// turn source rows into mapped records first. A batch then picks a folder, reserves numbers, and
// runs the engine under a cancel held in batch_. The stores are resolved per call, so construction
// succeeds without them; exportTopic_ is a plain reference and must outlive this object.
DataMergeTopic::DataMergeTopic(Deps deps)
    : host_(deps.host),
      templateStore_(deps.templates),
      pdf_(deps.pdf),
      sequences_(deps.sequences),
      exportTopic_(deps.pdfExport),
      batch_(std::make_unique<internal::BatchExportSlot>()) {}
// Defined here because the header only forward-declares BatchExportSlot, and unique_ptr needs the
// complete type to delete it.
DataMergeTopic::~DataMergeTopic() = default;

namespace {

using std::chrono::seconds;

// Covers opening or summarizing a source. The rendering that follows in a preview or a batch does
// not run under this limit.
constexpr auto kDataSourceLimit = seconds(60);
constexpr auto kConnectionTestLimit = seconds(15);
constexpr int kMergePreviewWidth = 800;
constexpr int kMergePreviewHeight = 1132;
constexpr int kSampleRecords = 20;

// Runs `f` when the scope ends, whichever way.
template <typename F>
class atExit {
 public:
  explicit atExit(F f) : f_(std::move(f)) {}
  // Runs on early returns and while an exception unwinds. A destructor is noexcept by default, so
  // `f` must not throw or the program terminates.
  ~atExit() { f_(); }
  // Deleting the copy also suppresses the implicit move, so one guard runs its action exactly
  // once.
  atExit(const atExit&) = delete;
  atExit& operator=(const atExit&) = delete;

 private:
  F f_;
};

// A context under the application's one, ending after `limit`.
base::CancelableContext dataSourceContext(const TopicHost& app, std::chrono::steady_clock::duration limit) {
  return base::WithTimeout(app.ctx(), limit);
}

}  // namespace

// ---- internals ---------------------------------------------------------------------

base::Result<base::Record> DataMergeTopic::recordAt(const base::Context& ctx, const datasource::SourceConfig& config,
                                             const datasource::FieldMapping& mapping, int64_t index) {
  FV_ASSIGN_OR_RETURN(datasource::DataSourcePtr src, datasource::OpenContext(ctx, config));
  const std::size_t rows = src->RowCount();
  // Must precede the index choice: the fallback to row 0 below is valid only when at least one row
  // exists.
  if (rows == 0) return base::Unexpected(errInvalidInput("data source has no records"));
  // With 5 rows, index 4 gives row 4, while 5 and -1 both give row 0. The sign is tested first, so
  // the unsigned comparison sees only values from 0 up.
  std::size_t i = index < 0 || static_cast<uint64_t>(index) >= rows ? 0 : static_cast<std::size_t>(index);
  return datasource::ApplyMapping(src->Row(i), mapping);
}

base::Result<std::vector<std::string>> DataMergeTopic::reserveSequenceNumbers(int64_t count, std::string_view context,
                                                                       const ExportOptions& options) {
  std::string id(base::TrimSpace(options.SequenceID));
  // Returns before the store is required, so an export without numbering works even when no
  // sequence store is available. An ID of blanks alone is trimmed to empty and counts as no
  // sequence.
  if (id.empty() || count < 1) return std::vector<std::string>{};
  FV_ASSIGN_OR_RETURN(sequence::Store * store, sequences_.require());
  auto numbers = store->Reserve(id, count, context);
  if (!numbers) {
    return base::Unexpected(host_.boundary("allocate_document_numbers",
                                     base::Errorf("allocate document numbers: %w", numbers.error())));
  }
  return numbers;
}

// The dialog's error is returned as it comes; BatchExport passes it to the boundary under its own
// operation name.
base::Result<std::string> DataMergeTopic::openDirectoryDialog(std::string_view title) {
  return host_.folderDialog(title);
}

// ---- data sources and mapping ----------------------------------------------------------

base::Result<std::string> DataMergeTopic::OpenDataSourceDialog() {
  platform::shell::FileDialogOptions o;
  o.Title = "Select Data Source";
  // The first entry joins the three formats in one choice. The last admits any file, and the
  // chosen path is returned without a check of its type.
  o.Filters = {{"Data Files", "*.csv;*.xlsx;*.json"},
               {"CSV Files", "*.csv"},
               {"Excel Files", "*.xlsx"},
               {"JSON Files", "*.json"},
               {"All Files", "*.*"}};
  auto r = host_.openFileDialog(std::move(o));
  if (!r) return base::Unexpected(host_.boundary("open_data_source_dialog", r.error()));
  return r;
}

base::Result<std::vector<std::string>> DataMergeTopic::GetExcelSheets(std::string_view path) {
  // The extension and size limit are given to the path check before the workbook is opened, and
  // the sheet names are read from the path that check returns.
  auto abs = validateInputPath(base::TrimSpace(path), {".xlsx"}, datasource::kMaxFileSize, "excel workbook");
  if (!abs) return base::Unexpected(host_.boundary("get_excel_sheets", abs.error()));
  auto names = datasource::SheetNames(*abs);
  if (!names) return base::Unexpected(host_.boundary("get_excel_sheets", names.error()));
  return names;
}

base::Result<datasource::Info> DataMergeTopic::LoadDataSource(const datasource::SourceConfig& config) {
  auto dc = dataSourceContext(host_, kDataSourceLimit);
  auto info = datasource::SummarizeContext(dc.ctx, kSampleRecords, config);
  // Cancelled before the result is examined, so success and failure both end the context here.
  dc.cancel();
  // Scrubbed first, so the boundary never receives the error with the password or connection
  // string in its text.
  if (!info) return base::Unexpected(host_.boundary("load_data_source", withoutSourceSecrets(info.error(), config)));
  return info;
}

base::Status DataMergeTopic::TestDatabaseConnection(datasource::SourceConfig config) {
  // The config is taken by value so its type can be forced to database here, whatever the caller
  // sent, without changing the caller's copy.
  config.type = std::string(datasource::kTypeDatabase);
  auto dc = dataSourceContext(host_, kConnectionTestLimit);
  auto st = datasource::TestConnectionContext(dc.ctx, config);
  dc.cancel();
  if (!st) return base::Unexpected(host_.boundary("test_database_connection", withoutSourceSecrets(st.error(), config)));
  return base::Ok();
}

base::Result<datasource::FieldMapping> DataMergeTopic::AutoMapFields(std::string_view templateID,
                                                          const std::vector<std::string>& columns) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto t = repo->Load(templateID);
  if (!t) return base::Unexpected(host_.boundary("auto_map_fields", t.error()));
  // The mapping is only returned, not stored; preview and export take it back as an argument.
  return datasource::AutoMap(columns, *t);
}

base::Result<std::vector<std::string>> DataMergeTopic::GetTemplateFields(std::string_view templateID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto t = repo->Load(templateID);
  if (!t) return base::Unexpected(host_.boundary("get_template_fields", t.error()));
  return datasource::TemplateFields(*t);
}

// ---- preview and single export --------------------------------------------------------

base::Result<std::string> DataMergeTopic::PreviewMergeRecord(std::string_view templateID,
                                                  const datasource::SourceConfig& config,
                                                  const datasource::FieldMapping& mapping, int64_t index) {
  // Shared by template, source and rendering failures alike. An error that holds no source secret
  // passes through the scrubbing unchanged, so using it everywhere keeps the classification
  // intact.
  auto fail = [&](const base::Error& e) {
    return base::Unexpected(host_.boundary("preview_merge_record", withoutSourceSecrets(e, config)));
  };
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  // Both services are resolved before the source is opened, so a missing one is reported without
  // waiting on a file or database.
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, pdf_.require());
  // As stored: a merge preview binds none of the fonts held from imported
  // PDFs and takes no preview slot.
  auto t = repo->Load(templateID);
  if (!t) return fail(t.error());
  auto dc = dataSourceContext(host_, kDataSourceLimit);
  auto record = recordAt(dc.ctx, config, mapping, index);
  dc.cancel();
  if (!record) return fail(record.error());
  auto png = svc->GeneratePreview(*t, &*record, kMergePreviewWidth, kMergePreviewHeight);
  if (!png) return fail(png.error());
  return "data:image/png;base64," + base::Base64Encode(*png);
}

base::Result<std::string> DataMergeTopic::ExportSingleRecord(std::string_view templateID,
                                                  const datasource::SourceConfig& config,
                                                  const datasource::FieldMapping& mapping, int64_t index,
                                                  const ExportOptions& options) {
  auto dc = dataSourceContext(host_, kDataSourceLimit);
  auto record = recordAt(dc.ctx, config, mapping, index);
  dc.cancel();
  if (!record) return base::Unexpected(host_.boundary("export_single_record", withoutSourceSecrets(record.error(), config)));
  // Only the record comes from here; the template and the options, including any sequence ID, go
  // on to ExportPDF, whose errors are returned as they are.
  return exportTopic_.ExportPDF(templateID, *record, options);
}

// ---- batch export ---------------------------------------------------------------------

base::Result<std::optional<BatchExportResult>> DataMergeTopic::BatchExport(std::string_view templateID,
                                                                const datasource::SourceConfig& config,
                                                                const datasource::FieldMapping& mapping,
                                                                const BatchExportOptions& batch,
                                                                const ExportOptions& options) {
  auto fail = [&](const base::Error& e) {
    return base::Unexpected(host_.boundary("batch_export", withoutSourceSecrets(e, config)));
  };
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, pdf_.require());
  // As stored: fonts held from imported PDFs are not bound to a batch.
  auto t = repo->Load(templateID);
  if (!t) return fail(t.error());

  // Filled inside the block below and used after it: the mapped records and the warnings are kept,
  // while the source handle goes out of scope before any rendering starts.
  std::vector<base::Record> records;
  std::vector<std::string> sourceWarnings;
  {
    auto dc = dataSourceContext(host_, kDataSourceLimit);
    auto src = datasource::OpenContext(dc.ctx, config);
    dc.cancel();
    if (!src) return fail(src.error());
    const std::size_t rows = (*src)->RowCount();
    sourceWarnings = (*src)->Warnings();
    // Checked before the folder is chosen, so nobody is asked for a folder when there is nothing
    // to export.
    if (rows == 0) return fail(errInvalidInput("data source has no records"));
    records.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) records.push_back(datasource::ApplyMapping((*src)->Row(i), mapping));
  }

  std::string folder(base::TrimSpace(batch.OutputDir));
  // Blanks count as unset at both levels: an OutputDir of " " with an ExportPath of "/out" gives
  // "/out", and no dialog opens.
  if (folder.empty()) folder = std::string(base::TrimSpace(options.ExportPath));
  if (folder.empty()) {
    auto chosen = openDirectoryDialog("Select Output Folder");
    if (!chosen) return fail(chosen.error());
    // Cancelling the dialog ends here, before any number is reserved and without any batch event
    // being emitted.
    if (chosen->empty()) return std::optional<BatchExportResult>();
    folder = *chosen;
  }
  auto outDir = resolveOutputDirectory(folder, "batch output");
  if (!outDir) return fail(outDir.error());
  if (auto st = base::MkdirAll(*outDir, 0755); !st) {
    // The directory and the system's error go to the log; the caller gets a fixed text without
    // either.
    host_.logger().Warn("Batch output directory could not be created", {{"directory", *outDir}, applog::Err(st.error())});
    return fail(errInvalidInput("batch output directory could not be created"));
  }

  const exportjob::RenderOptions render = renderOptionsFor(options);
  batchexport::Options engine;
  engine.Mode = batch.Mode.empty() ? std::string(batchexport::kModePerRecord) : batch.Mode;
  engine.OutputDir = *outDir;
  engine.FilenamePattern = batch.FilenamePattern;
  engine.MergedFilename = batch.MergedFilename;
  engine.Concurrency = batch.Concurrency;

  // All numbers in one step, before anything renders: record i gets number i.
  auto numbers = reserveSequenceNumbers(static_cast<int64_t>(records.size()), "batch: " + t->Name, options);
  // Reservation comes after the template, source and folder steps, so a failure in those uses up
  // no numbers. Past this point nothing here hands numbers back, even if the batch fails or is
  // cancelled.
  if (!numbers) return fail(numbers.error());
  // Without a sequence the list is empty and the records stay as mapped. With three records and
  // numbers A1, A2, A3, records[2] gets {"number": "A3"} under "sequence", replacing any mapped
  // field of that name.
  for (std::size_t i = 0; i < numbers->size() && i < records.size(); ++i) {
    records[i] = mergeSequenceData(records[i], sequenceData((*numbers)[i]));
  }

  // Has no time limit, unlike the source context. The run can be stopped through the host's
  // context, the background context, or CancelBatchExport.
  base::CancelableContext run = base::WithCancel(host_.ctx());
  // Shutdown ends the background context whatever the shell does with its
  // own, and a batch must stop with it.
  std::optional<base::Context> background = host_.background().context();
  // Zero means no callback was registered, and the release step below relies on that.
  const uint64_t onShutdown = background ? background->OnDone(run.cancel) : 0;
  const uint64_t token = batch_->startBatch(run.cancel);
  // Declared after everything it captures by reference, so it is destroyed first, while those are
  // still alive. It gives up the slot and removes the shutdown callback before `run` disappears;
  // otherwise the background context would keep a callback for a finished batch. The events below
  // are still sent while the slot is held.
  atExit release([&] {
    batch_->endBatch(token);
    if (onShutdown != 0) background->RemoveCallback(onShutdown);
    run.cancel();
  });

  batchexport::RunOutcome outcome =
      batchexport::Run(run.ctx, svc, &*t, records, engine, render, [this](const batchexport::Progress& p) {
        host_.emitEvent("batch:progress", batchexport::ProgressJSON(p));
      });
  std::optional<BatchExportResult> answer = toBatchExportResult(outcome.result);
  // What the source noticed about the data as a whole comes first, as a
  // streamed source's warnings do in the engine's result.
  if (answer && !sourceWarnings.empty()) {
    // A source warning "a" and an engine warning "b" come out as "a", "b".
    answer->Warnings.insert(answer->Warnings.begin(), sourceWarnings.begin(), sourceWarnings.end());
  }
  if (outcome.error) {
    // Crosses the boundary once, and that same error feeds both the event and the return value, so
    // the two agree. Any partial result is not sent in this case.
    base::Error b = host_.boundary("batch_export", withoutSourceSecrets(*outcome.error, config));
    host_.emitEvent("batch:error", base::JsonCompact(base::Json(classifyBoundaryError(b).Message)));
    return base::Unexpected(b);
  }
  // The text "null" keeps the payload valid JSON when the engine gives no result.
  host_.emitEvent("batch:done", answer ? BatchExportResultJSON(*answer) : std::string("null"));
  if (answer && options.OpenAfterExport) {
    // A merged export opens the file itself; separate files open their folder, so a first file of
    // "/out/a.pdf" gives "/out". With no file written the target stays empty and nothing is
    // opened.
    std::string target = !answer->MergedFile.empty() ? answer->MergedFile
                         : !answer->Files.empty()    ? std::filesystem::path(answer->Files[0]).parent_path().string()
                                                     : std::string();
    if (!target.empty()) {
      // `target` is copied because the task can outlive this call; `this` is captured too, so the
      // topic must outlive the task. A failure to open is only logged and leaves the batch answer
      // as it is.
      host_.goBackground([this, target](const base::Context&) {
        if (auto r = openFile(target); !r) host_.logger().Warn(base::Sprintf("Failed to open batch output: %v", r.error()));
      });
    }
  }
  return answer;
}

// Must come from another thread than the export's, which stays inside BatchExport until the engine
// returns. It works through the cancel given to startBatch.
void DataMergeTopic::CancelBatchExport() { batch_->cancelBatch(); }

// ---- numbering sequences ----------------------------------------------------------------

base::Result<std::vector<sequence::Definition>> DataMergeTopic::GetSequences() {
  FV_ASSIGN_OR_RETURN(sequence::Store * store, sequences_.require());
  return store->List();
}

base::Result<sequence::Definition> DataMergeTopic::SaveSequence(const sequence::Definition& def) {
  FV_ASSIGN_OR_RETURN(sequence::Store * store, sequences_.require());
  auto saved = store->Save(def);
  if (!saved) return base::Unexpected(host_.boundary("save_sequence", saved.error()));
  // Hands back the definition the store returned, not the one passed in, so callers should
  // continue with this value.
  return saved;
}

base::Status DataMergeTopic::DeleteSequence(std::string_view id) {
  FV_ASSIGN_OR_RETURN(sequence::Store * store, sequences_.require());
  if (auto st = store->Delete(id); !st) return base::Unexpected(host_.boundary("delete_sequence", st.error()));
  return base::Ok();
}

base::Result<std::string> DataMergeTopic::PeekSequence(std::string_view id) {
  FV_ASSIGN_OR_RETURN(sequence::Store * store, sequences_.require());
  // Nothing is reserved here, so the text must not be treated as a number held for a document; a
  // batch obtains its own through reserveSequenceNumbers.
  auto next = store->Peek(id);
  if (!next) return base::Unexpected(host_.boundary("peek_sequence", next.error()));
  return next;
}

base::Result<std::vector<sequence::AuditEntry>> DataMergeTopic::GetSequenceAudit(std::string_view id) {
  FV_ASSIGN_OR_RETURN(sequence::Store * store, sequences_.require());
  auto audit = store->Audit(id);
  if (!audit) return base::Unexpected(host_.boundary("get_sequence_audit", audit.error()));
  return audit;
}

}  // namespace folivant::app
