// Regional formatting: numbers, currency amounts, percentages and dates
// written by the conventions of a Locale, and dates read from the common
// numeric and English forms.
//
//   i18n::FormatNumber(1234567.891, 2, i18n::Get("de-DE"))  == "1.234.567,89"
//   i18n::FormatCurrency(1234.5, "", 2, i18n::Get("de-DE")) == "1.234,50\u00A0€"
//   i18n::FormatPercent(0.256, 1, i18n::Get("en-GB"))       == "25.6%"
//   i18n::FormatDate(t, "long", i18n::Get("es-ES"))         == "5 de marzo de 2024"
//   i18n::ParseDateIn("03/04/2024", i18n::Get("en-US"))     -> 4 March 2024
//
// Numbers are written in fixed-point form, correctly rounded from the exact
// value of the double (an exact half goes to the even neighbour: 0.125 with
// two decimals is "0.12"), never with an exponent, and never through the C
// locale. Decimals are limited to 0..kMaxDecimals.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/rfc3339.h"
#include "i18n/locale.h"

namespace folivant::i18n {

// Decimals above this are treated as this; below 0 as 0.
inline constexpr int kMaxDecimals = 10;

// A point in time with the UTC offset of the zone it was written in. Dates
// are formatted in that zone; nothing is converted. Whole seconds and the
// nanoseconds are kept apart so that every four-digit year fits (a
// nanosecond time_point spans only the years 1678 to 2261).
struct DateTime {
  std::chrono::sys_seconds seconds{};  // the instant, whole seconds since the epoch (UTC)
  int32_t nanos = 0;                   // 0..999999999 after `seconds`
  int offset_seconds = 0;              // of the zone, east of UTC

  static DateTime FromTimePoint(base::TimePoint t, int offset_seconds = 0);
  // The instant as a base::TimePoint (only for years 1678 to 2261).
  base::TimePoint ToTimePoint() const;
};

// `value` with `decimals` digits after the point, grouped by the locale
// ("-0.00" for -0.001 with two decimals).
std::string FormatNumber(double value, int decimals, const Locale& locale);

// The same for a number already written in fixed-point digits ("-1234.50",
// "." as its point, any number of digits): grouped by the locale and
// written with its decimal separator, the digits themselves unchanged. The
// expression language formats its decimal numbers through this and the two
// other *Text functions, so no amount passes through a double on its way
// to the page.
std::string FormatNumberText(std::string_view fixed, const Locale& locale);

// A number given as a plain numeral ("-1234.50", "0.75", "007"), written
// with the locale's decimal separator and nothing else changed: no
// grouping, no padding, no rounding ("0,75" in de-DE, "1000" everywhere).
std::string FormatDigitsText(std::string_view numeral, const Locale& locale);

// The amount with the symbol (the locale's CurrencySymbol when `symbol` is
// empty) before or after it, as the locale places it; "-" first for values
// below zero (a negative zero writes no minus).
std::string FormatCurrency(double value, std::string_view symbol, int decimals, const Locale& locale);
// FormatCurrency of an amount in fixed-point digits (as FormatNumberText);
// "-" first when a digit other than zero follows it.
std::string FormatCurrencyText(std::string_view fixed, std::string_view symbol, const Locale& locale);

// `value` times 100, grouped, followed by "%" (after a no-break space where
// the locale wants one).
std::string FormatPercent(double value, int decimals, const Locale& locale);
// The percentage itself (already times 100) in fixed-point digits, grouped,
// followed by "%" as FormatPercent writes it ("5.5" -> "5,5 %" in fr-FR).
std::string FormatPercentText(std::string_view fixed, const Locale& locale);

// Writes the date by a pattern: "iso" (yyyy-MM-dd, the year padded to four
// digits), "long" (DateLong), "short" or empty (DateShort), each trimmed and
// in any case; anything else is a pattern itself. Pattern tokens, matched
// case-sensitively and longest first: yyyy yy MMMM MMM MM M dd d HH mm ss;
// text between apostrophes is literal; every other byte is copied.
std::string FormatDate(const DateTime& t, std::string_view pattern, const Locale& locale);

// Reads a date: a text with exactly two "/" is read month first when the
// locale's short date begins with the month (en-US), else day first; then
// (or when that fails) as ParseDate reads it.
std::optional<DateTime> ParseDateIn(std::string_view text, const Locale& locale);

// Reads a date in one of the fixed forms, first match wins: RFC 3339 with
// zone (the result keeps its offset), without zone, with a space for "T";
// yyyy-MM-dd; yyyy/MM/dd; dd.MM.yyyy; dd-MM-yyyy; dd/MM/yyyy; MM/dd/yyyy;
// "5 March 2024"; "March 5, 2024" (English month names in any case). Forms
// without a zone are UTC. Surrounding white space is ignored; empty fails.
std::optional<DateTime> ParseDate(std::string_view text);

}  // namespace folivant::i18n
