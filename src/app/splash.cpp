/*
 * Sizes and centres the splash picture, converts it to window bytes, and mixes a blurred backdrop
 * into its translucent parts. fitSplashSize decides the size for both placeSplash and
 * fitSplashToScreen, so the window position and the scaled picture agree when given the same
 * source size and area. frostWith blurs the backdrop with boxBlur and weights it by frostMask;
 * both blurs run through blurRounds, which pairs transposing blurPass calls. No state is kept
 * between calls.
 */
#include "app/splash.h"

#include <algorithm>

#include "platform/image/resample.h"

namespace folivant::app {

namespace img = platform::image;

splashPlacement fitSplashSize(int w, int h, const splashRect& area) {
  const int64_t allowedW = static_cast<int64_t>(area.right - area.left) * 3 / 5;
  const int64_t allowedH = static_cast<int64_t>(area.bottom - area.top) * 3 / 5;
  splashPlacement p{w, h, 0, 0};
  if (w <= 0 || h <= 0) return p;
  // The tighter side sets one scale for both, and the 1.0 prevents enlarging. In a 1920 × 1080
  // area the limits are 1152 × 648: a 2304 × 1296 picture gets scale 0.5 and fills them, while 800
  // × 600 stays as it is.
  const double scale = std::min({static_cast<double>(allowedW) / w, static_cast<double>(allowedH) / h, 1.0});
  if (scale >= 1) return p;
  p.width = std::max(0, static_cast<int>(w * scale));
  p.height = std::max(0, static_cast<int>(h * scale));
  return p;
}

splashPlacement placeSplash(int w, int h, const splashRect& area) {
  splashPlacement p = fitSplashSize(w, h, area);
  // Adding the area's own edge keeps the picture centred when the area does not start at 0. A
  // width of 1152 in 0 to 1920 gives x = 384.
  p.x = area.left + (area.right - area.left - p.width) / 2;
  p.y = area.top + (area.bottom - area.top - p.height) / 2;
  return p;
}

base::Result<img::Image> fitSplashToScreen(const img::Image& src, const splashRect& area) {
  splashPlacement p = fitSplashSize(src.Width(), src.Height(), area);
  // An empty picture also leaves here, because fitSplashSize returns its size unchanged; the
  // divisions below thus never see a zero width or height.
  if (p.width == src.Width() && p.height == src.Height()) return src;
  FV_ASSIGN_OR_RETURN(img::Image dst, img::Image::New(p.width, p.height));
  img::Affine m;
  const double sx = static_cast<double>(p.width) / src.Width(), sy = static_cast<double>(p.height) / src.Height();
  m.m[0] = sx;
  // Moves the source's left edge to column 0 after scaling: with Min.X = 10 and sx = 0.5 the
  // offset is -5, and 10 * 0.5 - 5 = 0.
  m.m[2] = -src.Bounds().Min.X * sx;
  m.m[4] = sy;
  m.m[5] = -src.Bounds().Min.Y * sy;
  img::DrawCatmullRom(dst, m, src, src.Bounds());
  return dst;
}

std::vector<uint8_t> splashPixels(const img::Image& image) {
  const int w = image.Width(), h = image.Height();
  std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = image.Row(image.Bounds().Min.Y + y);
    uint8_t* o = out.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      // Bytes 0 and 2 trade places; alpha is copied and not multiplied in, so the source colours
      // must already be premultiplied.
      o[4 * x + 0] = row[4 * x + 2];
      o[4 * x + 1] = row[4 * x + 1];
      o[4 * x + 2] = row[4 * x + 0];
      o[4 * x + 3] = row[4 * x + 3];
    }
  }
  return out;
}

// Slides a window of 2 * radius + 1 samples along each row, repeating the edge pixel beyond the
// ends. For 10, 20, 30 and radius 1 the sums are 40, 60, 80, giving 13, 20, 26. Row r is written
// as column r, so dst is height wide, and it must not overlap src. Bytes past channels are not
// written.
void blurPass(std::span<const uint8_t> src, std::span<uint8_t> dst, int width, int height, int radius,
              int bpp, int channels) {
  auto clampCol = [width](int k) { return std::clamp(k, 0, width - 1); };
  const int div = 2 * radius + 1;
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = src.data() + static_cast<std::size_t>(r) * width * bpp;
    for (int c = 0; c < channels; ++c) {
      int sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += row[clampCol(k) * bpp + c];
      for (int k = 0; k < width; ++k) {
        dst[(static_cast<std::size_t>(k) * height + r) * bpp + c] = static_cast<uint8_t>(sum / div);
        sum -= row[clampCol(k - radius) * bpp + c];
        sum += row[clampCol(k + radius + 1) * bpp + c];
      }
    }
  }
}

