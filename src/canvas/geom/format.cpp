#include "canvas/geom/format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/float_format.h"
#include "canvas/geom/numeric.h"

namespace folivant::canvas {

namespace {

// num: the correctly rounded Precision-digit scientific form gives the
// significant digits D and the exponent E with |v| = 0.D × 10^E.
void appendNum(std::string& out, double v) {
  if (!std::isfinite(v) || v == 0.0) {
    out += '0';
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, Precision - 1);
  std::string_view s(buf, res.ptr - buf);
  bool neg = false;
  if (s.front() == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  const size_t e = s.find('e');
  char digits[32];
  int n = 0;
  for (size_t i = 0; i < e; ++i) {
    if (s[i] != '.') digits[n++] = s[i];
  }
  int exp10 = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (n > 1 && digits[n - 1] == '0') --n;
  const std::string_view D(digits, n);
  const int E = exp10 + 1;
  if (neg) out += '-';

  auto appendInt = [&](int x) {
    char ib[16];
    auto r = std::to_chars(ib, ib + sizeof ib, x);
    out.append(ib, r.ptr);
  };
  auto digitCount = [](int x) {
    x = std::abs(x);
    int c = 1;
    while (x >= 10) {
      x /= 10;
      ++c;
    }
    return c;
  };

  if (n <= E) {  // a whole number
    if (E - n <= 2) {
      out += D;
      out.append(E - n, '0');
    } else {
      out += D;
      out += 'e';
      appendInt(E - n);
    }
    return;
  }
  if (E < -3 && n >= 2 && digitCount(E) < digitCount(E - n)) {
    out += '.';
    out += D;
    out += 'e';
    appendInt(E);
    return;
  }
  const int L = digitCount(E - n) + (E - n < 0 ? 1 : 0);
  if (E >= -L) {  // plain decimal without a leading zero
    if (E <= 0) {
      out += '.';
      out.append(-E, '0');
      out += D;
    } else {
      out += D.substr(0, E);
      out += '.';
      out += D.substr(E);
    }
    return;
  }
  out += D;
  out += 'e';
  appendInt(E - n);
}

// v × 10^8 rounded as the fixed conversion rounds its eighth decimal, for
// |v| below 1e7; false for any other v. (|v| × 10^8 = p + e exactly: 10^8
// is a double and fma gives the product's rounding error; p < 10^15 < 2^52,
// so p's fraction is a multiple of its ulp, at most 1/8, and e (at most
// half an ulp) decides only when the fraction is exactly one half, which
// goes to the even neighbour.)
bool fixedUnits(double v, uint64_t& n) {
  constexpr double kScale = 1e8;
  const double a = std::fabs(v);
  if (!(a < 1e7)) return false;
  const double p = a * kScale;
  const double e = std::fma(a, kScale, -p);
  const double whole = std::floor(p);
  const double frac = p - whole;
  n = static_cast<uint64_t>(whole);
  if (frac > 0.5 || (frac == 0.5 && (e > 0 || (e == 0 && (n & 1) != 0)))) ++n;
  return true;
}

constexpr uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                               100000, 1000000, 10000000, 100000000, 1000000000};

int digitsOf(uint64_t x) {
  int d = 1;
  while (d < 10 && x >= kPow10[d]) ++d;
  return d;
}

// appendDec for |v| below 1e7 from the eighth-decimal units alone: the
// steps of AppendDecFromFixed done on the integer (no text to scan). The
// integer part has at most 7 digits, so step 4 never applies.
void appendDecUnits(std::string& out, bool neg, uint64_t n) {
  if (n == 0) {
    out += '0';
    return;
  }
  uint64_t ip = n / kPow10[8];
  uint64_t fp = n % kPow10[8];
  int fd = 8;  // fraction digits kept
  if (ip != 0) {
    const int k = digitsOf(ip);
    int fracDigits = 0;  // without trailing zeros
    if (fp != 0) {
      fracDigits = 8;
      for (uint64_t f = fp; f % 10 == 0; f /= 10) --fracDigits;
    }
    if (k + fracDigits > Precision) {
      // Precision significant digits: k integer digits and 8 - k decimals,
      // rounded half up at the first digit dropped (a carry may reach the
      // integer part and give it a digit more).
      uint64_t m = n / kPow10[k];
      if ((n / kPow10[k - 1]) % 10 >= 5) ++m;
      fd = 8 - k;
      ip = m / kPow10[fd];
      fp = m % kPow10[fd];
    }
  }
  if (fp == 0) fd = 0;
  while (fd > 0 && fp % 10 == 0) {
    fp /= 10;
    --fd;
  }
  char buf[32];
  char* at = buf;
  if (neg) *at++ = '-';
  if (ip != 0) at = std::to_chars(at, buf + sizeof buf, ip).ptr;
  if (fd > 0) {
    *at++ = '.';
    for (int i = fd - 1; i >= 0; --i) {
      at[i] = static_cast<char>('0' + fp % 10);
      fp /= 10;
    }
    at += fd;
  }
  out.append(buf, at);
}

void appendDec(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  // Whole numbers below 1e7 (module grids, sizes in whole units) need no
  // decimals: their digits alone are the text the short way below gives.
  // (Tested through the integer conversion: std::trunc is a library call
  // on the baseline instruction set, and a page writes hundreds of these.)
  if (std::fabs(v) < 1e7) {
    const auto whole = static_cast<int64_t>(v);
    if (static_cast<double>(whole) == v) {
      if (whole >= 0 && whole < 10) {
        out += static_cast<char>('0' + whole);  // most of a QR code's module numbers
      } else {
        char buf[24];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, whole).ptr);
      }
      return;
    }
  }
  // The numbers of page content lie below 1e7: those take the short way.
  if (uint64_t n = 0; fixedUnits(v, n)) {
    appendDecUnits(out, std::signbit(v), n);
    return;
  }
  // Step 1: exactly Precision decimals, correctly rounded, never scientific.
  char buf[400];
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, Precision).ptr;
  AppendDecFromFixed(out, std::string_view(buf, end - buf), v);
}

}  // namespace

