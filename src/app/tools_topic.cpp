// The tools topic: diagnostics, the PDF page tools and redaction, palettes, recovery
// snapshots and preview fonts (tools_topic.h).
#include "app/tools_topic.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "adobepalette/adobepalette.h"
#include "app/paths.h"
#include "app/settings_topic.h"
#include "app/tool_ops.h"
#include "base/bytes.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "diagnostics/bundle.h"
#include "diagnostics/session_sentinel.h"
#include "fontpkg/bundle.h"
#include "pdf/service/service.h"
#include "recovery/recovery.h"
#include "safepath/safepath.h"
#include "storage/settings.h"
#include "template/repository.h"
#include "template/template.h"

// Error reporting, the interface's own error reports, the recent-error
// preview and the diagnostics bundle.
namespace folivant::app {

// Keeps the handles from deps as they are, and calls require() on none of them here. Each
// operation asks its own handle when it runs, so a topic can be built while a service is
// unavailable. settingsTopic_ is a plain reference, so the SettingsTopic must outlive this object.
ToolsTopic::ToolsTopic(Deps deps)
    : host_(deps.host),
      settingsStore_(deps.settings),
      templateStore_(deps.templates),
      pdf_(deps.pdf),
      recovery_(deps.recovery),
      sequences_(deps.sequences),
      fileSystem_(deps.fileSystem),
      sentinel_(deps.sentinel),
      settingsTopic_(deps.settingsTopic) {}
ToolsTopic::~ToolsTopic() = default;

namespace {

constexpr std::string_view kBundleLabel = "diagnostics bundle";

}  // namespace

// Text up to and including kMaxDiagnosticBytes comes back untouched, even if it holds invalid
// UTF-8. Longer text is walked rune by rune, and the marker is added after the cut, so a shortened
// result can be longer than the limit by the marker's length.
std::string truncateDiagnostic(std::string_view text) {
  if (text.size() <= kMaxDiagnosticBytes) return std::string(text);
  // The longest prefix that is valid as a whole: stop before the first
  // invalid sequence and before a character the limit would split.
  std::size_t cut = 0;
  while (cut < kMaxDiagnosticBytes) {
    base::DecodedRune r = base::DecodeRune(text, cut);
    // A replacement rune of size 1 marks a byte that could not be decoded. A genuine U+FFFD in the
    // text is three bytes long and passes, so both halves of the test are needed.
    if (r.rune == base::kReplacementChar && r.size == 1) break;
    // With a limit of 10, for instance, a three-byte character starting at byte 8 would end at 11,
    // so the cut stays at 8.
    if (cut + r.size > kMaxDiagnosticBytes) break;
    cut += r.size;
  }
  return std::string(text.substr(0, cut)) + "…[truncated]";
}

base::Result<std::string> validateArchiveOutputPath(std::string_view path, std::string_view label) {
  return validateOutputFilePath(path, label, {".zip"}, "path must use a .zip extension");
}

// The mode is trimmed and lowercased first, so " Local " is accepted as "local". The setting is
// saved before the sentinel is touched: if Stop or Start then fails, the caller gets an error
// although the new mode is already stored.
base::Status ToolsTopic::SetErrorReporting(std::string_view mode) {
  std::string m = base::ToLower(base::TrimSpace(mode));
  if (m != "off" && m != "local") {
    return base::Unexpected(host_.boundary("set_error_reporting", errInvalidInput("error reporting must be off or local")));
  }
  FV_ASSIGN_OR_RETURN(storage::Settings * s, settingsStore_.require());
  // SetAll takes the whole settings record, so the current one is read and one field changed.
  // Building a fresh record here would reset the other settings.
  storage::SettingsData data = s->GetAll();
  data.Diagnostics.ErrorReporting = m;
  if (auto st = s->SetAll(data); !st) return base::Unexpected(host_.boundary("set_error_reporting", st.error()));
  if (m == "off") {
    // Switching off also empties the recent-error ring, so GetErrorReportPreview and a later
    // bundle no longer show errors recorded before the switch.
    applog::ClearRecentErrors();
    // An unavailable sentinel is no failure: the mode change still succeeds without it.
    if (auto sentinel = sentinel_.require()) {
      if (auto st = (*sentinel)->Stop(); !st) return base::Unexpected(host_.boundary("set_error_reporting", st.error()));
    }
    return base::Ok();
  }
  if (auto sentinel = sentinel_.require()) {
    auto crashed = (*sentinel)->Start();
    if (!crashed) return base::Unexpected(host_.boundary("set_error_reporting", crashed.error()));
    // A true value from Start is logged as an unexpected end of the previous session. This happens
    // after "local" has been saved.
    if (*crashed) host_.logger().Error("Previous Folivant session ended unexpectedly", {{"operation", "crash_sentinel"}});
  }
  return base::Ok();
}

// Unless the saved mode is "local", the report is dropped and Ok returned, so the interface sees
// no error. The same happens when the settings store is unavailable. The message is checked after
// that, so an empty one is refused in "local" mode alone.
base::Status ToolsTopic::ReportFrontendError(const FrontendErrorReport& report) {
  auto s = settingsStore_.require();
  if (!s || (*s)->GetAll().Diagnostics.ErrorReporting != "local") return base::Ok();
  // Trimming comes before shortening, so a message of nothing but white space becomes empty and is
  // refused below, and leading blanks use up none of the limit.
  std::string message = truncateDiagnostic(base::TrimSpace(report.Message));
  if (message.empty()) {
    return base::Unexpected(host_.boundary("report_frontend_error", errInvalidInput("error message is required")));
  }
  host_.logger().Error("Frontend error", {{"operation", "frontend"},
                                {"component", truncateDiagnostic(report.Component)},
                                {"detail", message},
                                {"component_stack", truncateDiagnostic(report.ComponentStack)}});
  return base::Ok();
}

std::vector<applog::DiagnosticRecord> ToolsTopic::GetErrorReportPreview() const { return applog::RecentErrors(); }

// Asks for a target, checks it, gathers a snapshot and writes it. Services that are down do not
// stop the export; they are recorded as down. From the path check onward errors go through
// host_.boundary, while the dialog's error does not, and the bound operation relies on that
// difference to tell them apart.
base::Result<std::string> ToolsTopic::ExportDiagnosticsBundle() {
  platform::shell::FileDialogOptions o;
  o.Title = "Export diagnostics bundle";
  o.DefaultFilename = "folivant-diagnostics.zip";
  o.Filters = {{"ZIP archive", "*.zip"}};
  // The dialog's own failure goes back as it came.
  FV_ASSIGN_OR_RETURN(std::string chosen, host_.saveFileDialog(std::move(o)));
  if (chosen.empty()) return std::string();
  // The extension is looked for in the last path element, so a dot in a folder name does not
  // count: "/home/a.b/report" gets ".zip" added. "/home/a.b/report.txt" keeps its name and is left
  // to the path check below.
  std::size_t sep = chosen.find_last_of("/\\");
  std::string_view last = sep == std::string::npos ? std::string_view(chosen) : std::string_view(chosen).substr(sep + 1);
  // last is a view into chosen, and appending may move the string's storage, so last must not be
  // used after this line.
  if (last.find('.') == std::string_view::npos) chosen += ".zip";
  auto abs = validateArchiveOutputPath(chosen, kBundleLabel);
  if (!abs) return base::Unexpected(host_.boundary("export_diagnostics", abs.error()));

  diagnostics::Snapshot snap;
  BuildInfo build = settingsTopic_.GetBuildInfo();
  snap.Build = {build.Version, build.BuildNumber, build.BuildDate, build.GitCommit};
  auto store = settingsStore_.require();
  // Without a settings store the bundle carries the defaults, and the "settings" entry below shows
  // that the store was not running.
  storage::SettingsData settings = store ? (*store)->GetAll() : storage::DefaultSettings();
  snap.Settings = diagnostics::SettingsForBundle(std::move(settings));
  GpuStatus gpu = settingsTopic_.GetGpuStatus();
  snap.Stats.Gpu = {gpu.Enabled, gpu.Reason, gpu.ProfileRecovered};
  // The value for each service is whether its handle can be had at this moment; no operation is
  // tried on the service itself.
  snap.Stats.Services = {{"templates", templateStore_.require().has_value()},
                         {"pdf", pdf_.require().has_value()},
                         {"settings", store.has_value()},
                         {"storage", fileSystem_.require().has_value()},
                         {"recovery", recovery_.require().has_value()},
                         {"sequences", sequences_.require().has_value()}};
  snap.RecentErrors = applog::RecentErrors();
  snap.CreatedAt = std::chrono::system_clock::now();
  if (auto st = diagnostics::Write(*abs, snap); !st) return base::Unexpected(host_.boundary("export_diagnostics", st.error()));
  return *abs;
}

}  // namespace folivant::app

