/*
 * Pins the information dictionary's bytes, first through the text and date helpers alone, then in
 * a finished document beside the catalog's language.
 */
#include <gtest/gtest.h>

#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf_test_util.h"

namespace folivant::canvas::pdfwriter {
namespace {

using testing::Document;
using testing::Object;

// Wants holding a zero byte carry their length, as a string made from the bare literal would end
// at the first zero. For U+1F600, taking off 0x10000 leaves 0xF600: the top ten bits give D83D,
// the low ten DE00.
TEST(DocumentInfo, TextsAsciiOrUtf16) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Invoice", "Invoice"},
      {"", ""},
      {"Gr\xC3\xB6\xC3\x9F" "e", std::string("\xFE\xFF\x00G\x00r\x00\xF6\x00\xDF\x00" "e", 12)},
      {"\xC4\x8D", std::string("\xFE\xFF\x01\x0D", 4)},
      // Beyond U+FFFF: a surrogate pair.
      {"\xF0\x9F\x98\x80", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
      // An invalid byte reads as U+FFFD.
      {"a\xFF", std::string("\xFE\xFF\x00" "a\xFF\xFD", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(pdfText(c.in), c.want);
  }
}

// The sign is split off before dividing: -16200 seconds is 270 minutes, so 04 and 30 behind a
// minus.
TEST(DocumentInfo, CreationDateOffsets) {
  struct Case {
    int offset;
    std::string want;
  } cases[] = {
      {0, "D:20240305070809Z"},
      {3600, "D:20240305070809+01'00'"},
      {19800, "D:20240305070809+05'30'"},
      {-4 * 3600 - 1800, "D:20240305070809-04'30'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(creationDate(2024, 3, 5, 7, 8, 9, c.offset), c.want);
  }
}

TEST(DocumentInfo, InformationDictionaryAndLanguage) {
  const std::string f = Document([](PDF& p) {
    p.SetInfo("a(b)", "", "k\r", "\xC4\x8D", "Folivant");
    p.SetLang("en-GB");
  });
  const std::string info = Object(f, 2);
  // The date comes from the clock at Close, so the comparison stops at its prefix and resumes at
  // Creator.
  EXPECT_TRUE(info.starts_with("<</Author(\xFE\xFF\x01\\r)/CreationDate(D:")) << info;
  EXPECT_NE(info.find("/Creator(Folivant)/Keywords(k\\r)/Producer(Trevani PDF 4.2.1)/Title(a\\(b\\))>>"),
            std::string::npos)
      << info;
  EXPECT_EQ(info.find("Subject"), std::string::npos);
  EXPECT_EQ(Object(f, 1), "<</Type/Catalog/Lang(en-GB)/Pages 3 0 R>>");
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
