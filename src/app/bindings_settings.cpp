// Bound operations of settings, language and recent files.
#include "app/bindings_p.h"
#include "storage/settings.h"

namespace folivant::app::bindings {

namespace {

// Keeps the order the list is given in. With no recent files the result is an empty array, not
// null, because the list starts as an array.
base::Json recentFilesJSON(const std::vector<storage::RecentFile>& files) {
  base::Json list = base::Json::array();
  for (const storage::RecentFile& f : files) {
    base::Json j = base::Json::object();
    j["path"] = f.Path;
    j["name"] = f.Name;
    j["type"] = f.Type;
    j["opened_at"] = f.OpenedAt;
    // The thumbnail key is left out when there is no thumbnail, so a reader must allow for its
    // absence; the four keys above are present in each entry, even when empty.
    base::SetIfNotEmpty(j, "thumbnail", f.Thumbnail);
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace

// Readers answer with the value itself, writers go through NullOr, so their success is null and
// their failure is the Status's error.
void AddSettingsBindings(Table& t) {
  t.push_back({"GetSettings", "get_settings", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return base::Json::parse(storage::SettingsJSON(a.settings().GetSettings(), false));
               }});
  t.push_back({"UpdateSettings", "update_settings", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // Null fails here too, so a call without its argument is refused and does not
                 // reset the settings to their defaults.
                 if (!args[0].is_object()) return base::Unexpected(errInvalidInput("settings must be an object"));
                 // The merge starts from the defaults, not from the stored settings. A member the
                 // merge leaves alone therefore reaches UpdateSettings with its default value, so
                 // a caller that wants to change one setting must send the others along with it.
                 storage::SettingsData data = storage::DefaultSettings();
                 // A failed merge returns before UpdateSettings is called, so a half-filled `data`
                 // is dropped with the lambda.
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
                 // A refused argument returns here, before the list is touched.
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 0, "path"));
                 return NullOr(a.settings().RemoveRecentFile(path));
               }});
}

}  // namespace folivant::app::bindings