// PDF page information, page operations, redaction into a new file, and
// Adobe palette import: the user picks the files, the PDF service and the
// palette reader do the work.
namespace folivant::app {


namespace {

using platform::shell::FileDialogOptions;
using platform::shell::FileFilter;

// The list is built on the first call and shared afterwards. Initialization of a local static is
// thread-safe, which matters because worker threads call the operations concurrently.
const std::vector<FileFilter>& pdfFilter() {
  static const std::vector<FileFilter> f{{"PDF Files", "*.pdf"}};
  return f;
}

// Serves both kinds of dialog: the open dialogs leave filename empty, the save dialogs pass a
// proposed name.
FileDialogOptions pdfDialog(std::string_view title, std::string filename = {}) {
  FileDialogOptions o;
  o.Title = std::string(title);
  o.DefaultFilename = std::move(filename);
  o.Filters = pdfFilter();
  return o;
}

// Gives the last path element, so the log lines below show a file's name without its folder.
std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Shared by the three PDF operations, so they accept the same extension and the same size limit.
// The callers go on with the path it returns, not with the text they passed in.
base::Result<std::string> checkSource(std::string_view path) {
  return validateInputPath(path, {".pdf"}, pdf::kMaxPageOpsBytes, "source PDF");
}

}  // namespace

// Drops the folder and the last extension, then adds the suffix: "/docs/report.v2.pdf" with
// "-edited.pdf" gives "report.v2-edited.pdf". The result is a bare name without a folder. A name
// without a dot is kept whole.
std::string proposedOutputName(std::string_view source, std::string_view suffix) {
  std::size_t sep = source.find_last_of('/');
  std::string_view last = sep == std::string_view::npos ? source : source.substr(sep + 1);
  // The path's extension: from the last "." of the last element.
  std::size_t dot = last.find_last_of('.');
  if (dot != std::string_view::npos) last = last.substr(0, dot);
  return std::string(last) + std::string(suffix);
}

// The cleaned spellings are compared first, which needs no file to exist. Otherwise the file
// system decides whether both names lead to one file. If it cannot tell, for example because the
// output does not exist yet, the paths count as different.
bool samePDFPath(const std::string& a, const std::string& b) {
  if (safepath::Clean(a) == safepath::Clean(b)) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

base::Json PageOpsResultToJson(const PageOpsResult& r) {
  base::Json o = base::Json::object();
  o["sourcePath"] = r.SourcePath;
  o["outputPath"] = r.OutputPath;
  o["report"] = pdf::PageOpsReportToJson(r.Report);
  o["pages"] = pdf::PageInfoToJson(r.Pages);
  return o;
}

base::Json RedactPDFResultToJson(const RedactPDFResult& r) {
  base::Json o = base::Json::object();
  o["sourcePath"] = r.SourcePath;
  o["outputPath"] = r.OutputPath;
  o["report"] = pdf::redactReportToJson(r.Report);
  return o;
}

// A blank path opens the file dialog. Cancelling gives an empty list and no error, unlike the
// operations below, which answer with an empty optional.
base::Result<std::vector<pdf::PDFPageInfo>> ToolsTopic::GetPDFPageInfo(std::string_view path) {
  constexpr std::string_view op = "get_pdf_page_info";
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, pdf_.require());
  std::string source(base::TrimSpace(path));
  if (source.empty()) {
    auto chosen = host_.openFileDialog(pdfDialog("Select PDF"));
    if (!chosen) return base::Unexpected(host_.boundary(op, chosen.error()));
    if (chosen->empty()) return std::vector<pdf::PDFPageInfo>{};
    source = *chosen;
  }
  auto abs = checkSource(source);
  if (!abs) return base::Unexpected(host_.boundary(op, abs.error()));
  auto pages = svc->PageInfoFile(*abs);
  if (!pages) return base::Unexpected(host_.boundary(op, base::Wrap(pages.error(), "read page info")));
  return pages;
}

// Order of work: find the source, ask for the output, check both paths, apply the operations, then
// read the new pages back. An empty optional means that one of the two dialogs was cancelled, and
// nothing has been written in that case.
base::Result<std::optional<PageOpsResult>> ToolsTopic::ApplyPDFPageOperations(
    std::string_view path, const std::vector<pdf::PageOperation>& operations) {
  constexpr std::string_view op = "apply_pdf_page_operations";
  auto fail = [&](const base::Error& e) { return base::Unexpected(host_.boundary(op, e)); };
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, pdf_.require());
  // Refused before a dialog opens, so the user is not asked for files when there is nothing to do.
  if (operations.empty()) return fail(errInvalidInput("no page operations supplied"));
  std::string source(base::TrimSpace(path));
  if (source.empty()) {
    auto chosen = host_.openFileDialog(pdfDialog("Select PDF to Edit"));
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return std::optional<PageOpsResult>();
    source = *chosen;
  }
  // The source has not been checked yet; its text serves here just to propose a name. An unusable
  // source is therefore reported after the user has answered this dialog.
  auto answered = host_.saveFileDialog(pdfDialog("Save Edited PDF", proposedOutputName(source, "-edited.pdf")));
  if (!answered) return fail(answered.error());
  if (answered->empty()) return std::optional<PageOpsResult>();
  auto output = validatePDFOutputPath(*answered, "output PDF");
  if (!output) return fail(output.error());
  auto input = checkSource(source);
  if (!input) return fail(input.error());

