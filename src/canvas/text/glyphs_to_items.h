// Shaped glyphs to line-breaking items, and the character classes that
// decide where lines may break.
//
// The ragged form (any align but 3) gives lines their freedom through glue
// of RaggedStretch around every break opportunity, so the breaker sees
// ragged lines as cheap; the justified form (align 3) leaves only the
// spaces' own stretch and shrink. Every glyph is counted on exactly one
// item (its Size), so a layout can walk items and glyphs together.
//
// Thread safety: pure functions; the glyphs are only read.
#pragma once

#include <string_view>
#include <tuple>
#include <vector>

#include "canvas/text/glyph.h"
#include "canvas/text/item.h"

namespace folivant::canvas::text {

// The items of a run of glyphs (which carry their font, size, script and
// cluster text, as the layout fills them in): a leading box of width
// `indent`, then per glyph a box, glue or penalty as its text asks, then
// glue (0, Infinity, 0) and a forced break. Spaces become glue; line and
// paragraph ends forced breaks (a carriage return with the line feed after
// it counts once); a soft hyphen a flagged penalty as wide as the font's
// "-" (U+200B the same, of no width); letters boxes, with a break
// opportunity between two characters of a spaceless script; after a "-" a
// flagged penalty of no width, unless the "-" begins a word (first, or after
// white space, a no-break space or an opening bracket: a minus sign, as in
// "-£144.40", stays with its number). With `hanging` on, punctuation before a
// space or "-" is measured with what follows, so it hangs past a line end.
// No glyphs give no items.
std::vector<Item> GlyphsToItems(const std::vector<Glyph>& glyphs, int align, bool hanging, double indent);
// The same written over `items`, whose room is reused.
void GlyphsToItems(const std::vector<Glyph>& glyphs, int align, bool hanging, double indent, std::vector<Item>& items);

// The glue (width, stretch, shrink) of the space glyph at `index`: its
// advance, stretched more and shrunk less after a sentence or clause end
// (factor 3 after ". ! ?", 2 after ":", 1.5 after ";", 1.25 after ",",
// looking past one closing ) ] ' or ").
std::tuple<double, double, double> SpaceGlue(const std::vector<Glyph>& glyphs, size_t index);

// Each is true when every code point of the text is of the class (and for
// the empty text). Spaces: U+0009, U+0020, U+2000..U+200A, U+205F, U+3000
// (no-break spaces are not). Newlines: U+000D, U+000A, U+0085, U+2028.
// Paragraph ends: U+000C, U+000B, U+2029. Punctuation: the general
// categories Pc, Pd, Ps, Pe, Pi, Pf and Po.
bool IsSpace(std::string_view text);
bool IsNewline(std::string_view text);
bool IsParagraph(std::string_view text);
bool IsPunctuation(std::string_view text);

}  // namespace folivant::canvas::text
