/*
 * Pins the byte and number helpers to fixed expected values: digests, hex and Base64 coding,
 * random bytes, and conversions that refuse, throw or clamp. Inputs mostly sit in local tables
 * walked by a loop, with SCOPED_TRACE naming the row that fails. Decoder results are asserted to
 * hold a value or an error before either is read. The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/bytes.h"

namespace folivant::base {
namespace {

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256Hasher h;
  // The same message in three pieces, one of them empty, must hash like the one-shot call: piece
  // boundaries leave no mark on the digest.
  h.Update("a");
  h.Update("");
  h.Update("bc");
  Sha256Digest d = h.Finish();
  EXPECT_EQ(d, Sha256("abc"));
  // The hasher starts afresh after Finish.
  h.Update("abc");
  EXPECT_EQ(h.Finish(), Sha256("abc"));
  // A million bytes is exactly 15625 blocks of 64, so the padding needs a block of its own.
  EXPECT_EQ(Sha256(std::string(1000000, 'a'))[0], 0xcd);  // NIST long message: cdc76e5c...
}

TEST(HexTest, EncodeAndDecode) {
  // The length is given because the data starts with a NUL; built from the pointer alone, the view
  // would be empty.
  EXPECT_EQ(HexEncode(std::string_view("\x00\x7f\xff", 3)), "007fff");
  auto r = HexDecode("007FfF");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::string("\x00\x7f\xff", 3));
  EXPECT_EQ(*HexDecode(""), "");
  // Messages are compared whole, so their wording is part of the contract. A printable offender is
  // quoted after its code point; the newline gets the code point alone.
  const struct {
    std::string_view in;
    const char* err;
  } bad[] = {
      {"abc", "encoding/hex: odd length hex string"},
      {"zz", "encoding/hex: invalid byte: U+007A 'z'"},
      {"0g", "encoding/hex: invalid byte: U+0067 'g'"},
      {"00g", "encoding/hex: invalid byte: U+0067 'g'"},  // bad byte reported before odd length
      {"0\n", "encoding/hex: invalid byte: U+000A"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.in);
    auto e = HexDecode(c.in);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().Message(), c.err);
  }
}

TEST(Base64Test, StandardVectors) {
  // One byte over a multiple of three pads with "==", two with "=". The last row reaches the end
  // of the alphabet: ff fe 00 splits into the six-bit groups 63, 63, 56, 0, giving "//4A".
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string_view("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [raw, enc] : vectors) {
    SCOPED_TRACE(enc);
    EXPECT_EQ(Base64Encode(raw), enc);
    auto d = Base64Decode(enc);
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_EQ(*d, raw);
  }
}

TEST(Base64Test, StrictDecodeRejectsNonCanonical) {
  // The offset depends on the fault. In "Zh==" the h is 33, binary 100001, whose low four bits
  // belong to no byte, so index 1 is blamed. "Zg" stops without padding and reports the start of
  // its group, 0; "Zg=" reports the end of the input, 3.
  const struct {
    std::string_view in;
    const char* err;
  } bad[] = {
      {"Zg", "illegal base64 data at input byte 0"},
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Zh==", "illegal base64 data at input byte 1"},     // non-zero trailing bits
      {"Zm9=", "illegal base64 data at input byte 2"},
      {"Zm9v\n", "illegal base64 data at input byte 4"},   // no white space
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // data after padding
      {"Z===", "illegal base64 data at input byte 1"},
      {"====", "illegal base64 data at input byte 0"},
      {"Zm9!", "illegal base64 data at input byte 3"},
      {"Zm8-", "illegal base64 data at input byte 3"},     // URL alphabet is not standard
      {"Zg=x", "illegal base64 data at input byte 3"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.in);
    auto d = Base64Decode(c.in);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().Message(), c.err);
  }
}

TEST(RandomTest, UUIDv4Form) {
  // The fixed 4 is the version digit; [89ab] allows just the digits whose top two bits are 10, the
  // variant.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string u = NewUUID();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  // The set drops duplicates, so a size of 100 means no UUID came twice.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(RandomBytes(0).size(), 0u);
  EXPECT_EQ(RandomBytes(33).size(), 33u);
  EXPECT_NE(RandomBytes(16), RandomBytes(16));
}

TEST(CheckedCastTest, FitsOrFaults) {
  EXPECT_EQ(CheckedCast<uint8_t>(255), 255);
  EXPECT_THROW(CheckedCast<uint8_t>(256), Fault);
  // A negative value must fault, not wrap round to 4294967295.
  EXPECT_THROW(CheckedCast<uint32_t>(-1), Fault);
  EXPECT_TRUE(FitsIn<int32_t>(int64_t{2147483647}));
  EXPECT_FALSE(FitsIn<int32_t>(int64_t{2147483648}));
}

// The fraction is dropped before the range is judged, so 2147483647.9 and -2147483648.9 still fit
// an int, while 2147483648.0 and -2147483649.0 do not.
TEST(FloatToIntTest, TruncatesWithinRangeElseNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    std::optional<int> want;
  } ints[] = {{0, 0},          {-0.0, 0},       {1.9, 1},       {-1.9, -1},  {2147483647, 2147483647},
              {2147483647.9, 2147483647},       {2147483648.0, std::nullopt},  {-2147483648.0, -2147483648},
              {-2147483648.9, -2147483648},     {-2147483649.0, std::nullopt}, {1.1e12, std::nullopt},
              {nan, std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt}};
  for (const auto& c : ints) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(FloatToInt<int>(c.v), c.want);
  }
  EXPECT_EQ(FloatToInt<uint8_t>(255.5), 255);
  EXPECT_EQ(FloatToInt<uint8_t>(256), std::nullopt);
  EXPECT_EQ(FloatToInt<uint8_t>(-0.5), 0);
  EXPECT_EQ(FloatToInt<uint8_t>(-1), std::nullopt);
  // A double cannot hold 2^63 - 1; the literal rounds up to 2^63, one past the largest int64_t.
  // The lower end, -2^63, is exact and fits.
  EXPECT_EQ(FloatToInt<int64_t>(9223372036854775807.0), std::nullopt);  // 2^63
  EXPECT_EQ(FloatToInt<int64_t>(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(FloatToInt<uint64_t>(18446744073709551615.0), std::nullopt);  // 2^64
}

TEST(FloatToIntTest, SaturatingFormGivesTheNearestEnd) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(SaturatingFloatToInt<int64_t>(-1.9), -1);
  // NaN is near neither end, so it gets zero.
  EXPECT_EQ(SaturatingFloatToInt<int64_t>(nan), 0);
  EXPECT_EQ(SaturatingFloatToInt<int64_t>(inf), kMax);
  EXPECT_EQ(SaturatingFloatToInt<int64_t>(-inf), kMin);
  EXPECT_EQ(SaturatingFloatToInt<int64_t>(1e300), kMax);
  EXPECT_EQ(SaturatingFloatToInt<int64_t>(-9223372036854775808.0), kMin);
  EXPECT_EQ(SaturatingFloatToInt<uint8_t>(-3), 0);
  EXPECT_EQ(SaturatingFloatToInt<uint8_t>(300.5), 255);
}

}  // namespace
}  // namespace folivant::base
