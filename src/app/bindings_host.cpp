// Bound operations of the host: build information, GPU switch, unsaved
// flag, start-up splash.
#include "app/bindings_p.h"

namespace folivant::app::bindings {

namespace {
// The settings calls give ready JSON text. Parsing it here makes the answer nested JSON; wrapping
// the text in a Json directly would send the interface one quoted string.
base::Json parsed(const std::string& text) { return base::Json::parse(text); }
}  // namespace

// The order of these calls is the table order that the operation names are listed in.
void AddHostBindings(Table& t) {
  t.push_back({"GetBuildInfo", "get_build_info", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return parsed(BuildInfoJSON(a.settings().GetBuildInfo()));
               }});
  t.push_back({"GetGpuStatus", "get_gpu_status", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return parsed(GpuStatusJSON(a.settings().GetGpuStatus()));
               }});
  t.push_back({"ResetGpuAcceleration", "reset_gpu_acceleration", 0,
               [](App& a, const base::Json&) { return NullOr(a.settings().ResetGpuAcceleration()); }});
  t.push_back({"DisableGpuAcceleration", "disable_gpu_acceleration", 0,
               [](App& a, const base::Json&) { return NullOr(a.settings().DisableGpuAcceleration()); }});
  t.push_back({"SetUnsavedChanges", "set_unsaved_changes", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // On a refusal the macro returns the reader's error from the lambda, so the flag
                 // held by the settings stays as it was.
                 FV_ASSIGN_OR_RETURN(bool flag, BoolArg(args, 0, "unsaved flag"));
                 a.settings().SetUnsavedChanges(flag);
                 // SetUnsavedChanges is called for its effect alone, with no Status for NullOr to
                 // turn into a result, so the null is made by hand.
                 return base::Json(nullptr);
               }});
  t.push_back({"ConsumeStartupSplash", "consume_startup_splash", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return base::Json(a.settings().ConsumeStartupSplash());
               }});
}

}  // namespace folivant::app::bindings
