// Bound operations as the interface calls them: an operation name, a line
// break, then the arguments as JSON. The application object has not started
// (no services, no window shell), so every call answers from its checks: a
// JSON result or a boundary error, never a crash. The GPU switch writes files
// and is left out, and so are the operations that open a data source first.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/app.h"
#include "app/bindings.h"
#include "base/json_value.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

namespace {

// Operations whose refusals reach the interface as plain texts by design
// (the dialog code, the diagnostics export and the preview fonts read them
// as they are), not as boundary errors.
bool answersPlainly(std::string_view name) {
  static constexpr std::string_view kPlain[] = {"OpenDialogWindow", "ShowDialogWindow", "DialogWindowMessage",
                                                "CloseDialogWindow", "ExportDiagnosticsBundle",
                                                "GetTemplatePreviewFonts"};
  for (std::string_view p : kPlain) {
    if (p == name) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t nl = text.find('\n');
  std::string_view name = text.substr(0, nl);
  std::string_view args = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  if (name == "DisableGpuAcceleration" || name == "ResetGpuAcceleration") return 0;
  // These open the data source they are given before any service check, and
  // a database source would connect to whatever host the input names.
  if (name == "LoadDataSource" || name == "TestDatabaseConnection" || name == "ExportSingleRecord") return 0;
  static app::App* a = [] {
    app::AppOptions o;
    o.Logger = applog::New(applog::DiscardWriter(), false, 100);
    o.ConfigDir = "/nonexistent";
    return new app::App(std::move(o));
  }();
  auto r = app::CallBound(*a, name, args);
  if (r) {
    if (!base::ParseJson(*r, app::kMaxBoundArgumentBytes)) fuzz::Fail("a bound result is not JSON", *r);
  } else if (app::IsBoundOperation(name) && !answersPlainly(name) &&
             r.error().Message().rfind("FOLIVANT_ERROR:", 0) != 0) {
    fuzz::Fail("a bound failure is not a boundary error", r.error().Message());
  }
  return 0;
}
