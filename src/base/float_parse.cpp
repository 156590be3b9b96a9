// ParseFloat and ParseInt: the accepted syntax is checked here,
// character by character; the correctly rounded conversion
// itself is std::from_chars on a cleaned copy (no sign, no underscores, no
// base prefix), which never depends on the locale.
#include "base/float_parse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/quote.h"

namespace folivant::base {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexLetter(char c) { return Lower(c) >= 'a' && Lower(c) <= 'f'; }

Error NumErr(const char* func, std::string_view s, bool range, double value) {
  NumError ne{func, std::string(s), range, value};
  std::string msg = ne.Error();
  return MakeTyped(std::move(ne), std::move(msg), {range ? ErrRange : ErrSyntax});
}

// Length of the common prefix of s and the lower-case word, ignoring case.
std::size_t PrefixLenIgnoreCase(std::string_view s, std::string_view word) {
  std::size_t n = 0;
  while (n < s.size() && n < word.size() && Lower(s[n]) == word[n]) ++n;
  return n;
}

// "inf", "infinity" (optionally signed) and "nan", any case. Returns the value
// and how many bytes it took.
std::optional<std::pair<double, std::size_t>> Special(std::string_view s) {
  if (s.empty()) return std::nullopt;
  double sign = 1;
  std::size_t nsign = 0;
  if (s[0] == '+' || s[0] == '-') {
    if (s[0] == '-') sign = -1;
    nsign = 1;
    s.remove_prefix(1);
  } else if (Lower(s[0]) == 'n') {
    if (PrefixLenIgnoreCase(s, "nan") == 3) return std::pair{std::numeric_limits<double>::quiet_NaN(), 3};
    return std::nullopt;
  }
  std::size_t n = PrefixLenIgnoreCase(s, "infinity");
  if (n > 3 && n < 8) n = 3;  // "infin" reads as "inf" followed by garbage
  if (n == 3 || n == 8) return std::pair{sign * std::numeric_limits<double>::infinity(), nsign + n};
  return std::nullopt;
}

// Underscores may only separate digits, or follow a base prefix.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i]) || (hex && IsHexLetter(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

std::string NumError::Error() const {
  return "strconv." + func + ": parsing " + Quote(num) + ": " +
         (range ? "value out of range" : "invalid syntax");
}

Result<double> ParseFloat(std::string_view s) {
  constexpr const char* kFunc = "ParseFloat";
  if (auto sp = Special(s)) {
    if (sp->second == s.size()) return sp->first;
    return NumErr(kFunc, s, false, 0);
  }
  const std::size_t n = s.size();
  std::size_t i = 0;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i + 2 < n && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  std::string clean;  // mantissa digits and point, then the exponent
  bool underscores = false, sawdot = false, sawdigits = false, sawnonzero = false;
  int int_count = 0;   // digits from the first non-zero one up to the point
  int frac_zeros = 0;  // zeros after the point before the first non-zero digit
  for (; i < n; ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (sawdot) break;
      sawdot = true;
      clean.push_back('.');
      continue;
    }
    if (IsDigit(c) || (hex && IsHexLetter(c))) {
      sawdigits = true;
      clean.push_back(c);
      if (c != '0') sawnonzero = true;
      if (!sawdot) {
        if (sawnonzero) ++int_count;
      } else if (!sawnonzero) {
        ++frac_zeros;
      }
      continue;
    }
    break;
  }
  if (!sawdigits) return NumErr(kFunc, s, false, 0);
  const char exp_char = hex ? 'p' : 'e';
  int exp = 0;
  if (i < n && Lower(s[i]) == exp_char) {
    ++i;
    if (i >= n) return NumErr(kFunc, s, false, 0);
    int esign = 1;
    if (s[i] == '+') {
      ++i;
    } else if (s[i] == '-') {
      ++i;
      esign = -1;
    }
    if (i >= n || !IsDigit(s[i])) return NumErr(kFunc, s, false, 0);
    int e = 0;
    for (; i < n && (IsDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      if (e < 10000) e = e * 10 + (s[i] - '0');
    }
    exp = e * esign;
  } else if (hex) {
    return NumErr(kFunc, s, false, 0);  // a hexadecimal mantissa needs its exponent
  }
  if (i != n) return NumErr(kFunc, s, false, 0);
  if (underscores && !UnderscoreOK(s)) return NumErr(kFunc, s, false, 0);

  clean.push_back(exp_char);
  clean += std::to_string(exp);
  double v = 0;
  auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v,
                           hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the order of magnitude of the leading digit
    // decides (the limits are hundreds of decades away from 1).
    const long lead = int_count > 0 ? int_count - 1 : -(frac_zeros + 1);
    const long magnitude = lead * (hex ? 4 : 1) + exp;
    if (magnitude >= 0) {
      double inf = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return NumErr(kFunc, s, true, inf);
    }
    v = 0;  // underflow rounds to zero without error
  } else if (r.ec != std::errc() || r.ptr != clean.data() + clean.size()) {
    return NumErr(kFunc, s, false, 0);
  }
  return neg ? -v : v;
}

Result<int64_t> ParseInt(std::string_view s) {
  constexpr const char* kFunc = "ParseInt";
  if (s.empty()) return NumErr(kFunc, s, false, 0);
  std::string_view digits = s;
  bool neg = false;
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return NumErr(kFunc, s, false, 0);
  // Accumulate the magnitude; the first overflow is reported at once as a range
  // error.
  constexpr uint64_t kLimit = uint64_t{1} << 63;  // |min int64|
  uint64_t un = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return NumErr(kFunc, s, false, 0);
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (un > (std::numeric_limits<uint64_t>::max() - d) / 10) {
      un = std::numeric_limits<uint64_t>::max();
      break;
    }
    un = un * 10 + d;
  }
  if (!neg && un >= kLimit) {
    return NumErr(kFunc, s, true, static_cast<double>(std::numeric_limits<int64_t>::max()));
  }
  if (neg && un > kLimit) {
    return NumErr(kFunc, s, true, static_cast<double>(std::numeric_limits<int64_t>::min()));
  }
  if (neg) return un == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(un);
  return static_cast<int64_t>(un);
}

}  // namespace folivant::base
