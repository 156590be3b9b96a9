#include "expr/decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>

#define DECIMAL_CALL_BY_REFERENCE 0
#define DECIMAL_GLOBAL_ROUNDING 0
#define DECIMAL_GLOBAL_EXCEPTION_FLAGS 0
#include <bid_conf.h>
#include <bid_functions.h>

namespace folivant::expr {
namespace {

// Every operation rounds halves away from zero, as money is rounded; only
// results beyond 34 digits are rounded at all.
constexpr _IDEC_round kRound = BID_ROUNDING_TIES_AWAY;
constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr int kBias = 6176;

BID_UINT128 lib(const auto& bits) {
  BID_UINT128 x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The parts of a finite value: sign, coefficient and exponent.
struct parts {
  bool negative = false;
  unsigned __int128 coefficient = 0;
  int exponent = 0;
};

bool isSpecial(uint64_t high) { return ((high >> 61) & 3) == 3; }

parts split(const uint64_t w[2]) {
  parts p;
  p.negative = (w[1] & kSignBit) != 0;
  // Finite values here always use the first encoding form (a coefficient of
  // 113 bits); the second form is non-canonical for decimal128 and means 0.
  p.exponent = static_cast<int>((w[1] >> 49) & 0x3FFF) - kBias;
  p.coefficient = (static_cast<unsigned __int128>(w[1] & ((uint64_t{1} << 49) - 1)) << 64) | w[0];
  if (p.coefficient >= static_cast<unsigned __int128>(1) << 113) p.coefficient = 0;
  return p;
}

std::string digitsOf(unsigned __int128 c) {
  if (c == 0) return "0";
  char buf[48];
  int n = 0;
  // Divided in 128 bits only while the value needs them: most coefficients
  // fit 64, where a division is one instruction rather than a call.
  while (c > UINT64_MAX) {
    buf[n++] = static_cast<char>('0' + static_cast<int>(c % 10));
    c /= 10;
  }
  for (auto v = static_cast<uint64_t>(c); v > 0; v /= 10) buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
  std::string out(static_cast<std::size_t>(n), '0');
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = buf[n - 1 - i];
  return out;
}

// Plain digits of a finite value with at least `minDecimals` decimals
// (zeros added), the fraction otherwise as the exponent gives it.
std::string plain(const parts& p, int minDecimals) {
  std::string d = digitsOf(p.coefficient);
  const std::size_t padTo = minDecimals > 0 ? static_cast<std::size_t>(minDecimals) : 0;
  // Written into one string: every number a page formats comes here.
  std::string out;
  if (p.negative) out += '-';
  if (p.exponent >= 0) {
    out += d;
    if (d != "0") out.append(static_cast<std::size_t>(p.exponent), '0');
    if (padTo > 0) {
      out += '.';
      out.append(padTo, '0');
    }
    return out;
  }
  const std::size_t scale = static_cast<std::size_t>(-p.exponent);
  if (d.size() <= scale) d.insert(0, scale - d.size() + 1, '0');
  const std::size_t whole = d.size() - scale;
  out.reserve(out.size() + d.size() + 1 + (padTo > scale ? padTo - scale : 0));
  out.append(d, 0, whole);
  out += '.';
  out.append(d, whole, scale);
  if (scale < padTo) out.append(padTo - scale, '0');
  return out;
}

bool validNumeral(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  return digits > 0 && i == s.size();
}

}  // namespace

Decimal::Decimal() : b_{{0, static_cast<uint64_t>(kBias) << 49}} {}

// A library result as a Decimal (the constructor from bits is private).
#define FV_WRAP(expr_)                 \
  ([&] {                               \
    BID_UINT128 r_ = (expr_);          \
    Bits b_out;                        \
    std::memcpy(&b_out, &r_, sizeof r_); \
    return Decimal(b_out);             \
  }())

std::optional<Decimal> Decimal::FromText(std::string_view numeral) {
  if (!validNumeral(numeral)) return std::nullopt;
  std::string s(numeral);
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_from_string(s.data(), kRound, &flags));
}

Decimal Decimal::FromInt(int64_t i) { return FV_WRAP(bid128_from_int64(i)); }

Decimal Decimal::FromUint(uint64_t u) { return FV_WRAP(bid128_from_uint64(u)); }

Decimal Decimal::FromDouble(double x) {
  if (std::isnan(x)) return Decimal(Bits{{0, 0x7C00000000000000ULL}});
  if (std::isinf(x)) return Decimal(Bits{{0, 0x7800000000000000ULL | (x < 0 ? kSignBit : 0)}});
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf - 1, x, std::chars_format::scientific);
  *r.ptr = '\0';
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_from_string(buf, kRound, &flags));
}

