// Text specs: a rich-text layout written as JSON, read into a RichText with
// its box and options, and laid-out text printed as JSON. The developer
// tool and the scene reader use them to try layouts from a shell.
//
//   {"runs":[{"font":FILE,"index":0,"family":NAME,"style":S,"size":PT,"text":T}, ...],
//    "width":W,"height":H,"align":A,"valign":V,"indent":MM,"lineStretch":X,
//    "hanging":B,"continue":B}
//
// Runs naming the same family share one FontFamily, each font loaded under
// its style; the family name defaults to the font's own name. S is a
// FontStyle number (bold 6, italic 256) or a name ("Bold", "Bold Italic").
// A and V are TextAlign names (default Left and Top). Runs with the same
// family, style and size share one face. Every key but "runs" is optional;
// a run's "text" defaults to "", "size" to 12, "index" to 0.
//
// Limits: kMaxTextSpecBytes of JSON; font files as LoadFontFile allows.
// Bad input (malformed JSON, a missing font, an unknown alignment or style)
// is an error naming the key.
//
// Thread safety: pure functions; each call loads its own fonts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "canvas/rich_text.h"

namespace folivant::canvas {

inline constexpr size_t kMaxTextSpecBytes = size_t{16} << 20;

struct TextSpec {
  RichText Rich{nullptr};
  // The first run's face and text (for a single line).
  FaceRef FirstFace;
  std::string FirstText;
  std::optional<double> Width;
  double Height = 0;
  TextAlign Align = Left;
  TextAlign VAlign = Top;
  LayoutOptions Options;
  bool Continue = false;
};

// Reads a spec; fonts are loaded from the files it names.
[[nodiscard]] base::Result<TextSpec> ReadTextSpec(std::string_view json);

// Lays the request out: one Text, or with Continue every box until the rich
// text is empty or a round lays out nothing.
std::vector<Text> LayoutTextSpec(TextSpec& spec);

// {"text","width","height","overflowsX","overflowsY",
//  "lines":[{"y","spans":[{"x","width","text","level","glyphs":[ids]}]}]}
// with each line's y as laid out (below the box top). Compact JSON.
std::string TextJson(const Text& t);

}  // namespace folivant::canvas
