/*
 * Runs DecodeFilters over short in-memory inputs and compares the decoded bytes or the exact error
 * text. Two tables take the stages through good and bad data; the remaining tests cover a cut
 * Flate stream, stopping at `want`, the budget shared by a chain, and the limit. Where `want` is
 * SIZE_MAX, decoding runs until the data end or an error stops it.
 */
#include "platform/pdf/filters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace folivant::platform::pdf {
namespace {

// compress lowers n from the upper bound to the length it really wrote, so the resize drops the
// unused zero bytes, which would otherwise trail the stream.
std::string deflate(const std::string& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
                     static_cast<uLong>(in.size())),
            Z_OK);
  out.resize(n);
  return out;
}

TEST(Filters, EachStage) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::vector<std::string> filters;
    std::string in, out;
  };
  // In "rl", 0x02 copies three bytes, 0xfe repeats x 257 - 254 = 3 times, and 0x80 ends the data
  // before z. The literals are split after "\x02" and "\x05" because a hex escape would swallow
  // the letters a to f that follow.
  const Case cases[] = {
      {"hex", {"ASCIIHexDecode"}, "4 1 4 1>zz", "AA"},
      {"hex odd", {"ASCIIHexDecode"}, "414", "A@"},
      {"a85", {"ASCII85Decode"}, "87cURD]i,\"Ebo80~>", "Hello World!"},
      {"a85 z and white space", {"ASCII85Decode"}, "z \n~> \r\n", "\0\0\0\0"s},
      {"rl", {"RunLengthDecode"}, "\x02" "abc\xfex\x80z", "abcxxx"},
      {"rl cut literal", {"RunLengthDecode"}, "\x05" "ab", "ab"},
      {"flate", {"FlateDecode"}, deflate("hello hello hello"), "hello hello hello"},
      {"chain", {"ASCIIHexDecode", "RunLengthDecode"}, "027a7a7afe79>", "zzzyyy"},
  };
  for (const Case& c : cases) {
    auto r = DecodeFilters(c.in, c.filters, SIZE_MAX, 1 << 20);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(*r, c.out) << c.name;
  }
}

TEST(Filters, FlateCutKeepsWhatCameBefore) {
  std::string original;
  for (int i = 0; i < 64 * 256; ++i) original.push_back(static_cast<char>(i * 7 % 251));
  const std::string z = deflate(original);
  auto r = DecodeFilters(z.substr(0, z.size() / 2), {"FlateDecode"}, SIZE_MAX, 1 << 20);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->empty());
  // How much comes out of half a stream depends on how zlib laid it out, so only a non-empty
  // prefix is required.
  EXPECT_TRUE(original.starts_with(*r));
}

TEST(Filters, Errors) {
  struct Case {
    const char* name;
    std::vector<std::string> filters;
    std::string in, error;
  };
  // The position in a message counts non-white characters from 0: a and b take 0 and 1, so the '~'
  // is at 2.
  const Case cases[] = {
      {"a85 data after end", {"ASCII85Decode"}, "ab~>cd", "ascii85: illegal character 126 at 2"},
      {"a85 out of range", {"ASCII85Decode"}, "a{", "ascii85: illegal character 123 at 1"},
      {"a85 lone", {"ASCII85Decode"}, "abcdea", "ascii85: lone final character"},
      {"flate garbage", {"FlateDecode"}, "garbage", "flate: incorrect header check"},
      {"unknown", {"LZWDecode"}, "x", "unsupported filter \"LZWDecode\""},
  };
  for (const Case& c : cases) {
    auto r = DecodeFilters(c.in, c.filters, SIZE_MAX, 1 << 20);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error) << c.name;
  }
}

TEST(Filters, StopsAtWhatIsWanted) {
  // Byte 0x81 repeats the next one 128 times, so a run of n bytes 0x81
  // decodes to 64n of them: four RunLength stages over 100 make 1.6 GiB.
  const std::string bomb = std::string(100, '\x81') + "\x80";
  auto r = DecodeFilters(bomb, std::vector<std::string>(4, "RunLengthDecode"), 10, 512 << 20);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::string(10, '\x81'));
  // The last stage fills each 16 KiB request, so 64 of them reach the limit exactly and the next
  // one fails.
  auto whole = DecodeFilters(bomb, std::vector<std::string>(4, "RunLengthDecode"), SIZE_MAX, 1 << 20);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().Message(), "decoded data exceed 1048576 bytes");
  // Damage after the wanted bytes is never reached.
  auto z = DecodeFilters(deflate("abcdef") + "trailing junk", {"FlateDecode"}, 3, 100);
  ASSERT_TRUE(z);
  EXPECT_EQ(*z, "abc");
  // "87cUR" gives only "Hell", so the fifth byte needs a second group, still well before the junk
  // that would make "~>" an error.
  auto a = DecodeFilters("87cURD]i,\"Ebo80~>junk", {"ASCII85Decode"}, 5, 100);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, "Hello");
}

TEST(Filters, DemandCompoundingBehindExpansionIsBounded) {
  // Ten RunLength stages make 2 x 64^10 bytes of 0x81 out of two; the hex
  // stage on top skips them all as non-digits, asking for ever more.
  std::vector<std::string> chain(10, "RunLengthDecode");
  chain.push_back("ASCIIHexDecode");
  // The budget here is 11 x (4 x (2 + 1) + 65536) = 721028 bytes.
  auto r = DecodeFilters("\x81\x81", chain, 1, 512 << 20);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), testing::StartsWith("filter chain moves more than its "));
  // The same stages over data that ends decode as before.
  auto fine = DecodeFilters(std::string("\x81\x31\x80"), {"RunLengthDecode", "ASCIIHexDecode"}, SIZE_MAX, 1 << 20);
  ASSERT_TRUE(fine);
  // 0x81 repeats '1' 128 times, which makes 64 pairs of digits, each 0x11.
  EXPECT_EQ(*fine, std::string(64, '\x11'));
}

TEST(Filters, LimitAtAndPast) {
  const std::string data = deflate(std::string(1000, 'a'));
  auto at = DecodeFilters(data, {"FlateDecode"}, SIZE_MAX, 1000);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->size(), 1000u);
  // All 1000 bytes arrive in one read, and 1000 is over 999.
  auto past = DecodeFilters(data, {"FlateDecode"}, SIZE_MAX, 999);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().Message(), "decoded data exceed 999 bytes");
}

}  // namespace
}  // namespace folivant::platform::pdf