  // The output may be the source: the service writes a staging file beside
  // the target and renames it, so a failure leaves the source as it was.
  auto report = svc->ApplyPageOperationsFile(*input, *output, operations);
  if (!report) return fail(base::Wrap(report.error(), "page operations failed"));

  PageOpsResult result;
  result.SourcePath = *input;
  result.OutputPath = *output;
  result.Report = std::move(*report);
  if (auto pages = svc->PageInfoFile(*output)) {
    result.Pages = std::move(*pages);
  } else {
    // The edited file is already written at this point, so failing to read it back becomes a
    // warning with an empty page list. Returning an error would tell the user that the edit had
    // failed.
    result.Report.Warnings.push_back(base::Sprintf("read edited page info: %v", pages.error()));
  }
  host_.logger().Info(base::Sprintf("Applied %d page operation(s) to %s: %d page(s) in, %d out",
                          static_cast<int64_t>(result.Report.Applied.size()), baseName(*input),
                          result.Report.PagesBefore, result.Report.PagesAfter));
  // Runs after the page list has been read, so a warning added just above is logged too.
  for (const std::string& w : result.Report.Warnings) host_.logger().Warn("page operation warning: " + w);
  settingsTopic_.rememberRecentFile(*output, baseName(*output), "pdf");
  return std::optional<PageOpsResult>(std::move(result));
}

