/*
 * Checks `Inspect` and the two text types it fills, `Format` and `Embedding`, almost wholly on
 * fonts built in memory. `os2` lays out an OS/2 table, `font` puts it beside a name table, and the
 * platform writer turns the result into file bytes for `Inspect`. Error cases then cut or
 * overwrite such bytes at fixed offsets, so they rely on the SFNT layout of a 12-byte header
 * followed by 16-byte table records. One last test reads an installed system font and is skipped
 * where that font is absent.
 */
#include "fontpkg/face.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/font/sfnt_reader.h"
#include "platform/font/sfnt_writer.h"

namespace folivant::fontpkg {
namespace {

namespace pf = platform::font;

// Builds a zero-filled OS/2 table of exactly `len` bytes with the four fields `Inspect` is tested
// on, stored big-endian as SFNT requires.
std::string os2(std::size_t len, uint16_t weight, uint16_t width, uint16_t fs_type, uint16_t fs_selection) {
  std::string t(len, '\0');
  auto put = [&](std::size_t at, uint16_t v) {
    // A field that does not fit whole is left out, which lets callers ask for truncated tables.
    // With `len` 9, weight (bytes 4-5) and width (6-7) are written, but fsType at 8 would need 10
    // bytes and is dropped.
    if (at + 2 > t.size()) return;
    t[at] = static_cast<char>(v >> 8);
    t[at + 1] = static_cast<char>(v & 0xFF);
  };
  put(4, weight);
  put(6, width);
  put(8, fs_type);
  put(62, fs_selection);
  return t;
}

// Makes the smallest font these tests need: a name table and an OS/2 table, with no outlines. The
// PostScript name is derived from the family, so it is non-empty even when `family` is empty.
pf::SfntTables font(std::string family, std::string subfamily, std::string os2_table,
                    uint32_t version = pf::kSfntVersionTrueType) {
  pf::SfntTables t;
  t.version = version;
  // Each entry is platform 3 (Windows), encoding 1 (Unicode BMP), language 0x409 (US English),
  // then the name ID and its text.
  std::vector<pf::NameEntry> names = {{3, 1, 0x409, 1, family}, {3, 1, 0x409, 2, subfamily},
                                      {3, 1, 0x409, 6, "PS-" + family}};
  t.tables["name"] = pf::WriteNameTable(names);
  t.tables["OS/2"] = std::move(os2_table);
  return t;
}

// Answers an empty string when the file cannot be opened, so callers check that it exists first.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Matching is exact and case-sensitive: "TTF" and "Installable" are as invalid as the empty text.
// "restricted" and "bitmap-only" show that a right can be valid without permitting packaging.
TEST(FormatAndEmbedding, Values) {
  struct {
    const char* f;
    const char* media;
    const char* ext;
    bool valid;
  } formats[] = {{"ttf", "font/ttf", ".ttf", true},       {"otf", "font/otf", ".otf", true},
                 {"ttc", "font/collection", ".ttc", true}, {"otc", "font/collection", ".otc", true},
                 {"woff", "", "", false},                  {"", "", "", false},
                 {"TTF", "", "", false}};
  for (const auto& c : formats) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(Format(c.f).MediaType(), c.media);
    EXPECT_EQ(Format(c.f).Extension(), c.ext);
    EXPECT_EQ(Format(c.f).valid(), c.valid);
  }
  struct {
    const char* e;
    bool permitted, valid;
  } rights[] = {{"installable", true, true}, {"editable", true, true},     {"print-preview", true, true},
                {"restricted", false, true}, {"bitmap-only", false, true}, {"", false, false},
                {"Installable", false, false}};
  for (const auto& c : rights) {
    SCOPED_TRACE(c.e);
    EXPECT_EQ(Embedding(c.e).Permitted(), c.permitted);
    EXPECT_EQ(Embedding(c.e).valid(), c.valid);
  }
}

TEST(Inspect, OS2Fields) {
  // The cases named by a byte count cut the table inside or just before a field, and each field
  // falls back by itself. At 7 bytes the weight 700 is still read, the width, which needs 8,
  // becomes "normal", and the unreadable embedding right becomes "restricted", the cautious
  // answer.
  struct Case {
    const char* name;
    std::string os2;
    std::string subfamily;
    // Values outside 1 to 1000 give 400, so 1000 is kept and 1001 is not.
    int weight;
    // Width classes 1 to 9 map to keywords; 0 and 10 both give "normal".
    const char* stretch;
    // fsSelection ends at byte 64. A 62-byte table therefore takes its style from the subfamily
    // text, ignoring case. Oblique wins over italic in both sources, as 0x0201 and "Bold OBLIQUE
    // Italic" show.
    const char* style;
    // When several fsType bits are set, restricted (0x2) beats editable (0x8), which beats
    // print-preview (0x4): 0x6 and 0xA are "restricted", 0xC is "editable". Bitmap-only (0x200)
    // also beats editable, as 0x208 shows.
    const char* embedding;
  } cases[] = {
      {"plain", os2(96, 400, 5, 0, 0), "Regular", 400, "normal", "normal", "installable"},
      {"weight 0", os2(96, 0, 5, 0, 0), "Regular", 400, "normal", "normal", "installable"},
      {"weight 1000", os2(96, 1000, 5, 0, 0), "Regular", 1000, "normal", "normal", "installable"},
      {"weight 1001", os2(96, 1001, 5, 0, 0), "Regular", 400, "normal", "normal", "installable"},
      {"width 0", os2(96, 400, 0, 0, 0), "", 400, "normal", "normal", "installable"},
      {"width 1", os2(96, 400, 1, 0, 0), "", 400, "ultra-condensed", "normal", "installable"},
      {"width 9", os2(96, 400, 9, 0, 0), "", 400, "ultra-expanded", "normal", "installable"},
      {"width 10", os2(96, 400, 10, 0, 0), "", 400, "normal", "normal", "installable"},
      {"fsType 6", os2(96, 400, 5, 0x0006, 0), "", 400, "normal", "normal", "restricted"},
      {"fsType C", os2(96, 400, 5, 0x000C, 0), "", 400, "normal", "normal", "editable"},
      {"fsType 4", os2(96, 400, 5, 0x0004, 0), "", 400, "normal", "normal", "print-preview"},
      {"fsType 200", os2(96, 400, 5, 0x0200, 0), "", 400, "normal", "normal", "bitmap-only"},
      {"fsType 208", os2(96, 400, 5, 0x0208, 0), "", 400, "normal", "normal", "bitmap-only"},
      {"fsType A", os2(96, 400, 5, 0x000A, 0), "", 400, "normal", "normal", "restricted"},
      {"italic bit", os2(96, 400, 5, 0, 0x0001), "Regular", 400, "normal", "italic", "installable"},
      {"oblique bit", os2(96, 400, 5, 0, 0x0201), "Italic", 400, "normal", "oblique", "installable"},
      {"64 bytes", os2(64, 400, 5, 0, 0x0001), "", 400, "normal", "italic", "installable"},
      {"62 bytes oblique", os2(62, 400, 5, 0, 0), "Bold OBLIQUE Italic", 400, "normal", "oblique", "installable"},
      {"62 bytes italic", os2(62, 400, 5, 0, 0), "Italic", 400, "normal", "italic", "installable"},
      {"62 bytes plain", os2(62, 400, 5, 0, 0), "Bold", 400, "normal", "normal", "installable"},
      {"10 bytes", os2(10, 700, 3, 0, 0), "", 700, "condensed", "normal", "installable"},
      {"9 bytes", os2(9, 700, 3, 0, 0), "", 700, "condensed", "normal", "restricted"},
      {"7 bytes", os2(7, 700, 3, 0, 0), "", 700, "normal", "normal", "restricted"},
      {"5 bytes", os2(5, 700, 3, 0, 0), "", 400, "normal", "normal", "restricted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = pf::WriteSfnt(font("Fam", c.subfamily, c.os2));
    auto info = Inspect(data);
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    ASSERT_EQ(info->Faces.size(), 1u);
    const FaceInfo& f = info->Faces[0];
    EXPECT_EQ(f.Weight, c.weight);
    EXPECT_EQ(f.Stretch, c.stretch);
    EXPECT_EQ(f.Style, c.style);
    EXPECT_EQ(f.Embedding, Embedding(c.embedding));
    EXPECT_FALSE(f.Variable);
  }
}

TEST(Inspect, NamesFormatsAndVariable) {
  pf::SfntTables t = font("Old Family", "Bold", os2(96, 700, 5, 0, 0));
  // Replaces the helper's name table to show that names are trimmed and that family and subfamily
  // fall back separately: blank ID 16 yields to ID 1, while ID 17 still wins over ID 2.
  t.tables["name"] = pf::WriteNameTable({{3, 1, 0x409, 1, " Old Family "},
                                         {3, 1, 0x409, 2, "Bold"},
                                         {3, 1, 0x409, 16, "  \t"},  // blank: falls back to ID 1
                                         {3, 1, 0x409, 17, "Semibold Condensed "},
                                         {3, 1, 0x409, 6, " PS-Name"}});
  // Zero bytes suffice, since the table's presence alone makes the face variable.
  t.tables["fvar"] = std::string(16, '\0');
  auto info = Inspect(pf::WriteSfnt(t));
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_EQ(info->Format, Format("ttf"));
  const FaceInfo& f = info->Faces[0];
  EXPECT_EQ(f.Family, "Old Family");
  EXPECT_EQ(f.Subfamily, "Semibold Condensed");
  EXPECT_EQ(f.PostScript, "PS-Name");
  EXPECT_TRUE(f.Variable);
  EXPECT_EQ(f.Weight, 700);

  struct {
    uint32_t version;
    const char* format;
  } singles[] = {{pf::kSfntVersionOTTO, "otf"}, {pf::kSfntVersionTrue, "ttf"}, {pf::kSfntVersionTrueType, "ttf"}};
  for (const auto& s : singles) {
    auto r = Inspect(pf::WriteSfnt(font("F", "", os2(96, 400, 5, 0, 0), s.version)));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Format, Format(s.format));
  }
  // A container flavour the reader accepts but that is not a font of ours.
  auto typ1 = Inspect(pf::WriteSfnt(font("F", "", os2(96, 400, 5, 0, 0), pf::kSfntVersionTyp1)));
  ASSERT_FALSE(typ1.has_value());
  EXPECT_EQ(typ1.error().Message(), "unsupported font container");

  // Collections: the first face decides the format; faces keep their order.
  auto otc = Inspect(pf::WriteCollection({font("A", "", os2(96, 400, 5, 0, 0), pf::kSfntVersionOTTO),
                                          font("B", "Bold", os2(96, 700, 5, 0, 0))}));
  ASSERT_TRUE(otc.has_value()) << otc.error().Message();
  EXPECT_EQ(otc->Format, Format("otc"));
  ASSERT_EQ(otc->Faces.size(), 2u);
  EXPECT_EQ(otc->Faces[1].Index, 1);
  EXPECT_EQ(otc->Faces[1].Family, "B");
  // The same two container versions in the opposite order: an OTTO face in second place does not
  // turn the collection into "otc".
  auto ttc = Inspect(pf::WriteCollection({font("A", "", os2(96, 400, 5, 0, 0)),
                                          font("B", "", os2(96, 400, 5, 0, 0), pf::kSfntVersionOTTO)}));
  ASSERT_TRUE(ttc.has_value());
  EXPECT_EQ(ttc->Format, Format("ttc"));
}

TEST(Inspect, Errors) {
  const std::string good = pf::WriteSfnt(font("F", "", os2(96, 400, 5, 0, 0)));
  pf::SfntTables noOS2 = font("F", "", "");
  // The record has to go entirely; an empty string in the map would leave an OS/2 entry behind.
  noOS2.tables.erase("OS/2");
  pf::SfntTables noFamily = font("", "", os2(96, 400, 5, 0, 0));
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
  };
  // The first 8 bytes of a collection header; each case appends the face count that completes the
  // 12.
  const std::string ttcf = std::string("ttcf") + u32(0x00010000);
  // A directory listing "OS/2" twice; the later, damaged record wins.
  std::string dup = good;
  {
    // Re-point the "name" record (second in tag order) at a tag "OS/2" past the end.
    const std::size_t rec = 12 + 16;
    dup.replace(rec, 4, "OS/2");
    // A record holds tag, checksum, offset and length, 4 bytes each, so its offset field starts at
    // `rec + 8`.
    dup.replace(rec + 8, 4, u32(0x7FFFFFF0));
  }
  // Sizes are chosen to reach one check each. "table outside" keeps the 44-byte header and
  // directory plus 50 bytes, too few for the 96-byte OS/2 table; "directory truncated" stops at 30
  // bytes, inside that directory. "ttcf too many" has room for both 4-byte offsets and must still
  // be refused for its count.
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  } cases[] = {
      {"11 bytes", std::string(11, 'x'), "font file is too short to be an SFNT container"},
      {"ttcf 0 faces", ttcf + u32(0), "font collection declares 0 faces"},
      {"ttcf too many", ttcf + u32(2) + std::string(8, '\0'), "font collection declares 2 faces"},
      {"ttcf truncated", ttcf + u32(1) + std::string(3, '\0'), "font collection header is truncated"},
      {"ttcf face outside", ttcf + u32(1) + u32(1000) + std::string(20, '\0'),
       "font collection face 0 points outside the file"},
      {"woff2", std::string("wOF2") + good.substr(4), "failed to parse font file: unsupported SFNT version \"wOF2\""},
      {"table outside", good.substr(0, 12 + 2 * 16 + 50), "font table \"OS/2\" points outside the file"},
      {"duplicate tag", dup, "font table \"OS/2\" points outside the file"},
      {"directory truncated", good.substr(0, 30), "font table directory is truncated"},
      {"no OS/2", pf::WriteSfnt(noOS2), "font face is missing the OS/2 table"},
      {"no family", pf::WriteSfnt(noFamily), "face 0 publishes no family name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Inspect(c.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
  }

  // A collection whose second face's directory lies outside the file.
  std::string coll = pf::WriteCollection({font("A", "", os2(96, 400, 5, 0, 0)), font("B", "", os2(96, 400, 5, 0, 0))});
  // Byte 16 holds the second face's offset, after the 12-byte header and the first offset.
  // Pointing it at `size - 12` leaves room for a 12-byte directory header but for no table record
  // after it.
  coll.replace(16, 4, u32(static_cast<uint32_t>(coll.size() - 12)));
  auto r = Inspect(coll);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "font table directory is truncated");
}

