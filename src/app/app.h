// The application object: the one service the window shell binds for the
// web interface. Every operation the interface calls by name is a member
// (see bindings.h for the table that calls them by name).
//
// Life of an App:
//   created   by the process entry (or a test) with AppOptions;
//   started   `startup` resolves the data directory, starts the services
//             side by side and reports the missing ones ("app:degraded");
//             a service that failed stays absent for the whole run;
//   running   interface calls on the shell's worker threads, background
//             tasks (`goBackground`) on the shared background context;
//   closing   `beforeClose` let the main window close;
//   stopped   `shutdown` ran: sentinel stopped, background context
//             cancelled, tasks awaited for at most ShutdownWait.
//
// The data directory is the user's configuration folder joined with
// "Folivant"; when that cannot be created, a private folder (0700) made
// under the temporary directory is used instead. The display-recovery files
// (".gpu_starting", ".gpu_disabled") always live in the first folder.
//
// The App is a facade: the operations live in the app_*.cpp topic files,
// and the state they share sits in small parts under app/internal/, each
// behind a lock of its own (background tasks and preview slots, dialog
// windows, locale, the main window's splash and unsaved flag, export and
// batch jobs, import jobs, signing tokens, imported fonts), plus the remote
// service's and the update's state (app_orvane.h, app_update.cpp).
//
// Thread safety: interface operations may arrive concurrently from any
// thread once `startup` has returned. Service handles are written only by
// `startup` (each by one initialiser) and read afterwards; everything else
// changing is in a part, whose header says what its lock guards and in
// which order it may meet another.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_options.h"
#include "app/boundary.h"
#include "app/datamerge.h"
#include "app/export_options.h"
#include "applog/applog.h"
#include "base/context.h"
#include "base/error.h"
#include "base/value.h"
#include "orvaneclient/records.h"
#include "print/print.h"

namespace folivant::tmpl {
struct Template;
struct Summary;
}  // namespace folivant::tmpl
namespace folivant::document {
struct Document;
}
namespace folivant::storage {
struct SettingsData;
struct RecentFile;
}  // namespace folivant::storage
namespace folivant::recovery {
struct Snapshot;
}
namespace folivant::adobepalette {
struct Result;
}
namespace folivant::diagnostics {
class SessionSentinel;
}
namespace folivant::models {
struct Page;
struct Element;
}  // namespace folivant::models
namespace folivant::pdf {
struct FontSubstitution;
struct ImageResolutionWarning;
struct PDFPageInfo;
struct PageOperation;
struct RedactRegion;
struct RedactOptions;
}  // namespace folivant::pdf
namespace folivant::batchexport {
struct RenderOptions;
}

namespace folivant::app {

namespace internal {
class BackgroundTasks;
class DialogWindowRegistry;
class LocaleState;
class MainWindowState;
class ExportJobs;
class ImportJobs;
class SigningTokens;
class ImportedFonts;
}  // namespace internal

struct PDFExportRequest;
struct UpdateState;
std::shared_ptr<UpdateState> newUpdateState();
struct OrvaneState;
std::shared_ptr<OrvaneState> newOrvaneState();
struct OpenTemplateResult;
// Records of the tool operations (tool_ops.h).
struct FrontendErrorReport;
struct PageOpsResult;
struct RedactPDFResult;
struct TemplatePreviewFonts;
struct TemplatePreflightReport;
// Import results (app_imports.h has the definitions).
struct ImportPDFResult;
struct ImportIDMLResult;

class App {
 public:
  explicit App(AppOptions options);
  ~App();  // waits for background tasks still running
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- hooks of the window shell (never fail; problems are logged) ----
  void startup(const base::Context& ctx);
  void domReady(const base::Context& ctx);
  // True keeps the application open.
  bool beforeClose(const base::Context& ctx);
  void shutdown(const base::Context& ctx);
  // The shell's service hooks: startup with the shell's context, shutdown
  // with the stored one.
  void ServiceStartup(const base::Context& ctx) { startup(ctx); }
  void ServiceShutdown() { shutdown(ctx()); }

