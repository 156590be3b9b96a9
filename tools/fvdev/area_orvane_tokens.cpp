// fvdev orvane tokens / sealed-constants: the Orvane token store as the
// program opens it (keyring first, else the sealed file in the data folder).
#include <iostream>

#include "base/json_value.h"
#include "fvdev.h"
#include "orvaneclient/credentials.h"
#include "platform/os/machine_id.h"

namespace folivant {

namespace oc = orvaneclient;

FVDEV_OPERATION(orvane, tokens,
                "--data-dir D [--machine-id-file F] save ID TOKEN|load ID|delete ID: the token store the program "
                "opens in D; prints {\"backend\"} (load adds \"token\")") {
  std::string dir, machineFile;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option at the very end of the line fails the bounds test, reaches the "--" branch and
    // becomes a usage error.
    if (args[i] == "--data-dir" && i + 1 < args.size()) dir = args[++i];
    else if (args[i] == "--machine-id-file" && i + 1 < args.size()) machineFile = args[++i];
    else if (args[i].starts_with("--")) return fvdev::UsageError();
    else rest.push_back(args[i]);
  }
  if (dir.empty() || rest.empty()) return fvdev::UsageError();
  oc::CredentialStoreOptions o;
  // The callback keeps its own copy of the path, so it does not depend on this local variable.
  // Without --machine-id-file the member keeps its default.
  if (!machineFile.empty()) o.machine_id = [machineFile] { return platform::os::ReadMachineID({machineFile}); };
  // Warnings go to standard error, which leaves the JSON line alone on out.
  o.warn = [](const std::string& m) { std::cerr << "warning: " << m << "\n"; };
  FV_ASSIGN_OR_RETURN(auto store, oc::NewCredentialStore(std::filesystem::path(dir) / oc::kCredentialsFileName, o));
  base::Json j = base::Json::object();
  // Taken right after opening, before the verb runs, so it names the backend that was chosen at
  // opening.
  j["backend"] = store->Backend();
  const std::string& verb = rest[0];
  if (verb == "save" && rest.size() == 3) {
    FV_TRY(store->Save(rest[1], rest[2]));
  } else if (verb == "load" && rest.size() == 2) {
    FV_ASSIGN_OR_RETURN(std::string token, store->Load(rest[1]));
    j["token"] = token;
  } else if (verb == "delete" && rest.size() == 2) {
    FV_TRY(store->Delete(rest[1]));
  } else {
    // An unknown verb or a wrong word count ends here, after the store has been opened but before
    // anything is printed.
    return fvdev::UsageError();
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// Reads no file and opens no store; the values come straight from the client's constants.
FVDEV_OPERATION(orvane, sealed_constants, ": the fixed texts the sealed token file's key derives from") {
  if (!args.empty()) return fvdev::UsageError();
  base::Json j = base::Json::object();
  j["app_id"] = std::string(oc::kCredentialAppID);
  j["salt"] = std::string(oc::kCredentialSalt);
  j["label"] = std::string(oc::kCredentialLabel);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
