/*
 * Fills the option and hook structs that join the App to the window shell; it opens no window
 * itself. The shell options reach the App through a getter run on each call, so they can be built
 * before the App exists, while the window hooks hold a direct reference and need it first. A close
 * request goes from the Closing hook to the shell's Quit, and the quit guard then puts the
 * question to the App.
 */
#include "app/window_program.h"

#include "app/assets.h"
#include "app/bindings.h"
#include "app/open_path.h"

namespace folivant::app {

std::vector<std::string> gpuSwitches(bool gpuDisabled) {
  if (!gpuDisabled) return {};
  return {"--disable-gpu", "--disable-gpu-compositing"};
}

platform::shell::ApplicationOptions windowShellOptions(std::function<App*()> app, const DisplayRecovery& recovery,
                                                       const applog::Logger& log) {
  platform::shell::ApplicationOptions o;
  o.Name = "Folivant";
  o.LogError = [log](std::string_view what, const base::Error& err) { log.Error(std::string(what), {applog::Err(err)}); };
  o.OnStartup = [app](const base::Context& ctx) { app()->ServiceStartup(ctx); };
  o.OnShutdown = [app] { app()->ServiceShutdown(); };
  o.Call = [app](std::string_view name, std::string_view args) { return CallBound(*app(), name, args); };
  websecurity::Handler assets = assetMiddleware()(embeddedFrontendHandler());
  o.Assets = [assets](const platform::shell::AssetRequest& r) { return serveAsset(assets, r); };
  o.UserDataFolder = recovery.ProfilePath;
  o.AdditionalArguments = gpuSwitches(recovery.GpuDisabled);
  o.QuitGuard = [app] {
    App* a = app();
    // The answer is inverted: a true from beforeClose, which holds the close back, becomes a false
    // from the guard.
    return !a->beforeClose(a->ctx());
  };
  o.CheckExternalURL = [](std::string_view address) { return validateExternalURL(address, "link"); };
  return o;
}

platform::shell::WindowOptions mainWindowOptions() {
  platform::shell::WindowOptions w;
  w.Name = std::string(platform::shell::kMainWindow);
  w.Title = "Folivant";
  w.Width = 1400;
  w.Height = 900;
  w.MinWidth = 1024;
  w.MinHeight = 768;
  w.URL = "/";
  w.Frameless = true;
  w.Resizable = true;
  w.Hidden = true;
  w.Background = platform::shell::RGBA{24, 24, 27, 255};
  w.DefaultContextMenu = false;
  w.DevTools = false;
  return w;
}

platform::shell::WindowHooks mainWindowHooks(App& app, std::weak_ptr<platform::shell::Application> shell) {
  platform::shell::WindowHooks h;
  // The App is captured by reference, so it must outlive these hooks.
  h.RuntimeReady = [&app] { app.domReady(app.ctx()); };
  // Quit only posts the request, so the event delivery never waits on the
  // quit guard's question.
  h.Closing = [shell = std::move(shell)] {
    // The weak pointer keeps hooks stored in the shell from owning it in a cycle; once the shell
    // is gone, the close is still cancelled but no quit is requested.
    if (auto s = shell.lock()) s->Quit();
    return true;
  };
  return h;
}

}  // namespace folivant::app
