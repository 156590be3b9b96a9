// Scripts in text blocks: right-to-left lines in logical order, Arabic
// presentation forms as letters, combining marks drawn on their own, and
// upright CJK glyphs placed one at a time down a column.
#include "pdf/import/text_blocks_p.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fribidi.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/utf8.h"
#include "pdf/import/text_blocks.h"

namespace folivant::pdf {

namespace text_internal {

// A line whose pieces were drawn in visual order (left to right on the
// page) holds right-to-left text backwards. Reordering the visual string
// by the bidi rules gives the logical order back: reversing the line and
// then each left-to-right run within it undoes the same operation. The
// direction of the line is that of the majority of its strong characters.
std::string logicalOrder(const std::string& text) {
  std::u32string chars = base::DecodeUTF8(text);
  if (chars.empty() || chars.size() > 1u << 20) return text;
  const auto n = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiCharType> types(chars.size());
  fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(chars.data()), n, types.data());
  size_t rtl = 0, ltr = 0;
  for (FriBidiCharType t : types) {
    if (t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL) ++rtl;
    if (t == FRIBIDI_TYPE_LTR) ++ltr;
  }
  if (rtl == 0) return text;
  std::vector<FriBidiBracketType> brackets(chars.size());
  fribidi_get_bracket_types(reinterpret_cast<const FriBidiChar*>(chars.data()), n, types.data(), brackets.data());
  FriBidiParType base = rtl >= ltr ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  std::vector<FriBidiLevel> levels(chars.size());
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0) return text;
  if (fribidi_reorder_line(0, types.data(), n, 0, base, levels.data(),
                           reinterpret_cast<FriBidiChar*>(chars.data()), nullptr) == 0) {
    return text;
  }
  return base::EncodeUTF8(chars);
}

// A piece whose text reads right to left in logical order, drawn from its
// right end: the same reordering puts it in visual order (its letters
// left to right as the page shows them), as the pieces of a line drawn
// glyph by glyph come.
std::string visualOrder(const std::string& text) { return logicalOrder(text); }

void readRightToLeftPieces(std::vector<TextBlock>& blocks) {
  for (TextBlock& b : blocks) {
    // A mirrored text matrix that runs the baseline leftwards draws the
    // string from its right end, upright: as a piece drawn from its left
    // end, the other way along the line.
    const double r = b.Rotation * std::numbers::pi / 180;
    const bool flip = b.Mirrored && std::cos(r) < 0;
    if (flip) {
      // Page space (y up): the baseline runs along (cos r, −sin r).
      b.X += b.Advance * std::cos(r);
      b.Y -= b.Advance * std::sin(r);
      double turned = b.Rotation + 180;
      if (turned >= 360) turned -= 360;
      turned = std::round(turned * 100) / 100;
      b.Rotation = std::abs(turned) < 0.01 || turned >= 360 ? 0 : turned;
      b.Mirrored = false;
    }
    // Recognised words (invisible text) come in the order read, whichever
    // way their glyphs are placed.
    if (!flip && !(b.Invisible && holdsRightToLeft(b.Text))) continue;
    std::string text = visualOrder(b.Text);
    if (text == b.Text) continue;
    b.Text = std::move(text);
    b.Gaps.clear();
    b.Trailing = b.LetterGap;
  }
}

// Arabic presentation forms (positional letters, lam-alef and other
// ligatures) are how a font draws the letters, not the letters: fonts whose
// ToUnicode maps name them give words no search or copy finds. Each becomes
// its letters (its compatibility form); other text is left as it is. The
// text is a line in visual order, which the bidi reordering turns around:
// the letters of a right-to-left form go in backwards.
bool isArabicPresentationForm(char32_t c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }

std::string arabicLetters(const std::string& text) {
  // Both blocks encode as three bytes starting 0xEF.
  if (text.find('\xEF') == std::string::npos) return text;
  std::u32string chars = base::DecodeUTF8(text);
  if (std::none_of(chars.begin(), chars.end(), isArabicPresentationForm)) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return text;
  std::u32string out;
  out.reserve(chars.size() + 8);
  for (char32_t c : chars) {
    if (!isArabicPresentationForm(c)) {
      out += c;
      continue;
    }
    status = U_ZERO_ERROR;
    const icu::UnicodeString letters = nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    if (U_FAILURE(status) || letters.isEmpty()) {
      out += c;
      continue;
    }
    std::u32string add;
    for (int32_t i = 0; i < letters.length(); i = letters.moveIndex32(i, 1)) {
      add += static_cast<char32_t>(letters.char32At(i));
    }
    if (FRIBIDI_IS_RTL(fribidi_get_bidi_type(static_cast<FriBidiChar>(c)))) std::reverse(add.begin(), add.end());
    out += add;
  }
  return base::EncodeUTF8(out);
}