  // ---- background tasks ----
  // Runs task(bgCtx) on a thread of its own, counted until it returns. A
  // fault escaping the task is logged, never ends the process.
  void goBackground(std::function<void(const base::Context&)> task);
  // True when every background task ended within the timeout.
  bool awaitBackground(std::chrono::steady_clock::duration timeout);
  // Preview rendering runs at most two at a time: take a slot first
  // (waiting while both are taken; the context's error when it ends first)
  // and release it on every way out, best through a PreviewSlotGuard.
  [[nodiscard]] base::Status takePreviewSlot(const base::Context& ctx);
  void releasePreviewSlot();
  // Logs (and emits once as "app:degraded") the missing core services.
  void recordInitFailures(const base::Context& ctx);

  // ---- interface operations: host ----
  BuildInfo GetBuildInfo() const;
  GpuStatus GetGpuStatus() const;
  [[nodiscard]] base::Status ResetGpuAcceleration();
  [[nodiscard]] base::Status DisableGpuAcceleration();
  void SetUnsavedChanges(bool unsaved);
  bool ConsumeStartupSplash() const { return false; }

  // ---- interface operations: dialog windows (app_dialog_windows.cpp) ----
  // Plain errors (never through the boundary); nothing changes on failure.
  // The caller is the window whose page made the call (the shell's
  // CallingWindow), never anything the page sends.
  [[nodiscard]] base::Status OpenDialogWindow(std::string_view id, std::string_view kind, std::string_view title);
  [[nodiscard]] base::Status ShowDialogWindow(std::string_view id);
  [[nodiscard]] base::Status DialogWindowMessage(std::string_view id, std::string_view messageJSON);
  [[nodiscard]] base::Status CloseDialogWindow(std::string_view id);

  // ---- interface operations: settings, language, recent files ----
  storage::SettingsData GetSettings() const;
  [[nodiscard]] base::Status UpdateSettings(const storage::SettingsData& data);
  std::string GetLanguage() const;
  std::string GetAdoptedInstallerLanguage() const;
  [[nodiscard]] base::Status SetLanguage(std::string_view tag);
  std::vector<storage::RecentFile> GetRecentFiles();
  [[nodiscard]] base::Status ClearRecentFiles();
  [[nodiscard]] base::Status RemoveRecentFile(std::string_view path);

  // ---- interface operations: PDF export (app_export.cpp) ----
  // The whole export within the call: the written path, or "" when the save
  // dialog was cancelled. Errors are boundary errors ("export_pdf").
  [[nodiscard]] base::Result<std::string> ExportPDF(std::string_view templateID, const base::Record& data,
                                                    const ExportOptions& options);
  // The single background export: the job id at once ("" when the dialog
  // was cancelled); "pdf-export:progress" and one "pdf-export:completed"
  // follow. A second export while one runs is refused after its dialog and
  // number reservation.
  [[nodiscard]] base::Result<std::string> StartPDFExport(std::string_view templateID, const base::Record& data,
                                                         const ExportOptions& options);
  [[nodiscard]] base::Status CancelPDFExport(std::string_view jobID);

  // ---- interface operations: imports and system fonts (app_imports.cpp) ----
  // Dialog variants answer none (or "") when the dialog was cancelled.
  [[nodiscard]] base::Result<std::optional<std::string>> ImportSVG();  // elements as a JSON array
  [[nodiscard]] base::Result<std::string> ImportSVGData(std::string_view dataURL);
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

  // ---- built-in templates (app_builtins.cpp) ----
  // The catalogue in use: AppOptions::Builtins or the embedded one.
  const BuiltinTree& builtinTree() const;
  // Deletes the stored built-in templates not in `installed`; none when it is
  // empty. Answers the number deleted.
  int pruneSupersededBuiltins(const std::set<std::string, std::less<>>& installed);
  // ---- interface operations: data merge and numbering (app_datamerge.cpp) ----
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

  // ---- data-merge internals (app_datamerge.cpp) ----
  // `count` numbers reserved in one step under the options' sequence; none
  // (no error) without a sequence or for a count below 1.
  [[nodiscard]] base::Result<std::vector<std::string>> reserveSequenceNumbers(int64_t count, std::string_view context,
                                                                              const ExportOptions& options);
  // The mapped record at `index`; an index outside the rows picks the first.
  [[nodiscard]] base::Result<base::Record> recordAt(const base::Context& ctx, const datasource::SourceConfig& config,
                                                    const datasource::FieldMapping& mapping, int64_t index);
  // The native folder dialog; "" when cancelled.
  [[nodiscard]] base::Result<std::string> openDirectoryDialog(std::string_view title);

