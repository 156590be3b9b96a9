#include "platform/font/subsetter.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <set>

#include "base/files.h"
#include "platform/font/cff_reader.h"
#include "platform/font/font_file.h"
#include "platform/font/otf_writer.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/text_test_fonts.h"
#include "platform/font/type1_cff.h"

namespace folivant::platform::font {
namespace {

const std::string kNimbusSans = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const std::string kNimbusSansT1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

std::shared_ptr<const SfntFont> load(const std::string& path, int index = 0) {
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data.has_value()) << path;
  if (!data) return nullptr;
  auto f = ParseFont(*data, index);
  EXPECT_TRUE(f.has_value()) << path << ": " << (f ? "" : f.error().Message());
  return f ? *f : nullptr;
}

std::set<std::string> tableTags(const std::string& font) {
  std::set<std::string> tags;
  auto coll = SfntCollection::Parse(font);
  if (!coll) return tags;
  auto face = coll->OpenFace(0);
  if (!face) return tags;
  for (const auto& [tag, rec] : face->Tables()) tags.insert(tag);
  return tags;
}

// The glyphs of a text in order of first use, glyph 0 first.
std::vector<uint16_t> glyphsOf(const SfntFont& f, std::u32string_view text) {
  std::vector<uint16_t> out{0};
  for (char32_t r : text) {
    const uint16_t g = f.GlyphIndex(r);
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  }
  return out;
}

TEST(SubsetTest, TrueTypeKeepsOrderMetricsAndOnlyProgramTables) {
  auto src = load(testing::kDejaVuSans);
  ASSERT_TRUE(src);
  const auto list = glyphsOf(*src, U"Hello, world");
  auto sub = SubsetFont(*src, list);
  ASSERT_TRUE(sub.has_value()) << sub.error().Message();
  EXPECT_EQ(tableTags(*sub), (std::set<std::string>{"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp",
                                                    "prep"}));
  auto out = SfntFont::FromSfnt(*sub);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  ASSERT_EQ((*out)->NumGlyphs(), list.size());
  EXPECT_EQ((*out)->UnitsPerEm(), src->UnitsPerEm());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*out)->GlyphAdvance(static_cast<uint16_t>(i)), src->GlyphAdvance(list[i]));
  }
}

TEST(SubsetTest, TrueTypeAppendsCompositeComponents) {
  auto src = load(testing::kDejaVuSans);
  ASSERT_TRUE(src);
  // U+01FA (A with ring and acute) is a composite of several glyphs.
  const std::vector<uint16_t> list{0, src->GlyphIndex(U'\u01FA')};
  auto sub = SubsetFont(*src, list);
  ASSERT_TRUE(sub.has_value()) << sub.error().Message();
  auto out = SfntFont::FromSfnt(*sub);
  ASSERT_TRUE(out.has_value());
  EXPECT_GT((*out)->NumGlyphs(), 2);
  // Every component reference of the result points inside the result.
  auto coll = SfntCollection::Parse(*sub);
  auto face = coll->OpenFace(0);
  const std::string_view glyf = *face->Table("glyf");
  const std::string_view loca = *face->Table("loca");
  const bool long_loca = ReadU16(*face->Table("head"), 50) != 0;
  const size_t a = long_loca ? ReadU32(loca, 4) : ReadU16(loca, 2) * 2u;
  ASSERT_LT(static_cast<int16_t>(ReadU16(glyf, a)), 0) << "glyph 1 should stay composite";
  const uint16_t first_component = ReadU16(glyf, a + 12);
  EXPECT_GE(first_component, 2);
  EXPECT_LT(first_component, (*out)->NumGlyphs());
}

