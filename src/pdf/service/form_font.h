// The font the AcroForm stage embeds for field values and radio labels that
// the standard fonts' code page (Windows-1252) cannot hold: Japanese option
// labels, a customer name in Greek. The face is the template's own where it
// has every glyph, else the built-in Japanese face, else an installed face
// that has what those lack; the program is a subset of exactly the glyphs
// those texts use, and a character the face lacks is left out.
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

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/forms.h"

namespace folivant::canvas {
class Font;
}

namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

class Renderer;

// Whether Windows-1252 holds every character of the UTF-8 text.
bool inWindows1252(std::string_view utf8);

// The embedded font for `texts`, subset to the glyphs it has: the first
// face that has a glyph for every character of every text (line breaks
// aside) of the template's form elements' families (in page and element
// order), the template's default family and the built-in "Noto Sans JP";
// when none has them all, the first face lacking the fewest of those and of
// the installed faces canvas::CoveringFace finds for what the best of them
// lacks. The characters it lacks are left out of the codes. Nothing when
// the face cannot be subset. `chosen`, when given, is set to the face the
// answer is made of.
std::optional<platform::pdf::FormFont> formFontFor(const Renderer& r, const tmpl::Template& t,
                                                   const std::vector<std::string>& texts,
                                                   std::shared_ptr<const canvas::Font>* chosen = nullptr);

// Whether a character of a text drawn in the embedded font `f` is left out:
// f has no glyph for it, and it is neither a line break nor a character
// that draws nothing.
bool formFontLacks(const canvas::Font& f, char32_t c);

// The ToUnicode CMap of codes 0 .. n-1 with the given code points (0 for
// none, which is left out); code points above U+FFFF as surrogate pairs.
std::string formToUnicodeCMap(const std::vector<char32_t>& values);

}  // namespace folivant::pdf
