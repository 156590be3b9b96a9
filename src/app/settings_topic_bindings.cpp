// Bound operations of the settings topic: the host (build information, GPU
// switch, unsaved flag, start-up splash), settings, language and recent
// files, and the dialog windows, whose failures are plain texts the
// interface's dialog code reads as they are.
#include "app/bindings_p.h"
#include "storage/settings.h"

namespace folivant::app {

using namespace bindings;

// The handlers capture nothing and get the App at call time, so a static member can fill the table
// without a topic instance. The number in each entry matches how many arguments its handler reads.
// Handlers index args without checking its size, so a handler that reads one more argument needs a
// higher number here.
void SettingsTopic::bindHostOperations(Table& t) {
  t.push_back({"GetBuildInfo", "get_build_info", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return BuildInfoToJson(a.settings().GetBuildInfo());
               }});
  t.push_back({"GetGpuStatus", "get_gpu_status", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return GpuStatusToJson(a.settings().GetGpuStatus());
               }});
  // No return type is spelled out because the single return of NullOr settles it. Handlers that
  // return a bare base::Json, or that can leave early with an error, must name
  // base::Result<base::Json>, since their returns differ in type or would deduce the wrong one.
  t.push_back({"ResetGpuAcceleration", "reset_gpu_acceleration", 0,
               [](App& a, const base::Json&) { return NullOr(a.settings().ResetGpuAcceleration()); }});
  t.push_back({"DisableGpuAcceleration", "disable_gpu_acceleration", 0,
               [](App& a, const base::Json&) { return NullOr(a.settings().DisableGpuAcceleration()); }});
  t.push_back({"SetUnsavedChanges", "set_unsaved_changes", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // On a bad argument the macro returns its error from the handler, so the flag
                 // keeps its earlier value.
                 FV_ASSIGN_OR_RETURN(bool flag, BoolArg(args, 0, "unsaved flag"));
                 a.settings().SetUnsavedChanges(flag);
                 return base::Json(nullptr);
               }});
  t.push_back({"ConsumeStartupSplash", "consume_startup_splash", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return base::Json(a.settings().ConsumeStartupSplash());
               }});
}

namespace {

// Builds the list in the order the vector has. Starting from an explicit array makes an empty
// history come out as [] and not as null, so the interface can loop over the answer without a
// special case.
base::Json recentFilesJSON(const std::vector<storage::RecentFile>& files) {
  base::Json list = base::Json::array();
  for (const storage::RecentFile& f : files) {
    base::Json j = base::Json::object();
    j["path"] = f.Path;
    j["name"] = f.Name;
    j["type"] = f.Type;
    j["opened_at"] = f.OpenedAt;
    // Unlike the four keys above, which are written even when empty, the thumbnail key is left out
    // when there is no text for it; readers must treat it as optional.
    base::SetIfNotEmpty(j, "thumbnail", f.Thumbnail);
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace

void SettingsTopic::bindSettingsOperations(Table& t) {
  t.push_back({"GetSettings", "get_settings", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return storage::SettingsToJson(a.settings().GetSettings());
               }});
  t.push_back({"UpdateSettings", "update_settings", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // Checked before the merge so that a list, a text or null gets its own message.
                 if (!args[0].is_object()) return base::Unexpected(errInvalidInput("settings must be an object"));
                 // The merge starts from the defaults, not from the stored settings. A key the
                 // merge does not set therefore goes to UpdateSettings with its default value, so
                 // a caller that wants to change one setting should send the whole object it got
                 // from GetSettings.
                 storage::SettingsData data = storage::DefaultSettings();
                 // The merge writes into a local copy, and a failure returns before UpdateSettings
                 // is called, so half-merged data never gets to the topic. The prefix tells the
                 // interface which argument the message is about.
                 if (auto st = storage::MergeSettingsValue(args[0], &data); !st) {
                   return base::Unexpected(errInvalidInput("settings: " + st.error().Message()));
                 }
                 return NullOr(a.settings().UpdateSettings(data));
               }});
  t.push_back({"GetLanguage", "get_language", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> { return base::Json(a.settings().GetLanguage()); }});
  t.push_back({"GetAdoptedInstallerLanguage", "get_adopted_installer_language", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return base::Json(a.settings().GetAdoptedInstallerLanguage());
               }});
  t.push_back({"SetLanguage", "set_language", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string tag, StringArg(args, 0, "language"));
                 return NullOr(a.settings().SetLanguage(tag));
               }});
  t.push_back({"GetRecentFiles", "get_recent_files", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return recentFilesJSON(a.settings().GetRecentFiles());
               }});
  t.push_back({"ClearRecentFiles", "clear_recent_files", 0,
               [](App& a, const base::Json&) { return NullOr(a.settings().ClearRecentFiles()); }});
  t.push_back({"RemoveRecentFile", "remove_recent_file", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // The path goes on exactly as received; nothing here normalises it or checks that
                 // the file exists.
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 0, "path"));
                 return NullOr(a.settings().RemoveRecentFile(path));
               }});
}

