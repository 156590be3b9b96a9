// The font the AcroForm stage embeds for field values and radio labels that
// the standard fonts' code page (Windows-1252) cannot hold: Japanese option
// labels, a customer name in Greek. The face is the template's own where it
// has every glyph, else the built-in Japanese face; the program is a subset
// of exactly the glyphs those texts use.
//
//   hooks.InCodePage = inWindows1252;
//   hooks.UnicodeFont = [&](const auto& texts) { return formFontFor(r, t, texts); };
//
// Characters are mapped to glyphs one by one through the face's character
// map (no shaping): enough for the scripts drawn left to right without
// contextual forms, which is what form values and labels hold.
//
// Thread safety: pure functions; the renderer and the template are only read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/forms.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

class Renderer;

// Whether Windows-1252 holds every character of the UTF-8 text.
bool inWindows1252(std::string_view utf8);

// The embedded font for `texts`: the first of the template's form elements'
// families (in page and element order), the template's default family and
// the built-in "Noto Sans JP" that has a glyph for every character of every
// text (line breaks aside), subset to those glyphs. Nothing when no face has
// them all or the face cannot be subset.
std::optional<platform::pdf::FormFont> formFontFor(const Renderer& r, const tmpl::Template& t,
                                                   const std::vector<std::string>& texts);

// The ToUnicode CMap of codes 0 .. n-1 with the given code points (0 for
// none, which is left out); code points above U+FFFF as surrogate pairs.
std::string formToUnicodeCMap(const std::vector<char32_t>& values);

}  // namespace folivant::pdf
