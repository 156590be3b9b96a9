/*
 * Writes numbers, currency amounts, percentages and dates as text by the rules of a Locale. The
 * functions that take a double first round it to fixed-point digits with base::FormatFloatF, after
 * limiting the decimals, and from there on work on text alone. Grouping is done in group(), which
 * the number, currency and percent paths share; FormatDigitsText goes around it. Dates take
 * another path: toCivil shifts the instant into its own zone, and FormatDate walks the pattern,
 * asking matchToken for a token at each position outside quotes. No state is kept between calls.
 */
#include "i18n/format.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/float_format.h"
#include "base/rfc3339.h"
#include "base/utf8.h"

namespace folivant::i18n {
namespace {

constexpr std::string_view kNBSP = "\u00A0";

// Out-of-range requests are limited rather than refused: -3 becomes 0 and 15 becomes 10.
int clampDecimals(int d) { return d < 0 ? 0 : d > kMaxDecimals ? kMaxDecimals : d; }

// An empty text counts as all digits; group() tests the length first, so that case does not reach
// it.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Groups the integer part of a fixed-point text ("." as its point) and
// writes `decimalSep` before the fraction.
std::string group(std::string_view digits, const Locale& locale, std::string_view decimalSep) {
  std::string_view intPart = digits, frac;
  if (size_t dot = digits.find('.'); dot != std::string_view::npos) {
    intPart = digits.substr(0, dot);
    frac = digits.substr(dot + 1);
  }
  std::string out;
  // The sign is set aside so that it is not counted as a digit. With it, "-1234" would fail
  // allDigits() and stay ungrouped.
  if (!intPart.empty() && intPart.front() == '-') {
    out += '-';
    intPart.remove_prefix(1);
  }
  // Only digit runs are grouped: "NaN" and "+Inf" are written as they are.
  if (intPart.size() < 4 || !allDigits(intPart)) {
    out += intPart;
  } else if (locale.GroupSecondary == 2) {
    // The last three digits form one group and those before them go in pairs. For 12345678 the
    // head is "12345"; its odd length makes the first piece one digit, giving 1,23,45,678. At
    // least four digits are present here, so the head is not empty.
    std::string_view head = intPart.substr(0, intPart.size() - 3);
    size_t first = head.size() % 2 == 0 ? 2 : 1;
    out += head.substr(0, first);
    for (size_t i = first; i < head.size(); i += 2) {
      out += locale.GroupSep;
      out += head.substr(i, 2);
    }
    out += locale.GroupSep;
    out += intPart.substr(intPart.size() - 3);
  } else {
    // The leading group takes what is left over from full threes: 1234567 has 7 % 3 = 1 and starts
    // with "1". A remainder of 0 has to become 3, or 123456 would begin with a separator.
    size_t first = intPart.size() % 3 == 0 ? 3 : intPart.size() % 3;
    out += intPart.substr(0, first);
    for (size_t i = first; i < intPart.size(); i += 3) {
      out += locale.GroupSep;
      out += intPart.substr(i, 3);
    }
  }
  // Without fraction digits no separator is written either, so "12." comes out as "12".
  if (!frac.empty()) {
    out += decimalSep;
    out += frac;
  }
  return out;
}

// Pads to at least two digits but does not shorten: 100 stays "100", so callers reduce the value
// first. The sign is dropped because the year % 100 of a negative year is negative.
std::string twoDigits(int64_t v) {
  if (v < 0) v = -v;
  std::string s = std::to_string(v);
  if (v < 10) s.insert(0, 1, '0');
  return s;
}

struct civil {
  int64_t year;
  int month, day, hour, minute, second;
};

civil toCivil(const DateTime& t) {
  using namespace std::chrono;
  // Adding the offset turns the UTC instant into the clock time of its zone, so the divisions
  // below yield local fields.
  int64_t secs = t.seconds.time_since_epoch().count() + t.offset_seconds;
  int64_t days = secs / 86400;
  // Integer division rounds towards zero, which is one day too late before 1970. For secs = -1 the
  // quotient is 0 and the remainder -1, so days becomes -1 and sod 86399, that is 23:59:59 on 31
  // December 1969.
  if (secs % 86400 < 0) --days;
  int64_t sod = secs - days * 86400;
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  return civil{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
               static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(sod / 3600),
               static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60)};
}

// The pattern token at the start of `rest` and its text for the date.
bool matchToken(const Locale& locale, std::string_view rest, const civil& c, size_t& len, std::string& text) {
  // A longer token must stand before its own prefixes. With "M" first, "MMMM" would be written as
  // four month numbers. Letters without an entry, such as "h" or a single "y", match nothing and
  // are copied by FormatDate.
  static constexpr std::string_view kTokens[] = {"yyyy", "yy", "MMMM", "MMM", "MM", "M",
                                                 "dd",   "d",  "HH",   "mm",  "ss"};
  for (std::string_view tok : kTokens) {
    if (!rest.starts_with(tok)) continue;
    len = tok.size();
    if (tok == "yyyy") text = std::to_string(c.year);
    else if (tok == "yy") text = twoDigits(c.year % 100);
    else if (tok == "MMMM") text = locale.MonthNames[c.month - 1];
    else if (tok == "MMM") text = locale.MonthAbbr[c.month - 1];
    else if (tok == "MM") text = twoDigits(c.month);
    else if (tok == "M") text = std::to_string(c.month);
    else if (tok == "dd") text = twoDigits(c.day);
    else if (tok == "d") text = std::to_string(c.day);
    else if (tok == "HH") text = twoDigits(c.hour);
    else if (tok == "mm") text = twoDigits(c.minute);
    else text = twoDigits(c.second);
    return true;
  }
  return false;
}

}  // namespace