TEST(SubsetTest, CFFNameKeyedAndCIDKeyed) {
  struct Case {
    std::string path;
    int index;
    std::u32string text;
  };
  const Case cases[] = {{kNimbusSans, 0, U"Hello"}, {testing::kNotoSansCJK, 0, U"日本語"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto src = load(c.path, c.index);
    ASSERT_TRUE(src);
    const auto list = glyphsOf(*src, c.text);
    auto sub = SubsetFont(*src, list);
    ASSERT_TRUE(sub.has_value()) << sub.error().Message();
    EXPECT_EQ(tableTags(*sub), (std::set<std::string>{"CFF ", "cmap", "head", "hhea", "hmtx", "maxp"}));
    auto out = SfntFont::FromSfnt(*sub);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_TRUE((*out)->IsCFF());
    ASSERT_EQ((*out)->NumGlyphs(), list.size());
    // The cmap leads each character to its new glyph.
    for (size_t i = 0; i < c.text.size(); ++i) {
      EXPECT_EQ((*out)->GlyphIndex(c.text[i]), std::find(list.begin(), list.end(), src->GlyphIndex(c.text[i])) -
                                                   list.begin());
    }
    // Far smaller than the source: unused charstrings and subroutines are gone.
    EXPECT_LT(sub->size() * 4, src->Write().size());
  }
}

// One FreeType library for a test (FreeType is the loader of several PDF
// viewers, and the strictest about CFF layout).
class FreeType {
 public:
  FreeType() { EXPECT_EQ(FT_Init_FreeType(&lib_), 0); }
  ~FreeType() { FT_Done_FreeType(lib_); }
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;

  // The face of the bytes (which must outlive it), or nullptr with the
  // error code in `error`.
  FT_Face Open(const std::string& bytes, long index, int& error) {
    FT_Face face = nullptr;
    error = FT_New_Memory_Face(lib_, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                               index, &face);
    if (error == 0) faces_.push_back(face);
    return error == 0 ? face : nullptr;
  }

 private:
  FT_Library lib_ = nullptr;
  std::vector<FT_Face> faces_;  // released with the library
};

// Glyph g's outline in font units and its advance, as text, "" when FreeType
// cannot load it.
std::string outlineOf(FT_Face face, unsigned g) {
  if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return "";
  const FT_Outline& o = face->glyph->outline;
  std::string out = "adv " + std::to_string(face->glyph->metrics.horiAdvance) + ":";
  for (int i = 0; i < o.n_points; ++i) {
    out += " " + std::to_string(o.points[i].x) + "," + std::to_string(o.points[i].y) + "/" +
           std::to_string(o.tags[i] & 3);
  }
  for (int i = 0; i < o.n_contours; ++i) out += " |" + std::to_string(o.contours[i]);
  return out;
}

// Glyph i of the subset has the outline and advance of source glyph list[i].
void expectSourceOutlines(FT_Face src, FT_Face sub, const std::vector<uint16_t>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string want = outlineOf(src, list[i]);
    ASSERT_NE(want, "");
    EXPECT_EQ(outlineOf(sub, static_cast<unsigned>(i)), want);
  }
}

// The number of font dictionaries of a CID-keyed CFF (0 for a name-keyed one).
size_t fdCount(std::string_view cff) {
  auto names = readCFFIndex(cff, static_cast<uint8_t>(cff[2]));
  if (!names) return 0;
  auto tops = readCFFIndex(cff, static_cast<int64_t>(names->end));
  if (!tops || tops->items.empty()) return 0;
  auto top = parseCFFDict(tops->items[0]);
  if (!top || !top->contains(1236)) return 0;
  auto fdarray = readCFFIndex(cff, static_cast<int64_t>(top->at(1236).at(0)));
  return fdarray ? fdarray->items.size() : 0;
}

