// The PDF import of one file, timed three ways, one way per run so that the
// peak memory of each can be read apart (`/usr/bin/time -v`):
//
//   import  the import alone (what `fvdev pdfimport progress` runs);
//   app     App::ImportPDFAtPath, the application's import of a chosen file;
//   answer  the bound ImportPDFAtPath operation: the application's import and
//           the JSON text the interface receives.
//
// Usage: bench_pdf_import import|app|answer FILE.pdf
// Prints one line: the way, the wall time in seconds, the pages imported and
// (answer) the bytes of the answer. The application runs on the scripted
// window shell with a configuration folder of its own under the system's
// temporary directory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/app_imports.h"
#include "app/bindings.h"
#include "applog/applog.h"
#include "base/context.h"
#include "base/json_value.h"
#include "pdf/import/pipeline.h"
#include "platform/shell/fake_shell.h"

namespace {

using namespace folivant;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int usage() {
  std::fprintf(stderr, "usage: bench_pdf_import import|app|answer FILE.pdf\n");
  return 2;
}

int runImport(const std::string& file) {
  const Clock::time_point t = Clock::now();
  pdf::PDFImportResult r = pdf::ParsePDFWithContext(nullptr, file, nullptr);
  const double s = secondsSince(t);
  if (r.Err) {
    std::fprintf(stderr, "import: %s\n", r.Err->Message().c_str());
    return 1;
  }
  std::printf("import %.3f s, %lld pages\n", s, static_cast<long long>(r.Report.PagesImported));
  return 0;
}

int runApp(const std::string& way, const std::string& file) {
  char folder[] = "/tmp/bench_pdf_import.XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  {
    app::AppOptions o;
    o.Shell = std::make_shared<platform::shell::FakeShell>();
    o.Logger = applog::New(applog::FdWriter(2), false, 100);
    o.ConfigDir = std::filesystem::path(folder) / "config";
    o.TempDir = std::filesystem::path(folder);
    app::App a(std::move(o));
    a.startup(base::Context::Background());
    // The first start's own work (the built-in templates) runs in the
    // background; it is not part of the import.
    if (!a.awaitBackground(std::chrono::minutes(5))) std::fprintf(stderr, "startup work still running\n");
    const Clock::time_point t = Clock::now();
    if (way == "app") {
      auto r = a.imports().ImportPDFAtPath(file);
      const double s = secondsSince(t);
      if (!r) {
        std::fprintf(stderr, "app: %s\n", r.error().Message().c_str());
        status = 1;
      } else {
        std::printf("app %.3f s, %lld pages\n", s, static_cast<long long>(r->Report.PagesImported));
      }
    } else {
      auto r = app::CallBound(a, "ImportPDFAtPath", base::JsonCompact(base::Json::array({file})));
      const double s = secondsSince(t);
      if (!r) {
        std::fprintf(stderr, "answer: %s\n", r.error().Message().c_str());
        status = 1;
      } else {
        std::printf("answer %.3f s, %zu bytes\n", s, r->size());
      }
    }
    a.ServiceShutdown();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string way = argv[1], file = argv[2];
  if (way == "import") return runImport(file);
  if (way == "app" || way == "answer") return runApp(way, file);
  return usage();
}
