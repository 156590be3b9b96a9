// The embedded font of form field appearances (see form_font.h).
#include "pdf/service/form_font.h"

#include <cmath>
#include <map>
#include <set>

#include "base/fmt.h"
#include "base/utf8.h"
#include "canvas/font.h"
#include "canvas/system_font.h"
#include "canvas/pdfwriter/pdf_fonts.h"
#include "canvas/pdfwriter/pdf_text.h"
#include "models/element.h"
#include "pdf/render/renderer.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/subsetter.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

namespace pf = platform::font;

// The built-in face that covers Japanese and the Latin range.
constexpr std::string_view kCJKFamily = "Noto Sans JP";

// Picks the elements whose fonts are worth trying for the embedded face. The match is on the exact
// type string, so an element of another type adds no candidate.
bool formElement(const models::Element& e) {
  return e.Type == "text_field" || e.Type == "textarea_field" || e.Type == "signature_field" ||
         e.Type == "date_field" || e.Type == "checkbox_field" || e.Type == "dropdown_field" ||
         e.Type == "radio_group";
}

// Line breaks need no glyph: they are neither counted as lacking nor given a code.
bool lineBreak(char32_t r) { return r == '\n' || r == '\r'; }

// The font of a family's regular face.
std::shared_ptr<const canvas::Font> regularFont(const FontFamilyPtr& family) {
  // A null family gives a null font, which candidates drops.
  if (!family) return nullptr;
  // The size only serves to ask for a face; the callers use the font behind it, which they measure
  // in its own units.
  return family->Face(10, std::vector<canvas::FaceOption>{canvas::FontRegular}).Font;
}

// The candidate fonts in order, each once.
std::vector<std::shared_ptr<const canvas::Font>> candidates(const Renderer& r, const tmpl::Template& t) {
  std::vector<std::shared_ptr<const canvas::Font>> out;
  std::set<const canvas::Font*> seen;
  // A family that fails to resolve is passed over without an error. Duplicates are told by the
  // font's address, so two family names leading to the same font object give one candidate, at its
  // first place.
  auto add = [&](base::Result<FontFamilyPtr> family) {
    if (!family) return;
    std::shared_ptr<const canvas::Font> f = regularFont(*family);
    if (f && seen.insert(f.get()).second) out.push_back(std::move(f));
  };
  for (const models::Page& page : t.Pages) {
    for (const models::Element& e : page.Elements) {
      if (e.Visible && formElement(e)) add(r.fontFor(e.Style));
    }
  }
  // The default family and the built-in Japanese one come last, so they win only when no form
  // element's own font does as well.
  add(r.defaultFont());
  models::Style cjk;
  cjk.FontFamily = std::string(kCJKFamily);
  add(r.fontFor(cjk));
  return out;
}

// How many characters of the texts the font has no glyph for.
size_t lacking(const canvas::Font& f, const std::vector<std::string>& texts) {
  // Counts occurrences, not distinct characters: a missing character used three times weighs 3, so
  // a face lacking frequent characters ranks behind one lacking rare ones.
  size_t n = 0;
  for (const std::string& t : texts) {
    for (size_t i = 0; i < t.size();) {
      const base::DecodedRune d = base::DecodeRune(t, i);
      i += d.size;
      if (formFontLacks(f, d.rune)) ++n;
    }
  }
  return n;
}

// Pads to four digits, so 65 gives "0041". A value above 0xFFFF would give more than four, which
// is why the CMap splits such code points first.
std::string hex4(uint32_t v) { return base::Sprintf("%04X", v); }

}  // namespace

bool formFontLacks(const canvas::Font& f, char32_t c) {
  // Glyph 0 is .notdef, the mark of a character the font does not map.
  return !lineBreak(c) && !canvas::InvisibleCharacter(c) && f.GlyphIndex(c) == 0;
}

bool inWindows1252(std::string_view utf8) {
  // A negative byte means the code page has no place for the character. Empty text passes.
  for (size_t i = 0; i < utf8.size();) {
    const base::DecodedRune r = base::DecodeRune(utf8, i);
    i += r.size;
    if (canvas::pdfwriter::windows1252Byte(r.rune) < 0) return false;
  }
  return true;
}

std::string formToUnicodeCMap(const std::vector<char32_t>& values) {
  std::vector<std::pair<uint32_t, std::string>> entries;
  // The position in the list is the code itself, so the list must be in code order with a 0 kept
  // for each code that has no character.
  for (size_t c = 0; c < values.size(); ++c) {
    const char32_t v = values[c];
    if (v == 0) continue;
    std::string u;
    if (v > 0xFFFF) {
      // A surrogate pair in UTF-16: U+1F600 leaves x = 0xF600, whose upper bits give D83D and
      // lower ten bits DE00, written as "D83DDE00".
      const uint32_t x = static_cast<uint32_t>(v) - 0x10000;
      u = hex4(0xD800 + (x >> 10)) + hex4(0xDC00 + (x & 0x3FF));
    } else {
      u = hex4(static_cast<uint32_t>(v));
    }
    entries.emplace_back(static_cast<uint32_t>(c), std::move(u));
  }
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries, so 250 entries are written as blocks of 100, 100
  // and 50.
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t n = std::min<size_t>(100, entries.size() - i);
    s += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) s += "<" + hex4(entries[k].first) + "> <" + entries[k].second + ">\n";
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

