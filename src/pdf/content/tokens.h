// Small pieces content rewriters write and measure with: the number format
// of every number they write, hex string tokens, the items of a TJ array,
// a matrix as a "cm" operation, and boxes under a matrix.
//
//   std::string n = formatPDFNumber(-667);           // "-667.0000"
//   std::vector<std::string> items = splitArrayItems("(a) 120 <0041>");
//   PDFBox b = transformRectByMatrix({0, 0, 10, 10}, ctm);
//
// Nothing fails. Thread safety: pure functions.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/matrix.h"

namespace folivant::pdf {

// A box [x0, y0, x1, y1] (minimum x, minimum y, maximum x, maximum y); the
// form-XObject header names the same type.
using PDFBox = std::array<double, 4>;

// Fixed point with four decimals ("12.5000"); NaN and the infinities "0". A
// negative value that rounds to zero keeps its sign ("-0.0000").
std::string formatPDFNumber(double v);

// "<" and two upper-case hex digits per byte, then ">"; "<>" for no bytes.
std::string hexStringToken(std::string_view bytes);

// The items between the brackets of an array token: literal strings (their
// parentheses balanced, a backslash taking the next byte along, or to the
// end), numbers (a run of digits, "+", "-", ".", "e", "E") and hex strings
// (through the next ">"). Anything else is skipped one byte at a time, so a
// name or nested array gives no item (a digit inside a name starts one).
std::vector<std::string> splitArrayItems(std::string_view text);

// The six entries through formatPDFNumber, then "cm".
std::vector<std::string> matrixTokens(const PDFMatrix& m);

// The bounding box of the unit square's corners under m.
PDFBox unitSquareBounds(const PDFMatrix& m);
// The bounding box of the rectangle's four corners under m.
PDFBox transformRectByMatrix(const PDFBox& r, const PDFMatrix& m);

}  // namespace folivant::pdf