// Follows the same path as the page operations with two differences: the source is checked before
// the save dialog opens, and the output may not be the source. An empty optional means a cancelled
// dialog.
base::Result<std::optional<RedactPDFResult>> ToolsTopic::RedactPDF(std::string_view path,
                                                             const std::vector<pdf::RedactRegion>& regions,
                                                             const pdf::RedactOptions& options) {
  constexpr std::string_view op = "redact_pdf";
  auto fail = [&](const base::Error& e) { return base::Unexpected(host_.boundary(op, e)); };
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, pdf_.require());
  if (regions.empty()) return fail(errInvalidInput("select at least one area to redact"));
  std::string source(base::TrimSpace(path));
  if (source.empty()) {
    auto chosen = host_.openFileDialog(pdfDialog("Select PDF to Redact"));
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return std::optional<RedactPDFResult>();
    source = *chosen;
  }
  auto input = checkSource(source);
  if (!input) return fail(input.error());
  auto answered = host_.saveFileDialog(pdfDialog("Save Redacted PDF", proposedOutputName(*input, "-redacted.pdf")));
  if (!answered) return fail(answered.error());
  if (answered->empty()) return std::optional<RedactPDFResult>();
  auto output = validatePDFOutputPath(*answered, "output PDF");
  if (!output) return fail(output.error());
  // The same file under another spelling (a hard link, a path through a
  // link) is the source too; a name differing only in case is another file.
  if (samePDFPath(*input, *output)) return fail(errInvalidInput("redaction cannot overwrite the source document"));

  auto report = svc->RedactPDFFile(*input, *output, regions, options);
  if (!report) return fail(base::Wrap(report.error(), "redaction failed"));
  RedactPDFResult result;
  result.SourcePath = *input;
  result.OutputPath = *output;
  result.Report = std::move(*report);
  // r refers into result, so it must not be used once result has been moved into the return value.
  const pdf::RedactReport& r = result.Report;
  host_.logger().Info(base::Sprintf("Redacted %s: %d page(s), %d glyph(s), %d image(s), %d annotation(s)", baseName(*input),
                          r.PagesAffected, r.GlyphsRemoved, r.ImagesRemoved, r.AnnotationsRemoved));
  for (const std::string& w : r.Warnings) host_.logger().Warn("redaction warning: " + w);
  settingsTopic_.rememberRecentFile(*output, "", "pdf");
  return std::optional<RedactPDFResult>(std::move(result));
}