std::optional<platform::pdf::FormFont> formFontFor(const Renderer& r, const tmpl::Template& t,
                                                   const std::vector<std::string>& texts,
                                                   std::shared_ptr<const canvas::Font>* chosen) {
  // The first face that has every character; else the one that lacks the
  // fewest (the first of equals), and what it lacks is left out.
  std::shared_ptr<const canvas::Font> font;
  size_t fewest = 0;
  const auto consider = [&](std::shared_ptr<const canvas::Font> f) {
    const size_t n = lacking(*f, texts);
    // The first font is always taken; after that only a strictly smaller count replaces it, which
    // keeps the earlier of two equals.
    if (!font || n < fewest) {
      font = std::move(f);
      fewest = n;
    }
  };
  std::vector<std::shared_ptr<const canvas::Font>> listed = candidates(r, t);
  for (std::shared_ptr<const canvas::Font>& f : listed) {
    consider(f);
    if (fewest == 0) break;
  }
  // Not one family resolved to a font, so there is nothing to embed. Past this point listed has at
  // least one entry.
  if (!font) return std::nullopt;
  // Then the installed faces that have a character the best so far lacks,
  // found as the page text finds them (the field's look is one face).
  if (fewest > 0) {
    canvas::FontFace base;
    base.Font = listed.front();
    std::set<const canvas::Font*> seen;
    for (const auto& f : listed) seen.insert(f.get());
    std::set<char32_t> asked;
    // The characters to look up are those this face lacks, and it stays fixed even when consider
    // moves font on to a better one during the loop.
    const std::shared_ptr<const canvas::Font> best = font;
    for (const std::string& text : texts) {
      for (size_t i = 0; i < text.size() && fewest > 0;) {
        const base::DecodedRune d = base::DecodeRune(text, i);
        i += d.size;
        // Each lacking character is looked up once, however often the texts repeat it.
        if (!formFontLacks(*best, d.rune) || !asked.insert(d.rune).second) continue;
        std::shared_ptr<const canvas::FontFace> covering = canvas::CoveringFace(base, d.rune);
        if (covering && covering->Font && seen.insert(covering->Font.get()).second) consider(covering->Font);
      }
    }
  }
  // A reference into the font, which font keeps alive to the end of the function.
  const pf::SfntFont& sfnt = font->SFNT();

  // Code 0 is .notdef; every other glyph gets the next code, in order of
  // first use.
  std::vector<uint16_t> glyphs{0};
  // Runs parallel to glyphs, with the code as the index of both. The text "aba" gives a code 1 and
  // b code 2, so both lists end with three entries.
  std::vector<char32_t> unicode{0};
  std::map<char32_t, uint16_t> codeOf;
  for (const std::string& text : texts) {
    for (size_t i = 0; i < text.size();) {
      const base::DecodedRune d = base::DecodeRune(text, i);
      i += d.size;
      if (lineBreak(d.rune) || codeOf.contains(d.rune)) continue;
      const uint16_t g = sfnt.GlyphIndex(d.rune);
      if (g == 0) continue;  // left out, never drawn as .notdef
      // The code is the list's size before the glyph is added, so this must come ahead of the two
      // pushes. Two characters sharing a glyph still get a code each, which keeps them apart when
      // text is copied.
      codeOf[d.rune] = static_cast<uint16_t>(glyphs.size());
      glyphs.push_back(g);
      unicode.push_back(d.rune);
    }
  }
  if (glyphs.size() > pf::kMaxSubsetGlyphs) return std::nullopt;
  auto program = pf::SubsetFont(sfnt, glyphs);
  if (!program) return std::nullopt;

  platform::pdf::FormFont out;
  // Font units become thousandths of an em, the unit of PDF font metrics. With 2048 units per em,
  // an ascender of 1901 gives 928.2, cut to 928.
  const double k = 1000.0 / sfnt.UnitsPerEm();
  auto em = [k](double v) { return static_cast<int64_t>(std::trunc(v * k)); };
  auto ps = sfnt.Name(pf::kNamePostScript);
  // The same name as the page fonts get: only the characters every reader
  // takes in a font name.
  out.BaseFont = canvas::pdfwriter::pdfFontName(ps ? *ps : font->Name(), 0, pf::SubsetTag(*program));
  out.Program = std::move(*program);
  out.CFF = sfnt.IsCFF();
  out.ToUnicode = formToUnicodeCMap(unicode);
  // Widths are rounded where the other metrics are cut: an advance of 1366 at 2048 units per em is
  // 666.99 and becomes 667.
  for (uint16_t g : glyphs) out.Widths.push_back(static_cast<int64_t>(std::trunc(sfnt.GlyphAdvance(g) * k + 0.5)));
  out.BBox = {em(sfnt.XMin()), em(sfnt.YMin()), em(sfnt.XMax()), em(sfnt.YMax())};
  const pf::VMetrics vm = sfnt.VerticalMetrics();
  out.Ascent = em(vm.Ascender);
  // PDF wants the depth below the baseline as a negative number, so a Descender of 483 at 2048
  // units per em becomes -235.
  out.Descent = -em(vm.Descender);
  out.CapHeight = em(sfnt.OS2().CapHeight);
  out.ItalicAngle = sfnt.ItalicAngle();
  // The map moves into the function object, so the returned font can encode text after everything
  // local here is gone.
  out.Codes = [codeOf = std::move(codeOf)](std::string_view text) {
    std::string codes;
    for (size_t i = 0; i < text.size();) {
      const base::DecodedRune d = base::DecodeRune(text, i);
      i += d.size;
      auto it = codeOf.find(d.rune);
      if (it == codeOf.end()) continue;  // a character the face lacks
      const uint16_t c = it->second;
      // High byte first, as the CMap's two-byte code range expects: code 258 becomes the bytes 01
      // 02.
      codes += static_cast<char>(c >> 8);
      codes += static_cast<char>(c & 0xFF);
    }
    return codes;
  };
  // Set only on success; a caller that gets nothing back finds its pointer unchanged.
  if (chosen != nullptr) *chosen = font;
  return out;
}

}  // namespace folivant::pdf
