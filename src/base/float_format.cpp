// The float texts (FormatFloat* and Sprintf's %v/%g/%e/%f).
//
// Digits come from std::to_chars: its shortest form is the shortest digit
// string that reads back exactly (nearest to the value when several qualify),
// which is the digit string the stored texts have; with a precision it rounds
// the exact binary value half to even. Only the layout around the digits
// (where the point goes, when to switch to an exponent) is our own rule
// and is written out here, because to_chars' general mode uses other
// thresholds and its shortest fixed mode prints exact digits of large values.
#include "base/float_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace folivant::base {

namespace {

// A decimal value 0.d[0]d[1]... × 10^dp; nd == 0 means zero.
struct Digits {
  std::string d;
  int dp = 0;
};

// Reads the digits of to_chars' scientific output "d.ddde±XX".
Digits FromScientific(const char* first, const char* last) {
  Digits out;
  const char* p = first;
  for (; p < last && *p != 'e'; ++p) {
    if (*p != '.') out.d.push_back(*p);
  }
  int exp = 0;
  if (p < last) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), last, exp);
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  out.dp = out.d.empty() ? 0 : exp + 1;
  return out;
}

// Shortest round-trip digits of a finite, non-negative value.
Digits ShortestDigits(double abs) {
  if (abs == 0) return {};
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, abs, std::chars_format::scientific);
  return FromScientific(buf, r.ptr);
}

// `n` (>= 1) significant digits, correctly rounded, trailing zeros removed.
Digits PrecisionDigits(double abs, int n) {
  if (abs == 0) return {};
  std::string buf(static_cast<std::size_t>(n) + 16, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), abs, std::chars_format::scientific, n - 1);
  return FromScientific(buf.data(), r.ptr);
}

std::string FmtE(bool neg, const Digits& d, int prec, char e) {
  std::string out;
  if (neg) out.push_back('-');
  const int nd = static_cast<int>(d.d.size());
  out.push_back(nd != 0 ? d.d[0] : '0');
  if (prec > 0) {
    out.push_back('.');
    int i = 1;
    int m = std::min(nd, prec + 1);
    if (i < m) {
      out.append(d.d, 1, static_cast<std::size_t>(m - 1));
      i = m;
    }
    for (; i <= prec; ++i) out.push_back('0');
  }
  out.push_back(e);
  int exp = nd == 0 ? 0 : d.dp - 1;
  if (exp < 0) {
    out.push_back('-');
    exp = -exp;
  } else {
    out.push_back('+');
  }
  if (exp < 10) out.push_back('0');
  out += std::to_string(exp);
  return out;
}

std::string FmtF(bool neg, const Digits& d, int prec) {
  std::string out;
  if (neg) out.push_back('-');
  const int nd = static_cast<int>(d.d.size());
  if (d.dp > 0) {
    int m = std::min(nd, d.dp);
    out.append(d.d, 0, static_cast<std::size_t>(m));
    out.append(static_cast<std::size_t>(d.dp - m), '0');
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; ++i) {
      int j = d.dp + i - 1;
      out.push_back(j >= 0 && j < nd ? d.d[static_cast<std::size_t>(j)] : '0');
    }
  }
  return out;
}

// The %g layout for digits rounded to `prec` significant digits, or for the
// shortest digits when `shortest` (then the exponent switch is at 6).
std::string FmtG(bool neg, const Digits& d, int prec, bool shortest) {
  const int nd = static_cast<int>(d.d.size());
  int eprec = prec;
  if (eprec > nd && nd >= d.dp) eprec = nd;
  if (shortest) eprec = 6;
  int exp = d.dp - 1;
  if (exp < -4 || exp >= eprec) {
    if (prec > nd) prec = nd;
    return FmtE(neg, d, prec - 1, 'e');
  }
  if (prec > d.dp) prec = nd;
  return FmtF(neg, d, std::max(prec - d.dp, 0));
}

// The texts every format shares for NaN and the infinities.
bool NonFinite(double v, std::string& out) {
  if (std::isnan(v)) {
    out = "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out = v > 0 ? "+Inf" : "-Inf";
    return true;
  }
  return false;
}

}  // namespace

std::string FormatFloatV(double v) {
  std::string out;
  if (NonFinite(v, out)) return out;
  Digits d = ShortestDigits(std::fabs(v));
  return FmtG(std::signbit(v), d, static_cast<int>(d.d.size()), true);
}

std::string FormatFloatGPrec(double v, int prec) {
  if (prec < 0) return FormatFloatV(v);
  std::string out;
  if (NonFinite(v, out)) return out;
  if (prec == 0) prec = 1;
  Digits d = PrecisionDigits(std::fabs(v), prec);
  return FmtG(std::signbit(v), d, prec, false);
}

std::string FormatFloatF(double v, int prec) {
  std::string out;
  if (NonFinite(v, out)) return out;
  const bool neg = std::signbit(v);
  const double abs = std::fabs(v);
  if (prec < 0) {
    Digits d = ShortestDigits(abs);
    return FmtF(neg, d, std::max(static_cast<int>(d.d.size()) - d.dp, 0));
  }
  // Fixed precision: to_chars rounds the exact value half to even.
  std::string buf(static_cast<std::size_t>(prec) + 330, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), abs, std::chars_format::fixed, prec);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return neg ? "-" + buf : buf;
}

std::string FormatFloatE(double v, int prec) {
  std::string out;
  if (NonFinite(v, out)) return out;
  const bool neg = std::signbit(v);
  const double abs = std::fabs(v);
  if (prec < 0) {
    Digits d = ShortestDigits(abs);
    return FmtE(neg, d, std::max(static_cast<int>(d.d.size()) - 1, 0), 'e');
  }
  return FmtE(neg, PrecisionDigits(abs, prec + 1), prec, 'e');
}

}  // namespace folivant::base
