/*
 * Tests font parsing with real fonts, the same font in several containers, and files damaged or
 * built by hand. The accessor tests pin known values, the container and collection tests compare
 * two routes to the same face, and the last tests check error texts, the size limit and behaviour
 * on corrupt bytes. Most go through parseFile or readFile, which record a failure and carry on
 * with an empty value, so callers must check the pointer before using it.
 */
#include "platform/font/font_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::platform::font {
namespace {

using testing::TextTestFont;

// EXPECT is used because ASSERT returns without a value and so needs a void function. An
// unreadable file yields an empty string, which ParseFont then refuses as empty.
std::string readFile(const std::string& path) {
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data.has_value()) << path;
  return data ? *data : std::string();
}

std::shared_ptr<const SfntFont> parseFile(const std::string& path, int index = 0) {
  auto f = ParseFont(readFile(path), index);
  EXPECT_TRUE(f.has_value()) << path << ": " << (f ? "" : f.error().Message());
  return f ? *f : nullptr;
}

TEST(ParseFont, TableValuesOfDejaVuSans) {
  auto f = parseFile(testing::kDejaVuSans);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->UnitsPerEm(), 2048);
  EXPECT_FALSE(f->IsCFF());
  EXPECT_EQ(f->ItalicAngle(), 0);
  const VMetrics m = f->VerticalMetrics();
  EXPECT_EQ(m.Ascender, 1901u);
  // The descender is a positive distance below the baseline, not a negative coordinate, while XMin
  // below keeps its sign.
  EXPECT_EQ(m.Descender, 483u);
  EXPECT_EQ(m.LineGap, 0u);
  EXPECT_EQ(f->XMin(), -2090);
  EXPECT_EQ(f->XMax(), 3673);
  EXPECT_EQ(f->YMax(), 2524);
  EXPECT_EQ(f->OS2().XHeight, 0);  // OS/2 version 1 has no x height
  // Glyph 0 is the missing-glyph entry, so nonzero means the character is mapped.
  EXPECT_NE(f->GlyphIndex(U'A'), 0);
  EXPECT_NE(f->GlyphIndex(U'\u05e9'), 0);   // Hebrew shin
  EXPECT_EQ(f->GlyphIndex(U'\U0010FFFD'), 0);  // not in DejaVu Sans
  EXPECT_EQ(f->GlyphAdvance(f->GlyphIndex(U'A')), 1401);
  EXPECT_EQ(*f->Name(kNamePostScript), "DejaVuSans");
}

// Complements the DejaVu Sans test, whose line gap and x height are both zero; here both must come
// through as nonzero values.
TEST(ParseFont, VerticalMetricsRule) {
  auto lib = parseFile(testing::kLiberationSans);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->VerticalMetrics().Ascender, 1854u);
  EXPECT_EQ(lib->VerticalMetrics().Descender, 434u);
  EXPECT_EQ(lib->VerticalMetrics().LineGap, 67u);
  EXPECT_EQ(lib->OS2().XHeight, 1082);
}

// Covers what the accessors answer when a table or an entry is absent, on a font of only three
// glyphs.
TEST(ParseFont, SmallFontFromScratch) {
  auto f = parseFile(TextTestFont("zero-os2.ttf"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->UnitsPerEm(), 1000);
  EXPECT_EQ(f->NumGlyphs(), 3);
  EXPECT_EQ(f->GlyphIndex(U'A'), 2);
  EXPECT_EQ(f->GlyphAdvance(2), 600);
  EXPECT_EQ(f->GlyphAdvance(200), 600);  // beyond the metrics: the last entry
  EXPECT_EQ(f->GlyphVerticalAdvance(2), 1000);  // no vmtx: the em
  EXPECT_EQ(f->Kerning(1, 2), 0);  // no kern table
  EXPECT_EQ(f->OS2().SuperscriptXSize, 0);
  EXPECT_EQ(f->OS2().XHeight, 500);
  EXPECT_EQ(f->OS2().CapHeight, 700);
}

// Every container of DejaVu Sans gives the same font.
TEST(ParseFont, ContainersGiveTheSameFont) {
  auto ttf = parseFile(testing::kDejaVuSans);
  ASSERT_TRUE(ttf);
  // The two EOT files take DecodeEOT with and without its XOR step. Values are compared rather
  // than bytes, since WOFF2 may rebuild the glyph tables in a different encoding.
  for (const char* name : {"DejaVuSans.woff", "DejaVuSans.woff2", "DejaVuSans.eot", "DejaVuSans.xor.eot"}) {
    SCOPED_TRACE(name);
    auto f = parseFile(TextTestFont(name));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->UnitsPerEm(), ttf->UnitsPerEm());
    EXPECT_EQ(f->NumGlyphs(), ttf->NumGlyphs());
    EXPECT_EQ(f->VerticalMetrics().Ascender, ttf->VerticalMetrics().Ascender);
    EXPECT_EQ(f->OS2().CapHeight, ttf->OS2().CapHeight);
    // Latin, Greek and Hebrew letters reach separate parts of the character map. Iterating a
    // u32string yields whole code points.
    for (char32_t r : std::u32string(U"Hello, αβγ שלום")) {
      EXPECT_EQ(f->GlyphIndex(r), ttf->GlyphIndex(r));
      EXPECT_EQ(f->GlyphAdvance(f->GlyphIndex(r)), ttf->GlyphAdvance(ttf->GlyphIndex(r)));
    }
    EXPECT_EQ(*f->Name(kNamePostScript), "DejaVuSans");
    // The shaper reads the written bytes: they must parse as a single font.
    auto again = SfntFont::FromSfnt(f->Write());
    ASSERT_TRUE(again.has_value()) << again.error().Message();
  }
}