// Reads the chosen file into memory with a fixed upper bound and hands the bytes to the parser
// together with the path. Cancelling the dialog gives an empty optional.
base::Result<std::optional<adobepalette::Result>> ToolsTopic::ImportAdobePalette() {
  constexpr std::string_view op = "import_adobe_palette";
  auto fail = [&](const base::Error& e) { return base::Unexpected(host_.boundary(op, e)); };
  FileDialogOptions o;
  o.Title = "Import Adobe Color Palette";
  o.Filters = {{"Adobe Color Palettes", "*.ase;*.aco"}};
  auto chosen = host_.openFileDialog(std::move(o));
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<adobepalette::Result>();

  // Opened without blocking and checked before reading: a FIFO or a device
  // chosen in the dialog must not hang the operation.
  int fd = ::open(chosen->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(base::Error("could not open palette file"));
  // Closes the descriptor on every way out of the function, including the early error returns
  // below.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  // The check uses the open descriptor, not the path, so it describes the very file that is read
  // afterwards, even if the path is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(base::Error("could not open palette file"));
  std::string data(kPaletteReadBytes, '\0');
  std::size_t got = 0;
  // read may deliver fewer bytes than asked for, so the loop goes on until end of file or a full
  // buffer. At most kPaletteReadBytes are taken, however large the file is.
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    // A signal interrupted the read before data arrived; this is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(base::Error("could not read palette file"));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the unused zero bytes, so the parser sees just what was read.
  data.resize(got);
  auto parsed = adobepalette::Parse(*chosen, data);
  if (!parsed) return fail(errInvalidInput(parsed.error().Message()));
  return std::optional<adobepalette::Result>(std::move(*parsed));
}

}  // namespace folivant::app

