// Embedded programs that need converting: Type 1 through CFF, and bare CFF
// programs wrapped into OpenType files with the tables a browser needs.
#include "pdf/import/embedded_fonts.h"

#include "base/utf8.h"
#include "platform/font/cff_reader.h"
#include "platform/font/otf_writer.h"
#include "platform/font/type1_cff.h"

namespace folivant::pdf {

namespace font = platform::font;

namespace {

// The width a converted glyph gets for one code.
double codeWidth(const fontMetrics& widths, uint32_t code) {
  auto it = widths.widths.find(code);
  return it == widths.widths.end() ? widths.defaultWidth : it->second;
}

// The one-character text of a code, as a glyph name to look up; none for a
// surrogate, which no glyph name spells.
std::optional<std::string> oneCharacter(uint32_t code) {
  if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
  std::string s;
  base::AppendRune(s, static_cast<char32_t>(code));
  return s;
}

}  // namespace

std::map<uint32_t, uint16_t> cffCodeToGlyph(const font::cffProgram& program, const fontEncoding& encoding) {
  // Where a charset value or a name occurs twice, the lower glyph wins.
  std::map<uint32_t, uint16_t> byCharset;
  for (size_t g = 0; g < program.charset.size(); ++g) byCharset.emplace(program.charset[g], static_cast<uint16_t>(g));
  std::map<std::string, uint16_t, std::less<>> byName;
  for (size_t g = 0; g < program.names.size(); ++g) {
    if (!program.names[g].empty()) byName.emplace(program.names[g], static_cast<uint16_t>(g));
  }
  std::map<uint32_t, uint16_t> out;
  for (uint32_t code : sortedEncodingCodes(encoding)) {
    if (program.isCID) {
      // The code is the CID.
      if (code < 65536) {
        if (auto it = byCharset.find(code); it != byCharset.end()) out[code] = it->second;
      }
      continue;
    }
    if (auto d = encoding.names.find(code); d != encoding.names.end()) {
      if (auto it = byName.find(d->second); it != byName.end()) {
        out[code] = it->second;
        continue;
      }
    }
    if (program.encoding) {
      if (auto it = program.encoding->find(code); it != program.encoding->end()) {
        out[code] = it->second;
        continue;
      }
    }
    if (code <= 0xFFFF) {
      if (auto text = oneCharacter(code)) {
        if (auto it = byName.find(*text); it != byName.end()) out[code] = it->second;
      }
    }
  }
  return out;
}

std::map<int32_t, uint16_t> cffUnicodeToGlyph(const font::cffProgram& program, const fontEncoding& encoding) {
  const auto codes = cffCodeToGlyph(program, encoding);
  std::map<int32_t, uint16_t> out;
  for (uint32_t code : sortedEncodingCodes(encoding)) {
    const std::u32string text = base::DecodeUTF8(encoding.m.at(code));
    if (text.size() != 1) continue;
    auto g = codes.find(code);
    if (g == codes.end()) continue;
    out.emplace(static_cast<int32_t>(text[0]), g->second);  // the lowest code keeps it
  }
  return out;
}

void completeEmbeddedCFF(std::map<std::string, std::string>& tables, const font::cffProgram* program,
                         const fontEncoding& encoding, const fontMetrics& widths) {
  if (program == nullptr || program->numGlyphs < 1 || program->numGlyphs > 65535) return;
  const auto unicode = cffUnicodeToGlyph(*program, encoding);
  std::vector<uint16_t> advances(static_cast<size_t>(program->numGlyphs), 1000);
  const auto codes = cffCodeToGlyph(*program, encoding);
  // Ascending, so a glyph several codes reach keeps the highest code's width.
  for (uint32_t code : sortedEncodingCodes(encoding)) {
    auto g = codes.find(code);
    if (g == codes.end() || g->second >= advances.size()) continue;
    advances[g->second] = font::clampUint16(codeWidth(widths, code));
  }
  const auto& box = program->fontBBox;
  tables["head"] = font::buildHeadTable(1000, 0, 0, box[0], box[1], box[2], box[3]);
  tables["hhea"] = font::buildHheaTable(advances);
  tables["hmtx"] = font::buildHmtxTable(advances);
  tables["maxp"] = font::buildMaxpTable(static_cast<uint16_t>(program->numGlyphs));
  tables["post"] = font::buildPostTable(0);
  if (auto name = font::buildNameTable({{1, "Folivant Embedded PDF Font"},
                                        {2, "Regular"},
                                        {3, "Folivant Embedded PDF Font"},
                                        {4, "Folivant Embedded PDF Font"},
                                        {5, "Version 1.0"},
                                        {6, "FolivantEmbeddedPDFFont"}})) {
    tables["name"] = std::move(*name);
  }
  tables["OS/2"] = font::buildOS2Table({});
  // Browsers refuse a font without "cmap": one that maps no code point gets
  // the smallest valid table.
  tables["cmap"] = font::buildCmapTable(unicode).value_or(font::buildMinimalCmapTable());
}

base::Result<browserFontFile> browserFontProgramForPDF(std::string_view program, std::string_view kind,
                                                       const fontEncoding& encoding, const fontMetrics& widths) {
  if (kind == "Type1") {
    font::CodeWidths w{widths.widths, widths.defaultWidth};
    FV_ASSIGN_OR_RETURN(std::string otf, font::type1ToCFF(program, encoding.m, w));
    return browserFontFile{std::move(otf), "font/otf"};
  }
  if (kind == "Type1C" || kind == "CIDFontType0C") {
    FV_ASSIGN_OR_RETURN(font::cffProgram cff, font::parseCFF(program));
    std::map<std::string, std::string> tables{{"CFF ", std::string(program)}};
    completeEmbeddedCFF(tables, &cff, encoding, widths);
    return browserFontFile{font::writeSFNT(tables), "font/otf"};
  }
  return browserFontFile{std::string(program), "font/otf"};
}

}  // namespace folivant::pdf
