// fvdev app display-recovery and fvdev shell: the window program's start-up
// decisions and its asset and navigation rules, without a display.
#include <iostream>

#include "app/assets.h"
#include "app/display_recovery.h"
#include "applog/applog.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "platform/shell/navigation.h"

namespace folivant {

// Runs the window program's decisions as plain calls and prints what they return, so no window is
// needed. Display recovery works on the paths given, an asset request goes through the same
// middleware and handler functions the app provides, and navigation is a pure classification of
// one address.
FVDEV_OPERATION(app, display_recovery,
                "MARKER FLAG ROOT GENFILE: display recovery over these paths (ROOT \"\": beside MARKER); "
                "its lines, then {gpuDisabled, profilePath, freshProfile, generation}; log on stderr") {
  if (args.size() != 4) return fvdev::UsageError();
  app::GPURecoveryPaths p{args[0], args[1], args[2], args[3]};
  // Recovery writes its own lines to out before the JSON, so a reader should parse only the last
  // line. The log goes to stderr to stay out of that output.
  app::DisplayRecovery r = app::prepareDisplayRecoveryAt(p, applog::New(std::cerr, false, 10), out);
  base::Json j = base::Json::object();
  j["gpuDisabled"] = r.GpuDisabled;
  j["profilePath"] = r.ProfilePath;
  j["freshProfile"] = r.FreshProfile;
  j["generation"] = r.Generation;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(shell, asset,
                "[--method M] PATH: one request for the interface's files through the shell's middleware; "
                "{status, headers, bodyBytes}") {
  std::string method = "GET", path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--method" && i + 1 < args.size()) {
      // The extra step over the value keeps it from being taken as PATH in the next round. A
      // repeated --method replaces the earlier one.
      method = args[++i];
    } else if (path.empty()) {
      path = args[i];
    } else {
      return fvdev::UsageError();
    }
  }
  if (path.empty()) return fvdev::UsageError();
  websecurity::Handler h = app::assetMiddleware()(app::embeddedFrontendHandler());
  platform::shell::AssetResponse r = app::serveAsset(h, platform::shell::AssetRequest{method, path});
  base::Json headers = base::Json::object();
  for (const auto& [name, value] : r.Headers) {
    // A JSON object holds one value per name, so repeated headers are joined: values a and b under
    // one name become "a, b". Names are compared exactly, so two that differ only in case stay
    // separate.
    auto it = headers.find(name);
    if (it == headers.end()) {
      headers[name] = value;
    } else {
      *it = it->get<std::string>() + ", " + value;
    }
  }
  base::Json j = base::Json::object();
  j["status"] = r.Status;
  j["headers"] = std::move(headers);
  j["bodyBytes"] = r.Body.size();
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(shell, navigation, "URL: what the web view does with the address: load, browser or refuse") {
  if (args.size() != 1) return fvdev::UsageError();
  out << platform::shell::navigationName(platform::shell::classifyNavigation(args[0])) << "\n";
  return base::Ok();
}

}  // namespace folivant
