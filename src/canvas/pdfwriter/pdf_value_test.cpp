/*
 * Checks the PDF value model by writing values out and comparing the exact bytes, from scalars and
 * names through dictionaries to filtered streams. Most cases go through one helper that serialises
 * a copy; names and the encoders are also called directly. Flate output is checked in two ways: by
 * inflating it back, and by comparing it with what zlib's one-shot call produces at the same
 * level.
 */
#include "canvas/pdfwriter/pdf_value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <zlib.h>

namespace folivant::canvas::pdfwriter {
namespace {

// Takes its value by copy because appendVal needs one it can change: writing a stream runs the
// filters and sets its Length.
std::string text(Value v) {
  std::string s;
  appendVal(s, v);
  return s;
}

// Whole reals do not all look alike: 3000000000.0 keeps its ".0", while the reals 0 and 1 of the
// Rect in the dictionary test come out bare.
TEST(PdfValue, ScalarForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    Value v;
    std::string want;
  } cases[] = {
      {"ref", Ref{12}, "12 0 R"},
      {"int", int64_t{-42}, "-42"},
      {"true", true, "true"},
      {"false", false, "false"},
      {"half", 0.5, ".5"},
      {"k", 2.8346456692913384, "2.8346457"},
      {"big", 3000000000.0, "3000000000.0"},
      {"nan", nan, "0"},
      {"-inf", -inf, "0"},
      {"name", Name{"Type"}, "/Type"},
      {"filter", Filter{"FlateDecode"}, "/FlateDecode"},
      {"string", String{"a(b)c\\"}, "(a\\(b\\)c\\\\)"},
      {"cr lf", String{"x\r\ny"}, "(x\\r\\ny)"},
      {"empty string", String{""}, "()"},
      {"array", Array{{Value(1), Value(Name{"Fit"}), Value(0.25)}}, "[1 /Fit .25]"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text(c.v), c.want);
  }
}

// The bytes 00 7F FF are built with an explicit length, since a plain C string would end at the
// first of them.
TEST(PdfValue, NamesEscapeDelimitersAndNonPrintables) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a b/c#", "/a#20b#2Fc#23"},
      {"Plain-Name_1.2", "/Plain-Name_1.2"},
      {"()<>[]{}%", "/#28#29#3C#3E#5B#5D#7B#7D#25"},
      {std::string("\x00\x7f\xff", 3), "/#00#7F#FF"},
      {"", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string s;
    appendName(s, c.in);
    EXPECT_EQ(s, c.want);
  }
}

// Keys are set out of order on purpose. By bytes alone A and Border would come before Subtype and
// Type, so the expected text shows that those two are pulled to the front.
TEST(PdfValue, DictionaryPutsTypeAndSubtypeFirstThenSortsKeys) {
  Dict d;
  d.Set("Rect", Reals({0, 0, 1, 1}));
  d.Set("Subtype", Name{"Link"});
  d.Set("Border", Array{{Value(0), Value(0), Value(0)}});
  d.Set("Type", Name{"Annot"});
  d.Set("A", int64_t{3});
  d.Set("Z", true);
  EXPECT_EQ(text(d), "<</Type/Annot/Subtype/Link/A 3/Border[0 0 0]/Rect[0 0 1 1]/Z true>>");

  Dict tree;
  tree.Set("Type", Name{"Pages"});
  tree.Set("Kids", Array{{Value(Ref{5}), Value(Ref{9})}});
  tree.Set("Count", 2);
  EXPECT_EQ(text(tree), "<</Type/Pages/Count 2/Kids[5 0 R 9 0 R]>>");
}

// If chars compared as signed, C3 would be negative and sort ahead of B (42) and b (62).
TEST(PdfValue, DictionaryKeysSortAsBytes) {
  Dict d;
  d.Set("b", 1);
  d.Set("\xC3\xA9", 2);  // above 0x7F: after every ASCII key
  d.Set("B", 3);
  EXPECT_EQ(text(d), "<</B 3/b 1/#C3#A9 2>>");
}

