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
  virtual ~SplashWindow() = default;

  // The work area of the screen under the pointer: the desktop's
  // _NET_WORKAREA (when the pointer is on the primary screen or there is
  // only one), else the Xinerama screen under the pointer, else the whole
  // root window.
  virtual Rect ActiveWorkArea() = 0;
  // The root window's pixels at (x, y), w × h, as BGRA (alpha 255), before
  // the splash covers them; none when they cannot be read.
  virtual std::optional<std::vector<uint8_t>> CaptureRoot(int x, int y, int w, int h) = 0;
  // Makes the (unmapped) window at (x, y), w × h.
  [[nodiscard]] virtual base::Status Create(int x, int y, int w, int h) = 0;
  // Puts the premultiplied BGRA picture (w × h of Create) into the window,
  // every channel scaled by alpha / 255.
  [[nodiscard]] virtual base::Status Paint(std::span<const uint8_t> bgra, int alpha) = 0;
  // Maps the window and waits until it is on screen.
  virtual void Show() = 0;
  // Waits for the close request; false when the connection failed.
  virtual bool WaitForClose() = 0;
  // Wakes WaitForClose (a client message to the window).
  virtual void RequestClose() = 0;
};

// Opens the display named by $DISPLAY; fails when there is none. Defined in
// the window shell's module (native_module.h), which the program reaches
// through the module's table.
[[nodiscard]] base::Result<std::unique_ptr<SplashWindow>> OpenSplashWindow();

}  // namespace folivant::platform::shell::x11