Decimal Decimal::operator+(const Decimal& o) const {
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_add(lib(b_), lib(o.b_), kRound, &flags));
}

Decimal Decimal::operator-(const Decimal& o) const {
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_sub(lib(b_), lib(o.b_), kRound, &flags));
}

Decimal Decimal::operator*(const Decimal& o) const {
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_mul(lib(b_), lib(o.b_), kRound, &flags));
}

Decimal Decimal::operator-() const {
  Bits b = b_;
  b.w[1] ^= kSignBit;
  return Decimal(b);
}

std::optional<Decimal> Decimal::Div(const Decimal& o) const {
  if (o.IsZero()) return std::nullopt;
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_div(lib(b_), lib(o.b_), kRound, &flags));
}

Decimal Decimal::Round(int digits) const {
  if (!IsFinite()) return *this;
  // Already as coarse as asked: nothing to round (and nothing to overflow).
  if (split(b_.w).exponent >= -digits) return *this;
  Bits unit{{1, static_cast<uint64_t>(kBias - digits) << 49}};
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_quantize(lib(b_), lib(unit), kRound, &flags));
}

Decimal Decimal::Floor() const {
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_round_integral_negative(lib(b_), &flags));
}

Decimal Decimal::Ceil() const {
  _IDEC_flags flags = 0;
  return FV_WRAP(bid128_round_integral_positive(lib(b_), &flags));
}

Decimal Decimal::Abs() const {
  Bits b = b_;
  b.w[1] &= ~kSignBit;
  return Decimal(b);
}

bool Decimal::IsZero() const { return IsFinite() && split(b_.w).coefficient == 0; }
bool Decimal::IsNaN() const { return ((b_.w[1] >> 58) & 0x1F) == 0x1F; }
bool Decimal::IsFinite() const { return !isSpecial(b_.w[1]) || ((b_.w[1] >> 59) & 0xF) != 0xF; }
bool Decimal::SignBit() const { return (b_.w[1] & kSignBit) != 0; }

bool Decimal::IsInteger() const {
  if (!IsFinite()) return false;
  parts p = split(b_.w);
  if (p.exponent >= 0 || p.coefficient == 0) return true;
  _IDEC_flags flags = 0;
  return bid128_quiet_equal(bid128_round_integral_zero(lib(b_), &flags), lib(b_), &flags) != 0;
}

bool Decimal::Less(const Decimal& o) const {
  _IDEC_flags flags = 0;
  return bid128_quiet_less(lib(b_), lib(o.b_), &flags) != 0;
}

bool Decimal::LessEqual(const Decimal& o) const {
  _IDEC_flags flags = 0;
  return bid128_quiet_less_equal(lib(b_), lib(o.b_), &flags) != 0;
}

bool Decimal::Equal(const Decimal& o) const {
  _IDEC_flags flags = 0;
  return bid128_quiet_equal(lib(b_), lib(o.b_), &flags) != 0;
}

double Decimal::ToDouble() const {
  _IDEC_flags flags = 0;
  return bid128_to_binary64(lib(b_), BID_ROUNDING_TO_NEAREST, &flags);
}

std::optional<int64_t> Decimal::ToInt64() const {
  _IDEC_flags flags = 0;
  BID_SINT64 v = bid128_to_int64_int(lib(b_), &flags);
  if (flags & BID_INVALID_EXCEPTION) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::string Decimal::Text() const {
  if (IsNaN()) return "NaN";
  if (!IsFinite()) return SignBit() ? "-Inf" : "+Inf";
  std::string s = plain(split(b_.w), 0);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string Decimal::Digits() const {
  if (!IsFinite()) return Text();
  return plain(split(b_.w), 0);
}

std::string Decimal::Fixed(int decimals) const {
  if (decimals < 0) decimals = 0;
  if (!IsFinite()) return Text();
  Decimal r = Round(decimals);
  parts p = split(r.b_.w);
  std::string s = plain(p, decimals);
  // Quantizing can leave more decimals only where it failed (beyond 34
  // digits); cut them, the value is whole there anyway.
  if (std::size_t dot = s.find('.'); dot != std::string::npos) {
    s.resize(decimals == 0 ? dot : dot + 1 + static_cast<std::size_t>(decimals));
  }
  return s;
}

#undef FV_WRAP

}  // namespace folivant::expr
