// Bare CFF programs as PDF files embed them: parseCFF, the DICT reader on the
// same bytes, and the OpenType file written around a program that reads,
// which must parse as an SFNT whose words sum to the head magic.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/font/cff_reader.h"
#include "platform/font/otf_writer.h"
#include "platform/font/sfnt_reader.h"

using namespace folivant;
namespace font = folivant::platform::font;

namespace {

// Adds the bytes as big-endian 32-bit words, wrapping modulo 2^32. A short last word is filled
// with zero bytes, so the two bytes 01 02 count as 0x01020000.
uint32_t wordSum(std::string_view b) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < b.size() ? static_cast<uint8_t>(b[i + k]) : 0);
    sum += w;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)font::parseCFFDict(bytes);
  auto cff = font::parseCFF(bytes);
  if (!cff) return 0;
  const auto n = static_cast<std::size_t>(cff->numGlyphs);
  if (n < 1 || n > 65535) fuzz::Fail("glyph count out of range");
  // The size comparison comes first, so charset[0] is read only when the sizes agree. Glyph 0 must
  // map to 0.
  if (cff->charset.size() != n || cff->charset[0] != 0) fuzz::Fail("charset does not cover the glyphs");
  if (cff->isCID ? !cff->names.empty() : cff->names.size() != n) fuzz::Fail("names do not match the font kind");

  font::otfCharMap map;
  if (cff->encoding) {
    for (const auto& [code, gid] : *cff->encoding) map[static_cast<int32_t>(code)] = gid;
  }
  // hhea and hmtx are built from this one vector, so their metrics agree and cover exactly n
  // glyphs.
  std::vector<uint16_t> advances(n, 1000);
  font::otfTableSet t;
  t["CFF "] = std::string(bytes);
  t["head"] = font::buildHeadTable(1000, 0, 0, cff->fontBBox[0], cff->fontBBox[1], cff->fontBBox[2], cff->fontBBox[3]);
  t["hhea"] = font::buildHheaTable(advances);
  t["hmtx"] = font::buildHmtxTable(advances);
  // The cast loses nothing, because n was checked against 65535 above.
  t["maxp"] = font::buildMaxpTable(static_cast<uint16_t>(n));
  t["post"] = font::buildPostTable(0);
  t["OS/2"] = font::buildOS2Table({});
  t["cmap"] = font::buildCmapTable(map).value_or(font::buildMinimalCmapTable());
  // CID-keyed programs carry no names and so get no name table; the emptiness test also guards
  // back().
  if (!cff->names.empty()) t["name"] = font::buildNameTable({{6, cff->names.back()}}).value_or("");
  const std::string file = font::writeSFNT(t);
  // SFNT files store in head the magic minus the sum of everything else: if the rest sums to
  // 0x10000000, the field holds 0xA1B0AFBA and the total is 0xB1B0AFBA.
  if (wordSum(file) != 0xB1B0AFBA) fuzz::Fail("file checksum is not the head magic");
  auto parsed = font::SfntCollection::Parse(file);
  if (!parsed || !parsed->OpenFace(0)) fuzz::Fail("the written file does not parse");
  return 0;
}
