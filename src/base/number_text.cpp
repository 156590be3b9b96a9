#include "base/number_text.h"

#include <array>
#include <cstdint>
#include <vector>

namespace folivant::base {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The blanks and apostrophes that only ever group digits, as they are
// written; each stands for one separator.
constexpr std::array<std::string_view, 5> kGroupOnly = {" ", "\xC2\xA0", "\xE2\x80\xAF", "'", "\xE2\x80\x99"};
// In the body being read, every group-only separator is this byte.
constexpr char kBlank = ' ';

// White space at either end, the no-break spaces included.
std::string_view trimAll(std::string_view t) {
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view ws : {std::string_view(" "), std::string_view("\t"), std::string_view("\n"),
                                std::string_view("\r"), std::string_view("\xC2\xA0"),
                                std::string_view("\xE2\x80\xAF")}) {
      if (t.starts_with(ws)) {
        t.remove_prefix(ws.size());
        changed = true;
      }
      if (t.ends_with(ws)) {
        t.remove_suffix(ws.size());
        changed = true;
      }
    }
  }
  return t;
}

// The currency signs of data files and of every regional format this
// program writes; longer ones first where one ends another ("R$", "$").
constexpr std::array<std::string_view, 11> kCurrency = {
    "R$", "$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xB9", "CHF", "Ft", "kr", "z\xC5\x82", "K\xC4\x8D"};
constexpr std::string_view kRupee = "\xE2\x82\xB9";

// Removes the separator `sep` from an integer part after checking it groups
// regularly: 1-3 digits, then groups of exactly three; with `indian` also
// 1-2 digits, then groups of two, then a last group of three.
std::optional<std::string> ungroup(std::string_view s, char sep, bool indian) {
  std::string out;
  std::vector<std::size_t> groups;
  std::size_t group = 0;
  for (char c : s) {
    if (c == sep) {
      groups.push_back(group);
      group = 0;
      continue;
    }
    if (!isDigit(c)) return std::nullopt;
    out += c;
    ++group;
  }
  groups.push_back(group);
  if (groups.size() == 1) return out;
  if (!out.empty() && out.front() == '0') return std::nullopt;  // grouped digits never start with 0
  auto regular = [&](std::size_t firstMax, std::size_t middle) {
    if (groups.front() == 0 || groups.front() > firstMax || groups.back() != 3) return false;
    for (std::size_t i = 1; i + 1 < groups.size(); ++i) {
      if (groups[i] != middle) return false;
    }
    return true;
  };
  if (regular(3, 3) || (indian && regular(2, 2))) return out;
  return std::nullopt;
}

// A text taken apart: its sign and its body of digits, ".", "," and kBlank.
struct Parts {
  bool negative = false;
  bool rupee = false;
  std::string body;
};

std::optional<Parts> split(std::string_view text) {
  Parts p;
  std::string_view t = trimAll(text);
  bool signSeen = false;
  auto takeSign = [&] {
    if (!signSeen && !t.empty() && (t.front() == '-' || t.front() == '+')) {
      p.negative = t.front() == '-';
      t.remove_prefix(1);
      signSeen = true;
    }
  };
  // "-R$ 12,50": a sign before a leading currency sign.
  std::string_view beforeSign = t;
  takeSign();
  bool symbol = false;
  for (std::string_view sign : kCurrency) {
    if (t.starts_with(sign)) {
      t = trimAll(t.substr(sign.size()));
      p.rupee = sign == kRupee;
      symbol = true;
      takeSign();
      break;
    }
  }
  if (!symbol) {
    // No leading currency sign: the sign stays part of the body's start.
    t = beforeSign;
    signSeen = false;
    p.negative = false;
    for (std::string_view sign : kCurrency) {
      if (t.ends_with(sign)) {
        t = trimAll(t.substr(0, t.size() - sign.size()));
        p.rupee = sign == kRupee;
        break;
      }
    }
    takeSign();
  }
  p.body.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    bool blank = false;
    for (std::string_view g : kGroupOnly) {
      if (t.substr(i).starts_with(g)) {
        p.body += kBlank;
        i += g.size();
        blank = true;
        break;
      }
    }
    if (blank) continue;
    const char c = t[i++];
    if (!isDigit(c) && c != '.' && c != ',') return std::nullopt;
    p.body += c;
  }
  return p;
}

// Reads a body whose decimal and grouping separators are decided (0: none).
std::optional<std::string> assemble(const Parts& p, char decimal, char grouping, bool indian) {
  std::string_view body = p.body;
  std::string_view intPart = body, frac;
  if (decimal != 0) {
    const std::size_t at = body.find(decimal);
    if (at != std::string_view::npos) {
      intPart = body.substr(0, at);
      frac = body.substr(at + 1);
    }
  }
  for (char c : frac) {
    if (!isDigit(c)) return std::nullopt;
  }
  std::string out = p.negative ? "-" : "";
  if (grouping != 0) {
    auto whole = ungroup(intPart, grouping, indian && grouping == ',');
    if (!whole) return std::nullopt;
    out += *whole;
  } else {
    for (char c : intPart) {
      if (!isDigit(c)) return std::nullopt;
    }
    out += intPart;
  }
  if (intPart.empty()) out += '0';
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  return out;
}

struct Counts {
  std::size_t dots = 0, commas = 0, blanks = 0, digits = 0;
};