// Every kind of font program the PDF writer embeds, subsetted, loads in
// FreeType as a whole file and, for CFF outlines, as the bare "CFF " table
// (as PDF viewers hand it over); each kept glyph keeps its outline and
// advance.
TEST(SubsetTest, SubsetsLoadInFreeTypeWithTheSourceOutlines) {
  // A Type 1 font as an imported PDF brings it: converted to CFF.
  auto t1 = base::ReadFile(kNimbusSansT1);
  ASSERT_TRUE(t1.has_value());
  CodeTexts t1codes;
  for (char c : std::string("Certificate of Achievement")) t1codes[static_cast<uint8_t>(c)] = std::string(1, c);
  auto t1otf = type1ToCFF(*t1, t1codes, {});
  ASSERT_TRUE(t1otf.has_value()) << t1otf.error().Message();

  // Japanese certificate text: glyphs of many of the CJK font's dictionaries
  // (kana, kanji, Latin, digits, punctuation, full-width forms).
  const std::u32string ja =
      U"修了証明書 本証書は、山田 太郎 殿が所定の課程を優秀な成績で修了したことを証明します。"
      U"2026年12月16日 株式会社フォリヴァント 代表取締役 No.0042 ＡＢＣ（１２３）【認定】ー・〜";
  auto read = [](const std::string& path) { return base::ReadFile(path).value_or(std::string()); };
  struct Case {
    std::string name;
    std::string file;
    int index;
    std::u32string text;
    bool cid;
  };
  const Case cases[] = {
      {"TrueType", read(testing::kDejaVuSans), 0, U"Hello, world \u01FA\u00E9", false},
      {"WOFF2", read(testing::TextTestFont("DejaVuSans.woff2")), 0, U"Zürich", false},
      {"name-keyed CFF", read(kNimbusSans), 0, U"Hello, world 0123", false},
      {"CID-keyed CFF", read(testing::kNotoSansCJK), 0, ja, true},
      {"CID-keyed CFF, few glyphs", read(testing::kNotoSansCJK), 0, U"日本語", true},
      {"CID-keyed CFF, .notdef only", read(testing::kNotoSansCJK), 0, U"", true},
      {"Type 1 converted", *t1otf, 0, U"Achievement", false},
  };
  FreeType ft;
  auto cffOf = [](const std::string& font) {
    auto coll = SfntCollection::Parse(font);
    if (!coll) return std::string();
    auto face = coll->OpenFace(0);
    return face && face->Table("CFF ") ? std::string(*face->Table("CFF ")) : std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    auto src = ParseFont(c.file, c.index);
    ASSERT_TRUE(src.has_value()) << src.error().Message();
    const auto list = glyphsOf(**src, c.text);
    auto sub = SubsetFont(**src, list);
    ASSERT_TRUE(sub.has_value()) << sub.error().Message();

    // Pairs of (source face, subset face) to compare glyph by glyph.
    std::vector<std::pair<FT_Face, FT_Face>> pairs;
    int err = 0;
    const std::string whole = (*src)->Write();
    FT_Face srcFace = ft.Open(whole, 0, err);
    ASSERT_NE(srcFace, nullptr) << "source: FreeType error " << err;
    FT_Face subFace = ft.Open(*sub, 0, err);
    ASSERT_NE(subFace, nullptr) << "subset: FreeType error " << err;
    // TrueType composites bring their components after the list.
    ASSERT_GE(subFace->num_glyphs, static_cast<FT_Long>(list.size()));
    pairs.emplace_back(srcFace, subFace);

    const std::string srcCFF = cffOf(whole), subCFF = cffOf(*sub);
    if ((*src)->IsCFF()) {
      ASSERT_FALSE(subCFF.empty());
      FT_Face bareSrc = ft.Open(srcCFF, 0, err);
      ASSERT_NE(bareSrc, nullptr) << "source bare CFF: FreeType error " << err;
      FT_Face bareSub = ft.Open(subCFF, 0, err);
      ASSERT_NE(bareSub, nullptr) << "bare CFF: FreeType error " << err;
      ASSERT_EQ(bareSub->num_glyphs, static_cast<FT_Long>(list.size()));
      pairs.emplace_back(bareSrc, bareSub);
    }
    for (const auto& [from, to] : pairs) {
      for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string want = outlineOf(from, list[i]);
        ASSERT_NE(want, "");
        EXPECT_EQ(outlineOf(to, static_cast<unsigned>(i)), want);
      }
    }
    if (c.cid) {
      // Only the dictionaries the kept glyphs use: fewer than the source's.
      EXPECT_GE(fdCount(subCFF), 1u);
      EXPECT_LT(fdCount(subCFF), fdCount(srcCFF));
    }
  }
}

// Charstrings given in hex, as bytes.
std::vector<std::string> bytes(const std::vector<std::string>& hex) {
  std::vector<std::string> out;
  for (const std::string& h : hex) {
    std::string b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    out.push_back(b);
  }
  return out;
}

