#include "base/number_text.h"

#include <array>

#include "base/bytes.h"

namespace folivant::base {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Removes the separator `sep` from an integer part after checking it groups
// regularly: 1-3 digits, then groups of exactly three.
std::optional<std::string> ungroup(std::string_view s, char sep) {
  std::string out;
  std::size_t group = 0;
  bool first = true;
  for (char c : s) {
    if (c == sep) {
      if (group == 0 || group > 3 || (!first && group != 3)) return std::nullopt;
      first = false;
      group = 0;
      continue;
    }
    if (!isDigit(c)) return std::nullopt;
    out += c;
    ++group;
  }
  if (!first && group != 3) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> ReadNumberText(std::string_view text, char decimalSep) {
  std::string_view t = TrimSpace(text);
  static constexpr std::array<std::string_view, 4> kCurrency = {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"};
  for (std::string_view sign : kCurrency) {
    if (t.starts_with(sign)) {
      t = TrimSpace(t.substr(sign.size()));
      break;
    }
    if (t.ends_with(sign)) {
      t = TrimSpace(t.substr(0, t.size() - sign.size()));
      break;
    }
  }
  std::string s;
  s.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == ' ') {
      ++i;
    } else if (t.substr(i, 2) == "\xC2\xA0") {
      i += 2;
    } else if (t.substr(i, 3) == "\xE2\x80\xAF") {
      i += 3;
    } else {
      s += t[i++];
    }
  }
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::size_t dots = 0, commas = 0, digits = 0;
  for (char c : body) {
    if (c == '.') {
      ++dots;
    } else if (c == ',') {
      ++commas;
    } else if (isDigit(c)) {
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  // Decide the decimal separator (0: none) and the grouping one.
  char decimal = 0;
  char grouping = 0;
  if (dots > 0 && commas > 0) {
    decimal = body.rfind('.') > body.rfind(',') ? '.' : ',';
    grouping = decimal == '.' ? ',' : '.';
    if ((decimal == '.' ? dots : commas) != 1) return std::nullopt;
  } else if (dots + commas > 1) {
    grouping = dots > 0 ? '.' : ',';
  } else if (dots + commas == 1) {
    const char sep = dots > 0 ? '.' : ',';
    const std::size_t at = body.find(sep);
    const bool groupLike = body.size() - at - 1 == 3 && at >= 1 && at <= 3 && body[0] != '0';
    if (groupLike && sep != decimalSep) {
      grouping = sep;
    } else {
      decimal = sep;
    }
  }
  std::string_view intPart = body, frac;
  if (decimal != 0) {
    const std::size_t at = body.find(decimal);
    intPart = body.substr(0, at);
    frac = body.substr(at + 1);
  }
  std::string out = negative ? "-" : "";
  if (grouping != 0) {
    auto whole = ungroup(intPart, grouping);
    if (!whole) return std::nullopt;
    out += *whole;
  } else {
    out += intPart;
  }
  if (intPart.empty()) out += '0';
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  return out;
}

}  // namespace folivant::base
