// Error reporting, the interface's own error reports, the recent-error
// preview and the diagnostics bundle.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "app/app.h"
#include "app/paths.h"
#include "app/tool_ops.h"
#include "base/bytes.h"
#include "diagnostics/bundle.h"
#include "diagnostics/session_sentinel.h"
#include "safepath/safepath.h"
#include "storage/settings.h"

namespace folivant::app {

namespace {

// Switches error reporting on and off, takes error reports from the interface into the log and
// writes a diagnostics archive to a path chosen by the user. The saved mode gates the interface's
// reports: they are dropped unless it is "local". The preview and the bundle both read the recent
// errors held by applog, which switching to "off" clears. An export goes through dialog,
// extension, path check, snapshot and write in that order, so a cancelled dialog or a refused path
// ends it before data is collected.
constexpr std::string_view kBundleLabel = "diagnostics bundle";

}  // namespace

std::string truncateDiagnostic(std::string_view text) {
  if (text.size() <= kMaxDiagnosticBytes) return std::string(text);
  // The longest prefix that is valid as a whole: stop before the first
  // invalid sequence and before a character the limit would split.
  std::size_t cut = 0;
  // The text is longer than the limit here, so there is a byte to decode at cut. With a limit of
  // 10 and characters of three bytes, cut goes 3, 6, 9 and stops, since 9 + 3 exceeds 10.
  while (cut < kMaxDiagnosticBytes) {
    base::DecodedRune r = base::DecodeRune(text, cut);
    // A U+FFFD that really stands in the text takes three bytes in UTF-8, so the size of 1 is what
    // marks a bad byte.
    if (r.rune == base::kReplacementChar && r.size == 1) break;
    if (cut + r.size > kMaxDiagnosticBytes) break;
    cut += r.size;
  }
  // The marker is added on top of the limit, so a shortened text can be longer than
  // kMaxDiagnosticBytes.
  return std::string(text.substr(0, cut)) + "…[truncated]";
}

base::Result<std::string> validateArchiveOutputPath(std::string_view path, std::string_view label) {
  return validateOutputFilePath(path, label, {".zip"}, "path must use a .zip extension");
}

base::Status ToolsTopic::SetErrorReporting(std::string_view mode) {
  std::string m = base::ToLower(base::TrimSpace(mode));
  if (m != "off" && m != "local") {
    return base::Unexpected(app_.boundary("set_error_reporting", errInvalidInput("error reporting must be off or local")));
  }
  FV_ASSIGN_OR_RETURN(storage::Settings * s, app_.requireSettings());
  storage::SettingsData data = s->GetAll();
  data.Diagnostics.ErrorReporting = m;
  // The mode is stored before the sentinel is touched, so an error from Stop or Start below is
  // returned with the new mode already saved.
  if (auto st = s->SetAll(data); !st) return base::Unexpected(app_.boundary("set_error_reporting", st.error()));
  if (m == "off") {
    applog::ClearRecentErrors();
    if (app_.crashSentinel_) {
      if (auto st = app_.crashSentinel_->Stop(); !st) return base::Unexpected(app_.boundary("set_error_reporting", st.error()));
    }
    return base::Ok();
  }
  if (app_.crashSentinel_) {
    auto crashed = app_.crashSentinel_->Start();
    if (!crashed) return base::Unexpected(app_.boundary("set_error_reporting", crashed.error()));
    // An earlier crash is logged, not returned, so switching to "local" still succeeds.
    if (*crashed) app_.log_.Error("Previous Folivant session ended unexpectedly", {{"operation", "crash_sentinel"}});
  }
  return base::Ok();
}

base::Status ToolsTopic::ReportFrontendError(const FrontendErrorReport& report) {
  // Missing settings count as reporting switched off, and a dropped report still returns success
  // to the page.
  if (!app_.settings_ || app_.settings_->GetAll().Diagnostics.ErrorReporting != "local") return base::Ok();
  // Trimming comes first, so blanks around the message do not use up the limit and a blank message
  // ends up empty.
  std::string message = truncateDiagnostic(base::TrimSpace(report.Message));
  if (message.empty()) {
    return base::Unexpected(app_.boundary("report_frontend_error", errInvalidInput("error message is required")));
  }
  app_.log_.Error("Frontend error", {{"operation", "frontend"},
                                {"component", truncateDiagnostic(report.Component)},
                                {"detail", message},
                                {"component_stack", truncateDiagnostic(report.ComponentStack)}});
  return base::Ok();
}

std::vector<applog::DiagnosticRecord> ToolsTopic::GetErrorReportPreview() const { return applog::RecentErrors(); }

base::Result<std::string> ToolsTopic::ExportDiagnosticsBundle() {
  platform::shell::FileDialogOptions o;
  o.Title = "Export diagnostics bundle";
  o.DefaultFilename = "folivant-diagnostics.zip";
  o.Filters = {{"ZIP archive", "*.zip"}};
  // The dialog's own failure goes back as it came.
  FV_ASSIGN_OR_RETURN(std::string chosen, app_.saveFileDialog(std::move(o)));
  if (chosen.empty()) return std::string();
  std::size_t sep = chosen.find_last_of("/\\");
  std::string_view last = sep == std::string::npos ? std::string_view(chosen) : std::string_view(chosen).substr(sep + 1);
  // Only the last path part is searched, so "/my.dir/out" becomes "/my.dir/out.zip". A name that
  // has a dot, such as "out.txt", is left for the .zip check.
  if (last.find('.') == std::string_view::npos) chosen += ".zip";
  auto abs = validateArchiveOutputPath(chosen, kBundleLabel);
  if (!abs) return base::Unexpected(app_.boundary("export_diagnostics", abs.error()));

  diagnostics::Snapshot snap;
  BuildInfo build = app_.settings().GetBuildInfo();
  snap.Build = {build.Version, build.BuildNumber, build.BuildDate, build.GitCommit};
  // Without a settings store the bundle is still written, with the default settings in it.
  storage::SettingsData settings = app_.settings_ ? app_.settings_->GetAll() : storage::DefaultSettings();
  snap.Settings = diagnostics::SettingsForBundle(std::move(settings));
  GpuStatus gpu = app_.settings().GetGpuStatus();
  snap.Stats.Gpu = {gpu.Enabled, gpu.Reason, gpu.ProfileRecovered};
  snap.Stats.Services = {{"templates", app_.templateRepo_ != nullptr}, {"pdf", app_.pdfService_ != nullptr},
                         {"settings", app_.settings_ != nullptr},      {"storage", app_.fileSystem_ != nullptr},
                         {"recovery", app_.recovery_ != nullptr},      {"sequences", app_.sequences_ != nullptr}};
  snap.RecentErrors = applog::RecentErrors();
  snap.CreatedAt = std::chrono::system_clock::now();
  if (auto st = diagnostics::Write(*abs, snap); !st) return base::Unexpected(app_.boundary("export_diagnostics", st.error()));
  return *abs;
}

}  // namespace folivant::app