  // ---- interface operations: file dialogs and signing certificates ----
  [[nodiscard]] base::Result<std::string> OpenFileDialog(const std::vector<std::string>& extensions);
  [[nodiscard]] base::Result<std::string> SaveFileDialog(std::string_view filename);
  // The chosen image as a data URL ("" when cancelled).
  [[nodiscard]] base::Result<std::string> OpenImageDialog();
  // An opaque token for the chosen PKCS#12 file ("" when cancelled); the
  // file's path never leaves the App.
  [[nodiscard]] base::Result<std::string> SelectPDFSigningCertificate();
  void DiscardPDFSigningCertificate(std::string_view token);

  // ---- interface operations: templates, pages, elements (app_templates.cpp) ----
  // Errors are boundary errors under each operation's snake-case name.
  [[nodiscard]] base::Result<std::vector<tmpl::Summary>> GetTemplates(std::string_view category);
  [[nodiscard]] base::Result<tmpl::Template> GetTemplate(std::string_view id);
  // Binds imported fonts, stamps UpdatedAt and stores *t (changed in place).
  [[nodiscard]] base::Status SaveTemplate(tmpl::Template* t);
  [[nodiscard]] base::Result<tmpl::Template> CreateTemplate(std::string_view name, std::string_view category,
                                                            std::string_view pageSizeID);
  [[nodiscard]] base::Status DeleteTemplate(std::string_view id);
  [[nodiscard]] base::Result<tmpl::Template> DuplicateTemplate(std::string_view id);
  // None (no error) when the open dialog was cancelled.
  [[nodiscard]] base::Result<std::optional<OpenTemplateResult>> OpenTemplate();
  [[nodiscard]] base::Result<OpenTemplateResult> OpenTemplateAtPath(std::string_view path);
  [[nodiscard]] base::Status SaveTemplateToPath(tmpl::Template* t, std::string_view path);
  // The written path, or "" when the save dialog was cancelled (the
  // template is stored all the same).
  [[nodiscard]] base::Result<std::string> SaveTemplateAs(tmpl::Template* t);
  [[nodiscard]] base::Result<models::Page> AddPage(std::string_view templateID);
  [[nodiscard]] base::Status RemovePage(std::string_view templateID, std::string_view pageID);
  [[nodiscard]] base::Result<models::Element> AddElement(std::string_view templateID, std::string_view pageID,
                                                         std::string_view elementType);
  [[nodiscard]] base::Status UpdateElement(std::string_view templateID, std::string_view pageID,
                                           const models::Element& element);
  [[nodiscard]] base::Status RemoveElement(std::string_view templateID, std::string_view pageID,
                                           std::string_view elementID);
  // Writes the template to a user's path (a package for ".folv" in any
  // case, else the stored copy as JSON) through a staging file in the
  // target's folder renamed into place (0644). When the rename fails the
  // finished staging file stays and the error says where.
  [[nodiscard]] base::Status exportTemplate(const tmpl::Template& t, const std::string& path);

  // ---- interface operations: previews and export preflight (app_previews.cpp) ----
  // "data:image/png;base64,..." of a page; at most two render at once.
  [[nodiscard]] base::Result<std::string> GeneratePreview(std::string_view templateID, const base::Record& data);
  [[nodiscard]] base::Result<std::string> GeneratePagePreview(std::string_view templateID, const base::Record& data,
                                                              int pageIndex);
  [[nodiscard]] base::Result<std::string> GenerateCatalogPagePreview(std::string_view templateID, int pageIndex);
  [[nodiscard]] base::Result<std::string> GenerateThumbnail(std::string_view templateID);
  [[nodiscard]] base::Result<std::vector<pdf::ImageResolutionWarning>> CheckTemplateImages(
      std::string_view templateID, double minDPI);
  [[nodiscard]] base::Result<std::vector<pdf::FontSubstitution>> CheckTemplateFonts(std::string_view templateID);
  // Changes only *t (its font bundle and bound fonts), never the stored copy.
  [[nodiscard]] base::Result<TemplatePreflightReport> CheckTemplateForExport(tmpl::Template* t, double minDPI,
                                                                             bool portable);

