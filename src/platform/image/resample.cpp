#include "platform/image/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace folivant::platform::image {

namespace {

inline uint32_t mul255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline void over(uint8_t* d, Pixel s) {
  const uint32_t k = 255 - s.A;
  d[0] = static_cast<uint8_t>(s.R + mul255(d[0], k));
  d[1] = static_cast<uint8_t>(s.G + mul255(d[1], k));
  d[2] = static_cast<uint8_t>(s.B + mul255(d[2], k));
  d[3] = static_cast<uint8_t>(s.A + mul255(d[3], k));
}

// Integer bounds of a double range, kept inside int so huge maps cannot overflow.
int floorClamp(double v) {
  if (!(v > -2e9)) return -2000000000;
  if (v > 2e9) return 2000000000;
  return static_cast<int>(std::floor(v));
}

// The kernel's taps along one axis for the sample point s: the first source
// index and the weights of the indices from there, limited to [lo, hi).
struct Taps {
  int first = 0;
  std::vector<double> w;
  double sum = 0;
};

void taps(double s, double halfWidth, double argScale, int lo, int hi, Taps& t) {
  // Source pixel i has its centre at i + 0.5.
  const int i0 = std::max(lo, static_cast<int>(std::ceil(s - 0.5 - halfWidth)));
  const int i1 = std::min(hi - 1, static_cast<int>(std::floor(s - 0.5 + halfWidth)));
  t.first = i0;
  t.w.clear();
  t.sum = 0;
  for (int i = i0; i <= i1; ++i) {
    const double w = CatmullRom((i + 0.5 - s) * argScale);
    t.w.push_back(w);
    t.sum += w;
  }
}

}  // namespace

double CatmullRom(double t) {
  t = std::abs(t);
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

bool DrawCatmullRom(Image& dst, const Affine& s2d, const Image& src, ImageRect sr) {
  const double* m = s2d.m;
  for (double v : s2d.m) {
    if (!std::isfinite(v)) return false;
  }
  const double det = m[0] * m[4] - m[1] * m[3];
  if (det == 0 || !std::isfinite(1 / det)) return false;
  // The inverse map, destination to source.
  const double inv[6] = {
      m[4] / det, -m[1] / det, (m[1] * m[5] - m[4] * m[2]) / det,
      -m[3] / det, m[0] / det, (m[3] * m[2] - m[0] * m[5]) / det,
  };
  sr = sr.Intersect(src.Bounds());
  if (sr.Empty() || dst.Bounds().Empty()) return true;

  // The destination box of the mapped source rectangle.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int c = 0; c < 4; ++c) {
    const double sx = (c & 1) ? sr.Max.X : sr.Min.X;
    const double sy = (c & 2) ? sr.Max.Y : sr.Min.Y;
    const double dx = m[0] * sx + m[1] * sy + m[2];
    const double dy = m[3] * sx + m[4] * sy + m[5];
    x0 = std::min(x0, dx), x1 = std::max(x1, dx);
    y0 = std::min(y0, dy), y1 = std::max(y1, dy);
  }
  const ImageRect dr = ImageRect{{floorClamp(x0), floorClamp(y0)},
                                 {floorClamp(x1) + 1, floorClamp(y1) + 1}}
                           .Intersect(dst.Bounds());
  if (dr.Empty()) return true;

  // How far one destination pixel reaches in source pixels along each
  // axis: a shrink widens the kernel by that factor.
  const double xscale = std::max(std::abs(inv[0]), std::abs(inv[1]));
  const double yscale = std::max(std::abs(inv[3]), std::abs(inv[4]));
  const double xHalf = xscale > 1 ? 2 * xscale : 2, xArg = xscale > 1 ? 1 / xscale : 1;
  const double yHalf = yscale > 1 ? 2 * yscale : 2, yArg = yscale > 1 ? 1 / yscale : 1;

  Taps tx, ty;
  for (int dy = dr.Min.Y; dy < dr.Max.Y; ++dy) {
    uint8_t* row = dst.MutableRow(dy);
    const double cy = dy + 0.5;
    for (int dx = dr.Min.X; dx < dr.Max.X; ++dx) {
      const double cx = dx + 0.5;
      const double sx = inv[0] * cx + inv[1] * cy + inv[2];
      const double sy = inv[3] * cx + inv[4] * cy + inv[5];
      if (!(sx >= sr.Min.X && sx < sr.Max.X && sy >= sr.Min.Y && sy < sr.Max.Y)) continue;
      taps(sx, xHalf, xArg, sr.Min.X, sr.Max.X, tx);
      taps(sy, yHalf, yArg, sr.Min.Y, sr.Max.Y, ty);
      const double total = tx.sum * ty.sum;
      if (total == 0) continue;
      double acc[4] = {0, 0, 0, 0};
      for (size_t j = 0; j < ty.w.size(); ++j) {
        const uint8_t* srow = src.Row(ty.first + static_cast<int>(j)) +
                              static_cast<size_t>(tx.first - src.Bounds().Min.X) * 4;
        double racc[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < tx.w.size(); ++i) {
          const double w = tx.w[i];
          racc[0] += w * srow[4 * i];
          racc[1] += w * srow[4 * i + 1];
          racc[2] += w * srow[4 * i + 2];
          racc[3] += w * srow[4 * i + 3];
        }
        for (int k = 0; k < 4; ++k) acc[k] += ty.w[j] * racc[k];
      }
      // Catmull-Rom overshoots near sharp edges: limit alpha to 0..255 and
      // each colour channel to the alpha, so the result stays premultiplied.
      auto channel = [&](double v, double hi) {
        v = std::floor(v / total + 0.5);
        return static_cast<uint8_t>(std::clamp(v, 0.0, hi));
      };
      const uint8_t a = channel(acc[3], 255);
      if (a == 0) continue;
      const Pixel p{channel(acc[0], a), channel(acc[1], a), channel(acc[2], a), a};
      over(row + static_cast<size_t>(dx - dst.Bounds().Min.X) * 4, p);
    }
  }
  return true;
}

void DrawOver(Image& dst, int dx, int dy, const Image& src) {
  const ImageRect sb = src.Bounds();
  for (int y = 0; y < sb.Dy(); ++y) {
    uint8_t* drow = dst.MutableRow(dst.Bounds().Min.Y + dy + y);
    if (drow == nullptr) continue;
    const uint8_t* srow = src.Row(sb.Min.Y + y);
    for (int x = 0; x < sb.Dx(); ++x) {
      const int tx = dx + x;
      if (tx < 0 || tx >= dst.Width()) continue;
      const uint8_t* s = srow + static_cast<size_t>(x) * 4;
      over(drow + static_cast<size_t>(tx) * 4, Pixel{s[0], s[1], s[2], s[3]});
    }
  }
}

}  // namespace folivant::platform::image
