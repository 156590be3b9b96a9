/*
 * Turns a stored number and a spreadsheet format code into the text a cell shows. FormatNumber
 * rounds the value to the shown digits, picks the code's section by sign, cuts that section into
 * tokens and passes them to the date or the number formatter. Values and codes that these do not
 * handle fall back to the general form. Rounding and scaling for fixed decimals work on strings of
 * decimal digits, while dates and exponents are computed from the double. The functions keep no
 * state between calls.
 */
#include "platform/xlsx/number_format.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/float_format.h"
#include "base/float_parse.h"
#include "base/number_text.h"
#include "base/utf8.h"

namespace folivant::platform::xlsx {
namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Index 0 is Sunday, which the weekday arithmetic in formatDate relies on.
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Changes ASCII letters alone and does not depend on the locale, so the bytes of a UTF-8 character
// pass through untouched.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits a code into its sections at ';' outside quotes and brackets.
std::vector<std::string> sections(std::string_view code) {
  // Starting with one section means the result is never empty, even for an empty code, so callers
  // may take the first without a check.
  std::vector<std::string> out(1);
  bool quote = false;
  int bracket = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    // The backslash stays in the section because tokenize reads the escape again. An escaped ';'
    // does not split.
    if (c == '\\' && !quote && i + 1 < code.size()) {
      out.back() += c;
      out.back() += code[++i];
      continue;
    }
    if (c == '"') quote = !quote;
    if (!quote && c == '[') ++bracket;
    // A stray ']' must not take the depth below zero, or a later '[' would no longer protect a
    // ';'.
    if (!quote && c == ']' && bracket > 0) --bracket;
    if (c == ';' && !quote && bracket == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// One piece of a section: a literal text or a format token.
struct Token {
  // Date text is a run of one lower-case letter, or a point and zeros for a fraction of a second.
  // Elapsed text is the lower-case content of the brackets. Neither is ever empty, so formatDate
  // may read the first character unchecked, and Exponent text has at least its letter and sign.
  enum Kind { Literal, Digits, Point, Percent, Exponent, Date, Elapsed, AmPm, Text } kind;
  std::string text;
};

// Cuts one section into tokens from left to right. "0.00%" becomes Digits "0", Point, Digits "00"
// and Percent.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  // Neighbouring literals are joined, so a quoted text followed by a plain character is one token.
  auto lit = [&](std::string t) {
    if (!out.empty() && out.back().kind == Token::Literal) {
      out.back().text += t;
    } else {
      out.push_back({Token::Literal, std::move(t)});
    }
  };
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    char lc = lower(c);
    if (c == '"') {
      std::size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) end = s.size();
      lit(std::string(s.substr(i + 1, end - i - 1)));
      // For an unclosed quote this lands past the end, which ends the loop with the rest of the
      // section taken as literal.
      i = end + 1;
    } else if (c == '\\' && i + 1 < s.size()) {
      lit(std::string(1, s[i + 1]));
      i += 2;
    } else if (c == '_' && i + 1 < s.size()) {
      // The code asks for a gap as wide as the next character. Plain text has no widths, so one
      // space stands for it.
      lit(" ");
      i += 2;
    } else if (c == '*' && i + 1 < s.size()) {
      // The code asks to fill the cell with the next character. There is no cell width here, so
      // both characters are dropped.
      i += 2;
    } else if (c == '[') {
      std::size_t end = s.find(']', i);
      if (end == std::string_view::npos) end = s.size() - 1;
      std::string_view in = s.substr(i + 1, end - i - 1);
      if (!in.empty() && in[0] == '$') {
        std::size_t dash = in.find('-');
        // Keeps the currency text between '$' and the dash and drops the locale after it, so
        // "[$EUR-407]" gives "EUR".
        lit(std::string(in.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1)));
      } else if (!in.empty() && (lower(in[0]) == 'h' || lower(in[0]) == 'm' || lower(in[0]) == 's')) {
        std::string t;
        for (char x : in) t += lower(x);
        out.push_back({Token::Elapsed, t});
      }  // colours and conditions are ignored
      i = end + 1;
    } else if (c == '0' || c == '#' || c == '?' || c == ',') {
      std::size_t j = i;
      while (j < s.size() && (s[j] == '0' || s[j] == '#' || s[j] == '?' || s[j] == ',')) ++j;
      // Commas stay within the run, so "#,##0" is one token. formatNumberSection decides whether
      // they group or scale.
      out.push_back({Token::Digits, std::string(s.substr(i, j - i))});
      i = j;
    } else if (c == '.') {
      // ".0" right after seconds is a fraction of a second.
      if (!out.empty() && out.back().kind == Token::Date && lower(out.back().text[0]) == 's' &&
          i + 1 < s.size() && s[i + 1] == '0') {
        std::size_t j = i + 1;
        while (j < s.size() && s[j] == '0') ++j;
        // The leading point tells this token from a letter run, and its zeros give the number of
        // digits, so "ss.000" yields "ss" and ".000".
        out.push_back({Token::Date, "." + std::string(s.substr(i + 1, j - i - 1))});
        i = j;
      } else {
        out.push_back({Token::Point, "."});
        ++i;
      }
    } else if (c == '%') {
      out.push_back({Token::Percent, "%"});
      ++i;
    } else if (lc == 'e' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      std::size_t j = i + 2;
      while (j < s.size() && (s[j] == '0' || s[j] == '#')) ++j;
      // The exponent's digits go into this token, or they would be counted as further decimals.
      out.push_back({Token::Exponent, std::string(s.substr(i, j - i))});
      i = j;
    } else if (s.substr(i, 5) == "AM/PM" || s.substr(i, 5) == "am/pm") {
      // The marker is taken whole, because its M's would otherwise be read as months or minutes.
      out.push_back({Token::AmPm, "AM/PM"});
      i += 5;
    } else if (s.substr(i, 3) == "A/P" || s.substr(i, 3) == "a/p") {
      // The spelling is kept, since "A/P" shows capitals and "a/p" small letters.
      out.push_back({Token::AmPm, std::string(s.substr(i, 3))});
      i += 3;
    } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
      std::size_t j = i;
      while (j < s.size() && lower(s[j]) == lc) ++j;
      // The length of the run chooses the form later, as in "mmm" for a short month name. Whether
      // an "m" is a month or a minute is left to formatDate, which sees the neighbours.
      out.push_back({Token::Date, std::string(j - i, lc)});
      i = j;
    } else if (c == '@') {
      out.push_back({Token::Text, "@"});
      ++i;
    } else {
      // Other characters (letters included) display as themselves.
      std::size_t len = 1;
      unsigned char u = static_cast<unsigned char>(c);
      // The lead byte gives the length of a UTF-8 character, so its bytes stay together. 0xC3
      // starts two bytes, for example.
      if (u >= 0xC0) len = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
      lit(std::string(s.substr(i, len)));
      i += len;
    }
  }
  return out;
}