namespace {

std::vector<uint8_t>& blurRounds(std::vector<uint8_t>& buf, int w, int h, int radius, int rounds, int bpp,
                                 int channels) {
  if (radius <= 0 || w <= 0 || h <= 0) return buf;
  std::vector<uint8_t> scratch(buf);  // same size; channels not blurred are kept
  for (int i = 0; i < rounds; ++i) {
    blurPass(buf, scratch, w, h, radius, bpp, channels);
    // Width and height are swapped because scratch is transposed; this second pass blurs the other
    // direction and turns the picture upright again in buf.
    blurPass(scratch, buf, h, w, radius, bpp, channels);
  }
  return buf;
}

}  // namespace

std::vector<uint8_t>& boxBlur(std::vector<uint8_t>& buf, int width, int height, int radius) {
  return blurRounds(buf, width, height, radius, 3, 4, 3);
}

std::vector<uint8_t>& blurGray(std::vector<uint8_t>& buf, int width, int height, int radius) {
  return blurRounds(buf, width, height, radius, 2, 1, 1);
}

std::vector<uint8_t> frostMask(std::span<const uint8_t> bgra, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  std::vector<uint8_t> mask(n);
  for (std::size_t i = 0; i < n; ++i) mask[i] = bgra[4 * i + 3] >= 32 ? 255 : 0;
  blurGray(mask, width, height, std::max(width / 48, 1));
  for (uint8_t& v : mask) {
    // Blurred values up to 128 become 0 and 255 stays 255, which pulls the soft edge inside the
    // silhouette. The next line bends the ramp into a smooth step: 160 gives t = 64 and ends as
    // 40.
    const int t = std::clamp((255 * static_cast<int>(v) - 32640) / 127, 0, 255);
    v = static_cast<uint8_t>((765 - 2 * t) * t * t / 65025);
  }
  return mask;
}

std::vector<uint8_t> reduceNearest(std::span<const uint8_t> src, int w, int h, int sw, int sh) {
  std::vector<uint8_t> out(static_cast<std::size_t>(sw) * sh * 4);
  for (int i = 0; i < sh; ++i) {
    // The product is taken in 64 bits before dividing; 1080 rows reduced to 270 read rows 0, 4, 8
    // and so on.
    const int sy = std::min(h - 1, static_cast<int>(static_cast<int64_t>(h) * i / sh));
    for (int j = 0; j < sw; ++j) {
      const int sx = std::min(w - 1, static_cast<int>(static_cast<int64_t>(w) * j / sw));
      std::copy_n(src.data() + (static_cast<std::size_t>(sy) * w + sx) * 4, 4,
                  out.data() + (static_cast<std::size_t>(i) * sw + j) * 4);
    }
  }
  return out;
}

void frostWith(std::vector<uint8_t>& bgra, int w, int h, std::vector<uint8_t> backdrop, int sw, int sh) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  if (backdrop.size() < static_cast<std::size_t>(sw) * sh * 4) return;
  boxBlur(backdrop, sw, sh, std::max(w / 128, 1));
  // Taken before the loop, which raises alpha in place and would otherwise alter the silhouette.
  const std::vector<uint8_t> mask = frostMask(bgra, w, h);
  for (int i = 0; i < h; ++i) {
    const int bi = std::min(sh - 1, static_cast<int>(static_cast<int64_t>(sh) * i / h));
    for (int j = 0; j < w; ++j) {
      const int m0 = mask[static_cast<std::size_t>(i) * w + j];
      if (m0 == 0) continue;
      const int bj = std::min(sw - 1, static_cast<int>(static_cast<int64_t>(sw) * j / w));
      uint8_t* p = bgra.data() + (static_cast<std::size_t>(i) * w + j) * 4;
      const uint8_t* b = backdrop.data() + (static_cast<std::size_t>(bi) * sw + bj) * 4;
      const int a = p[3];
      // Only the share the picture leaves uncovered is filled, so opaque pixels stay unchanged.
      // With a = 128 and m0 = 255, m is 127: a backdrop value of 200 adds 99, and alpha becomes
      // 255.
      const int m = m0 * (255 - a) / 255;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + b[c] * m / 255));
      p[3] = static_cast<uint8_t>(std::min(255, a + m));
    }
  }
}

std::array<int, 16> fadeAlphas() {
  std::array<int, 16> out{};
  // Integer division gives 239, 223, 207 and so on to 15 and 0, so the last step is fully
  // transparent.
  for (int n = 15; n >= 0; --n) out[15 - n] = n * 255 / 16;
  return out;
}

}  // namespace folivant::app