  // ---- interface operations: diagnostics, PDF tools, palettes, recovery,
  // preview fonts (app_diagnostics.cpp, app_pdf_tools.cpp,
  // app_recovery_fonts.cpp; records in tool_ops.h) ----
  [[nodiscard]] base::Status SetErrorReporting(std::string_view mode);
  [[nodiscard]] base::Status ReportFrontendError(const FrontendErrorReport& report);
  std::vector<applog::DiagnosticRecord> GetErrorReportPreview() const;
  // The written bundle's absolute path; "" when the dialog was cancelled.
  [[nodiscard]] base::Result<std::string> ExportDiagnosticsBundle();
  [[nodiscard]] base::Result<std::vector<pdf::PDFPageInfo>> GetPDFPageInfo(std::string_view path);
  // None (no error) when a dialog was cancelled.
  [[nodiscard]] base::Result<std::optional<PageOpsResult>> ApplyPDFPageOperations(
      std::string_view path, const std::vector<pdf::PageOperation>& operations);
  [[nodiscard]] base::Result<std::optional<RedactPDFResult>> RedactPDF(std::string_view path,
                                                                      const std::vector<pdf::RedactRegion>& regions,
                                                                      const pdf::RedactOptions& options);
  [[nodiscard]] base::Result<std::optional<adobepalette::Result>> ImportAdobePalette();
  [[nodiscard]] base::Result<std::vector<recovery::Snapshot>> GetRecoverySnapshots();
  [[nodiscard]] base::Status SyncRecoverySnapshots(std::vector<recovery::Snapshot> snapshots);
  [[nodiscard]] base::Status DiscardRecoverySnapshots(const std::vector<std::string>& ids);
  [[nodiscard]] base::Result<TemplatePreviewFonts> GetTemplatePreviewFonts(std::string_view templateID);

  // ---- fonts from imported PDFs (app_imported_fonts.cpp) ----
  // Keeps the "FolivantPDF-" font programs of an imported document for the
  // rest of the run.
  void cacheImportedFonts(const document::Document* doc);
  // Binds held fonts named by the template's elements into its package;
  // on error the template is unchanged.
  [[nodiscard]] base::Status bindImportedFonts(tmpl::Template* t) const;
  // The stored template with imported fonts bound.
  [[nodiscard]] base::Result<tmpl::Template> loadTemplateForPDF(std::string_view id);

  // ---- export internals (app_export.cpp) ----
  // The staged writer; `stage` (may be empty) hears each stage name.
  [[nodiscard]] base::Status writePDFExportFile(const base::Context& ctx, const PDFExportRequest* request,
                                                const std::function<void(std::string_view)>& stage);
  // The record with "sequence" = {"number": ...} when the options name a
  // numbering sequence (one number reserved with `context`), else itself.
  [[nodiscard]] base::Result<base::Record> withSequenceNumber(const base::Record& record, std::string_view context,
                                                              const ExportOptions& options);
  // The certificate file's bytes; the token is used up whatever follows.
  [[nodiscard]] base::Result<std::string> consumePDFSigningCertificate(std::string_view token);

  // ---- internal operations other parts use ----
  std::string currentLocale() const;
  void setLocale(std::string_view tag);
  void adoptInstallerLanguage(const base::Context& ctx);
  void rememberRecentFile(std::string_view path, std::string_view name, std::string_view type);
  // Installs the built-in templates for the current locale; serialised.
  [[nodiscard]] base::Status installBuiltinTemplates(const base::Context& ctx);
  // Sends an event to every window; nothing when no shell runs. Only the
  // payload's first value is sent: pass one JSON text or none.
  void emitEvent(std::string_view name, const std::optional<std::string>& payloadJSON = std::nullopt) const;
  // The same with any number of payload values (JSON texts): only the first
  // is sent, none sends the event without data.
  void emitEvent(std::string_view name, const std::vector<std::string>& payloadsJSON) const;
  // The window native dialogs attach to: the main window while no dialog
  // window is open.
  std::string dialogParent() const;
  // The native question box; fails when no window shell runs.
  [[nodiscard]] base::Result<std::string> questionDialog(std::string_view title, std::string_view message,
                                                         const std::vector<std::string>& buttons,
                                                         std::string_view cancelLabel) const;
  // The native file dialogs, one at a time (dialogMu), attached to
  // dialogParent(). A failure whose text holds "parameter is incorrect" (any
  // case) is retried once after 120 ms; a cancel answers an empty path.
  // Fails when no window shell runs.
  [[nodiscard]] base::Result<std::string> openFileDialog(platform::shell::FileDialogOptions options);
  [[nodiscard]] base::Result<std::string> saveFileDialog(platform::shell::FileDialogOptions options);

