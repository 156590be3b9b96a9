// The native splash's picture work, as pure functions on byte buffers: the
// fit to the screen, the position, the frosted backdrop under translucent
// pixels and the fade-out steps. The window itself is an X11 layer
// (platform/shell/x11/x11_splash.h); showNativeSplash (native_splash.h)
// ties the two together on the splash's own thread.
//
// Pixel buffers hold 4 bytes per pixel in the order blue, green, red,
// alpha, rows from top to bottom, colours premultiplied by alpha.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "applog/applog.h"
#include "base/error.h"
#include "platform/image/image.h"
#include "platform/shell/shell.h"

namespace folivant::app {

// A screen rectangle by its edges.
struct splashRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const splashRect&) const = default;
};

struct splashPlacement {
  int width = 0, height = 0, x = 0, y = 0;
  bool operator==(const splashPlacement&) const = default;
};

// The size a W × H picture takes in the work area: at most three fifths of
// it each way, never enlarged, the aspect kept.
splashPlacement fitSplashSize(int w, int h, const splashRect& area);
// The picture shrunk to fitSplashSize with Catmull-Rom resampling (the
// picture itself when it already fits).
base::Result<platform::image::Image> fitSplashToScreen(const platform::image::Image& img, const splashRect& area);
// fitSplashSize with the top-left corner that centres it in the area.
splashPlacement placeSplash(int w, int h, const splashRect& area);

// The picture as the window's pixel buffer (BGRA, premultiplied).
std::vector<uint8_t> splashPixels(const platform::image::Image& img);

// A running box sum along rows written transposed; see boxBlur.
void blurPass(std::span<const uint8_t> src, std::span<uint8_t> dst, int width, int height, int radius,
              int bytesPerPixel, int channels);
// Three horizontal-and-vertical rounds over blue, green and red (alpha
// kept); nothing for a radius of 0 or less.
std::vector<uint8_t>& boxBlur(std::vector<uint8_t>& buf, int width, int height, int radius);
// Two rounds over a one-byte-per-pixel buffer.
std::vector<uint8_t>& blurGray(std::vector<uint8_t>& buf, int width, int height, int radius);
// One byte per pixel: 255 well inside the picture's opaque silhouette
// (alpha 32 or more), 0 outside, a smooth edge between.
std::vector<uint8_t> frostMask(std::span<const uint8_t> bgra, int width, int height);
// Lays the blurred backdrop (sw × sh, BGRA) under the picture's translucent
// pixels, weighted by the mask. The backdrop is blurred here.
void frostWith(std::vector<uint8_t>& bgra, int width, int height, std::vector<uint8_t> backdrop, int sw, int sh);
// Nearest-sampling reduction of a w × h BGRA buffer to sw × sh.
std::vector<uint8_t> reduceNearest(std::span<const uint8_t> src, int w, int h, int sw, int sh);

// The constant alphas of the fade-out, from 239 down to 0.
std::array<int, 16> fadeAlphas();

}  // namespace folivant::app
