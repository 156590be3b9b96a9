/*
 * Builds small fonts in memory with the SFNT writer and checks what the reader makes of them, so
 * many expectations depend on both halves agreeing. Further cases cover refused headers, the
 * choice between competing name records, decoder edge cases, and damage made by overwriting one
 * byte of well-formed output. Faces only view the bytes they were parsed from, so each font string
 * has to stay alive while its face is in use.
 */
#include "platform/font/sfnt_reader.h"

#include <gtest/gtest.h>

#include "platform/font/sfnt_writer.h"

namespace folivant::platform::font {
namespace {

// The zero-filled "OS/2" table gives the directory a second entry that sorts ahead of "name"; the
// damaged-directory test relies on that position.
SfntTables fontWithNames(std::vector<NameEntry> names, uint32_t version = kSfntVersionTrueType) {
  SfntTables t;
  t.version = version;
  t.tables["name"] = WriteNameTable(std::move(names));
  t.tables["OS/2"] = std::string(96, '\0');
  return t;
}

TEST(SfntCollection, SingleFontAndCollectionHeaders) {
  const std::string single = WriteSfnt(fontWithNames({{3, 1, 0x409, 1, "One"}}));
  auto c = SfntCollection::Parse(single);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(c->NumFaces(), 1);
  EXPECT_FALSE(c->IsCollection());

  const std::string coll = WriteCollection({fontWithNames({{3, 1, 0x409, 1, "A"}}),
                                            fontWithNames({{3, 1, 0x409, 1, "B"}}, kSfntVersionOTTO)});
  auto cc = SfntCollection::Parse(coll);
  ASSERT_TRUE(cc.has_value());
  EXPECT_EQ(cc->NumFaces(), 2);
  EXPECT_TRUE(cc->IsCollection());
  for (int i = 0; i < 2; ++i) {
    auto face = cc->OpenFace(i);
    ASSERT_TRUE(face.has_value()) << face.error().Message();
    // Different names per face show that each face is read through its own directory and not
    // through the first one's.
    EXPECT_EQ(*face->Name(kNameFamily), i == 0 ? "A" : "B");
    EXPECT_TRUE(face->HasTable("OS/2"));
    EXPECT_EQ(face->Table("OS/2")->size(), 96u);
  }
  EXPECT_EQ(cc->OpenFace(1)->SfntVersion(), kSfntVersionOTTO);
  EXPECT_FALSE(cc->OpenFace(2).has_value());
}

TEST(SfntCollection, RefusesWhatIsNotSfnt) {
  // Headers with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. The last case claims two faces, which need 8 bytes of offsets, but supplies 4.
  struct Case {
    std::string data, want;
  } cases[] = {
      {"short", "font data is too short for an SFNT header"},
      {std::string("wOF2") + std::string(40, '\0'), "unsupported SFNT version \"wOF2\""},
      {std::string("wOFF") + std::string(40, '\0'), "unsupported SFNT version \"wOFF\""},
      {std::string("%PDF-1.7\n\n\n\n\n"), "unsupported SFNT version \"%PDF\""},
      {std::string("ttcf\0\1\0\0\0\0\0\0", 12), "font collection holds no fonts"},
      {std::string("ttcf\0\1\0\0\0\0\0\2", 12) + std::string(4, '\0'), "font collection header is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto r = SfntCollection::Parse(c.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

TEST(SfntFace, NamePreferenceAndDecoding) {
  // Windows US English beats other languages and platforms, whatever the order.
  auto face = [](std::vector<NameEntry> names) {
    // Static, so the bytes outlive the call. Each face is used up in the expression that opens it,
    // before a later push_back can move the strings.
    static std::vector<std::string> keep;  // the reader views the bytes
    keep.push_back(WriteSfnt(fontWithNames(std::move(names))));
    return *SfntCollection::Parse(keep.back())->OpenFace(0);
  };
  EXPECT_EQ(*face({{1, 0, 0, 1, "Mac"}, {3, 1, 0x411, 1, "Japanese"}, {3, 1, 0x409, 1, "English"}})
                 .Name(kNameFamily),
            "English");
  // The writer sorts records by language, so Japanese (0x411) precedes British (0x809) in the
  // table; British must win by language, not by position.
  EXPECT_EQ(*face({{1, 0, 0, 1, "Mac"}, {3, 1, 0x411, 1, "Japanese"}, {3, 1, 0x809, 1, "British"}})
                 .Name(kNameFamily),
            "British");
  EXPECT_EQ(*face({{1, 0, 0, 1, "Mac"}, {0, 3, 0, 1, "Unicode"}}).Name(kNameFamily), "Unicode");
  EXPECT_EQ(*face({{1, 0, 0, 4, "Caf\x8e \xa9"}}).Name(kNameFullName), "Café ©");  // Mac Roman
  EXPECT_EQ(*face({{3, 1, 0x409, 1, "\xe6\xb8\xb8 \xf0\x9f\x98\x80"}}).Name(kNameFamily),
            "\xe6\xb8\xb8 \xf0\x9f\x98\x80");  // BMP and a surrogate pair
  auto missing = face({{3, 1, 0x409, 1, "X"}}).Name(kNamePostScript);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "font has no name 6");
}

TEST(Decoders, UTF16EdgeCases) {
  EXPECT_EQ(DecodeUTF16BE(std::string("\0A\0", 3)), "A\xef\xbf\xbd");        // odd byte
  EXPECT_EQ(DecodeUTF16BE(std::string("\xd8\x00\0A", 4)), "\xef\xbf\xbd" "A");  // lone high
  EXPECT_EQ(DecodeUTF16BE(std::string("\xdc\x00", 2)), "\xef\xbf\xbd");       // lone low
  EXPECT_EQ(DecodeMacRoman("\xdb\xf0"), "\xe2\x82\xac\xef\xa3\xbf");        // euro, Apple logo
}

TEST(SfntFace, DamagedDirectoriesAndNameTables) {
  SfntTables t = fontWithNames({{3, 1, 0x409, 1, "X"}});
  std::string data = WriteSfnt(t);
  // Point the "OS/2" record (first in tag order: "OS/2" < "name") past the end.
  std::string bad = data;
  // Skips the 12-byte header, then the record's tag and checksum (4 bytes each), to reach the high
  // byte of its offset.
  bad[12 + 8] = '\x7f';
  auto r = SfntCollection::Parse(bad)->OpenFace(0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "font table \"OS/2\" lies outside the data");

  // A name record whose string runs past the table is skipped.
  std::string names = WriteNameTable({{3, 1, 0x409, 1, "X"}});
  // Skips the 6-byte table header and four 16-bit record fields to reach the high byte of the
  // string length.
  names[6 + 8] = '\x10';  // length 0x1000
  t.tables["name"] = names;
  data = WriteSfnt(t);
  auto face = SfntCollection::Parse(data)->OpenFace(0);
  // The directory is intact, so opening succeeds and the damage shows only when the name is looked
  // up.
  ASSERT_TRUE(face.has_value());
  EXPECT_FALSE(face->Name(kNameFamily).has_value());
}

}  // namespace
}  // namespace folivant::platform::font
