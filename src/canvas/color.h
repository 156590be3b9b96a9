// Colours of the drawing engine: the hexadecimal colour text reader `Hex`,
// the colour spaces behind `SetColorSpace`, and the sRGB transfer tables.
//
// Every colour of the drawing side is an 8-bit premultiplied `RGBA`
// (numeric.h): no colour channel above the alpha. A colour channel that is
// larger is limited to the alpha wherever a colour enters a paint.
//
// `LinearColorSpace` is the one colour space in use: both of its conversions
// give the colour unchanged, so gradients and patterns keep their colours and
// the sRGB tables are never needed by it. The tables are built once, on the
// first request, and are then read-only.
//
// Thread safety: Hex and the colour spaces are pure; SRGBTables() may be
// called from any thread (the first call builds the tables once).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "canvas/geom/numeric.h"

namespace folivant::canvas {

// Parses "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (the "#" optional) into a
// premultiplied colour. Never fails: a character that is not a hex digit
// reads as 0 at each of its byte positions; another length gives opaque
// black. A colour with alpha is scaled by it ("#f008" is (136, 0, 0, 136)).
RGBA Hex(std::string_view text);

// The colour with each colour channel limited to the alpha: the 8-bit form
// of rgbaColor for a colour given as 8-bit channels.
inline RGBA Premultiplied(RGBA c) {
  return rgbaColor(uint32_t{c.R} * 257, uint32_t{c.G} * 257, uint32_t{c.B} * 257,
                   uint32_t{c.A} * 257);
}

// A colour space: where the rasteriser fills, blends and interpolates.
class ColorSpace {
 public:
  virtual ~ColorSpace() = default;
  // From the linear working space back to the output colour.
  virtual RGBA FromLinear(RGBA c) const = 0;
  // Into the linear working space.
  virtual RGBA ToLinear(RGBA c) const = 0;
  // True for the identity space (LinearColorSpace): callers skip converting.
  virtual bool IsLinear() const { return false; }
};

// Either conversion as a stand-alone callable bound to its colour space (the
// colour space must outlive it).
using ColorConversion = std::function<RGBA(RGBA)>;
inline ColorConversion ToLinearFunc(const ColorSpace& cs) {
  return [&cs](RGBA c) { return cs.ToLinear(c); };
}
inline ColorConversion FromLinearFunc(const ColorSpace& cs) {
  return [&cs](RGBA c) { return cs.FromLinear(c); };
}

// The identity colour space: colours pass through, limited to the alpha.
class LinearColorSpace final : public ColorSpace {
 public:
  RGBA FromLinear(RGBA c) const override { return Premultiplied(c); }
  RGBA ToLinear(RGBA c) const override { return Premultiplied(c); }
  bool IsLinear() const override { return true; }
};

// The colour space used when none is given (a LinearColorSpace).
const ColorSpace& DefaultColorSpace();

// The sRGB transfer functions as two tables of 65,536 entries indexed by a
// 16-bit channel value: sRGB to linear light and linear light to sRGB, each
// entry the 16-bit result rounded (v·65535 + 0.5, truncated).
struct SRGBTables {
  std::vector<uint32_t> ToLinear;
  std::vector<uint32_t> FromLinear;
};
// The tables, built on the first call (512 KiB), shared read-only afterwards.
const SRGBTables& SRGBTable();

}  // namespace folivant::canvas
