// Colours of the importers' document model.
//
// A `Color` keeps a colour in the space the source document used (RGB, CMYK,
// gray, CIE Lab relative to D50, or a named spot colour with a process
// alternate) and converts it on demand to sRGB, CMYK, Lab or "#rrggbb".
// The conversions are fixed formulas with fixed constants (no ICC profiles),
// so the same colour gives the same bytes on every machine:
//
//   Color red = ColorRGB(1, 0, 0);
//   auto [l, a, b] = red.ToLab();   // about (54.29, 80.81, 69.89)
//   red.ToHex();                    // "#ff0000"
//
// A colour whose space is empty or unknown, and a spot colour without an
// alternate, converts to black; the tint of a spot colour is carried but not
// applied. These are deliberate: a colour that cannot be read must still draw.
//
// Thread safety: a Color is a plain value; conversions are pure functions.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "document/boxed.h"

namespace folivant::document {

// `ColorSpace` is a text; these are the values the importers write.
using ColorSpace = std::string;
inline constexpr std::string_view kSpaceRGB = "rgb";
inline constexpr std::string_view kSpaceCMYK = "cmyk";
inline constexpr std::string_view kSpaceGray = "gray";
inline constexpr std::string_view kSpaceLab = "lab";
inline constexpr std::string_view kSpaceSpot = "spot";

struct Color;

// What only a spot colour carries. Written as the colour's own keys
// "spot_name", "spot_tint" and "alternate", each omitted when empty.
struct SpotInk {
  std::string name;
  double tint = 0;  // 0..1; carried, never applied by the conversions
  // The process colour standing for the spot colour. Shared and immutable:
  // replace it rather than changing it through a copy.
  std::shared_ptr<const Color> alternate;
};

struct Color {
  ColorSpace space;
  double r = 0, g = 0, b = 0;         // sRGB, 0..1 (space "rgb")
  double c = 0, m = 0, y = 0, k = 0;  // CMYK, 0..1 (space "cmyk")
  double gray = 0;                    // 0 black .. 1 white (space "gray")
  double l = 0, a = 0, ab = 0;        // L*, a*, b* against D50 (space "lab"; ab holds b*)
  // On the heap: few colours are spot colours, and a page of imported
  // artwork holds a colour per fill and per stroke.
  Boxed<SpotInk> spot;
  double alpha = 0;  // 0 transparent .. 1 opaque; a zero Color is transparent

  // The spot parts; empty ones for a colour without.
  const SpotInk& Spot() const {
    static const SpotInk kNone;
    return spot ? *spot : kNone;
  }
  // The spot parts, made (empty) when first needed.
  SpotInk& EditSpot() { return spot ? *spot : spot.emplace(); }

  // sRGB components; "rgb" colours come back unclamped.
  std::array<double, 3> ToSRGB() const;
  // CMYK components (naive complement of sRGB for non-CMYK spaces).
  std::array<double, 4> ToCMYK() const;
  // L*, a*, b* relative to D50 (Bradford-adapted from sRGB's D65).
  std::array<double, 3> ToLab() const;
  // "#rrggbb" in lower case; components are clamped to 0..255 and rounded
  // half away from zero; a component that is not a number gives 00.
  std::string ToHex() const;

  bool operator==(const Color& o) const;
};

// Constructors; all give alpha 1.
Color ColorRGB(double r, double g, double b);
Color ColorCMYK(double c, double m, double y, double k);
Color ColorGray(double gray);
Color ColorLab(double l, double a, double b);
// Space "spot" with tint 1 and the given alternate.
Color ColorSpotColor(std::string name, Color alternate);
// Space "spot" with tint 1 and no alternate (converts to black).
Color ColorSpotColor(std::string name);
Color ColorBlack();  // gray 0
Color ColorWhite();  // gray 1

}  // namespace folivant::document
