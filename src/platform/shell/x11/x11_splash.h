// The splash window on X11: an override-redirect window with a 32-bit ARGB
// visual that shows a premultiplied BGRA picture over the screen, on a
// Display connection of its own. The program's splash thread drives it
// (app/native_splash.cpp); the picture work is done before it arrives here.
//
// Thread safety: one thread (the splash thread) makes and uses the window;
// RequestClose alone may be called from any other thread while the window
// exists (Xlib is put in its thread-safe mode before the connection opens).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"

namespace folivant::platform::shell::x11 {

// Edges of a screen rectangle.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class SplashWindow {
 public:
  // Opens the display named by $DISPLAY; fails when there is none.
  [[nodiscard]] static base::Result<std::unique_ptr<SplashWindow>> Open();
  ~SplashWindow();
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  // The work area of the screen under the pointer: the desktop's
  // _NET_WORKAREA (when the pointer is on the primary screen or there is
  // only one), else the Xinerama screen under the pointer, else the whole
  // root window.
  Rect ActiveWorkArea();
  // The root window's pixels at (x, y), w × h, as BGRA (alpha 255), before
  // the splash covers them; none when they cannot be read.
  std::optional<std::vector<uint8_t>> CaptureRoot(int x, int y, int w, int h);
  // Makes the (unmapped) window at (x, y), w × h.
  [[nodiscard]] base::Status Create(int x, int y, int w, int h);
  // Puts the premultiplied BGRA picture (w × h of Create) into the window,
  // every channel scaled by alpha / 255.
  [[nodiscard]] base::Status Paint(std::span<const uint8_t> bgra, int alpha);
  // Maps the window and waits until it is on screen.
  void Show();
  // Waits for the close request; false when the connection failed.
  bool WaitForClose();
  // Wakes WaitForClose (a client message to the window).
  void RequestClose();

 private:
  struct Impl;
  explicit SplashWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace folivant::platform::shell::x11
