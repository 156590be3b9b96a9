#include "canvas/text/glyphs_to_items.h"

#include <hb.h>

#include "base/utf8.h"

namespace folivant::canvas::text {
namespace {

template <class Pred>
bool every(std::string_view text, Pred pred) {
  for (size_t i = 0; i < text.size();) {
    const base::DecodedRune r = base::DecodeRune(text, i);
    if (!pred(r.rune)) return false;
    i += r.size;
  }
  return true;
}

bool isPunctuationRune(char32_t r) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), r)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

constexpr std::string_view kSoftHyphen = "\u00AD";
constexpr std::string_view kZeroWidthSpace = "\u200B";
constexpr Script kLatinScript = ScriptTag("Latn");

// The width of the font's "-" at the glyph's size: its vertical advance for
// an upright glyph, else its horizontal one. 0 without a font.
double hyphenWidth(const Glyph& g) {
  if (g.SFNT == nullptr || g.SFNT->UnitsPerEm() == 0) return 0;
  const uint16_t id = g.SFNT->GlyphIndex(U'-');
  const double adv = g.Vertical ? g.SFNT->GlyphVerticalAdvance(id) : g.SFNT->GlyphAdvance(id);
  return adv * g.Size / g.SFNT->UnitsPerEm();
}

// A glyph text of one printable ASCII character other than "-": none of
// the spaces, breaks, hyphens and break points below, the text of most
// glyphs, told apart without decoding it.
bool plainASCII(const std::string& t) {
  if (t.size() != 1) return false;
  const auto c = static_cast<unsigned char>(t[0]);
  return c > 0x20 && c < 0x80 && c != '-';
}

// Whether the glyph at `index` begins a word: it is the first, or follows
// white space (no-break spaces included) or an opening bracket.
bool beginsWord(const std::vector<Glyph>& glyphs, size_t index) {
  if (index == 0) return true;
  const std::string& p = glyphs[index - 1].Text;
  if (p == "(" || p == "[" || p == "{") return true;
  if (plainASCII(p)) return false;
  return p.empty() || IsSpace(p) || IsNewline(p) || IsParagraph(p) || p == "\u00A0" || p == "\u202F" ||
         p == "\u2007";
}

// The three items of a break opportunity in ragged text around `middle`.
void raggedAround(std::vector<Item>& items, Item middle) {
  items.push_back(Glue(0, RaggedStretch, 0));
  items.push_back(middle);
  items.push_back(Glue(0, -RaggedStretch, 0));
}

}  // namespace

bool IsSpace(std::string_view text) {
  return every(text, [](char32_t r) {
    return r == 0x09 || r == 0x20 || (r >= 0x2000 && r <= 0x200A) || r == 0x205F || r == 0x3000;
  });
}

bool IsNewline(std::string_view text) {
  return every(text, [](char32_t r) { return r == 0x0D || r == 0x0A || r == 0x85 || r == 0x2028; });
}

bool IsParagraph(std::string_view text) {
  return every(text, [](char32_t r) { return r == 0x0C || r == 0x0B || r == 0x2029; });
}

bool IsPunctuation(std::string_view text) { return every(text, isPunctuationRune); }

std::tuple<double, double, double> SpaceGlue(const std::vector<Glyph>& glyphs, size_t index) {
  const double w = glyphs[index].Advance();
  double f = 1;
  if (index > 0) {
    size_t j = index - 1;
    const std::string& t = glyphs[j].Text;
    bool found = true;
    if (t == ")" || t == "]" || t == "'" || t == "\"") {
      found = j > 0;
      if (found) --j;
    }
    if (found) {
      const std::string& p = glyphs[j].Text;
      if (p == "." || p == "!" || p == "?") {
        f = 3;
      } else if (p == ":") {
        f = 2;
      } else if (p == ";") {
        f = 1.5;
      } else if (p == ",") {
        f = 1.25;
      }
    }
  }
  return {w, SpaceStretch * w * f, SpaceShrink * w / f};
}

