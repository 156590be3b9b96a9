// The printing operations: list the printers, print a stored template
// filled with one record (rendered into a private "folivant-print-*" folder
// that is removed two minutes later or at shutdown), and print a PDF file
// in place. Every step runs under its own 60-second print context.
#include <cctype>
#include <thread>

#include "app/app.h"
#include "app/paths.h"
#include "app/pdf_export.h"
#include "app/print_ops.h"
#include "base/files.h"
#include "base/json_value.h"
#include "pdf/service/service.h"
#include "template/template.h"

namespace folivant::app {

namespace fs = std::filesystem;

namespace {

constexpr auto kPrintLimit = std::chrono::seconds(60);
constexpr auto kPrintFolderLife = std::chrono::seconds(120);
constexpr int64_t kMaxPrintFileBytes = int64_t{256} << 20;
constexpr std::size_t kMaxPrintNameChars = 64;

void removeFolder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The print context: the App's context limited to 60 s.
base::CancelableContext printCtx(App& app) { return base::WithTimeout(app.ctx(), kPrintLimit); }

}  // namespace

std::string sanitizePrintName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() >= kMaxPrintNameChars) break;
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 && (std::isalnum(u) || c == ' ' || c == '-' || c == '_')) out.push_back(c);
  }
  return out.empty() ? "document" : out;
}

printing::Job completePrintJob(const tmpl::Template& t, printing::Job job) {
  if (job.Media.empty()) job.Media = t.Settings.PageSize;
  if (t.Settings.Orientation == "landscape") job.Landscape = true;
  return job;
}

namespace {

// The staging folder and the rendered file in it; on failure nothing stays.
base::Result<std::pair<fs::path, fs::path>> stageTemplateForPrint(pdf::Service& service, const base::Context& ctx,
                                                                 const tmpl::Template& t, const base::Record& data,
                                                                 const batchexport::RenderOptions& options) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (tmp.empty()) tmp = "/tmp";
  auto dir = base::MakeTempDir(tmp, "folivant-print-*");
  if (!dir) return base::Unexpected(base::Errorf("create print staging directory: %w", dir.error()));
  fs::path file = *dir / (sanitizePrintName(t.Name) + ".pdf");
  if (auto st = service.GeneratePDFFileContext(ctx, file, t, &data, options); !st) {
    removeFolder(*dir);
    return base::Unexpected(st.error());
  }
  return std::make_pair(*dir, file);
}

// Prints the staged file; the folder is removed on refusal, else by a
// background task 120 s later or at shutdown.
base::Status printStagedFile(App& app, const fs::path& dir, const fs::path& file, std::string_view displayName,
                             const printing::Job& job) {
  {
    base::CancelableContext c = printCtx(app);
    auto st = printing::PrintFile(c.ctx, file.string(), job);
    c.cancel();
    if (!st) {
      removeFolder(dir);
      return st;
    }
  }
  // The print service may still read the file for a while; the folder goes
  // after two minutes, or at shutdown when that comes first.
  app.goBackground([dir](const base::Context& bg) {
    (void)bg.WaitFor(kPrintFolderLife);
    removeFolder(dir);
  });
  app.core().logger().Info("sent to printer: " + std::string(displayName));
  return base::Ok();
}

}  // namespace

std::string PrintJobJSON(const printing::Job& job) {
  base::Json j = base::Json::object();
  j["printer"] = job.Printer;
  j["copies"] = job.Copies;
  j["pageRange"] = job.PageRange;
  j["duplex"] = job.Duplex;
  j["landscape"] = job.Landscape;
  j["media"] = job.Media;
  return base::JsonCompact(j);
}

base::Result<std::vector<printing::Printer>> UpdatePrintTopic::ListPrinters() {
  base::CancelableContext c = printCtx(app_);
  auto list = printing::List(c.ctx);
  c.cancel();
  if (!list) {
    return base::Unexpected(app_.boundary("list_printers", base::Errorf("could not list printers: %w", list.error())));
  }
  return list;
}

base::Status UpdatePrintTopic::PrintTemplate(std::string_view templateID, const base::Record& data, const ExportOptions& options,
                                printing::Job job) {
  FV_TRY(app_.requireTemplateRepo());
  FV_ASSIGN_OR_RETURN(pdf::Service * service, app_.requirePDFService());
  auto t = app_.templates().loadTemplateForPDF(templateID);
  if (!t) return base::Unexpected(app_.boundary("print_template", t.error()));
  FV_ASSIGN_OR_RETURN(base::Record record, app_.pdfExport().withSequenceNumber(data, t->Name, options));
  job = completePrintJob(*t, std::move(job));
  const batchexport::RenderOptions render = renderOptionsFor(options);
  base::CancelableContext c = printCtx(app_);
  auto staged = stageTemplateForPrint(*service, c.ctx, *t, record, render);
  c.cancel();
  if (!staged) {
    return base::Unexpected(
        app_.boundary("print_template", base::Errorf("could not render the document: %w", staged.error())));
  }
  if (auto st = printStagedFile(app_, staged->first, staged->second, sanitizePrintName(t->Name), job); !st) {
    return base::Unexpected(app_.boundary("print_template", st.error()));
  }
  return base::Ok();
}

base::Status UpdatePrintTopic::PrintFile(std::string_view path, const printing::Job& job) {
  base::CancelableContext c = printCtx(app_);
  auto abs = validateInputPath(path, {".pdf"}, kMaxPrintFileBytes, "print file");
  if (!abs) {
    c.cancel();
    return base::Unexpected(app_.boundary("print_file", abs.error()));
  }
  auto st = printing::PrintFile(c.ctx, *abs, job);
  c.cancel();
  if (!st) return base::Unexpected(app_.boundary("print_file", st.error()));
  app_.log_.Info("sent to printer: " + fs::path(*abs).filename().string());
  return base::Ok();
}

}  // namespace folivant::app
