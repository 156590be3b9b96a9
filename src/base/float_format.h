// The text forms of floats that the stored formats and messages use
// (Sprintf's %v, %g, %e and %f build on them), implemented once. Their bytes
// are fixed: stored files, logs and the interface carry these texts as they
// have always read. No module formats floats by hand, and none depends on
// the C locale.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <string>

namespace folivant::base {

// %v (and %g) of a float64: the shortest digits that read back exactly, in
// exponent form ("1.5e+06", "1e-05") when the decimal exponent is below -4 or
// at least 6 (the shortest-digits threshold), plain otherwise ("123456",
// "0.0001"). NaN prints "NaN", infinities "+Inf" and "-Inf".
std::string FormatFloatV(double v);
// Fixed notation with `prec` fraction digits; prec -1 gives the shortest digits.
std::string FormatFloatF(double v, int prec);
// Exponent notation ("1.5e+06") with `prec` fraction digits; prec -1 gives the
// shortest digits.
std::string FormatFloatE(double v, int prec);
// %.Ng: `prec` significant digits in the %g layout (exponent form for small
// and large exponents, float_format.cpp).
std::string FormatFloatGPrec(double v, int prec);

}  // namespace folivant::base
