/*
 * Compares Sprintf's output with exact expected text, first for verbs, flags, widths and misuse
 * over plain values, then for Error arguments. In the first test all outputs are built into a
 * table before any is checked. Misuse cases expect a diagnostic inside the text, as Sprintf has no
 * other way to report it. ErrorfArgs and the causes it gathers are not exercised here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/error.h"
#include "base/fmt.h"

namespace folivant::base {
namespace {

// got owns its text, so it stays valid after the arguments of the Sprintf call that made it are
// gone.
struct Case {
  std::string got;
  const char* want;
};

TEST(SprintfTest, VerbsFlagsAndWidths) {
  const double inf = std::numeric_limits<double>::infinity();
  // The lowest int64_t is written as -9223372036854775807LL - 1 because 9223372036854775808 does
  // not fit a long long literal.
  const Case cases[] = {
      {Sprintf("%s|%v", "x", "y"), "x|y"},
      {Sprintf("%v %d %d", 3, -42, int64_t{-9223372036854775807LL - 1}), "3 -42 -9223372036854775808"},
      {Sprintf("%v", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Sprintf("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 5, 5), "   42|42   |-0042|+5| 5"},
      {Sprintf("%.3d|%8.3d", 7, -7), "007|    -007"},
      {Sprintf("%x %X %#x %x %o %b", 255, 255, 255, -255, 8, 5), "ff FF 0xff -ff 10 101"},
      {Sprintf("%x|%X", "hi", "\xff"), "6869|FF"},
      {Sprintf("%q", "a\tb\"\xff"), "\"a\\tb\\\"\\xff\""},
      {Sprintf("%t %v", true, false), "true false"},
      {Sprintf("%c%c|%U|%U", 65, 0x263A, 0x1F600, 0x41), "A\u263a|U+1F600|U+0041"},
      {Sprintf("%q %q", 'x', '\n'), "'x' '\\n'"},
      {Sprintf("%v|%g|%v|%v", 1500000.0, 0.00001, 123456.0, 0.0001), "1.5e+06|1e-05|123456|0.0001"},
      {Sprintf("%f|%.2f|%8.3f|%-8.1f|", 1.5, 3.14159, 3.14159, 2.25), "1.500000|3.14|   3.142|2.2     |"},
      {Sprintf("%08.3f|%+.1f|% .1f", -3.14159, 2.0, 2.0), "-003.142|+2.0| 2.0"},
      {Sprintf("%e|%.1e|%E", 1234.5678, 1234.5678, 1e-7), "1.234568e+03|1.2e+03|1.000000E-07"},
      {Sprintf("%.3g|%G|%.0f|%.0f", 1234.5678, 1e-10, 2.5, 3.5), "1.23e+03|1E-10|2|4"},
      {Sprintf("%v|%v|%v|%5.1f|%05.1f", -0.0, inf, std::nan(""), std::nan(""), -inf),
       "-0|+Inf|NaN|  NaN| -Inf"},
      {Sprintf("%.2f|%g", 5, 7), "5.00|7"},  // integers given to float verbs
      {Sprintf("%.3s|%5s|%-4s|%.1q", "h\u00e9llo", "\u00e9", "ab", "xyz"), "h\u00e9l|    \u00e9|ab  |\"x\""},
      {Sprintf("%*d|%-*d|%.*f", 5, 42, 4, 7, 2, 3.14159), "   42|7   |3.14"},
      {Sprintf("%T %T %T %T %T", 1.5, "s", 3, true, std::numeric_limits<uint64_t>::max()),
       "float64 string int bool uint"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%s", 1.5), "%!s(float64=1.5)"},
      {Sprintf("%z", 3), "%!z(int=3)"},
      {Sprintf("%d %d", 1), "1 %!d(MISSING)"},
      {Sprintf("a", 1, "b"), "a%!(EXTRA int=1, string=b)"},
      {Sprintf("50%"), "50%!(NOVERB)"},
      {Sprintf("%*d", "x", 1), "%!(BADWIDTH)1"},
      {Sprintf("no verbs"), "no verbs"},
  };
  // The index goes into the trace to tell apart cases with similar text, and EXPECT lets the loop
  // go on after a mismatch.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].want);
    EXPECT_EQ(cases[i].got, cases[i].want);
  }
}

TEST(SprintfTest, ErrorArgumentsPrintTheirMessage) {
  // Wrap puts its text in front of the inner message, joined by ": ".
  const Error e = Wrap(Error("file does not exist"), "open x");
  EXPECT_EQ(Sprintf("%v|%s|%q", e, e, e),
            "open x: file does not exist|open x: file does not exist|\"open x: file does not exist\"");
  EXPECT_EQ(Sprintf("%d", e), "%!d(error=open x: file does not exist)");
  // FmtArg keeps only a pointer to an Error. These temporaries live until the full expression
  // ends, by which time Sprintf has returned its own string.
  EXPECT_EQ(Sprintf("%x|%8v|", Error("hi"), Error("hi")), "6869|      hi|");
}

}  // namespace
}  // namespace folivant::base
