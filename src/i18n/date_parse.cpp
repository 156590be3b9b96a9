// Reading dates: a handful of fixed layouts, each matched against the whole
// text by a small layout walker.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "i18n/format.h"

namespace folivant::i18n {
namespace {

// Layout elements.
enum class el {
  year4,      // exactly four digits
  month2,     // two-digit month
  month1,     // one- or two-digit month
  day2,       // two-digit day
  day1,       // one- or two-digit day
  hour1,      // one- or two-digit hour
  minute2,    // two-digit minute
  second2,    // two-digit second, optionally followed by a fraction
  monthName,  // English month name in full, any case
  zone,       // "Z" or ±hh:mm
  space,      // one or more spaces
  dash,
  slash,
  dot,
  colon,
  comma,
  letterT,
};

// The names must stay in lower case, since lower() folds just the character from the text and
// compares it with these as they stand. The position gives the month number: index 2, "march",
// becomes 3.
constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};

// Parts that a layout does not mention keep their zero. For the time and the offset this means
// midnight UTC; a month or day left at zero is refused by build().
struct fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  int offset = 0;
};

// The bounds check comes first, so callers may ask about a position at or past the end and simply
// get false.
bool digit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Reads a number of exactly `n` digits, or 1-2 digits when n is 0.
bool num(std::string_view s, size_t& i, int n, int& out) {
  // One digit is required and a second is taken if it follows. "5 March" gives 5 and "15 March"
  // gives 15; of "105" it takes 10 and leaves the 5 for the next layout element to refuse.
  if (n == 0) {
    if (!digit(s, i)) return false;
    out = s[i++] - '0';
    if (digit(s, i)) out = out * 10 + (s[i++] - '0');
    return true;
  }
  // On failure i and out may already have moved on. That does no harm because matchLayout gives up
  // at once and its fields are thrown away.
  out = 0;
  for (int k = 0; k < n; ++k) {
    if (!digit(s, i)) return false;
    out = out * 10 + (s[i++] - '0');
  }
  return true;
}

// Folds ASCII letters only, so 'M' (77) becomes 'm' (109). Bytes of multi-byte characters stay as
// they are and match no month letter.
bool lower(char c, char want) { return (c >= 'A' && c <= 'Z' ? c + 32 : c) == want; }

// Walks the layout with one cursor and without backtracking; each element consumes its part of the
// text or ends the match. When it returns false, f may be partly filled.
bool matchLayout(std::string_view s, std::initializer_list<el> layout, fields& f) {
  size_t i = 0;
  for (el e : layout) {
    switch (e) {
      case el::year4:
        if (!num(s, i, 4, f.year)) return false;
        break;
      case el::month2:
        if (!num(s, i, 2, f.month)) return false;
        break;
      case el::month1:
        if (!num(s, i, 0, f.month)) return false;
        break;
      case el::day2:
        if (!num(s, i, 2, f.day)) return false;
        break;
      case el::day1:
        if (!num(s, i, 0, f.day)) return false;
        break;
      case el::hour1:
        if (!num(s, i, 0, f.hour)) return false;
        break;
      case el::minute2:
        if (!num(s, i, 2, f.minute)) return false;
        break;
      case el::second2: {
        if (!num(s, i, 2, f.second)) return false;
        // A separator counts as the start of a fraction only when a digit follows. In "10:20:30."
        // the last dot stays unread, and the layout then fails on it.
        if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && digit(s, i + 1)) {
          ++i;
          // The first fraction digit is worth 100,000,000 ns and each later one a tenth of the one
          // before: ".25" gives 200,000,000 + 50,000,000. After nine digits the scale is 0, so
          // further digits are read but cut off, not rounded.
          int64_t scale = 100000000;
          while (digit(s, i)) {
            f.nanos += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
          }
        }
        break;
      }
      case el::monthName: {
        bool ok = false;
        for (int m = 0; m < 12 && !ok; ++m) {
          std::string_view name = kMonths[m];
          // The cursor never passes the end of the text, so this unsigned subtraction cannot wrap
          // around.
          if (s.size() - i < name.size()) continue;
          bool same = true;
          for (size_t k = 0; k < name.size() && same; ++k) same = lower(s[i + k], name[k]);
          if (same) {
            f.month = m + 1;
            i += name.size();
            ok = true;
          }
        }
        if (!ok) return false;
        break;
      }
      case el::zone: {
        if (i < s.size() && s[i] == 'Z') {
          ++i;
          break;
        }
        // Six characters are needed, as in "+02:00", and the length is tested first so that s[i +
        // 3] is within the text. The colon is checked here, which lets the code below step over
        // it.
        if (s.size() - i < 6 || (s[i] != '+' && s[i] != '-') || s[i + 3] != ':') return false;
        int sign = s[i] == '-' ? -1 : 1;
        ++i;
        int hh = 0, mm = 0;
        if (!num(s, i, 2, hh)) return false;
        ++i;  // ':'
        if (!num(s, i, 2, mm)) return false;
        if (hh > 23 || mm > 59) return false;
        // East of UTC is positive: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
        f.offset = sign * (hh * 3600 + mm * 60);
        break;
      }
      case el::space:
        if (i >= s.size() || s[i] != ' ') return false;
        while (i < s.size() && s[i] == ' ') ++i;
        break;
      case el::dash:
      case el::slash:
      case el::dot:
      case el::colon:
      case el::comma:
      case el::letterT: {
        char want = e == el::dash ? '-' : e == el::slash ? '/' : e == el::dot ? '.' : e == el::colon ? ':'
                  : e == el::comma ? ',' : 'T';
        if (i >= s.size() || s[i] != want) return false;
        ++i;
        break;
      }
    }
  }
  // The whole text has to be used up. "2024-03-05x" fits the plain date layout but stops at 10 of
  // 11 characters, so it fails.
  return i == s.size();
}