// A DICT integer in its five-byte form, so that offsets can be computed
// before the values are known.
std::string int5(uint32_t v) {
  return std::string{29, static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// An OpenType font around a CFF table, every glyph 500 units wide.
std::string otfAround(const std::string& cff, size_t nglyphs) {
  otfTableSet t;
  const std::vector<uint16_t> advances(nglyphs, 500);
  t["CFF "] = cff;
  t["head"] = buildHeadTable(1000, 0, 0, 0, -200, 1000, 900);
  t["hhea"] = buildHheaTable(advances);
  t["hmtx"] = buildHmtxTable(advances);
  t["maxp"] = buildMaxpTable(static_cast<uint16_t>(nglyphs));
  t["post"] = buildPostTable(0);
  t["OS/2"] = buildOS2Table({});
  t["cmap"] = buildMinimalCmapTable();
  return writeSFNT(t);
}

// A name-keyed CFF font (as OpenType) of the charstrings, local and global
// subroutines given in hex; glyph names are standard strings 1, 2, ...
std::string cffTestFont(const std::vector<std::string>& glyphs, const std::vector<std::string>& subrs,
                        const std::vector<std::string>& gsubrs) {
  const std::string names = writeCFFIndex({"T"}), strings = writeCFFIndex({}), gidx = writeCFFIndex(bytes(gsubrs));
  std::string charset(1, 0);
  for (size_t g = 1; g < glyphs.size(); ++g) charset += std::string{0, static_cast<char>(g)};
  const std::string cs = writeCFFIndex(bytes(glyphs));
  // Top DICT: charset (15), CharStrings (17), Private (18): 5 + 1 + 5 + 1 + 5 + 5 + 1 bytes.
  const size_t topSize = 23, topIndex = 2 + 1 + 2 + topSize;
  const size_t charsetAt = 4 + names.size() + topIndex + strings.size() + gidx.size();
  const size_t csAt = charsetAt + charset.size(), privAt = csAt + cs.size();
  const std::string privDict = int5(6) + std::string(1, 19);
  const std::string top = int5(static_cast<uint32_t>(charsetAt)) + std::string(1, 15) +
                          int5(static_cast<uint32_t>(csAt)) + std::string(1, 17) + int5(6) +
                          int5(static_cast<uint32_t>(privAt)) + std::string(1, 18);
  std::string cff = std::string{1, 0, 4, 1} + names + writeCFFIndex({top}) + strings + gidx + charset + cs + privDict +
                    writeCFFIndex(bytes(subrs));
  return otfAround(cff, glyphs.size());
}

// A CID-keyed CFF font (as OpenType, CID = glyph id): glyph g in font
// dictionary fds[g], each dictionary with its own local subroutines.
std::string cidTestFont(const std::vector<std::string>& glyphs, const std::vector<uint8_t>& fds,
                        const std::vector<std::vector<std::string>>& subrs, const std::vector<std::string>& gsubrs) {
  const std::string names = writeCFFIndex({"T"}), strings = writeCFFIndex({"Adobe", "Identity"});
  const std::string gidx = writeCFFIndex(bytes(gsubrs)), cs = writeCFFIndex(bytes(glyphs));
  std::string charset(1, 0);
  for (size_t g = 1; g < glyphs.size(); ++g) charset += std::string{0, static_cast<char>(g)};
  std::string fdselect(1, 0);
  for (uint8_t fd : fds) fdselect += static_cast<char>(fd);
  // Top DICT: ROS (12 30), charset (15), CharStrings (17), FDArray (12 36),
  // FDSelect (12 37), every number in five bytes.
  const size_t topSize = 17 + 6 + 6 + 7 + 7, topIndex = 2 + 1 + 2 + topSize;
  const size_t charsetAt = 4 + names.size() + topIndex + strings.size() + gidx.size();
  const size_t fdselectAt = charsetAt + charset.size(), csAt = fdselectAt + fdselect.size();
  const size_t fdarrayAt = csAt + cs.size();
  // Each font dictionary: Private (size, offset; 18). Each Private: Subrs at
  // offset 6 (19), its subroutines right after it.
  const std::string privDict = int5(6) + std::string(1, 19);
  const size_t fdarraySize = writeCFFIndex(std::vector<std::string>(subrs.size(), std::string(11, 0))).size();
  std::vector<std::string> fdDicts;
  std::string privates;
  for (const auto& list : subrs) {
    const size_t at = fdarrayAt + fdarraySize + privates.size();
    fdDicts.push_back(int5(static_cast<uint32_t>(privDict.size())) + int5(static_cast<uint32_t>(at)) +
                      std::string(1, 18));
    privates += privDict + writeCFFIndex(bytes(list));
  }
  auto esc = [](uint8_t op) { return std::string{12, static_cast<char>(op)}; };
  const std::string top = int5(391) + int5(392) + int5(0) + esc(30) + int5(static_cast<uint32_t>(charsetAt)) +
                          std::string(1, 15) + int5(static_cast<uint32_t>(csAt)) + std::string(1, 17) +
                          int5(static_cast<uint32_t>(fdarrayAt)) + esc(36) +
                          int5(static_cast<uint32_t>(fdselectAt)) + esc(37);
  const std::string cff = std::string{1, 0, 4, 1} + names + writeCFFIndex({top}) + strings + gidx + charset +
                          fdselect + cs + writeCFFIndex(fdDicts) + privates;
  return otfAround(cff, glyphs.size());
}

// The local subroutine count of a name-keyed CFF.
size_t localSubrCount(std::string_view cff) {
  auto names = readCFFIndex(cff, static_cast<uint8_t>(cff[2]));
  auto tops = readCFFIndex(cff, static_cast<int64_t>(names->end));
  auto top = parseCFFDict(tops->items[0]);
  const auto& p = top->at(18);
  auto priv = parseCFFDict(cff.substr(static_cast<size_t>(p[1]), static_cast<size_t>(p[0])));
  if (!priv->contains(19)) return 0;
  return readCFFIndex(cff, static_cast<int64_t>(p[1] + priv->at(19)[0]))->items.size();
}

// Subroutine renumbering on a made font: unused subroutines go, calls are
// rewritten (also inside a global subroutine that calls a local one), and an
// operand not written just before its call keeps every subroutine as it was.
TEST(SubsetTest, SubroutinesRenumberedOrKeptWhole) {
  // Local: 0 draws up, 1 right (used by no glyph), 2 down, 3 leaves -107
  // on the stack. Global 0 calls local 2. Bias 107 (operand -107 is number 0).
  const std::vector<std::string> subrs{"8bef050b", "ef8b050b", "8b27050b", "200b"};
  const std::vector<std::string> gsubrs{"220a0b"};
  const std::vector<std::string> glyphs{
      "f8880e",                        // .notdef: width only
      "f888efef15220a200a0e",          // 500 100 100 rmoveto, call 2, call 0
      "f888efef15230a0a0e",            // ... call 3, then callsubr on what 3 left
      "f888efef15201d0e",              // ... callgsubr 0 (which calls local 2)
  };
  const std::string font = cffTestFont(glyphs, subrs, gsubrs);
  auto src = ParseFont(font, 0);
  ASSERT_TRUE(src.has_value()) << src.error().Message();
  struct Case {
    std::vector<uint16_t> list;
    size_t subrs;  // local subroutines in the subset
  };
  const Case cases[] = {{{0, 1}, 2}, {{0, 3}, 1}, {{0, 3, 1}, 2}, {{0, 2}, 4}, {{0, 1, 2, 3}, 4}};
  FreeType ft;
  int err = 0;
  FT_Face srcFace = ft.Open(font, 0, err);
  ASSERT_NE(srcFace, nullptr) << err;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.list));
    auto sub = SubsetFont(**src, c.list);
    ASSERT_TRUE(sub.has_value()) << sub.error().Message();
    auto coll = SfntCollection::Parse(*sub);
    auto face = coll->OpenFace(0);
    const std::string cff(*face->Table("CFF "));
    EXPECT_EQ(localSubrCount(cff), c.subrs);
    FT_Face subFace = ft.Open(*sub, 0, err);
    ASSERT_NE(subFace, nullptr) << err;
    expectSourceOutlines(srcFace, subFace, c.list);
  }
}