// Every single-byte damage of a small collection is either inspected or
// refused with an error; none may read outside the data (run under ASan).
TEST(Inspect, DamagedBytesNeverCrash) {
  const std::string good = pf::WriteCollection(
      {font("A", "Bold", os2(96, 700, 5, 0, 0)), font("B", "", os2(64, 400, 5, 0, 0), pf::kSfntVersionOTTO)});
  int refused = 0;
  for (std::size_t i = 0; i < good.size(); ++i) {
    // One of these values may equal the byte already there, and some bytes do not matter to the
    // inspection, so success is allowed here.
    for (char v : {'\x00', '\x7f', '\xff'}) {
      std::string bad = good;
      bad[i] = v;
      auto r = Inspect(bad);
      if (!r) {
        ++refused;
        EXPECT_FALSE(r.error().Message().empty());
      }
    }
    // A file cut to its first `i` bytes may be accepted only if both faces are still described; a
    // shorter list would be a partial result.
    auto cut = Inspect(std::string_view(good).substr(0, i));
    EXPECT_FALSE(cut.has_value() && cut->Faces.size() != 2);
  }
  // Guards against the loop passing because nothing was ever refused.
  EXPECT_GT(refused, 0);
}

TEST(Inspect, SizeLimitAtAndOnePast) {
  std::string data = pf::WriteSfnt(font("F", "", os2(96, 400, 5, 0, 0)));
  // Padding after the last table belongs to no record and must not be refused, so the size alone
  // decides between the two halves of this test.
  data.resize(kMaxFontFileSize, '\0');
  auto at = Inspect(data);
  EXPECT_TRUE(at.has_value()) << at.error().Message();
  data.push_back('\0');
  auto past = Inspect(data);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().Message(), "font file is 67108865 bytes, limit is 67108864");
}

TEST(Inspect, DebianFonts) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core not installed";
  auto info = Inspect(readFile(dejavu));
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_EQ(info->Format, Format("ttf"));
  ASSERT_EQ(info->Faces.size(), 1u);
  // The values are positional and follow the member order of `FaceInfo`; the defaulted comparison
  // covers every field, so a new or moved member affects this line.
  EXPECT_EQ(info->Faces[0], (FaceInfo{0, "DejaVu Sans", "Book", "DejaVuSans", "normal", 400, "normal",
                                      Embedding("installable"), false}));
}

}  // namespace
}  // namespace folivant::fontpkg