void AppendDecFromFixed(std::string& out, std::string_view s, double v) {
  bool neg = false;
  if (s.front() == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  const size_t point = s.find('.');
  std::string_view intPart = s.substr(0, point);
  std::string_view frac = s.substr(point + 1);
  // Step 2: no leading zeros of the integer part, no trailing fraction zeros.
  while (!intPart.empty() && intPart.front() == '0') intPart.remove_prefix(1);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  if (intPart.empty() && frac.empty()) {
    out += '0';
    return;
  }
  // Step 3: at most Precision significant digits when the integer part fits.
  std::string ip(intPart), fp(frac);
  size_t sig = ip.size() + fp.size();
  if (ip.empty()) {
    size_t z = 0;
    while (z < fp.size() && fp[z] == '0') ++z;
    sig = fp.size() - z;
  }
  if (ip.size() <= static_cast<size_t>(Precision) && sig > static_cast<size_t>(Precision)) {
    // Only values of at least 1 get here (below 1, 8 decimals hold at most 8
    // significant digits), so the kept digits are the integer part plus the
    // first Precision - |ip| fraction digits.
    const size_t keepFrac = Precision - ip.size();
    const bool up = fp[keepFrac] >= '5';
    fp.resize(keepFrac);
    if (up) {
      int i = static_cast<int>(fp.size()) - 1;
      bool carry = true;
      while (carry && i >= 0) {
        if (fp[i] == '9') {
          fp.pop_back();  // nines after the point are dropped
          --i;
        } else {
          ++fp[i];
          carry = false;
        }
      }
      int j = static_cast<int>(ip.size()) - 1;
      while (carry && j >= 0) {
        if (ip[j] == '9') {
          ip[j] = '0';
          --j;
        } else {
          ++ip[j];
          carry = false;
        }
      }
      if (carry) ip.insert(ip.begin(), '1');
    }
    while (!fp.empty() && fp.back() == '0') fp.pop_back();
  }
  if (neg) out += '-';
  out += ip;
  if (!fp.empty()) {
    out += '.';
    out += fp;
  } else if (v > 2147483647.0 || v < -2147483648.0) {
    // Step 4: keep large whole numbers visibly real.
    out += ".0";
  }
}

char* FixedDecimals(double v, char* buf) {
  static_assert(Precision == 8);
  uint64_t n = 0;
  if (!fixedUnits(v, n)) return nullptr;
  char* at = buf;
  if (std::signbit(v)) *at++ = '-';
  at = std::to_chars(at, at + 20, n / 100000000).ptr;
  *at++ = '.';
  uint64_t f = n % 100000000;
  for (int i = 7; i >= 0; --i) {
    at[i] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  return at + 8;
}

void AppendNum(std::string& out, double v) { appendNum(out, v); }
void AppendDec(std::string& out, double v) { appendDec(out, v); }

std::string num::String() const {
  std::string s;
  appendNum(s, v);
  return s;
}

std::string dec::String() const {
  std::string s;
  appendDec(s, v);
  return s;
}

std::string numEps::String() const {
  // ⌈−log10 Epsilon⌉ significant digits: 10 with the engine's Epsilon.
  static_assert(Epsilon == 1e-10);
  return base::FormatFloatGPrec(v, 10);
}

}  // namespace folivant::canvas