// A global subroutine that calls a local one calls the local list of the
// calling glyph's font dictionary: with several dictionaries kept, one
// rewritten operand cannot serve them all, so local numbers keep their
// places; with one dictionary they are renumbered. Outlines stay the same.
TEST(SubsetTest, GlobalSubroutineCallingLocalsOfSeveralDictionaries) {
  // Dictionary 0: local 0 draws up, 1 right. Dictionary 1: local 0 down,
  // 1 left. Global 0 calls local 1 (operand -106).
  const std::vector<std::vector<std::string>> subrs{{"8bef050b", "ef8b050b"}, {"8b27050b", "278b050b"}};
  const std::vector<std::string> gsubrs{"210a0b"};
  const std::vector<std::string> glyphs{
      "f8880e",                // .notdef (dictionary 0)
      "f888efef15200a201d0e",  // dictionary 0: local 0, then global 0 (right)
      "f888efef15201d0e",      // dictionary 1: global 0 (left)
      "f888efef15200a0e",      // dictionary 1: local 0 (down)
  };
  const std::string font = cidTestFont(glyphs, {0, 0, 1, 1}, subrs, gsubrs);
  auto src = ParseFont(font, 0);
  ASSERT_TRUE(src.has_value()) << src.error().Message();
  FreeType ft;
  int err = 0;
  FT_Face srcFace = ft.Open(font, 0, err);
  ASSERT_NE(srcFace, nullptr) << err;
  struct Case {
    std::vector<uint16_t> list;
    size_t fds;  // font dictionaries in the subset
  };
  const Case cases[] = {{{0, 1}, 1}, {{0, 1, 2}, 2}, {{0, 2}, 2}, {{0, 3}, 2}, {{0, 2, 3, 1}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.list));
    auto sub = SubsetFont(**src, c.list);
    ASSERT_TRUE(sub.has_value()) << sub.error().Message();
    auto coll = SfntCollection::Parse(*sub);
    auto face = coll->OpenFace(0);
    EXPECT_EQ(fdCount(*face->Table("CFF ")), c.fds);
    FT_Face subFace = ft.Open(*sub, 0, err);
    ASSERT_NE(subFace, nullptr) << err;
    expectSourceOutlines(srcFace, subFace, c.list);
  }
}

