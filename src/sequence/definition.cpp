/*
 * Normalises and checks sequence definitions, renders a counter value through a format, and names
 * the reset period a time falls in. Validate and Render both recognise counter tokens through
 * counterToken, so a format that passes the check holds a token that Render replaces. Dates in
 * numbers and in period keys both come from localDate, so the two agree on which day a time
 * belongs to. Validate changes the definition in place; Render and periodKey only read it.
 */
#include "base/rfc3339.h"
#include "base/utf8.h"
#include "sequence/sequence.h"

#include <chrono>
#include <ctime>

namespace folivant::sequence {
namespace {

// Trims Unicode white space from both ends.
std::string trim(std::string_view s) { return std::string(base::TrimSpace(s)); }

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ^[a-zA-Z0-9][a-zA-Z0-9_-]{0,63}$
bool validID(std::string_view id) {
  // The emptiness test comes first because id[0] is read in the same condition.
  if (id.empty() || id.size() > 64 || !isAlnum(id[0])) return false;
  for (char c : id) {
    if (!isAlnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// The counter token at s[i], if any: "{n}" gives width 0, "{n:" k zeros "}"
// gives k. Answers the token's length, or 0 when there is none.
std::size_t counterToken(std::string_view s, std::size_t i, int* zeros) {
  // substr clamps at the end of the text, so a short tail such as "{n" compares unequal; i must
  // not lie beyond the end.
  if (s.substr(i, 3) == "{n}") {
    *zeros = 0;
    return 3;
  }
  if (s.substr(i, 3) != "{n:") return 0;
  std::size_t j = i + 3;
  while (j < s.size() && s[j] == '0') ++j;
  // At least one zero and a closing brace are needed: "{n:}" stops with j at i + 3, and "{n:0a}"
  // stops on the 'a'. The cap below bounds the count before it is narrowed to int.
  if (j == i + 3 || j >= s.size() || s[j] != '}') return 0;
  *zeros = static_cast<int>(std::min<std::size_t>(j - i - 3, 1000000));
  // For "{n:000}" at i = 0, j stops at 6: width 3, length 7.
  return j + 1 - i;
}

bool hasCounterToken(std::string_view format) {
  int zeros = 0;
  for (std::size_t i = format.find('{'); i != std::string_view::npos; i = format.find('{', i + 1)) {
    if (counterToken(format, i, &zeros) != 0) return true;
  }
  return false;
}

// Decimal text of v, zero-padded to `width` characters including the sign
// ("-007" for -7 at width 4).
std::string padded(int64_t v, int width) {
  bool negative = v < 0;
  // Magnitude without overflow for the most negative value.
  uint64_t mag = negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits = std::to_string(mag);
  std::size_t want = width > 0 ? static_cast<std::size_t>(width) : 0;
  std::size_t have = digits.size() + (negative ? 1 : 0);
  std::string out;
  if (negative) out.push_back('-');
  // The comparison guards an unsigned subtraction that would wrap for a number wider than the
  // padding, such as 12345 at width 4.
  if (want > have) out.append(want - have, '0');
  out += digits;
  return out;
}

std::tm localDate(base::TimePoint t) {
  // floor rounds towards the past, so half a second before the epoch becomes -1 and stays on the
  // earlier day, where truncation would give 0.
  std::time_t secs = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string twoDigits(int v) { return padded(v, 2); }

}  // namespace

// Stops at the first fault, so a failed call leaves the fields handled before it already
// normalised.
base::Status Definition::Validate() {
  ID = trim(ID);
  if (!validID(ID)) {
    return base::Errorf("%w: id must be 1-64 characters of letters, digits, '-' or '_'",
                        ErrInvalidSequence);
  }
  Name = trim(Name);
  if (Name.empty()) Name = ID;
  if (trim(Format).empty()) Format = std::string(kDefaultFormat);
  // A real counter token: a bare "{n" (as in "{n:5}" or "{name}") would pass
  // a substring test yet render every number alike.
  if (!hasCounterToken(Format)) {
    return base::Errorf("%w: format must contain a {n} or {n:0000} counter token",
                        ErrInvalidSequence);
  }
  if (Step == 0) Step = 1;
  if (Step < 0) return base::Errorf("%w: step must be positive", ErrInvalidSequence);
  if (Start < 0) return base::Errorf("%w: start must not be negative", ErrInvalidSequence);
  if (Reset.empty()) Reset = std::string(kResetNever);
  if (Reset != kResetNever && Reset != kResetDaily && Reset != kResetMonthly &&
      Reset != kResetYearly) {
    return base::Errorf("%w: unknown reset policy %q", ErrInvalidSequence, Reset);
  }
  // Start is known to be non-negative here, so Next ends up non-negative too.
  if (Next < Start) Next = Start;
  return base::Ok();
}

std::string Definition::Render(int64_t value, base::TimePoint t) const {
  const std::string_view f = Format;
  std::string out;
  out.reserve(f.size() + 16);
  bool haveDate = false;
  std::tm tm{};
  // Converts the time on the first date token and reuses the result, so a format without date
  // tokens skips the conversion.
  auto date = [&]() -> const std::tm& {
    if (!haveDate) {
      tm = localDate(t);
      haveDate = true;
    }
    return tm;
  };
  std::size_t i = 0;
  while (i < f.size()) {
    if (f[i] != '{') {
      std::size_t next = f.find('{', i);
      if (next == std::string_view::npos) next = f.size();
      out.append(f.substr(i, next - i));
      i = next;
      continue;
    }
    int zeros = 0;
    if (std::size_t n = counterToken(f, i, &zeros); n != 0) {
      out += padded(value, std::min(zeros, kMaxPadWidth));
      i += n;
    } else if (f.substr(i, 6) == "{YYYY}") {
      out += padded(date().tm_year + 1900, 4);
      i += 6;
    } else if (f.substr(i, 4) == "{YY}") {
      out += twoDigits((date().tm_year + 1900) % 100);
      i += 4;
    } else if (f.substr(i, 4) == "{MM}") {
      out += twoDigits(date().tm_mon + 1);
      i += 4;
    } else if (f.substr(i, 4) == "{DD}") {
      out += twoDigits(date().tm_mday);
      i += 4;
    } else {
      // Only the brace is copied and the scan moves one character, so a token may start right
      // after it: "{{n}}" with value 1 gives "{1}".
      out.push_back('{');
      ++i;
    }
  }
  return out;
}

// Builds the key from the year down and returns once it is as fine as the policy needs. Zero
// padding keeps the month and day at two digits.
std::string Definition::periodKey(base::TimePoint t) const {
  if (Reset != kResetYearly && Reset != kResetMonthly && Reset != kResetDaily) return "";
  const std::tm tm = localDate(t);
  std::string key = padded(tm.tm_year + 1900, 4);
  if (Reset == kResetYearly) return key;
  key += "-" + twoDigits(tm.tm_mon + 1);
  if (Reset == kResetMonthly) return key;
  return key + "-" + twoDigits(tm.tm_mday);
}

}  // namespace folivant::sequence
