// The three number texts with which geometry is written out:
//
//   num     SVG path data: Precision (8) significant digits, shortened
//           (".5", "1e3", "15e3", "1e-4", ".12345678e-9");
//   dec     PDF and PostScript operators and SVG transforms: Precision
//           decimals, at most Precision significant digits, shortened
//           (".5", "12345.679", "100", "3000000000.0");
//   numEps  diagnostics: the "%.10g" form.
//
// num and dec write "0" for NaN and infinities, so such a token can never
// reach PDF or SVG content; numEps keeps "NaN", "+Inf" and "-Inf". Digits come
// from correctly rounded conversions (std::to_chars with a precision), never
// from the C locale. Pure functions: safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace folivant::canvas {

// A double formatted as SVG path data.
struct num {
  double v;
  std::string String() const;
};

// A double formatted for PDF and PostScript operators and SVG transforms.
struct dec {
  double v;
  std::string String() const;
};

// A double formatted for diagnostics.
struct numEps {
  double v;
  std::string String() const;
};

// Appends the text of v to out (no allocation when out has room).
void AppendNum(std::string& out, double v);
void AppendDec(std::string& out, double v);

// Appends v as AppendDec does, from `fixed`, the text
// std::to_chars(v, fixed, Precision) gives for it: the way taken for values
// of 1e7 and more (AppendDec finds smaller ones from the digits alone).
void AppendDecFromFixed(std::string& out, std::string_view fixed, double v);

// The text std::to_chars(v, fixed, Precision) gives, written from buf (room
// for 32 characters), for |v| below 1e7, where PDF content's numbers lie:
// the same digits without the general conversion. Returns the end, or
// nullptr for any other v (NaN and infinities too).
char* FixedDecimals(double v, char* buf);

}  // namespace folivant::canvas
