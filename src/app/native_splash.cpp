#include "app/native_splash.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/splash.h"
#include "base/embed.h"
#include "platform/image/decode.h"
#include "platform/shell/x11/x11_splash.h"

namespace folivant::app {

namespace {

namespace x11 = platform::shell::x11;

constexpr std::string_view kSplashAsset = "splash/splash.png";

// The one implementation of the splash handle. The window is owned by the
// splash thread; other threads reach it only under mu, to post the close.
class splashWindow final : public platform::shell::Splash {
 public:
  void Close() override {
    std::lock_guard<std::mutex> lock(mu);
    if (window != nullptr) window->RequestClose();
  }

  std::mutex mu;
  x11::SplashWindow* window = nullptr;  // set while the splash is shown
};

// The ready signal: sent exactly once, on every path of the thread.
struct readySignal {
  std::mutex mu;
  std::condition_variable cv;
  bool sent = false;
  void send() {
    {
      std::lock_guard<std::mutex> lock(mu);
      sent = true;
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [this] { return sent; });
  }
};

void run(const std::shared_ptr<splashWindow>& s, const std::shared_ptr<readySignal>& ready, applog::Logger log,
         SplashOpener open) {
  struct sendOnExit {
    std::shared_ptr<readySignal> r;
    ~sendOnExit() { r->send(); }  // a second send is harmless
  } finish{ready};

  auto bytes = base::embed::ReadFile(kSplashAsset);
  if (!bytes) {
    log.Warn("Native splash asset not found", {{"asset", std::string(kSplashAsset)}, {"error", "file does not exist"}});
    return;
  }
  auto decoded = platform::image::Decode(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!decoded) {
    log.Warn("Native splash image could not be decoded", {applog::Err(decoded.error())});
    return;
  }
  auto opened = open();
  if (!opened) {
    log.Warn("Native splash window could not be created", {applog::Err(opened.error())});
    return;
  }
  std::unique_ptr<x11::SplashWindow> win = std::move(*opened);
  x11::Rect wa = win->ActiveWorkArea();
  const splashRect area{wa.left, wa.top, wa.right, wa.bottom};
  auto fitted = fitSplashToScreen(*decoded, area);
  if (!fitted) {
    log.Warn("Native splash image could not be decoded", {applog::Err(fitted.error())});
    return;
  }
  const int w = fitted->Width(), h = fitted->Height();
  const int x = area.left + (area.right - area.left - w) / 2;
  const int y = area.top + (area.bottom - area.top - h) / 2;
  if (auto st = win->Create(x, y, w, h); !st) {
    log.Warn("Native splash window could not be created", {applog::Err(st.error())});
    return;
  }
  std::vector<uint8_t> pixels = splashPixels(*fitted);
  // The window is not mapped yet: the screen there still shows what lies
  // behind it.
  const int sw = std::max(w / 2, 1), sh = std::max(h / 2, 1);
  if (auto shot = win->CaptureRoot(x, y, w, h)) frostWith(pixels, w, h, reduceNearest(*shot, w, h, sw, sh), sw, sh);
  // An unmapped window keeps no pixels: map first, then paint.
  win->Show();
  if (auto st = win->Paint(pixels, 255); !st) {
    log.Warn("Native splash could not be painted", {applog::Err(st.error())});
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->window = win.get();
  }
  ready->send();
  if (win->WaitForClose()) {
    for (int alpha : fadeAlphas()) {
      if (auto st = win->Paint(pixels, alpha); !st) {
        log.Warn("Native splash could not be painted", {applog::Err(st.error())});
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->window = nullptr;
  }
  win.reset();
}

}  // namespace

std::shared_ptr<platform::shell::Splash> showNativeSplash(const applog::Logger& log, SplashOpener open) {
  auto s = std::make_shared<splashWindow>();
  auto ready = std::make_shared<readySignal>();
  // The thread owns its window for its whole life; it ends on its own after
  // the fade, holding what it uses.
  std::thread([s, ready, log, open] { run(s, ready, log, open); }).detach();
  ready->wait();
  std::lock_guard<std::mutex> lock(s->mu);
  if (s->window == nullptr) return nullptr;
  return s;
}

}  // namespace folivant::app