DateTime DateTime::FromTimePoint(base::TimePoint t, int offset_seconds) {
  // Rounding down instead of towards zero keeps the nanoseconds from being negative. Half a second
  // before the epoch becomes -1 second and 500,000,000 ns.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  return DateTime{secs, static_cast<int32_t>((t - secs).count()), offset_seconds};
}

base::TimePoint DateTime::ToTimePoint() const {
  return std::chrono::time_point_cast<base::TimePoint::duration>(seconds) +
         std::chrono::duration_cast<base::TimePoint::duration>(std::chrono::nanoseconds{nanos});
}

std::string FormatNumber(double value, int decimals, const Locale& locale) {
  return FormatNumberText(base::FormatFloatF(value, clampDecimals(decimals)), locale);
}

std::string FormatNumberText(std::string_view fixed, const Locale& locale) {
  return group(fixed, locale, locale.DecimalSep);
}

std::string FormatDigitsText(std::string_view numeral, const Locale& locale) {
  const std::size_t dot = numeral.find('.');
  if (dot == std::string_view::npos) return std::string(numeral);
  std::string out(numeral.substr(0, dot));
  out += locale.DecimalSep;
  out += numeral.substr(dot + 1);
  return out;
}

namespace {

// The amount's digits (without sign) with the symbol placed as the locale
// places it, "-" first when `negative`.
std::string currencyOf(bool negative, std::string_view digits, std::string_view symbol, const Locale& locale) {
  std::string sym = symbol.empty() ? locale.CurrencySymbol : std::string(symbol);
  // A locale may have its own decimal separator for amounts; when that is empty the ordinary one
  // is used. The group separator is the same in both cases.
  std::string_view sep = locale.CurrencyDecimalSep.empty() ? locale.DecimalSep : locale.CurrencyDecimalSep;
  std::string amount = group(digits, locale, sep);
  // With no symbol at all the gap is left out too, so the amount has no stray space beside it.
  std::string_view gap = locale.CurrencySpace && !sym.empty() ? kNBSP : std::string_view();
  // The minus goes before the symbol as well as the digits, as in "-£1,234.50".
  std::string out = negative ? "-" : "";
  if (locale.CurrencySuffix) {
    out += amount;
    out += gap;
    out += sym;
  } else {
    out += sym;
    out += gap;
    out += amount;
  }
  return out;
}

}  // namespace

std::string FormatCurrency(double value, std::string_view symbol, int decimals, const Locale& locale) {
  // The digits are made from the absolute value, so the minus is written once, by currencyOf. The
  // sign is taken before rounding: -0.001 with two decimals gives "-£0.00", whereas -0.0 is not
  // below zero and gets no minus.
  return currencyOf(value < 0, base::FormatFloatF(std::fabs(value), clampDecimals(decimals)), symbol, locale);
}

std::string FormatCurrencyText(std::string_view fixed, std::string_view symbol, const Locale& locale) {
  bool negative = false;
  if (!fixed.empty() && fixed.front() == '-') {
    // The minus is removed even for a zero amount; whether it is written again depends on the
    // digits that remain.
    fixed.remove_prefix(1);
    // A negative zero ("-0.00") writes no minus.
    negative = fixed.find_first_of("123456789") != std::string_view::npos;
  }
  return currencyOf(negative, fixed, symbol, locale);
}

std::string FormatPercent(double value, int decimals, const Locale& locale) {
  return FormatPercentText(base::FormatFloatF(value * 100, clampDecimals(decimals)), locale);
}

std::string FormatPercentText(std::string_view fixed, const Locale& locale) {
  std::string out = group(fixed, locale, locale.DecimalSep);
  if (locale.PercentSpace) out += kNBSP;
  out += '%';
  return out;
}

std::string FormatDate(const DateTime& t, std::string_view pattern, const Locale& locale) {
  civil c = toCivil(t);
  // The trimmed lower-case copy serves the keyword test alone. The pattern itself keeps its case,
  // since "MM" is the month and "mm" the minute.
  std::string keyword = base::ToLower(base::TrimSpace(pattern));
  if (keyword == "iso") {
    // The sign is set apart before padding, so that year -5 becomes "-0005" with the zeros after
    // the minus.
    std::string y = std::to_string(c.year < 0 ? -c.year : c.year);
    if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
    return (c.year < 0 ? "-" : "") + y + "-" + twoDigits(c.month) + "-" + twoDigits(c.day);
  }
  if (keyword == "long") pattern = locale.DateLong;
  else if (keyword == "short" || keyword.empty()) pattern = locale.DateShort;

  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '\'') {
      size_t close = pattern.find('\'', i + 1);
      // An apostrophe without a partner makes the rest of the pattern literal. A closed pair
      // writes what stands between the two, so '' writes nothing.
      if (close == std::string_view::npos) {
        out += pattern.substr(i + 1);
        break;
      }
      out += pattern.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    size_t len = 0;
    std::string text;
    if (matchToken(locale, pattern.substr(i), c, len, text)) {
      out += text;
      i += len;
      continue;
    }
    // Copying single bytes keeps UTF-8 characters whole, because the tokens and the apostrophe are
    // ASCII and cannot match inside a multi-byte character.
    out += pattern[i];
    ++i;
  }
  return out;
}

}  // namespace folivant::i18n