Counts count(std::string_view body) {
  Counts n;
  for (char c : body) {
    if (c == '.') ++n.dots;
    else if (c == ',') ++n.commas;
    else if (c == kBlank) ++n.blanks;
    else ++n.digits;
  }
  return n;
}

// The reading of an undeclared format where `single` decides a lone
// separator with three digits after it: '.' or ',' is the decimal separator.
std::optional<std::string> readUndeclared(const Parts& p, char single) {
  std::string_view body = p.body;
  const Counts n = count(body);
  if (n.digits == 0) return std::nullopt;
  char decimal = 0;
  char grouping = 0;
  if (n.blanks > 0) {
    // Blanks group; one "." or "," at most is the decimal separator.
    if (n.dots + n.commas > 1) return std::nullopt;
    grouping = kBlank;
    decimal = n.dots > 0 ? '.' : n.commas > 0 ? ',' : 0;
  } else if (n.dots > 0 && n.commas > 0) {
    decimal = body.rfind('.') > body.rfind(',') ? '.' : ',';
    grouping = decimal == '.' ? ',' : '.';
    if ((decimal == '.' ? n.dots : n.commas) != 1) return std::nullopt;
  } else if (n.dots + n.commas > 1) {
    grouping = n.dots > 0 ? '.' : ',';
  } else if (n.dots + n.commas == 1) {
    const char sep = n.dots > 0 ? '.' : ',';
    const std::size_t at = body.find(sep);
    const bool groupLike = body.size() - at - 1 == 3 && at >= 1 && at <= 3 && body[0] != '0';
    if (groupLike && sep != single) {
      grouping = sep;
    } else {
      decimal = sep;
    }
  }
  return assemble(p, decimal, grouping, p.rupee);
}

std::optional<std::string> readDeclared(const Parts& p, NumberFormat f) {
  const Counts n = count(p.body);
  if (n.digits == 0) return std::nullopt;
  const char other = f.decimal == '.' ? ',' : '.';
  if ((f.decimal == '.' ? n.dots : n.commas) > 1) return std::nullopt;
  const std::size_t others = other == '.' ? n.dots : n.commas;
  if (n.blanks > 0 && others > 0) return std::nullopt;  // one way of grouping per number
  const char grouping = n.blanks > 0 ? kBlank : others > 0 ? other : 0;
  // The decimal separator comes after every grouping one.
  if (grouping != 0) {
    const std::size_t dec = p.body.find(f.decimal);
    if (dec != std::string::npos && p.body.find(grouping, dec) != std::string::npos) return std::nullopt;
  }
  return assemble(p, f.decimal, grouping, f.indianGrouping || p.rupee);
}

}  // namespace

std::optional<std::string> ReadNumberText(std::string_view text, NumberFormat format) {
  std::optional<Parts> p = split(text);
  if (!p) return std::nullopt;
  if (format.declared()) return readDeclared(*p, format);
  std::optional<std::string> asDecimal = readUndeclared(*p, '.');
  std::optional<std::string> asGrouping = readUndeclared(*p, ',');
  if (asDecimal != asGrouping) return std::nullopt;
  return asDecimal;
}

std::optional<std::pair<std::string, std::string>> AmbiguousNumberText(std::string_view text) {
  std::optional<Parts> p = split(text);
  if (!p) return std::nullopt;
  std::optional<std::string> asDecimal = readUndeclared(*p, '.');
  std::optional<std::string> asGrouping = readUndeclared(*p, ',');
  if (!asDecimal || !asGrouping || *asDecimal == *asGrouping) return std::nullopt;
  // Which separator stood in the text decides which reading is "decimal".
  const bool point = p->body.find('.') != std::string::npos;
  if (point) return std::pair{*asDecimal, *asGrouping};
  return std::pair{*asGrouping, *asDecimal};
}

std::optional<std::string> PlainNumeral(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string digits;  // the mantissa's digits, without its point
  int64_t point = -1;  // digits before the point
  std::size_t i = 0;
  for (; i < s.size() && (isDigit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (point >= 0) return std::nullopt;
      point = static_cast<int64_t>(digits.size());
    } else {
      digits += s[i];
    }
  }
  if (digits.empty()) return std::nullopt;
  if (point < 0) point = static_cast<int64_t>(digits.size());
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNegative = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    int64_t exp = 0;
    for (; i < s.size(); ++i) {
      if (!isDigit(s[i])) return std::nullopt;
      exp = exp * 10 + (s[i] - '0');
      if (exp > 400) return std::nullopt;
    }
    point += expNegative ? -exp : exp;
  }
  // Place the point: pad with zeros on the side it falls outside of.
  if (point <= 0) {
    digits.insert(0, static_cast<std::size_t>(1 - point), '0');
    point = 1;
  } else if (point > static_cast<int64_t>(digits.size())) {
    digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
  }
  std::string intPart = digits.substr(0, static_cast<std::size_t>(point));
  std::string frac = digits.substr(static_cast<std::size_t>(point));
  std::size_t lead = intPart.find_first_not_of('0');
  intPart = lead == std::string::npos ? "0" : intPart.substr(lead);
  std::string out = negative ? "-" : "";
  out += intPart;
  if (!frac.empty()) out += "." + frac;
  return out;
}

}  // namespace folivant::base
