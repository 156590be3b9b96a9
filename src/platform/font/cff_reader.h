// Reading bare CFF font programs (as PDF files embed them) far enough to wrap
// them into OpenType files: the glyph count, whether the font is CID-keyed,
// the charset, the glyph names, the font's own encoding and its FontBBox.
// Glyph outlines are not interpreted.
//
// Every structural fault ends the read with one error whose text names the
// structure ("cff charstrings: index entry 3 is out of range"); nothing is
// repaired. Offsets inside the program are checked before every read, so any
// byte sequence is safe to hand in; memory stays proportional to the input.
//
// Example:
//   auto cff = parseCFF(bytes);
//   if (!cff) warn(cff.error().Message());
//   else if (!cff->isCID) use(cff->names);
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::platform::font {

// A bare CFF program as read by `parseCFF` (the first font of its set).
struct cffProgram {
  int numGlyphs = 0;  // entries of the CharStrings INDEX, 1 to 65535
  bool isCID = false;  // the top DICT has ROS (12 30)
  // A CID-keyed font's character collection (its ROS strings), empty when a
  // string cannot be read.
  std::string registry, ordering;
  // Glyph index -> SID (name-keyed) or CID (CID-keyed); entry 0 is 0.
  std::vector<uint16_t> charset;
  // Glyph index -> name for a name-keyed font (an entry may be empty); empty
  // for a CID-keyed font.
  std::vector<std::string> names;
  // The font's own encoding (code -> glyph index), only when the top DICT
  // gives an encoding offset above 1 and it maps something.
  std::optional<std::map<uint32_t, uint16_t>> encoding;
  // FontBBox when the top DICT gives exactly four operands, else zeros.
  std::array<double, 4> fontBBox{};
};

// One INDEX: its entries (views into the program, in order) and the offset
// just past it.
struct cffIndexData {
  std::vector<std::string_view> items;
  std::size_t end = 0;
};

// A DICT: operator key -> operands. One-byte operators are keyed by their
// byte, two-byte operators 12 x by 1200 + x. A later occurrence replaces the
// earlier operands.
using cffDict = std::map<int, std::vector<double>>;

// A real number read from DICT data and the offset just past its last byte.
struct cffReal {
  std::size_t next = 0;
  double value = 0;
};

// Reads a whole program; the result owns all its data.
base::Result<cffProgram> parseCFF(std::string_view program);

// Reads the INDEX starting at `offset` (negative offsets fail like ones past
// the end). The items are views into `program`.
base::Result<cffIndexData> readCFFIndex(std::string_view program, int64_t offset);

// Parses DICT bytes (see cffDict).
base::Result<cffDict> parseCFFDict(std::string_view dict);

// Reads the nibbles of a real number starting at `offset` (the byte after
// the 30 that introduces it).
base::Result<cffReal> parseCFFReal(std::string_view bytes, std::size_t offset);

// The charset at `offset` for `glyphCount` glyphs; offsets of 2 or less, or
// at or past the end, give the identity charset.
base::Result<std::vector<uint16_t>> parseCFFCharset(std::string_view program, int64_t offset, int glyphCount);

// The encoding at `offset` (code -> glyph index), or nothing when it is
// outside the program, of an unknown format or maps nothing. Never fails.
// Supplements name their glyphs by string id: the first glyph `charset`
// (glyph index -> SID) gives that id takes the code.
std::optional<std::map<uint32_t, uint16_t>> parseCFFEncoding(std::string_view program, int64_t offset,
                                                             const std::vector<uint16_t>& charset = {});

// The glyph names of a name-keyed program: glyph i's name is the string of
// its charset SID (a standard string or an entry of the String INDEX), empty
// when there is none. Fails on a damaged header, Name, Top DICT, String or
// CharStrings INDEX or charset.
base::Result<std::vector<std::string>> CFFGlyphNames(std::string_view program);

// The standard string of `sid` (0 to 390), empty for any other value.
std::string_view CFFStandardString(int sid);

}  // namespace folivant::platform::font