TEST(ParseFont, CollectionFaces) {
  const std::string ttc = readFile(TextTestFont("two-faces.ttc"));
  auto bold = ParseFont(ttc, 1);
  ASSERT_TRUE(bold.has_value()) << bold.error().Message();
  EXPECT_EQ(*(*bold)->Name(kNamePostScript), "DejaVuSans-Bold");
  // The extracted face is a single font of its own.
  auto coll = SfntCollection::Parse((*bold)->Write());
  ASSERT_TRUE(coll.has_value());
  EXPECT_FALSE(coll->IsCollection());
  EXPECT_EQ(*(*ParseFont(ttc, 0))->Name(kNamePostScript), "DejaVuSans");

  // The file has faces 0 and 1, so 2 is the first index that must fail.
  auto missing = ParseFont(ttc, 2);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "font face 2 does not exist");
  EXPECT_EQ(ParseFont(ttc, -1).error().Message(), "font face -1 does not exist");

  // A collection with CFF outlines, so extraction is also covered for a face without TrueType
  // ones.
  auto cjk = parseFile(testing::kNotoSansCJK, 0);
  ASSERT_TRUE(cjk);
  EXPECT_TRUE(cjk->IsCFF());
  EXPECT_NE(cjk->GlyphIndex(U'\u65e5'), 0);
}

// A collection's face read in pieces is the face UnpackFont extracts from
// the whole file, byte for byte; what it reads stays within the face's
// header, directory and tables; the damaged and the missing fail as the
// whole-file reader does, and anything not a collection is left to it.
TEST(ReadCollectionFace, SameAsTheWholeFileInBoundedReads) {
  for (const std::string& path : {TextTestFont("two-faces.ttc"), std::string(testing::kNotoSansCJK)}) {
    const std::string whole = readFile(path);
    uint64_t largest = 0;
    const ReadAt read = [&](uint64_t offset, std::size_t size, char* dst) {
      // Compares by subtraction, so a huge offset plus size cannot wrap and pass. Refusing the
      // range makes the reader behave as a file that ends there.
      if (offset > whole.size() || size > whole.size() - offset) return false;
      largest = std::max<uint64_t>(largest, size);
      whole.copy(dst, size, offset);
      return true;
    };
    auto coll = SfntCollection::Parse(whole);
    ASSERT_TRUE(coll.has_value());
    // Runs one past the last face on purpose: that final round has both routes fail and compares
    // their messages.
    for (int i = 0; i <= coll->NumFaces(); ++i) {
      SCOPED_TRACE(path + " face " + std::to_string(i));
      auto want = UnpackFont(whole, i);
      auto got = ReadCollectionFace(read, whole.size(), i);
      auto file = ReadCollectionFaceFile(path, i, whole.size());
      // All three routes must agree on success or failure before any of the results is
      // dereferenced.
      ASSERT_EQ(got.has_value(), want.has_value());
      ASSERT_EQ(file.has_value(), want.has_value());
      if (!want) {
        EXPECT_EQ(got.error().Message(), want.error().Message());
        continue;
      }
      ASSERT_TRUE(got->has_value());
      // The first star unwraps the Result, the second the optional. Comparing inside EXPECT_TRUE
      // keeps a mismatch from printing whole fonts.
      EXPECT_TRUE(**got == *want);
      ASSERT_TRUE(file->has_value());
      EXPECT_TRUE(**file == *want);
    }
    // No read is larger than the largest table: the file is never read whole.
    EXPECT_LT(largest, whole.size());
    // Too large for the limit: left to the whole-file reader.
    auto over = ReadCollectionFaceFile(path, 0, whole.size() - 1);
    // Being over the limit is a successful result holding nullopt, not an error, which is how the
    // caller knows to read the file whole.
    ASSERT_TRUE(over.has_value());
    EXPECT_FALSE(over->has_value());
  }

  const std::string ttc = readFile(TextTestFont("two-faces.ttc"));
  // The returned reader refers to `data` without copying it, so the string passed in must outlive
  // the reader.
  const auto readFrom = [](const std::string& data) {
    return [&data](uint64_t offset, std::size_t size, char* dst) {
      if (offset > data.size() || size > data.size() - offset) return false;
      data.copy(dst, size, offset);
      return true;
    };
  };
  // "no faces" zeroes the face count in bytes 8 to 11. "header cut" keeps 14 bytes, which leaves
  // room for (14 - 12) / 4 = 0 offsets where the count says 2.
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"no faces", ttc.substr(0, 8) + std::string(4, '\0') + ttc.substr(12)},
      {"header cut", ttc.substr(0, 14)},
      {"directory cut", ttc.substr(0, 40)},
      {"tables cut", ttc.substr(0, ttc.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto want = UnpackFont(c.data, 1);
    auto got = ReadCollectionFace(readFrom(c.data), c.data.size(), 1);
    ASSERT_FALSE(want.has_value());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), want.error().Message());
  }
  const std::string single = readFile(testing::kDejaVuSans);
  auto notCollection = ReadCollectionFace(readFrom(single), single.size(), 0);
  ASSERT_TRUE(notCollection.has_value());
  EXPECT_FALSE(notCollection->has_value());
  // A path that cannot be opened also gives nullopt rather than an error, leaving the report to
  // whoever reads the file whole.
  auto absent = ReadCollectionFaceFile("/nonexistent/font.ttc", 0, 1 << 20);
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
}