  // The boundary under this App's logger.
  base::Error boundary(std::string_view operation, const base::Error& err) const;

  // The service checks: the service, or errServiceUnavailable through the
  // boundary under the service's operation name.
  [[nodiscard]] base::Result<storage::Settings*> requireSettings() const;
  [[nodiscard]] base::Result<tmpl::Repository*> requireTemplateRepo() const;
  [[nodiscard]] base::Result<pdf::Service*> requirePDFService() const;
  [[nodiscard]] base::Result<recovery::Manager*> requireRecovery() const;
  [[nodiscard]] base::Result<sequence::Store*> requireSequences() const;

  // ---- interface operations: the Orvane remote service (app_orvane_*.cpp) ----
  // Every error is a boundary error under the operation's snake-case name.
  // No App lock is held during a request or a store operation.
  [[nodiscard]] base::Result<std::vector<orvaneclient::Profile>> ListOrvaneProfiles();
  [[nodiscard]] base::Result<orvaneclient::Profile> SaveOrvaneProfile(const orvaneclient::ProfileInput& input);
  [[nodiscard]] base::Status DeleteOrvaneProfile(std::string_view id);
  [[nodiscard]] base::Result<orvaneclient::ConnectionStatus> CheckOrvaneConnection(std::string_view id);
  [[nodiscard]] base::Result<orvaneclient::ConnectionStatus> AuthenticateOrvaneProfile(std::string_view id,
                                                                                     std::string_view token);
  // None (no error) when no session is cached for the profile.
  [[nodiscard]] base::Result<std::optional<orvaneclient::OrvaneSession>> GetOrvaneSession(std::string_view id);
  [[nodiscard]] base::Status RevokeOrvaneSession(std::string_view id);