// Whether UTF-8 text holds a Hebrew, Arabic or other right-to-left letter
// (U+0590-U+08FF, the presentation forms U+FB1D-U+FEFF).
bool holdsRightToLeft(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0xD6 && b <= 0xDF) return true;
    if (b == 0xE0 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xA0 &&
        static_cast<unsigned char>(text[i + 1]) <= 0xA3) {
      return true;
    }
    if (b == 0xEF && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xAC &&
        static_cast<unsigned char>(text[i + 1]) <= 0xBB) {
      return true;
    }
  }
  return false;
}

// Whether text is nothing but combining marks (a vowel sign, an accent
// drawn on its own).
bool onlyCombiningMarks(std::string_view text) {
  // Combining marks start at U+0300: a lead byte of 0xCC or above.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0xCC) return false;
  for (char32_t c : base::DecodeUTF8(text)) {
    if (fribidi_get_bidi_type(c) != FRIBIDI_TYPE_NSM) return false;
  }
  return true;
}

// Whether a piece is one upright CJK character (an ideograph, kana,
// Hangul syllable or full-width form) shown alone, unturned.
bool uprightCJKGlyph(const TextBlock& b) {
  if (b.Rotation != 0 || b.Invisible || b.Text.size() < 3 || b.Text.size() > 4) return false;
  const base::DecodedRune r = base::DecodeRune(b.Text, 0);
  if (r.size != b.Text.size()) return false;
  const char32_t c = r.rune;
  // The vertical forms of punctuation (U+FE10-U+FE19, U+FE30-U+FE4F) are
  // what a font's vertical variants of commas, stops and brackets map to:
  // they stand in a column, never in a line.
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace text_internal

namespace {

// A column's glyphs lie within this many ems of its first one across the
// column (punctuation sits off centre in its box) and follow each other
// this many ems apart down it.
constexpr double kColumnDriftEm = 0.35;
constexpr double kColumnStepMinEm = 0.3, kColumnStepMaxEm = 1.8;
// Where a vertical font's column lies against its glyphs' left edge and
// baseline, in ems: its line runs a quarter em left of the column's middle,
// from the top of the first glyph.
constexpr double kColumnLineEm = 0.25, kColumnTopEm = 0.88;

// The characters of UTF-8 text that are not spaces.
size_t countCharacters(std::string_view text) {
  size_t n = 0;
  for (char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 && ch != ' ' ? 1 : 0;
  return n;
}

using text_internal::uprightCJKGlyph;

// The last piece of the column that starts at piece i (i itself when none
// does): upright CJK glyphs drawn one after the other down the page.
size_t columnEnd(const std::vector<TextBlock>& blocks, size_t i) {
  size_t j = i;
  if (!uprightCJKGlyph(blocks[i])) return j;
  const double em = EffectiveFontSize(blocks[i]);
  while (j + 1 < blocks.size()) {
    const TextBlock& next = blocks[j + 1];
    const double step = blocks[j].Y - next.Y;
    if (!uprightCJKGlyph(next) || std::abs(EffectiveFontSize(next) - em) > 0.1 * em ||
        std::abs(next.X - blocks[i].X) > kColumnDriftEm * em || step < kColumnStepMinEm * em ||
        step > kColumnStepMaxEm * em) {
      break;
    }
    ++j;
  }
  return j;
}

}  // namespace

std::vector<std::string> JoinPlacedColumns(std::vector<TextBlock>& blocks) {
  // On a page whose other text runs across it, single glyphs one below the
  // other are a table's column (a cell a row), read across with their rows:
  // only a page written mostly down its columns has them joined.
  size_t inColumns = 0, across = 0;
  for (size_t i = 0; i < blocks.size();) {
    const size_t j = columnEnd(blocks, i);
    if (j > i) inColumns += j - i + 1;
    i = j + 1;
  }
  if (inColumns == 0) return {};
  for (const TextBlock& b : blocks) {
    if (b.Rotation == 0 && !b.Invisible && !uprightCJKGlyph(b)) across += countCharacters(b.Text);
  }
  if (across > inColumns) return {};
  std::vector<std::string> fonts;
  size_t w = 0;
  for (size_t i = 0; i < blocks.size();) {
    const size_t j = columnEnd(blocks, i);
    if (j == i) {
      if (w != i) blocks[w] = std::move(blocks[i]);
      ++w, ++i;
      continue;
    }
    TextBlock column = std::move(blocks[i]);
    const double em = EffectiveFontSize(column);
    const double top = column.Y;
    double bottom = top;
    for (size_t k = i + 1; k <= j; ++k) {
      column.Text += blocks[k].Text;
      bottom = std::min(bottom, blocks[k].Y);
    }
    column.X += kColumnLineEm * em;
    column.Y = top + kColumnTopEm * em;
    column.Rotation = 90;
    column.ShearX = 0;
    column.Advance = top - bottom + em;
    column.Extra = 0;
    column.Estimated = false;
    column.LetterGap = 0;
    column.WordGap = 0;
    column.Gaps.clear();
    column.Trailing = 0;
    if (std::find(fonts.begin(), fonts.end(), column.FontName) == fonts.end()) fonts.push_back(column.FontName);
    blocks[w++] = std::move(column);
    i = j + 1;
  }
  blocks.resize(w);
  return fonts;
}

}  // namespace folivant::pdf