std::string inflate(const std::string& z) {
  std::string out(1 << 16, '\0');
  // Goes in as the room available and comes back as the inflated size. Data over 64 KiB would not
  // fit, and the expectation below would fail.
  uLongf n = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                       reinterpret_cast<const Bytef*>(z.data()), z.size()),
            Z_OK);
  out.resize(n);
  return out;
}

TEST(PdfValue, StreamsRunFiltersAndSetLength) {
  Stream plain;
  plain.data = "0 0 m 1 1 l S";
  Value pv(plain);
  // Length counts the 13 data bytes only, not the newline written before endstream.
  EXPECT_EQ(text(pv), "<</Length 13>>stream\n0 0 m 1 1 l S\nendstream\n");

  Stream s;
  s.dict.Set("Filter", Filter{"FlateDecode"});
  s.data = std::string(1000, 'x');
  Value v(s);
  const std::string out = text(v);
  const size_t at = out.find(">>stream\n");
  ASSERT_NE(at, std::string::npos);
  // The 9 skips ">>stream\n" and the 11 drops "\nendstream\n", leaving just the deflated bytes.
  const std::string data = out.substr(at + 9, out.size() - at - 9 - 11);
  EXPECT_EQ(out.substr(0, at + 2), "<</Filter/FlateDecode/Length " + std::to_string(data.size()) + ">>");
  EXPECT_EQ(inflate(data), std::string(1000, 'x'));
}

TEST(PdfValue, FilterArraysApplyLastFirst) {
  // Readers undo [/ASCII85Decode /FlateDecode] in array order, so Flate runs first.
  Stream s;
  s.dict.Set("Filter", Array{{Value(Filter{"ASCII85Decode"}), Value(Filter{"FlateDecode"})}});
  s.data = "hello hello hello";
  Value v(s);
  const std::string out = text(v);
  const std::string want = ascii85Encode(flateEncode("hello hello hello"));
  EXPECT_NE(out.find("stream\n" + want + "\nendstream"), std::string::npos);
}

// Four bytes become five digits and a short group of n bytes becomes n + 1, so "Man" gives 9jqo.
// Only a full group of zeros shortens to z: the fifth zero byte is a group of its own and gives
// "!!".
TEST(PdfValue, Ascii85) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Man ", "9jqo^~>"},
      {"Man", "9jqo~>"},
      {"", "~>"},
      {std::string(4, '\0'), "z~>"},
      {std::string(5, '\0'), "z!!~>"},
      {"\xff\xff\xff\xff", "s8W-!~>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ascii85Encode(c.in), c.want);
  }
}

TEST(PdfValue, DeepEqualityComparesRealsExactly) {
  Dict a, b;
  a.Set("Matrix", Reals({1, 0, 0, 1, 0, 0}));
  b.Set("Matrix", Reals({1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(a, b);
  // A difference of 1e-12 in one element is enough, as no tolerance is applied.
  b.Set("Matrix", Reals({1, 0, 0, 1, 0, 1e-12}));
  EXPECT_FALSE(a == b);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(Value(nan) == Value(nan));
}

// Deflating reuses one zlib stream per thread and level: every call, in any
// order of sizes and levels, gives the bytes a fresh stream gives.
TEST(PdfValue, DeflateGivesTheBytesOfAFreshStream) {
  // A fixed seed and wrapping 32-bit arithmetic give the same megabyte of hard-to-compress bytes
  // on every run.
  std::string noise(1 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  auto fresh = [](const std::string& data, int level) {
    // The bound covers the worst case, so noise that grows when deflated still fits.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), level),
              Z_OK);
    out.resize(size);
    return out;
  };
  const std::string inputs[] = {"hello hello hello", noise, "", std::string(70000, 'a'), "x", noise.substr(0, 5000)};
  // The second round starts with 17 bytes right after the 5000 of noise that ended the first, so
  // state left over from an earlier call would show up.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& in : inputs) {
      SCOPED_TRACE(in.size());
      EXPECT_EQ(flateEncode(in), fresh(in, 6));
      EXPECT_EQ(flateEncodeContent(in), fresh(in, kContentFlateLevel));
      EXPECT_EQ(flateEncodeRows(in), fresh(in, 3));
    }
  }
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