bool isDateSection(const std::vector<Token>& toks) {
  for (const Token& t : toks) {
    if (t.kind == Token::Date || t.kind == Token::Elapsed || t.kind == Token::AmPm) return true;
  }
  return false;
}

// The fallback display, with at most 15 significant digits.
std::string general(double v) { return base::FormatFloatGPrec(v, 15); }

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 1 March of year 0. Years then start in March and the leap day is the last day
  // of its year.
  z += 719468;
  // An era is 400 years or 146097 days. The adjustment makes the division round down for negative
  // days too.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The year within the era, with the leap days taken out before dividing by 365.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counts months from March as 0. For 1970-01-01 the day of the year is 306, which gives month 10
  // and, below, day 1 of January.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the previous March's year, so they move on by one.
  y += m <= 2;
}

// The sign goes in front of the zeros and does not count towards the width, so -5 at width 2 is
// "-05". Longer numbers are not cut.
std::string pad(int64_t v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return (v < 0 ? "-" : "") + s;
}

std::string formatDate(double serial, const std::vector<Token>& toks, bool date1904) {
  // Precision of the displayed seconds.
  int fracDigits = 0;
  for (const Token& t : toks) {
    // The text includes the point, so ".000" means three digits.
    if (t.kind == Token::Date && t.text[0] == '.') fracDigits = static_cast<int>(t.text.size()) - 1;
  }
  double scale = std::pow(10.0, fracDigits);
  // Rounding once, at the finest unit shown, lets the carry reach every field. Serial 0.999999 is
  // 86399.9136 seconds, which becomes 86400, so the result is the next day at 00:00:00 and not a
  // second of 60.
  double totalUnits = std::round(serial * 86400.0 * scale);  // in 10^-fracDigits seconds
  // A serial too large for whole units of 64 bits (some 100 million years)
  // names no date or duration; converting it would overflow, so show the number.
  // So does a fraction of a second with so many digits that a day's units
  // pass 64 bits.
  const std::optional<int64_t> unitsOrNone = base::FloatToInt<int64_t>(totalUnits);
  const std::optional<int64_t> perDayOrNone = base::FloatToInt<int64_t>(86400 * scale);
  const std::optional<int64_t> perSecondOrNone = base::FloatToInt<int64_t>(scale);
  if (!(totalUnits < 9.2e18) || !unitsOrNone || !perDayOrNone || !perSecondOrNone) return general(serial);
  const int64_t units = *unitsOrNone, perDay = *perDayOrNone, perSecond = *perSecondOrNone;
  // Floor division: no negation that could overflow.
  int64_t days = units / perDay;
  if (units % perDay < 0) --days;
  // Always from 0 to just under a day. Serial 1.5 in whole seconds is 129600 units, which gives
  // day 1 and 43200 units, or 12 hours.
  int64_t dayUnits = units - days * perDay;
  int64_t secs = dayUnits / perSecond;
  int64_t frac = dayUnits % perSecond;
  int64_t hour = secs / 3600, minute = secs / 60 % 60, second = secs % 60;

  int64_t y;
  unsigned mo, d;
  int weekday;
  if (!date1904 && days == 60) {  // the 1900 system's 29 February 1900
    y = 1900, mo = 2, d = 29;
    // Wednesday, the day before serial 61, which is Thursday 1 March 1900.
    weekday = 3;
  } else {
    // Days since 1970-01-01 for the serial's day.
    int64_t unixDays = date1904 ? days - 24107 : (days < 60 ? days - 25568 : days - 25569);
    civilFromDays(unixDays, y, mo, d);
    // The remainder runs from -6 to 6, and adding 11 makes it positive. Day 0 gives 11 % 7 = 4,
    // Thursday.
    weekday = static_cast<int>(((unixDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  }

  bool ampm = false;
  // The marker usually stands after the hour it affects, so all tokens are looked at before the
  // first is written.
  for (const Token& t : toks) ampm |= t.kind == Token::AmPm;
  std::string out;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Token& t = toks[i];
    switch (t.kind) {
      case Token::Literal: out += t.text; break;
      case Token::AmPm: {
        bool pm = hour >= 12;
        if (t.text == "AM/PM") out += pm ? "PM" : "AM";
        else if (t.text == "A/P") out += pm ? "P" : "A";
        else out += pm ? "p" : "a";
        break;
      }
      case Token::Elapsed: {
        // An elapsed field counts the whole duration and does not wrap at a day, so serial 1.5
        // under "[h]" shows 36.
        int64_t total = days * 86400 + secs;
        if (t.text[0] == 'h') out += pad(total / 3600, static_cast<int>(t.text.size()));
        else if (t.text[0] == 'm') out += pad(total / 60, static_cast<int>(t.text.size()));
        else out += pad(total, static_cast<int>(t.text.size()));
        break;
      }
      case Token::Date: {
        const std::string& s = t.text;
        std::size_t n = s.size();
        switch (s[0]) {
          case 'y': out += n <= 2 ? pad(y % 100, 2) : pad(y, 4); break;
          case 'd':
            if (n == 1) out += std::to_string(d);
            else if (n == 2) out += pad(d, 2);
            else if (n == 3) out += std::string(kDays[weekday]).substr(0, 3);
            else out += kDays[weekday];
            break;
          case 'h': {
            // On a 12-hour clock both midnight and noon show as 12, and 13 shows as 1.
            int64_t h = ampm ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
            out += n >= 2 ? pad(h, 2) : std::to_string(h);
            break;
          }
          case 's': out += n >= 2 ? pad(second, 2) : std::to_string(second); break;
          // The zeros in front matter. Five hundredths of a second under ".00" is ".05", not ".5".
          case '.': out += "." + pad(frac, static_cast<int>(n) - 1); break;
          case 'm': {
            // Minutes right after an hour or right before a second.
            bool minutes = false;
            // Literals between the fields are skipped and the nearest date field decides. In
            // "m/d/yy h:mm" the first "m" has "d" after it and is the month, while "mm" has "h"
            // before it and is minutes.
            for (std::size_t k = i; k-- > 0;) {
              if (toks[k].kind == Token::Date || toks[k].kind == Token::Elapsed) {
                minutes = toks[k].text[0] == 'h';
                break;
              }
            }
            for (std::size_t k = i + 1; !minutes && k < toks.size(); ++k) {
              if (toks[k].kind == Token::Date || toks[k].kind == Token::Elapsed) {
                minutes = toks[k].text[0] == 's';
                break;
              }
            }
            // Three or more letters name a month even next to an hour.
            if (minutes && n <= 2) {
              out += n == 2 ? pad(minute, 2) : std::to_string(minute);
            } else if (n == 1) {
              out += std::to_string(mo);
            } else if (n == 2) {
              out += pad(mo, 2);
            } else if (n == 3) {
              out += std::string(kMonths[mo - 1]).substr(0, 3);
            } else if (n == 5) {
              // Five letters ask for the initial alone.
              out += kMonths[mo - 1][0];
            } else {
              out += kMonths[mo - 1];
            }
            break;
          }
        }
        break;
      }
      // Number placeholders have no value in a date section and show as written, which keeps the
      // points of "yyyy.mm.dd".
      default: out += t.text; break;
    }
  }
  return out;
}


// ---- decimal numerals ----------------------------------------------------------
// A spreadsheet computes and shows a stored double at 15 significant digits
// and rounds what it shows in decimal: 87.364999999999995 is 87.365, and
// under "0.00" it shows 87.37. Doing the same on the double would show 87.36,
// so the display works on the numeral's digits.

struct Digits {
  bool negative = false;
  std::string digits;  // without leading zeros beyond one before the point
  // May be below 1 or beyond the digits after a shift. "5" moved three places has point 4, and the
  // readers of this struct fill in the zeros.
  int point = 0;       // digits before the decimal point
};

// Expects a numeral without an exponent. "-12.5" gives negative, digits "125" and point 2.
Digits splitNumeral(std::string_view plain) {
  Digits d;
  if (!plain.empty() && (plain[0] == '-' || plain[0] == '+')) {
    d.negative = plain[0] == '-';
    plain.remove_prefix(1);
  }
  const std::size_t dot = plain.find('.');
  const std::string_view whole = plain.substr(0, dot);
  d.digits = std::string(whole);
  d.point = static_cast<int>(whole.size());
  if (dot != std::string_view::npos) d.digits += plain.substr(dot + 1);
  return d;
}

std::string joinNumeral(Digits d) {
  // Leading zeros of the whole part and trailing zeros of the fraction go.
  while (d.point > 1 && !d.digits.empty() && d.digits[0] == '0') {
    d.digits.erase(d.digits.begin());
    --d.point;
  }
  while (d.point < 1) {
    // Gives a small number its zeros. "5" with point -1 becomes "005" with point 1, which reads
    // 0.05.
    d.digits.insert(d.digits.begin(), '0');
    ++d.point;
  }
  while (static_cast<int>(d.digits.size()) < d.point) d.digits += '0';
  std::string whole = d.digits.substr(0, static_cast<std::size_t>(d.point));
  std::string frac = d.digits.substr(static_cast<std::size_t>(d.point));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  // A value that is all zeros loses its minus, so "-0.00" comes back as "0".
  const bool zero = whole.find_first_not_of('0') == std::string::npos && frac.empty();
  std::string out = d.negative && !zero ? "-" : "";
  out += whole;
  if (!frac.empty()) out += "." + frac;
  return out;
}

// Adds one unit at the digit before `keep` (a rounding up), carrying left;
// a carry past the first digit grows the number by one digit.
void roundUpAt(Digits& d, std::size_t keep) {
  // Drops the digit that caused the rounding and all after it, so callers must look at that digit
  // first.
  d.digits.resize(keep);
  std::size_t i = keep;
  while (i > 0) {
    --i;
    if (d.digits[i] != '9') {
      ++d.digits[i];
      return;
    }
    d.digits[i] = '0';
  }
  // Reached when every kept digit was a 9. 99.96 at three digits goes from "999" to "000" to
  // "1000", and the moved point makes it 100.0.
  d.digits.insert(d.digits.begin(), '1');
  ++d.point;
}

}  // namespace

std::string RoundSignificant(std::string_view plain, int significant) {
  Digits d = splitNumeral(plain);
  const std::size_t first = d.digits.find_first_not_of('0');
  if (first == std::string::npos) return joinNumeral(d);
  // Zeros in front do not count as significant. For 0.0012345 at 3 digits the first is at index 3,
  // so six digits are kept and the result is 0.00123.
  const std::size_t keep = first + static_cast<std::size_t>(significant);
  if (d.digits.size() > keep) {
    const bool up = d.digits[keep] >= '5';  // halves away from zero
    if (up) {
      roundUpAt(d, keep);
    } else {
      // This may cut into the whole part, and joinNumeral then puts zeros back. 123456 at 3 digits
      // is 123000.
      d.digits.resize(keep);
    }
  }
  return joinNumeral(d);
}

std::string ShiftPoint(std::string_view plain, int places) {
  Digits d = splitNumeral(plain);
  // Multiplies by a power of ten without touching a digit, so no binary error comes in. 0.285
  // moved two places is exactly 28.5.
  d.point += places;
  return joinNumeral(d);
}

namespace {

// `plain` at exactly `decimals` decimals, halves away from zero, without
// its sign: {whole digits, fraction digits}.
std::pair<std::string, std::string> fixedDigits(std::string_view plain, int decimals) {
  Digits d = splitNumeral(plain);
  d.negative = false;
  while (d.point < 1) {
    // Ensures a whole digit, so the first part of the result is not empty and the cut below has a
    // digit in front of it.
    d.digits.insert(d.digits.begin(), '0');
    ++d.point;
  }
  const std::size_t keep = static_cast<std::size_t>(d.point + decimals);
  if (d.digits.size() > keep) {
    if (d.digits[keep] >= '5') {
      roundUpAt(d, keep);
    } else {
      d.digits.resize(keep);
    }
  }
  while (d.digits.size() < static_cast<std::size_t>(d.point + decimals)) d.digits += '0';
  // The point is read again here because a carry may have moved it. 9.99 at one decimal becomes
  // "100" with point 2, giving "10" and "0".
  return {d.digits.substr(0, static_cast<std::size_t>(d.point)), d.digits.substr(static_cast<std::size_t>(d.point))};
}

std::string groupThousands(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out += digits[i];
    // Groups are counted from the right, so a comma follows a digit when a multiple of three
    // digits is left, as in "1,234,567".
    int left = n - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

// Integer part placeholders: the digits with at least `minDigits` shown.
std::string formatInteger(std::string digits, int minDigits, bool thousands) {
  while (digits.size() > 1 && digits[0] == '0') digits.erase(digits.begin());
  // With no '0' placeholder a zero whole part is left out, so 0.5 under "#.0" shows ".5".
  if (digits == "0" && minDigits == 0) digits.clear();
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
  // Grouping comes after the padding, so 5 under "0,000" shows "0,005".
  return thousands ? groupThousands(digits) : digits;
}

// Works in three passes: read the layout from the placeholders, build the number's text, then put
// it among the literals. The digits of a fixed form come from `plain`, and `v` serves for the sign
// and the exponent form.
std::optional<std::string> formatNumberSection(std::string_view plain, const std::vector<Token>& toks) {
  double v = base::ParseFloat(plain).value_or(0);
  // Layout of the placeholders.
  bool point = false, thousands = false, percent = false;
  int intMin = 0, fracMin = 0, fracMax = 0, scaleDown = 0;
  const Token* exponent = nullptr;
  bool seenDigits = false;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Token& t = toks[i];
    if (t.kind == Token::Percent) percent = true;
    if (t.kind == Token::Point) point = true;
    if (t.kind == Token::Exponent) exponent = &t;
    if (t.kind != Token::Digits) continue;
    std::string d = t.text;
    // Trailing commas after the last placeholder scale by 1000 each.
    while (!d.empty() && d.back() == ',' && !point) {
      // A comma scales when no placeholder token follows this one. In "#,##0,," the last two scale
      // and the inner one groups, so 12345678 shows as 12.
      bool last = true;
      for (std::size_t k = i + 1; k < toks.size(); ++k) last &= toks[k].kind != Token::Digits;
      if (!last) break;
      d.pop_back();
      ++scaleDown;
    }
    for (char c : d) {
      if (c == ',') {
        if (!point) thousands = true;
        continue;
      }
      if (exponent != nullptr) continue;  // exponent digits handled apart
      if (!point) {
        if (c == '0') ++intMin;
      } else {
        // Each placeholder allows a decimal and '0' also requires it. "0.0##" means one to three
        // decimals, so 1.5 stays "1.5".
        ++fracMax;
        if (c == '0') ++fracMin;
      }
    }
    seenDigits = true;
  }
  // An empty section gives an empty text, so "0;;" hides negative numbers and zero.
  if (!seenDigits) {
    // Only literals: the section is its text (e.g. "-" for zero).
    std::string out;
    for (const Token& t : toks) out += t.text;
    return out;
  }
  if (percent) v *= 100;
  for (int i = 0; i < scaleDown; ++i) v /= 1000;

  std::string number;
  if (exponent != nullptr) {
    int expDigits = 0;
    for (char c : exponent->text) expDigits += c == '0';
    // 12345 under "0.00E+00" gives "1.23e+04", which is taken apart and written again with the
    // exponent width of the code, as "1.23E+04".
    std::string e = base::FormatFloatE(v, fracMax);  // "1.23e+04"
    std::size_t epos = e.find('e');
    std::string mant = e.substr(0, epos);
    int ex = std::stoi(e.substr(epos + 1));
    std::string es = pad(ex < 0 ? -ex : ex, std::max(expDigits, 1));
    // A negative exponent always shows its minus, while a plus appears for "E+" but not for "E-".
    number = mant + "E" + (ex < 0 ? "-" : (exponent->text[1] == '+' ? "+" : "")) + es;
  } else {
    // Scales the numeral itself, not `v`. A percent moves the point two places right and each
    // scaling comma three places left, so 0.285 under "0.0%" becomes 28.5.
    std::string scaled = ShiftPoint(plain, (percent ? 2 : 0) - 3 * scaleDown);
    auto [ip, fp] = fixedDigits(scaled, fracMax);
    while (static_cast<int>(fp.size()) > fracMin && !fp.empty() && fp.back() == '0') fp.pop_back();
    number = formatInteger(ip, intMin, thousands);
    // Both branches keep the point the code asks for, even with no decimals left, so 1 under
    // "0.##" shows "1.".
    if (point && (fracMax == 0 || !fp.empty() || fracMin > 0)) number += "." + fp;
    else if (point && fp.empty()) number += ".";
    // fixedDigits dropped the sign, so it is put back from `v`.
    if (v < 0) number = "-" + number;
  }
  // Put the number where the placeholders stand, literals around it.
  std::string out;
  bool placed = false;
  for (const Token& t : toks) {
    if (t.kind == Token::Digits || t.kind == Token::Point || t.kind == Token::Exponent) {
      // The placeholders of one number can be several tokens, as in "0.00". The whole text goes in
      // at the first and the others add nothing.
      if (!placed) out += number;
      placed = true;
    } else if (t.kind == Token::Percent) {
      out += "%";
    } else if (t.kind == Token::Literal) {
      out += t.text;
    }
  }
  return out;
}

}  // namespace

// An id not in the list gives an empty code, which FormatNumber shows in the general form.
std::string_view BuiltinFormat(int id) {
  switch (id) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/?\?";
    case 14: return "mm-dd-yy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return "";
  }
}