void GlyphsToItems(const std::vector<Glyph>& glyphs, int align, bool hanging, double indent, std::vector<Item>& items) {
  items.clear();
  if (glyphs.empty()) return;
  const bool justified = align == 3;
  items.reserve(glyphs.size() * 2 + 3);
  items.push_back(Box(indent));
  // A paragraph's indent box stays a box of its own, as the first one does,
  // so the indent stays in front of the paragraph's first glyphs.
  size_t indentBox = 0;
  const auto prevIsPunctuation = [&](size_t i) { return hanging && i > 0 && IsPunctuation(glyphs[i - 1].Text); };
  // Asked once or twice for every glyph: the scripts of most glyphs (Latin,
  // and digits and punctuation, which take no script of their own) are
  // answered here.
  const auto spaceless = [](Script s) {
    return s != kLatinScript && s != ScriptCommon && s != ScriptUnknown && IsSpacelessScript(s);
  };
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    const std::string& t = g.Text;
    // A glyph without text is one of several the shaper made for one
    // cluster (the text is on the last of them): material of the word.
    const bool plain = plainASCII(t) || t.empty();
    if (!plain && IsSpace(t)) {
      auto [w, y, z] = SpaceGlue(glyphs, i);
      if (prevIsPunctuation(i)) {
        w += items.back().Width;
        items.back().Width = 0;
      }
      if (justified) {
        items.push_back(Glue(w, y, z));
      } else {
        items.push_back(Glue(0, RaggedStretch, 0));
        items.push_back(Penalty(0, 0, false));
        items.push_back(Glue(w, y - RaggedStretch, z));
      }
      items.back().Size++;
    } else if (!plain && (IsParagraph(t) || IsNewline(t))) {
      items.push_back(Glue(0, Infinity, 0));
      items.push_back(Penalty(0, -Infinity, false));
      Item& brk = items.back();
      brk.Size++;
      if (t == "\r" && i + 1 < glyphs.size() && glyphs[i + 1].Text == "\n") {
        brk.Size++;
        ++i;
      }
      items.push_back(Glue(0, -Infinity, 0));
      if (IsParagraph(t) && indent != 0) {
        items.push_back(Box(indent));
        indentBox = items.size() - 1;
      }
    } else if (!plain && (t == kSoftHyphen || t == kZeroWidthSpace)) {
      const double l = t == kSoftHyphen ? hyphenWidth(g) : 0;
      if (justified) {
        items.push_back(Penalty(l, HyphenPenalty, true));
        items.back().Size++;
      } else {
        items.push_back(Penalty(0, Infinity, false));
        items.push_back(Glue(0, RaggedStretch, 0));
        items.push_back(Penalty(l, 10 * HyphenPenalty, true));
        items.back().Size++;
        items.push_back(Glue(0, -RaggedStretch, 0));
      }
    } else {
      const double a = g.Advance();
      if ((hanging && IsPunctuation(t)) || items.size() - 1 == indentBox || items.back().Type != BoxType) {
        items.push_back(Box(a));
      } else if (spaceless(g.Script) || (i > 0 && spaceless(glyphs[i - 1].Script))) {
        raggedAround(items, Penalty(0, 0, false));
        items.push_back(Box(a));
      } else {
        items.back().Width += a;
      }
      items.back().Size++;
    }
    // A "-" that begins a word is a minus sign ("-£144.40", "€ -12,50"),
    // not a hyphen: a line broken after it would leave the sign alone and
    // carry the amount to the next line, which a one-line box then cuts.
    if (!plain && t == "-" && !beginsWord(glyphs, i)) {
      double h = 0;
      if (prevIsPunctuation(i)) {
        h = items.back().Width;
        items.back().Width = 0;
      }
      if (justified) {
        items.push_back(Penalty(h, HyphenPenalty, true));
      } else {
        items.push_back(Penalty(0, Infinity, false));
        raggedAround(items, Penalty(h, HyphenPenalty, true));
      }
    }
  }
  items.push_back(Glue(0, Infinity, 0));
  items.push_back(Penalty(0, -Infinity, false));
}

std::vector<Item> GlyphsToItems(const std::vector<Glyph>& glyphs, int align, bool hanging, double indent) {
  std::vector<Item> items;
  GlyphsToItems(glyphs, align, hanging, indent, items);
  return items;
}

}  // namespace folivant::canvas::text
