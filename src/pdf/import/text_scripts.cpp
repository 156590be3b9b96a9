// Scripts in text blocks: right-to-left lines in logical order, Arabic
// presentation forms as letters, combining marks drawn on their own, and
// upright CJK glyphs placed one at a time down a column.
#include "pdf/import/text_blocks_p.h"

#include <algorithm>
#include <cmath>

#include <fribidi.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/bytes.h"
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
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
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

}  // namespace

using text_internal::uprightCJKGlyph;

std::vector<std::string> JoinPlacedColumns(std::vector<TextBlock>& blocks) {
  std::vector<std::string> fonts;
  size_t w = 0;
  for (size_t i = 0; i < blocks.size();) {
    size_t j = i;
    if (uprightCJKGlyph(blocks[i])) {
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
    }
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