bool IsPercentFormat(std::string_view code) {
  if (code.empty()) return false;
  // The first section decides for the whole code. A '%' in quotes is a literal token and does not
  // count.
  for (const Token& t : tokenize(sections(code).front())) {
    if (t.kind == Token::Percent) return true;
  }
  return false;
}

bool IsDateFormat(std::string_view code) {
  auto secs = sections(code);
  // Looking at tokens, not letters, keeps the "d" of "[Red]" or a quoted word from passing for a
  // date field.
  return !secs.empty() && isDateSection(tokenize(secs[0]));
}

std::string FormatNumber(std::string_view value, std::string_view code, bool date1904) {
  auto parsed = base::ParseFloat(value);
  // Text that is not a finite number comes back unchanged.
  if (!parsed || !std::isfinite(*parsed)) return std::string(value);
  std::optional<std::string> exact = base::PlainNumeral(base::TrimSpace(value));
  if (!exact) return std::string(value);
  // The value a spreadsheet shows and computes with.
  const std::string shown = RoundSignificant(*exact, kShownDigits);
  // Taken from the rounded numeral, so the choice of section, the date and the digits all follow
  // the same number.
  double v = base::ParseFloat(shown).value_or(*parsed);
  std::string lowerCode;
  for (char c : code) lowerCode += lower(c);
  if (code.empty() || lowerCode == "general") return general(v);
  if (code == "@") return std::string(value);
  if (code.find('/') != std::string_view::npos && code.find('?') != std::string_view::npos) {
    return general(v);  // fractions are not supported
  }
  auto secs = sections(code);
  std::size_t idx = 0;
  bool dropSign = false;
  // Sections stand for positive, negative and zero. With one section a negative number uses it and
  // keeps its minus. With two, zero uses the first.
  if (v < 0 && secs.size() >= 2) {
    idx = 1;
    dropSign = true;
  } else if (v == 0 && secs.size() >= 3) {
    idx = 2;
  }
  auto toks = tokenize(secs[idx]);
  if (isDateSection(toks)) {
    if (v < 0) return general(v);  // negative dates do not display
    return formatDate(v, toks, date1904);
  }
  bool hasText = false;
  for (const Token& t : toks) hasText |= t.kind == Token::Text;
  // The section is meant for text values, so a number gets the general form.
  if (hasText) return general(v);
  std::string_view numeral = shown;
  // The negative section draws its own sign, so -5 under "#,##0 ;(#,##0)" shows "(5)" and not
  // "(-5)".
  if (dropSign && !numeral.empty() && numeral[0] == '-') numeral.remove_prefix(1);
  auto out = formatNumberSection(numeral, toks);
  return out ? *out : general(v);
}

}  // namespace folivant::platform::xlsx