// The fields as a point in time, or nullopt when one is out of range.
std::optional<DateTime> build(const fields& f) {
  using namespace std::chrono;
  // Hour 24 and second 60 are refused. The month is checked before it is cast to unsigned below.
  if (f.month < 1 || f.month > 12 || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  // ok() compares the day with the length of that month in that year, so 29.02.2024 passes and
  // 29.02.2023 does not.
  year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
  if (f.day < 1 || !ymd.ok()) return std::nullopt;
  // The fields are local time, so the offset is taken off to get UTC: 10:20:30 at +02:00 is stored
  // as 08:20:30. FormatDate adds the offset again and shows 10:20:30.
  sys_seconds t = sys_days{ymd} + hours{f.hour} + minutes{f.minute} + seconds{f.second} - seconds{f.offset};
  return DateTime{t, static_cast<int32_t>(f.nanos), f.offset};
}

// Each try starts from new fields, so nothing left by a layout that failed halfway, such as a
// fraction already added up, reaches the next one.
std::optional<DateTime> tryLayout(std::string_view s, std::initializer_list<el> layout) {
  fields f;
  if (!matchLayout(s, layout, f)) return std::nullopt;
  return build(f);
}

}  // namespace

std::optional<DateTime> ParseDate(std::string_view text) {
  std::string_view s = base::TrimSpace(text);
  if (s.empty()) return std::nullopt;
  using enum el;
  // The order decides ambiguous texts. Day first stands before month first, so "05/03/2024" is 5
  // March. "01/13/2024" also fits the day-first layout, but build() refuses month 13 and the
  // search goes on to the month-first one, giving 13 January.
  const std::initializer_list<el> layouts[] = {
      {year4, dash, month2, dash, day2, letterT, hour1, colon, minute2, colon, second2, zone},
      {year4, dash, month2, dash, day2, letterT, hour1, colon, minute2, colon, second2},
      {year4, dash, month2, dash, day2, space, hour1, colon, minute2, colon, second2},
      {year4, dash, month2, dash, day2},
      {year4, slash, month2, slash, day2},
      {day2, dot, month2, dot, year4},
      {day2, dash, month2, dash, year4},
      {day2, slash, month2, slash, year4},
      {month2, slash, day2, slash, year4},
      {day1, space, monthName, space, year4},
      {monthName, space, day1, comma, space, year4},
  };
  for (const auto& layout : layouts) {
    if (auto t = tryLayout(s, layout)) return t;
  }
  return std::nullopt;
}

std::optional<DateTime> ParseDateIn(std::string_view text, const Locale& locale) {
  std::string_view s = base::TrimSpace(text);
  size_t slashes = 0;
  for (char c : s) slashes += c == '/';
  // With two slashes the text may be a numeric date whose order depends on the locale. Other texts
  // go straight to ParseDate.
  if (slashes == 2) {
    using enum el;
    std::string_view shortPattern = locale.DateShort;
    bool monthFirst = shortPattern.starts_with("MM") || shortPattern.starts_with("M/");
    std::optional<DateTime> t;
    if (monthFirst) {
      t = tryLayout(s, {month2, slash, day2, slash, year4});
      if (!t) t = tryLayout(s, {month1, slash, day1, slash, year4});
    } else {
      t = tryLayout(s, {day2, slash, month2, slash, year4});
      if (!t) t = tryLayout(s, {day1, slash, month1, slash, year4});
    }
    if (t) return t;
  }
  // Also reached when the locale's own order failed. "2024/03/05" is read here, and "13/01/2024"
  // in en-US becomes 13 January because there is no month 13. One-digit parts get no second
  // chance: "1/13/2024" in en-GB fails, as the slash layouts of ParseDate want two digits.
  return ParseDate(s);
}

}  // namespace folivant::i18n
