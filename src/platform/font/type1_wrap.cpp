// The whole Type 1 conversion and the OpenType wrapper around its CFF
// program (type1_cff.h).
#include "platform/font/type1_cff.h"

#include "base/utf8.h"
#include "platform/font/otf_writer.h"

namespace folivant::platform::font {

base::Result<std::string> wrapType1CFF(std::string_view cff, const Type1Font& font,
                                       const std::vector<type1Glyph>& glyphs, const UnicodeGlyphs& unicode,
                                       const CodeTexts& encoding, const CodeWidths& widths) {
  std::vector<uint16_t> advances;
  advances.reserve(glyphs.size());
  for (const type1Glyph& g : glyphs) advances.push_back(clampUint16(static_cast<double>(g.advance)));
  // The PDF's widths are what its text was laid out with, so they win over
  // the program's own for every glyph a code reaches.
  for (const auto& [code, text] : encoding) {
    for (char32_t cp : base::DecodeUTF8(text)) {
      auto it = unicode.find(static_cast<int32_t>(cp));
      if (it == unicode.end() || it->second >= advances.size()) continue;
      advances[it->second] = clampUint16(widths.widthOf(code));
    }
  }

  const std::string family = font.FontName().empty() ? "Folivant Embedded Type 1 Font" : font.FontName();
  otfTableSet t;
  t["CFF "] = std::string(cff);
  t["head"] = buildHeadTable(1000, 0, 0, 0, -200, 1000, 900);
  t["hhea"] = buildHheaTable(advances);
  t["hmtx"] = buildHmtxTable(advances);
  t["maxp"] = buildMaxpTable(static_cast<uint16_t>(glyphs.size()));
  t["post"] = buildPostTable(0);
  if (auto name = buildNameTable({{1, family},
                                  {2, "Regular"},
                                  {3, family},
                                  {4, family},
                                  {5, "Version 1.0"},
                                  {6, "FolivantEmbeddedType1"}})) {
    t["name"] = std::move(*name);
  }
  t["OS/2"] = buildOS2Table({});
  // Browsers refuse a font without "cmap": one that maps nothing gets the
  // smallest valid table.
  t["cmap"] = buildCmapTable(unicode).value_or(buildMinimalCmapTable());
  return writeSFNT(t);
}

base::Result<std::string> type1ToCFF(std::string_view program, const CodeTexts& encoding,
                                     const CodeWidths& widths) {
  FV_ASSIGN_OR_RETURN(Type1Font font, Type1Font::Read(program));
  type1Selection sel = type1GlyphsForEncoding(font, encoding);
  FV_TRY(sel.status);
  if (sel.glyphs.size() < 2) return base::Errorf("Type 1 font has no glyphs used by the PDF");
  FV_ASSIGN_OR_RETURN(std::string cff, buildType1CFF(sel.glyphs));
  return wrapType1CFF(cff, font, sel.glyphs, sel.unicode, encoding, widths);
}

}  // namespace folivant::platform::font