// Crash-recovery snapshots through the recovery manager, and the packaged
// fonts of a stored template for the editor's preview.
namespace folivant::app {

// Faces name their file by hash, and the data stands once under "files" with that hash as key. The
// reader joins the two, so fileHash must match a key there.
base::Json TemplatePreviewFontsToJson(const TemplatePreviewFonts& f) {
  base::Json o = base::Json::object();
  base::Json faces = base::Json::array();
  for (const TemplatePreviewFontFace& face : f.Faces) {
    base::Json j = base::Json::object();
    j["ref"] = face.Ref;
    j["requested"] = face.Requested;
    j["role"] = face.Role;
    j["fileHash"] = face.FileHash;
    faces.push_back(std::move(j));
  }
  o["faces"] = std::move(faces);
  base::Json files = base::Json::object();
  for (const auto& [hash, data] : f.Files) files[hash] = data;
  o["files"] = std::move(files);
  return o;
}

// Walks the template's bindings and, within each, the styles in kStyleKeys order, which fixes the
// order of Faces. Without a bundle it succeeds and adds nothing. After an error out may be partly
// filled, and the caller discards it.
base::Status collectPreviewFonts(const tmpl::Template& t, TemplatePreviewFonts* out) {
  const fontpkg::BundlePtr& bundle = t.FontBundle();
  if (!bundle) return base::Ok();
  // Over every file of the package, before any face is read: the answer
  // travels in one message to the web view.
  if (fontpkg::BundleByteSize(bundle) > kMaxPreviewFontBytes) {
    return base::Unexpected(errInvalidInput("template preview fonts exceed the transfer limit"));
  }
  std::size_t count = 0;
  for (const fontpkg::Binding& binding : t.Fonts) {
    for (std::string_view role : fontpkg::kStyleKeys) {
      auto id = binding.faces.find(std::string(role));
      if (id == binding.faces.end()) continue;
      FV_ASSIGN_OR_RETURN(fontpkg::PackagedFace face, fontpkg::BundleFace(bundle, id->second));
      // A face other than the first of a collection cannot be loaded by
      // the browser.
      if (face.face.face_index != 0) continue;
      // Counted after the skips above, so missing styles and later faces of a collection use up
      // none of the limit. Exactly kMaxPreviewFontFaces faces are accepted; the next one fails the
      // whole request.
      if (++count > kMaxPreviewFontFaces) {
        return base::Unexpected(errInvalidInput("too many template preview font faces"));
      }
      // Bindings can share a font file. If two styles point to the same hash, Faces gets two
      // entries and Files one, so the data is encoded and sent once.
      if (!out->Files.contains(face.face.sha256)) {
        out->Files.emplace(face.face.sha256, face.bytes ? base::Base64Encode(*face.bytes) : std::string());
      }
      out->Faces.push_back({binding.ref, binding.requested, std::string(role), face.face.sha256});
    }
  }
  return base::Ok();
}

base::Result<std::vector<recovery::Snapshot>> ToolsTopic::GetRecoverySnapshots() {
  FV_ASSIGN_OR_RETURN(recovery::Manager * m, recovery_.require());
  auto listed = m->List();
  if (!listed) return base::Unexpected(host_.boundary("get_recovery_snapshots", listed.error()));
  return listed;
}

// The list is taken by value because Sync receives a pointer to it. Whatever Sync changes stays in
// this copy and is not handed back.
base::Status ToolsTopic::SyncRecoverySnapshots(std::vector<recovery::Snapshot> snapshots) {
  FV_ASSIGN_OR_RETURN(recovery::Manager * m, recovery_.require());
  if (auto st = m->Sync(&snapshots); !st) return base::Unexpected(host_.boundary("sync_recovery_snapshots", st.error()));
  return base::Ok();
}

base::Status ToolsTopic::DiscardRecoverySnapshots(const std::vector<std::string>& ids) {
  FV_ASSIGN_OR_RETURN(recovery::Manager * m, recovery_.require());
  if (auto st = m->Discard(ids); !st) return base::Unexpected(host_.boundary("discard_recovery_snapshots", st.error()));
  return base::Ok();
}

// Tells two cases apart: a template without a font bundle gives an empty answer and succeeds,
// while a bundle that yields no loadable face gives kNoPreviewFacesError.
base::Result<TemplatePreviewFonts> ToolsTopic::GetTemplatePreviewFonts(std::string_view templateID) {
  constexpr std::string_view op = "get_template_preview_fonts";
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto t = repo->Load(templateID);
  if (!t) return base::Unexpected(host_.boundary(op, t.error()));
  TemplatePreviewFonts answer;
  if (!t->FontBundle()) return answer;
  if (auto st = collectPreviewFonts(*t, &answer); !st) return base::Unexpected(host_.boundary(op, st.error()));
  // Plain on purpose: the interface ignores this failure and keeps the
  // element's own font list, so it is neither classified nor logged.
  if (answer.Faces.empty()) return base::Unexpected(base::Error(std::string(kNoPreviewFacesError)));
  return answer;
}

}  // namespace folivant::app