TEST(ParseFont, BadInput) {
  const std::string woff = readFile(TextTestFont("DejaVuSans.woff"));
  const std::string woff2 = readFile(TextTestFont("DejaVuSans.woff2"));
  const std::string eot = readFile(TextTestFont("DejaVuSans.eot"));
  const std::string ttf = readFile(testing::kDejaVuSans);
  std::string random(300, '\0');
  // A fixed formula keeps failures repeatable. The bytes start 13, 151, 38, 176, which is no known
  // signature, and 300 bytes are enough for the EOT check to look at offset 34, where it finds
  // 187.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
  // The cut containers keep their signatures, so the right decoder must be the one to refuse them:
  // 60 bytes of EOT still include the magic at 34 but not the 82-byte fixed header. The plain
  // font's 100 bytes hold only five whole directory records, (100 - 12) / 16.
  struct {
    const char* name;
    std::string data;
    std::string prefix;
  } cases[] = {
      {"empty", "", "font file is empty"},
      {"random", random, "unrecognized font file format"},
      {"woff header only", woff.substr(0, 30), "WOFF: "},
      {"woff cut", woff.substr(0, woff.size() / 2), "WOFF: "},
      {"woff2 header only", woff2.substr(0, 20), "WOFF2: "},
      {"woff2 cut", woff2.substr(0, woff2.size() / 2), "WOFF2: "},
      {"eot header only", eot.substr(0, 60), "EOT: "},
      {"eot cut", eot.substr(0, eot.size() / 2), "EOT: "},
      {"sfnt cut", ttf.substr(0, 100), "font face 0 table directory is truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseFont(c.data, 0);
    ASSERT_FALSE(r.has_value());
    // Only the start is compared, so decoders may word the rest of a message freely.
    EXPECT_EQ(r.error().Message().substr(0, c.prefix.size()), c.prefix) << r.error().Message();
  }
}

// WOFF and WOFF2 headers are patched with this big-endian writer, EOT headers with the
// little-endian one below.
void putU32BE(std::string& s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void putU32LE(std::string& s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A WOFF whose one table unpacks to exactly `orig` bytes (the data is absent).
std::string woffClaiming(uint32_t orig) {
  // A 44-byte WOFF header and one 20-byte directory entry, everything else zero.
  std::string w(44 + 20, '\0');
  w.replace(0, 4, "wOFF");
  putU32BE(w, 4, 0x00010000);
  w[13] = 1;  // one table
  w.replace(44, 4, "head");
  // The entry claims 10 compressed bytes at offset 64, exactly where the string ends. Decoding
  // must therefore fail for any `orig`, and the caller looks only at which error comes back.
  putU32BE(w, 48, 64);
  putU32BE(w, 52, 10);
  putU32BE(w, 56, orig);
  return w;
}

TEST(ParseFont, UnpackedSizeLimit) {
  const std::string limitText = "exceeds the limit";
  // 12 + 16 bytes of directory plus the table, padded to 4.
  const auto atLimit = static_cast<uint32_t>(kMaxUnpackedFontSize - 28);
  auto at = DecodeWOFF(woffClaiming(atLimit));
  ASSERT_FALSE(at.has_value());
  // Data is missing, so even the permitted size fails; what matters is that the complaint is not
  // about the limit.
  EXPECT_EQ(at.error().Message().find(limitText), std::string::npos) << at.error().Message();
  // One byte more pads to the next multiple of 4, which puts the total 4 bytes over the limit.
  auto past = DecodeWOFF(woffClaiming(atLimit + 1));
  ASSERT_FALSE(past.has_value());
  EXPECT_NE(past.error().Message().find(limitText), std::string::npos) << past.error().Message();

  // WOFF2 states its unpacked size in the header (totalSfntSize, offset 16).
  std::string woff2 = readFile(TextTestFont("DejaVuSans.woff2"));
  putU32BE(woff2, 16, static_cast<uint32_t>(kMaxUnpackedFontSize));
  auto w2At = DecodeWOFF2(woff2);
  // The stated size no longer matches the font, and the decoder may accept or refuse that. Either
  // outcome passes unless the limit is blamed.
  EXPECT_TRUE(!w2At.has_value() ? w2At.error().Message().find(limitText) == std::string::npos : true);
  putU32BE(woff2, 16, static_cast<uint32_t>(kMaxUnpackedFontSize + 1));
  auto w2Past = DecodeWOFF2(woff2);
  ASSERT_FALSE(w2Past.has_value());
  EXPECT_NE(w2Past.error().Message().find(limitText), std::string::npos) << w2Past.error().Message();

  std::string eot = readFile(TextTestFont("DejaVuSans.eot"));
  // FontDataSize is the second header field, at offset 4. A value equal to the limit passes the
  // size check and fails only later, when the file proves too short; one more is refused by the
  // size check itself.
  putU32LE(eot, 4, static_cast<uint32_t>(kMaxUnpackedFontSize));
  auto eotAt = DecodeEOT(eot);
  ASSERT_FALSE(eotAt.has_value());
  EXPECT_EQ(eotAt.error().Message(), "EOT: truncated font data");
  putU32LE(eot, 4, static_cast<uint32_t>(kMaxUnpackedFontSize + 1));
  auto eotPast = DecodeEOT(eot);
  ASSERT_FALSE(eotPast.has_value());
  EXPECT_NE(eotPast.error().Message().find(limitText), std::string::npos);
}

// Damaged files: every byte position of a small font, and of the headers of
// the web and embedded containers, set to a few values. Parsing may fail but
// never reads outside the data (run under the asan preset too), and what
// parses answers every accessor.
TEST(ParseFont, DamagedBytesNeverCrash) {
  const std::string small = readFile(TextTestFont("zero-os2.ttf"));
  const std::string woff = readFile(TextTestFont("DejaVuSans.woff")).substr(0, 4096);
  const std::string eot = readFile(TextTestFont("DejaVuSans.eot")).substr(0, 1024);
  int parsed = 0;
  for (const std::string* base : {&small, &woff, &eot}) {
    // At most 700 positions with five values in three files, so no more than 10,500 parses.
    const std::size_t limit = std::min<std::size_t>(base->size(), 700);
    for (std::size_t at = 0; at < limit; ++at) {
      // Edge values for a byte: zero, one, the largest without the top bit, the top bit alone, and
      // all bits set.
      for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        std::string d = *base;
        d[at] = static_cast<char>(v);
        auto f = ParseFont(d, 0);
        // Refusing a damaged file is a valid outcome; only those that parse go on to the
        // accessors.
        if (!f) continue;
        ++parsed;
        const SfntFont& font = **f;
        // The last character lies beyond U+FFFF, so lookups wider than 16 bits are tried as well.
        for (char32_t r : {U' ', U'A', U'\u05e9', U'\U0001F600'}) {
          const uint16_t g = font.GlyphIndex(r);
          EXPECT_LE(g, font.NumGlyphs());
          (void)font.GlyphAdvance(g);
          (void)font.GlyphVerticalAdvance(g);
          (void)font.Kerning(g, 1);
        }
        (void)font.VerticalMetrics();
        (void)font.HasNameRecord(kNameFamily);
        (void)font.Name(kNamePostScript);
      }
    }
  }
  // Without this the test would pass even if every parse failed and no accessor ever ran.
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace folivant::platform::font
