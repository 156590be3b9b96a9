/*
 * Shapes short texts with real font files and compares glyph texts, byte clusters and guessed
 * properties with values worked out by hand. Most tests share one shaper, and shaping depends only
 * on the arguments of each call, so their order does not matter. The feature test redirects the
 * process-wide logger and has to put it back before it moves on. Outlines are recorded as strings
 * so that a whole path is compared at once.
 */
#include "canvas/text/shaper.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "applog/applog.h"
#include "base/files.h"
#include "platform/font/font_file.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::canvas::text {
namespace {

namespace pf = platform::font;

// Goes through the parsed font, so HarfBuzz reads the bytes that the SfntFont writes out, not the
// file's own; NewFromBytes covers the raw path.
Shaper shaperOf(const std::string& path) {
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data.has_value());
  auto font = pf::ParseFont(*data, 0);
  EXPECT_TRUE(font.has_value());
  auto s = NewShaperSFNT(*font);
  EXPECT_TRUE(s.has_value());
  return *s;
}

// The font is read and parsed on first use and then kept for the rest of the run.
const Shaper& dejavu() {
  static const Shaper s = shaperOf(pf::testing::kDejaVuSans);
  return s;
}

TEST(Shaper, LigatureKeepsBothLetters) {
  const auto glyphs = dejavu().Shape("fi", 0, DirectionInvalid, ScriptInvalid, "", "", "");
  ASSERT_EQ(glyphs.size(), 1u);
  // With a single glyph there is no next cluster to end at, so its text runs from byte 0 to the
  // end of the text, byte 2.
  EXPECT_EQ(glyphs[0].Text, "fi");
  EXPECT_EQ(glyphs[0].Cluster, 0u);
  // Turning the ligatures off gives two glyphs.
  EXPECT_EQ(dejavu().Shape("fi", 0, DirectionInvalid, ScriptInvalid, "", "liga=0", "").size(), 2u);
}

TEST(Shaper, RightToLeftIsGuessedAndTextsEndAtThePreviousCluster) {
  const std::string shalom = "\u05e9\u05dc\u05d5\u05dd";
  // The direction is part of the key of kept results, so the second pass is shaped afresh and not
  // answered from the first.
  for (Direction d : {DirectionInvalid, RightToLeft}) {
    SCOPED_TRACE(d);
    const ShapeResult r = dejavu().ShapeDetailed(shalom, d, ScriptInvalid, "", "");
    EXPECT_EQ(r.Direction, RightToLeft);
    EXPECT_EQ(r.Script, ScriptTag("Hebr"));
    ASSERT_EQ(r.Glyphs.size(), 4u);
    const char* texts[] = {"\u05dd", "\u05d5", "\u05dc", "\u05e9"};
    // Each letter takes two bytes and glyphs come in visual order, last letter first. The first
    // glyph starts at byte 6 and ends at the text's end, 8; the next starts at 4 and ends where
    // the previous one starts, 6.
    const uint32_t clusters[] = {6, 4, 2, 0};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r.Glyphs[i].Text, texts[i]) << i;
      EXPECT_EQ(r.Glyphs[i].Cluster, clusters[i]) << i;
    }
  }
}

TEST(Shaper, ClustersAreByteOffsets) {
  const auto glyphs = dejavu().Shape("a\u03b1b", 0, DirectionInvalid, ScriptInvalid, "", "", "");
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[1].Cluster, 1u);
  EXPECT_EQ(glyphs[1].Text, "\u03b1");
  // The alpha takes bytes 1 and 2, so "b" is code point 2 but byte 3.
  EXPECT_EQ(glyphs[2].Cluster, 3u);
  EXPECT_GT(glyphs[0].XAdvance, 0);
}

TEST(Shaper, Language) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"en_US", "en-us"}, {"de-CH-1996", "de-ch-1996"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CanonicalLanguage(c.in), c.want);
  }
  // Read back from the buffer after shaping, so the tag has passed through HarfBuzz and is no
  // longer spelt as given.
  EXPECT_EQ(dejavu().ShapeDetailed("abc", DirectionInvalid, ScriptInvalid, "en_US", "").Language, "en-us");
}

