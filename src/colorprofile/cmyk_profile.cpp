// CMYK profiles to sRGB: a CMYK picture's inks through the profile's
// device-to-connection-space table (A2B0, the perceptual one, else A2B1) of
// the lut16 ("mft2") or lut8 ("mft1") kind, into Lab or XYZ under D50, then
// through the same Bradford adaptation and sRGB primaries as ConvertToSRGB.
//
// The table is applied as a colour management module applies it: each ink
// through its input curve, the grid interpolated linearly along the first
// ink and tetrahedrally over the other three, each output through its
// curve. Every count the tag declares is checked against the tag's size
// before anything is read.
#include <array>
#include <cmath>
#include <vector>

#include "colorprofile/colorprofile.h"
#include "colorprofile/colorprofile_p.h"

namespace folivant::colorprofile {
namespace {

namespace pi = platform::image;



std::unexpected<base::Error> fail(const char* text) { return base::Unexpected(base::Error(text)); }

// A four-ink table: curves and grid as numbers in 0..1.
struct inkTable {
  int grid = 0;
  size_t inEntries = 0, outEntries = 0;
  std::vector<double> in;    // 4 curves of inEntries
  std::vector<double> clut;  // grid^4 points of 3 outputs, the first ink slowest
  std::vector<double> out;   // 3 curves of outEntries
  bool wide = false;         // lut16: the legacy 16-bit Lab encoding
};

base::Result<inkTable> parseLut(std::string_view tag) {
  if (tag.size() < 4) return fail("truncated lut tag");
  const std::string_view type = tag.substr(0, 4);
  if (type != "mft2" && type != "mft1") return base::Unexpected(base::Errorf("unsupported lut type %q", type));
  if (tag.size() < 48) return fail("truncated lut tag");
  inkTable t;
  t.wide = type == "mft2";
  const int ins = static_cast<uint8_t>(tag[8]), outs = static_cast<uint8_t>(tag[9]);
  t.grid = static_cast<uint8_t>(tag[10]);
  if (ins != 4 || outs != 3) return fail("the table does not take four inks to three outputs");
  if (t.grid < 2) return fail("a grid of fewer than two points");
  const size_t unit = t.wide ? 2 : 1;
  size_t at = 48;
  if (t.wide) {
    if (tag.size() < 52) return fail("truncated lut tag");
    t.inEntries = be16(tag, 48);
    t.outEntries = be16(tag, 50);
    at = 52;
    if (t.inEntries < 2 || t.inEntries > 4096 || t.outEntries < 2 || t.outEntries > 4096) {
      return fail("curve entries out of range");
    }
  } else {
    t.inEntries = t.outEntries = 256;
  }
  size_t points = 1;
  for (int i = 0; i < 4; ++i) points *= static_cast<size_t>(t.grid);
  const size_t count = 4 * t.inEntries + 3 * points + 3 * t.outEntries;
  if ((tag.size() - at) / unit < count) return fail("truncated lut tag");
  const double scale = t.wide ? 65535.0 : 255.0;
  auto read = [&](std::vector<double>& to, size_t n) {
    to.resize(n);
    for (size_t i = 0; i < n; ++i, at += unit) {
      to[i] = (t.wide ? be16(tag, at) : static_cast<uint8_t>(tag[at])) / scale;
    }
  };
  read(t.in, 4 * t.inEntries);
  read(t.clut, 3 * points);
  read(t.out, 3 * t.outEntries);
  return t;
}

double curveAt(const double* table, size_t n, double x) {
  const double pos = clamp(x) * static_cast<double>(n - 1);
  const size_t i = static_cast<size_t>(pos);
  if (i >= n - 1) return table[n - 1];
  const double f = pos - static_cast<double>(i);
  return table[i] + f * (table[i + 1] - table[i]);
}

// The three outputs of grid slice `k0` of the first ink at (x, y, z),
// tetrahedrally.
std::array<double, 3> tetrahedral(const inkTable& t, size_t k0, const int cell[3], const double r[3]) {
  const size_t g = static_cast<size_t>(t.grid);
  const size_t stride[3] = {g * g * 3, g * 3, 3};
  const size_t base = k0 * g * g * g * 3 + cell[0] * stride[0] + cell[1] * stride[1] + cell[2] * stride[2];
  const size_t dx = cell[0] + 1 < t.grid ? stride[0] : 0, dy = cell[1] + 1 < t.grid ? stride[1] : 0,
               dz = cell[2] + 1 < t.grid ? stride[2] : 0;
  const double rx = r[0], ry = r[1], rz = r[2];
  std::array<double, 3> o{};
  for (size_t c = 0; c < 3; ++c) {
    auto v = [&](size_t off) { return t.clut[base + off + c]; };
    const double c0 = v(0);
    double c1, c2, c3;
    if (rx >= ry && ry >= rz) {
      c1 = v(dx) - c0, c2 = v(dx + dy) - v(dx), c3 = v(dx + dy + dz) - v(dx + dy);
    } else if (rx >= rz && rz >= ry) {
      c1 = v(dx) - c0, c2 = v(dx + dy + dz) - v(dx + dz), c3 = v(dx + dz) - v(dx);
    } else if (rz >= rx && rx >= ry) {
      c1 = v(dx + dz) - v(dz), c2 = v(dx + dy + dz) - v(dx + dz), c3 = v(dz) - c0;
    } else if (ry >= rx && rx >= rz) {
      c1 = v(dx + dy) - v(dy), c2 = v(dy) - c0, c3 = v(dx + dy + dz) - v(dx + dy);
    } else if (ry >= rz && rz >= rx) {
      c1 = v(dx + dy + dz) - v(dy + dz), c2 = v(dy) - c0, c3 = v(dy + dz) - v(dy);
    } else {
      c1 = v(dx + dy + dz) - v(dy + dz), c2 = v(dy + dz) - v(dz), c3 = v(dz) - c0;
    }
    o[c] = c0 + c1 * rx + c2 * ry + c3 * rz;
  }
  return o;
}

// One colour's inks (0..1) through the table to its connection-space numbers.
std::array<double, 3> evaluate(const inkTable& t, const double inks[4]) {
  double v[4];
  for (size_t i = 0; i < 4; ++i) v[i] = curveAt(&t.in[i * t.inEntries], t.inEntries, inks[i]);
  const double last = t.grid - 1;
  int cell[4];
  double r[4];
  for (int i = 0; i < 4; ++i) {
    const double pos = clamp(v[i]) * last;
    cell[i] = std::min(static_cast<int>(pos), t.grid - 1);
    r[i] = pos - cell[i];
  }
  const std::array<double, 3> lo = tetrahedral(t, static_cast<size_t>(cell[0]), cell + 1, r + 1);
  std::array<double, 3> pcs = lo;
  if (cell[0] + 1 < t.grid) {
    const std::array<double, 3> hi = tetrahedral(t, static_cast<size_t>(cell[0]) + 1, cell + 1, r + 1);
    for (int c = 0; c < 3; ++c) pcs[c] = lo[c] + r[0] * (hi[c] - lo[c]);
  }
  for (size_t c = 0; c < 3; ++c) pcs[c] = curveAt(&t.out[c * t.outEntries], t.outEntries, pcs[c]);
  return pcs;
}

// Connection-space numbers (0..1 as stored) to XYZ under D50.
std::array<double, 3> toXYZ(const std::array<double, 3>& pcs, bool lab, bool wide) {
  if (!lab) {
    const double k = 65535.0 / 32768.0;  // u1Fixed15: 1.0 at 0x8000
    return {pcs[0] * k, pcs[1] * k, pcs[2] * k};
  }
  const double w = wide ? 65535.0 / 65280.0 : 1.0;  // lut16 keeps the legacy encoding
  const double L = pcs[0] * w * 100, a = pcs[1] * w * 255 - 128, b = pcs[2] * w * 255 - 128;
  const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  auto inv = [](double f) { return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29); };
  return {0.9642 * inv(fx), inv(fy), 0.8249 * inv(fz)};
}

}  // namespace

