/*
 * Runs one table through both writers, so the whole literal and the appended form cannot drift
 * apart unnoticed.
 */
#include "base/pdf_string.h"

#include <gtest/gtest.h>

namespace folivant::base {
namespace {

TEST(PDFString, Escapes) {
  using enum PDFControlEscapes;
  struct Case {
    const char* name;
    // A std::string with an explicit length lets a case hold a NUL byte, which would end a C
    // string early.
    std::string in;
    PDFControlEscapes controls;
    std::string want;
  } cases[] = {
      {"empty", "", LineEnds, "()"},
      {"plain", "Hello", LineEnds, "(Hello)"},
      {"delimiters", "a(b)c\\", LineEnds, "(a\\(b\\)c\\\\)"},
      {"unbalanced", ")(", All, "(\\)\\()"},
      {"cr lf", "x\r\ny", LineEnds, "(x\\r\\ny)"},
      {"other controls raw", "\b\t\f", LineEnds, "(\b\t\f)"},
      {"other controls named", "\b\t\f\r\n", All, "(\\b\\t\\f\\r\\n)"},
      {"nul, DEL and high bytes raw", std::string("\0\x7f\x80\xfe\xff", 5), All,
       std::string("(\0\x7f\x80\xfe\xff)", 7)},
      {"vertical tab raw", "\v", All, "(\v)"},
      {"escapes first, last and side by side", "(ab\n\\c)", All, "(\\(ab\\n\\\\c\\))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PDFLiteralString(c.in, c.controls), c.want);
    // Starts with a byte already present, which must survive: the function appends and does not
    // clear.
    std::string appended = "[";
    AppendPDFStringBytes(appended, c.in, c.controls);
    // Cuts the outer parentheses off the expected literal.
    EXPECT_EQ(appended, "[" + c.want.substr(1, c.want.size() - 2));
  }
}

}  // namespace
}  // namespace folivant::base