  [[nodiscard]] base::Result<orvaneclient::RenderJobPage> ListOrvaneJobs(std::string_view id, uint64_t after,
                                                                         int limit);
  [[nodiscard]] base::Result<orvaneclient::AuditEventPage> ListOrvaneAuditEvents(std::string_view id,
                                                                                 uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::JobQueueSummary> GetOrvaneQueueSummary(std::string_view id);
  [[nodiscard]] base::Result<orvaneclient::RenderJob> CancelOrvaneJob(std::string_view id, std::string_view jobID);
  [[nodiscard]] base::Result<std::vector<orvaneclient::APIClient>> ListOrvaneAPIClients(std::string_view id);
  [[nodiscard]] base::Result<orvaneclient::CreatedAPIClient> CreateOrvaneAPIClient(
      std::string_view id, const orvaneclient::CreateAPIClientInput& input);
  [[nodiscard]] base::Result<orvaneclient::APIClient> RevokeOrvaneAPIClient(std::string_view id,
                                                                            std::string_view clientID);
  // `data`: the JSON text of the data object, or none.
  [[nodiscard]] base::Result<orvaneclient::RenderJob> SubmitOrvaneRenderJob(std::string_view id,
                                                                            std::string_view templateID,
                                                                            const std::optional<std::string>& data,
                                                                            std::string_view idempotencyKey);
  [[nodiscard]] base::Result<orvaneclient::RenderJob> GetOrvaneRenderJob(std::string_view id,
                                                                         std::string_view jobID);
  // The saved file's absolute path, or "" when the save dialog was cancelled.
  [[nodiscard]] base::Result<std::string> DownloadOrvaneJobOutput(std::string_view id, std::string_view jobID);

  [[nodiscard]] base::Result<orvaneclient::TemplateCollectionPage> ListOrvaneTemplateCollections(
      std::string_view id, uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::TemplateCollection> CreateOrvaneTemplateCollection(
      std::string_view id, const orvaneclient::TemplateLibraryResourceInput& input);
  [[nodiscard]] base::Result<orvaneclient::OrganizationTemplatePage> ListOrvaneOrganizationTemplates(
      std::string_view id, std::string_view collectionID, uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::OrganizationTemplate> CreateOrvaneOrganizationTemplate(
      std::string_view id, std::string_view collectionID, const orvaneclient::TemplateLibraryResourceInput& input);
  [[nodiscard]] base::Result<orvaneclient::TemplateDraftPage> ListOrvaneTemplateDrafts(
      std::string_view id, std::string_view templateID, uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::TemplateDraft> CreateOrvaneTemplateDraft(
      std::string_view id, std::string_view templateID, const orvaneclient::CreateTemplateDraftInput& input);
  [[nodiscard]] base::Result<orvaneclient::TemplateContent> DownloadOrvaneTemplateDraft(std::string_view id,
                                                                                        std::string_view draftID);
  [[nodiscard]] base::Result<orvaneclient::TemplateDraft> UpdateOrvaneTemplateDraft(
      std::string_view id, std::string_view draftID, std::string_view expectedRevision, const std::string& package);
  [[nodiscard]] base::Result<orvaneclient::TemplateVersion> PublishOrvaneTemplateDraft(
      std::string_view id, std::string_view draftID, std::string_view expectedRevision);
  [[nodiscard]] base::Result<orvaneclient::TemplateVersionPage> ListOrvaneTemplateVersions(
      std::string_view id, std::string_view templateID, uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::TemplateContent> DownloadOrvaneTemplateVersion(
      std::string_view id, std::string_view versionID);
  [[nodiscard]] base::Result<orvaneclient::TemplatePublication> GetOrvaneTemplatePublication(
      std::string_view id, std::string_view templateID);
  [[nodiscard]] base::Result<orvaneclient::TemplatePublication> UnpublishOrvaneTemplate(
      std::string_view id, std::string_view templateID, std::string_view expectedRevision);
  [[nodiscard]] base::Result<orvaneclient::TemplatePublication> RollbackOrvaneTemplate(
      std::string_view id, std::string_view templateID, std::string_view expectedRevision,
      std::string_view versionID);

  // Draft working copies: the answers are OrvaneDraftWorkingCopy JSON texts.
  [[nodiscard]] base::Result<std::string> OpenOrvaneTemplateDraft(std::string_view id, std::string_view templateID,
                                                                  std::string_view draftID);
  [[nodiscard]] base::Result<orvaneclient::TemplateDraft> SaveOrvaneTemplateDraft(std::string_view workingCopyID,
                                                                                  std::string_view expectedRevision,
                                                                                  tmpl::Template* t);
  [[nodiscard]] base::Result<std::string> SaveOrvaneTemplateAsAlternateDraft(std::string_view workingCopyID,
                                                                             std::string_view name,
                                                                             tmpl::Template* t);
  void CloseOrvaneTemplateDraft(std::string_view workingCopyID);

  // ---- interface operations: updates (app_update.cpp) ----
  // Errors are boundary errors under the operations' snake-case names.
  [[nodiscard]] base::Result<update::Result> CheckForUpdates();
  UpdateStatus GetUpdateStatus() const;
  // Starts the download job and returns at once ("update:progress",
  // "update:downloaded", "update:error" follow).
  [[nodiscard]] base::Status DownloadUpdate();
  void CancelUpdateDownload();
  // Launches the staged installer and quits 500 ms later.
  [[nodiscard]] base::Status InstallUpdate();
  [[nodiscard]] base::Status DiscardStagedUpdate();
  [[nodiscard]] base::Status OpenDownloadPage();
  // Shutdown: deletes a staged installer unless it is being installed.
  void cleanupStagedUpdate();

  // ---- interface operations: printing (app_print.cpp) ----
  [[nodiscard]] base::Result<std::vector<printing::Printer>> ListPrinters();
  [[nodiscard]] base::Status PrintTemplate(std::string_view templateID, const base::Record& data,
                                           const ExportOptions& options, printing::Job job);
  [[nodiscard]] base::Status PrintFile(std::string_view path, const printing::Job& job);

  // ---- remote-service internals ----
  const base::Context& orvaneContext() const { return ctx_; }
  struct OrvaneCredential {
    std::string token;
    orvaneclient::Profile profile;
  };
  // The stored profile and its token, before any argument check.
  [[nodiscard]] base::Result<OrvaneCredential> orvaneManagementCredential(std::string_view id) const;
  [[nodiscard]] base::Result<orvaneclient::ConnectionStatus> checkOrvaneConnectionWithStoredSession(
      const base::Context& ctx, const orvaneclient::Profile& profile);
  const orvaneclient::Client* orvaneClient() const { return orvaneClient_.get(); }

  // ---- accessors ----
  const base::Context& ctx() const { return ctx_; }
  const applog::Logger& logger() const { return log_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  // The display-recovery folder: always the configuration folder's "Folivant".
  const std::filesystem::path& gpuDir() const { return gpuDir_; }
  storage::FileSystem* fileSystem() const { return fileSystem_.get(); }
  recovery::Manager* recoveryManager() const { return recovery_.get(); }
  diagnostics::SessionSentinel* crashSentinel() const { return crashSentinel_.get(); }

 private:
  std::chrono::steady_clock::time_point now() const { return opts_.Now(); }
  // The service initialisers (app.cpp): each writes only its own handle(s)
  // and its own error slot, so they run side by side without a lock.
  struct InitErrors;
  void startServices(const base::Context& ctx);
  void initFileSystem(const std::filesystem::path& dir, InitErrors& errs);
  void initTemplateRepo(const std::filesystem::path& dir, InitErrors& errs);
  void initPDFService(const std::filesystem::path& dir, InitErrors& errs);
  void initSettings(const std::filesystem::path& dir, InitErrors& errs);
  void initSequences(const std::filesystem::path& dir, InitErrors& errs);
  void initOrvane(const std::filesystem::path& dir, InitErrors& errs);
  base::Result<std::string> fileDialog(platform::shell::FileDialogKind kind,
                                       platform::shell::FileDialogOptions options, std::string_view name);
  bool dialogClosingHook(const std::string& id);
  // The installation itself; installBuiltinTemplates serialises it.
  [[nodiscard]] base::Status installBuiltinTemplatesNow(const base::Context& ctx);
  void runPDFExportJob(const base::Context& ctx, const std::string& jobID, std::unique_ptr<PDFExportRequest> req);
  void runPDFImportJob(const base::Context& ctx, const std::string& jobID, const std::string& path);
  const Updater& updater() const;
  void runUpdateDownload(const base::Context& ctx, const std::function<void()>& releaseCtx,
                         const update::Result& release);

  AppOptions opts_;
  applog::Logger log_;
  std::shared_ptr<platform::shell::Application> shell_;
  std::string mainWindow_{platform::shell::kMainWindow};
  base::Context ctx_ = base::Context::Background();

  std::filesystem::path configFolder_;  // user config dir (or ".")
  std::filesystem::path gpuDir_;
  std::filesystem::path dataDir_;

  std::unique_ptr<tmpl::Repository> templateRepo_;
  std::unique_ptr<pdf::Service> pdfService_;
  std::unique_ptr<storage::Settings> settings_;
  std::unique_ptr<diagnostics::SessionSentinel> crashSentinel_;
  std::unique_ptr<storage::FileSystem> fileSystem_;
  std::unique_ptr<recovery::Manager> recovery_;
  std::unique_ptr<sequence::Store> sequences_;
  std::unique_ptr<orvaneclient::ProfileStore> orvaneProfiles_;
  std::unique_ptr<OrvaneCredentialStore> orvaneCredentialStore_;
  std::unique_ptr<orvaneclient::Client> orvaneClient_;

  // The parts, one per topic, each under its own lock. The session cache and
  // draft working copies (app_orvane_*.cpp) and the update state
  // (app_update.cpp) are shared with the jobs that may outlive a call.
  std::shared_ptr<OrvaneState> orvane_ = newOrvaneState();
  std::shared_ptr<UpdateState> update_ = newUpdateState();
  std::unique_ptr<internal::DialogWindowRegistry> dialogs_;
  std::unique_ptr<internal::MainWindowState> window_;
  std::unique_ptr<internal::LocaleState> locale_;
  std::unique_ptr<internal::ExportJobs> exports_;
  std::unique_ptr<internal::ImportJobs> imports_;
  std::unique_ptr<internal::SigningTokens> signing_;
  std::unique_ptr<internal::ImportedFonts> importedFonts_;
  // Last, so it is the first to go: tasks reach into everything above.
  std::unique_ptr<internal::BackgroundTasks> background_;
};

// Releases a taken preview slot when it goes out of scope.
class PreviewSlotGuard {
 public:
  explicit PreviewSlotGuard(App& app) : app_(&app) {}
  ~PreviewSlotGuard() { app_->releasePreviewSlot(); }
  PreviewSlotGuard(const PreviewSlotGuard&) = delete;
  PreviewSlotGuard& operator=(const PreviewSlotGuard&) = delete;

 private:
  App* app_;
};

// Go's text of a duration rounded to the millisecond ("1.234s", "12ms").
std::string formatMillisDuration(std::chrono::steady_clock::duration d);

}  // namespace folivant::app