base::Result<pi::Image> ConvertCMYKToSRGB(const pi::CMYKSamples& s, std::string_view profile) {
  if (profile.size() < 132 || profile.substr(36, 4) != "acsp") return fail("invalid ICC profile header");
  const uint64_t d = be32(profile, 0);
  if (d < 132 || d > profile.size()) return fail("invalid ICC profile size");
  const std::string_view pcsName = profile.substr(20, 4);
  if (profile.substr(16, 4) != "CMYK" || (pcsName != "Lab " && pcsName != "XYZ ")) {
    return fail("unsupported ICC color space or PCS");
  }
  std::string_view a2b0, a2b1;
  FV_TRY(forEachTag(profile, d, [&](std::string_view sig, std::string_view tag) {
    if (sig == "A2B0") a2b0 = tag;
    if (sig == "A2B1") a2b1 = tag;
  }));
  const std::string_view tag = !a2b0.empty() ? a2b0 : a2b1;
  if (tag.empty()) return fail("ICC A2B0: missing");
  auto table = parseLut(tag);
  if (!table) return base::Unexpected(base::Errorf("ICC A2B0: %w", table.error()));
  if (s.Width < 0 || s.Height < 0 ||
      s.Inks.size() != static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height) * 4) {
    return fail("inks do not fill the picture");
  }
  FV_ASSIGN_OR_RETURN(pi::Image out, pi::Image::New(s.Width, s.Height));
  const bool lab = pcsName == "Lab ";
  // Pictures repeat colours: the last one is kept.
  uint32_t lastInks = 0;
  uint8_t last[3] = {0, 0, 0};
  bool have = false;
  const auto* ink = reinterpret_cast<const uint8_t*>(s.Inks.data());
  for (int y = 0; y < s.Height; ++y) {
    uint8_t* dst = out.MutableRow(y);
    for (int x = 0; x < s.Width; ++x, ink += 4, dst += 4) {
      const uint32_t key = uint32_t{ink[0]} << 24 | uint32_t{ink[1]} << 16 | uint32_t{ink[2]} << 8 | ink[3];
      if (!have || key != lastInks) {
        const double inks[4] = {ink[0] / 255.0, ink[1] / 255.0, ink[2] / 255.0, ink[3] / 255.0};
        const std::array<double, 3> xyz = toXYZ(evaluate(*table, inks), lab, table->wide);
        xyzD50ToSRGB(xyz, last);
        lastInks = key;
        have = true;
      }
      dst[0] = last[0], dst[1] = last[1], dst[2] = last[2], dst[3] = 255;
    }
  }
  return out;
}

}  // namespace folivant::colorprofile