namespace {

// The operations' failures as plain answers, their texts unchanged.
base::Error plain(const base::Error& err) { return base::MakeTyped(PlainAnswer{}, err.Message()); }
// The dialog counterpart of NullOr: success is a JSON null, and a failure is rewrapped by plain.
// New dialog operations should return through it, or their errors lose the PlainAnswer type.
base::Result<base::Json> nullOrPlain(const base::Status& st) {
  if (!st) return base::Unexpected(plain(st.error()));
  return base::Json(nullptr);
}

// A text argument; anything else fails as the operations' own refusal.
base::Result<std::string> text(const base::Json& args, std::size_t i, std::string_view error) {
  // The caller supplies the refusal text, so the same mistake can read differently per operation.
  // The index is not checked here; the entry's argument number has to cover it.
  if (!args[i].is_string()) return base::Unexpected(plain(base::Error(std::string(error))));
  return args[i].get<std::string>();
}

}  // namespace

// The id is read first in these handlers, and a refusal there returns before the topic is called.
// Only the argument checks live here; whether an id is known or a window is open is left to the
// SettingsTopic members.
void SettingsTopic::bindDialogWindowOperations(Table& t) {
  t.push_back({"OpenDialogWindow", "open_dialog_window", 3,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, text(args, 0, "invalid dialog window"));
                 FV_ASSIGN_OR_RETURN(std::string kind, text(args, 1, "invalid dialog window"));
                 // The title is the one lenient argument: a number, null or other non-text becomes
                 // an empty title and the window is still requested, while a wrong id or kind
                 // stops the call.
                 std::string title = args[2].is_string() ? args[2].get<std::string>() : std::string();
                 return nullOrPlain(a.settings().OpenDialogWindow(id, kind, title));
               }});
  t.push_back({"ShowDialogWindow", "show_dialog_window", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, text(args, 0, "invalid dialog session"));
                 return nullOrPlain(a.settings().ShowDialogWindow(id));
               }});
  t.push_back({"DialogWindowMessage", "dialog_window_message", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // A non-text id can match no window, so it is answered as a closed one.
                 FV_ASSIGN_OR_RETURN(std::string id, text(args, 0, "dialog window is closed"));
                 // The message is handed over as it came, whatever its JSON kind, so its shape is
                 // not checked at this point.
                 return nullOrPlain(a.settings().DialogWindowMessage(id, args[1]));
               }});
  t.push_back({"CloseDialogWindow", "close_dialog_window", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // An id that is not a text cannot be open: nothing to close.
                 if (!args[0].is_string()) return base::Json(nullptr);
                 return nullOrPlain(a.settings().CloseDialogWindow(args[0].get<std::string>()));
               }});
}

}  // namespace folivant::app
