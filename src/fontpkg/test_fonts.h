// Small synthetic font files for the fontpkg tests: each publishes exactly
// the names and OS/2 fields a test needs (no outlines; Inspect reads only the
// name and OS/2 tables). Test-only; header-only. Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/font/sfnt_writer.h"

namespace folivant::fontpkg::testfonts {

namespace pf = platform::font;

// One face: family (name ID 1), subfamily (2), PostScript name (6) and the
// OS/2 fields weight, fsType and fsSelection (0x0001 italic, 0x0200 oblique).
struct FaceSpec {
  FaceSpec(std::string family_, std::string subfamily_ = "Regular", uint16_t weight_ = 400, uint16_t fs_type_ = 0,
           uint16_t fs_selection_ = 0, std::string postscript_ = "")
      : family(std::move(family_)),
        subfamily(std::move(subfamily_)),
        weight(weight_),
        fs_type(fs_type_),
        fs_selection(fs_selection_),
        postscript(std::move(postscript_)) {}
  std::string family;
  std::string subfamily = "Regular";
  uint16_t weight = 400;
  uint16_t fs_type = 0;
  uint16_t fs_selection = 0;
  std::string postscript;
};

inline std::string os2Table(uint16_t weight, uint16_t fs_type, uint16_t fs_selection) {
  std::string t(96, '\0');
  auto put = [&](std::size_t at, uint16_t v) {
    t[at] = static_cast<char>(v >> 8);
    t[at + 1] = static_cast<char>(v & 0xFF);
  };
  put(4, weight);
  put(6, 5);
  put(8, fs_type);
  put(62, fs_selection);
  return t;
}

inline pf::SfntTables faceTables(const FaceSpec& f) {
  pf::SfntTables t;
  std::string ps = f.postscript;
  if (ps.empty()) {
    for (char c : f.family + "-" + f.subfamily) {
      if (c != ' ') ps += c;
    }
  }
  t.tables["name"] = pf::WriteNameTable({{3, 1, 0x409, 1, f.family}, {3, 1, 0x409, 2, f.subfamily}, {3, 1, 0x409, 6, ps}});
  t.tables["OS/2"] = os2Table(f.weight, f.fs_type, f.fs_selection);
  return t;
}

// A single-font file of one face.
inline std::string fontFile(const FaceSpec& f) { return pf::WriteSfnt(faceTables(f)); }

// A collection of the faces, in order.
inline std::string collectionFile(const std::vector<FaceSpec>& faces) {
  std::vector<pf::SfntTables> tables;
  for (const FaceSpec& f : faces) tables.push_back(faceTables(f));
  return pf::WriteCollection(tables);
}

}  // namespace folivant::fontpkg::testfonts