TEST(Shaper, Features) {
  struct {
    const char* text;
    // Pieces left after empty and unparsable ones are dropped: "kern,liga=0,,-clig" has four
    // pieces, one of them empty, which leaves 3.
    std::size_t count;
    std::string logged;  // the warning's message, or nothing
  } cases[] = {
      {"", 0, ""},
      {"kern,liga=0,,-clig", 3, ""},
      {"liga=0,,kern", 2, ""},
      {"kern,@@@", 1, "error parsing feature '@@@': invalid feature syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream log;
    applog::Configure(log);
    ::testing::internal::CaptureStderr();
    const auto f = ParseFeatures(c.text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing written past the logger
    // The stream is local to this pass of the loop, so the logger goes back to std::cerr before
    // the stream is destroyed.
    applog::Configure(std::cerr);
    if (c.logged.empty()) {
      EXPECT_EQ(log.str(), "");
    } else {
      // Searches for the level and message side by side, so other fields of the record may vary;
      // the closing quote makes the message match to its end.
      EXPECT_NE(log.str().find(R"("level":"WARN","msg":")" + c.logged + "\""), std::string::npos) << log.str();
    }
    EXPECT_EQ(f.size(), c.count);
  }
  const auto f = ParseFeatures("kern[3:5]=0");
  ASSERT_EQ(f.size(), 1u);
  // Feature tags pack four letters into 32 bits just as script codes do, so ScriptTag can build
  // the expected value.
  EXPECT_EQ(f[0].Tag, static_cast<uint32_t>(ScriptTag("kern")));
  EXPECT_EQ(f[0].Value, 0u);
  EXPECT_EQ(f[0].Start, 3u);
  EXPECT_EQ(f[0].End, 5u);
}

// Collects an outline as text.
struct recordingSink : OutlineSink {
  std::string out;
  // Coordinates are cut to whole numbers, and curves below leave only their letter, so exact
  // comparison suits straight outlines with integer points.
  void MoveTo(double x, double y) override { out += "M" + std::to_string(int(x)) + "," + std::to_string(int(y)); }
  void LineTo(double x, double y) override { out += "L" + std::to_string(int(x)) + "," + std::to_string(int(y)); }
  void QuadTo(double, double, double, double) override { out += "Q"; }
  void CubeTo(double, double, double, double, double, double) override { out += "C"; }
  void Close() override { out += "Z"; }
};

TEST(Shaper, DrawsOutlinesInFontUnits) {
  const Shaper s = shaperOf(pf::testing::TextTestFont("zero-os2.ttf"));
  recordingSink sink;
  ASSERT_TRUE(s.DrawGlyph(2, sink));
  // A rectangle 600 wide and 700 high, y up; the last line returns to the start before the path
  // closes.
  EXPECT_EQ(sink.out, "M0,0L0,700L600,700L600,0L0,0Z");
  recordingSink none;
  EXPECT_FALSE(Shaper().DrawGlyph(2, none));
}

TEST(Shaper, NewFromBytes) {
  auto bad = NewShaper("not a font", 0);
  // HarfBuzz still makes a face from such bytes, but one with no glyphs, and load turns that count
  // of 0 into the error.
  ASSERT_FALSE(bad.has_value());
  auto data = base::ReadFile(pf::testing::kDejaVuSans);
  auto s = NewShaper(*data, 3);  // the index is not used
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->SFNT(), nullptr);
  EXPECT_EQ(s->Shape("A", 0, DirectionInvalid, ScriptInvalid, "", "", "").size(), 1u);
  // Without a font the text still passes through the buffer, but no glyphs are read back.
  EXPECT_TRUE(Shaper().Shape("A", 0, DirectionInvalid, ScriptInvalid, "", "", "").empty());
}

}  // namespace
}  // namespace folivant::canvas::text
