// fvdev settings: the settings store on a file, and the installer language.
//
//   fvdev settings --file F get
//   fvdev settings --file F set-all JSON|-      (merged over the current document)
//   fvdev settings --file F set-ui JSON|-       (merged over the current ui section)
//   fvdev settings --file F add-recent JSON|-   (one recent-files entry)
//   fvdev settings --file F remove-recent PATH
//   fvdev settings --file F clear-recent
// each printing the document afterwards (two-space JSON). A missing F means
// the defaults; F is written only by a change.
#include <iostream>

#include "base/json_value.h"
#include "fvdev.h"
#include "storage/installer_language.h"
#include "storage/settings.h"

namespace folivant {
namespace {

std::string jsonArg(const std::string& arg, std::istream& in) {
  return arg == "-" ? fvdev::ReadAll(in) : arg;
}

base::Status settingsOnFile(const fvdev::Args& args, std::istream& in, std::ostream& out) {
  if (args.size() < 2) return base::Unexpected(fvdev::UsageError());
  const std::string& op = args[1];
  const std::size_t want = (op == "get" || op == "clear-recent") ? 2 : 3;
  if (args.size() != want) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(auto settings, storage::NewSettings(args[0]));

  if (op == "get") {
    // Nothing to change.
  } else if (op == "set-all") {
    storage::SettingsData data = settings->GetAll();
    FV_TRY(storage::MergeSettingsJSON(jsonArg(args[2], in), &data));
    FV_TRY(settings->SetAll(data));
  } else if (op == "set-ui") {
    storage::SettingsData data = settings->GetAll();
    FV_TRY(storage::MergeSettingsJSON("{\"ui\":" + jsonArg(args[2], in) + "}", &data));
    FV_TRY(settings->SetUI(data.UI));
  } else if (op == "add-recent") {
    storage::SettingsData data;
    FV_TRY(storage::MergeSettingsJSON("{\"recent_files\":[" + jsonArg(args[2], in) + "]}", &data));
    FV_TRY(settings->AddRecentFile(data.RecentFiles.at(0)));
  } else if (op == "remove-recent") {
    FV_TRY(settings->RemoveRecentFile(args[2]));
  } else if (op == "clear-recent") {
    FV_TRY(settings->ClearRecentFiles());
  } else {
    return base::Unexpected(fvdev::UsageError());
  }
  out << storage::SettingsJSON(settings->GetAll(), /*indent=*/true) << "\n";
  return base::Ok();
}

const fvdev::Registrar settingsFile(
    "settings", "--file",
    "F get|set-all JSON|set-ui JSON|add-recent JSON|remove-recent PATH|clear-recent: the settings "
    "store on F (JSON may be - for standard input); prints the document afterwards",
    &settingsOnFile);

}  // namespace

FVDEV_OPERATION(settings, installer_language,
                "[FILE]: {\"file\":...,\"language\":...} from FILE or the build-time location") {
  if (args.size() > 1) return base::Unexpected(fvdev::UsageError());
  std::string file = args.empty() ? platform::os::InstallerLanguageFile() : args[0];
  std::string lang = args.empty() ? storage::InstallerLanguage()
                                  : platform::os::ReadInstallerLanguage(file);
  base::Json o = base::Json::object();
  o["file"] = file;
  o["language"] = lang;
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

}  // namespace folivant