TEST(SubsetTest, Refusals) {
  auto dejavu = load(testing::kDejaVuSans);
  ASSERT_TRUE(dejavu);
  std::vector<uint16_t> all(kMaxSubsetGlyphs + 1);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i);
  auto many = SubsetFont(*dejavu, all);
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().Message(), "too many glyphs for one font");

  // At the limit the list itself is accepted (the ids beyond the font are
  // empty glyphs).
  all.pop_back();
  auto at_limit = SubsetFont(*dejavu, all);
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().Message();

  const std::string cff2 = testing::TextTestFont("cff2.otf");
  auto f = load(cff2);
  ASSERT_TRUE(f);
  auto sub = SubsetFont(*f, {0});
  ASSERT_FALSE(sub.has_value());
  EXPECT_EQ(sub.error().Message(), "subsetting CFF2 fonts not supported");
}

TEST(SubsetTest, ReverseCharacterMap) {
  auto f = load(testing::kDejaVuSans);
  ASSERT_TRUE(f);
  const auto rev = ReverseCharacterMap(*f);
  ASSERT_EQ(rev.size(), f->NumGlyphs());
  for (char32_t r : std::u32string(U"Az,é€")) {
    SCOPED_TRACE(static_cast<uint32_t>(r));
    EXPECT_EQ(rev[f->GlyphIndex(r)], r);
  }
  EXPECT_EQ(rev[0], 0u);
  auto cjk = load(testing::kNotoSansCJK);
  ASSERT_TRUE(cjk);
  const auto crev = ReverseCharacterMap(*cjk);
  EXPECT_EQ(crev[cjk->GlyphIndex(U'\U00020B9F')], U'\U00020B9F');
}

}  // namespace
}  // namespace folivant::platform::font
