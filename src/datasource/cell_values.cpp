#include "datasource/cell_values.h"

#include <array>
#include <map>

#include "base/bytes.h"
#include "base/gotext.h"

namespace folivant::datasource {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string removeAll(std::string_view s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch != c) out += ch;
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parseDecimal(std::string_view s) {
  // [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  auto v = base::ParseFloat(s);
  if (!v) return std::nullopt;  // beyond the largest finite number
  return *v;
}

std::optional<bool> parseBool(std::string_view text) {
  std::string t = base::ToLower(base::TrimSpace(text));
  if (t == "true" || t == "yes") return true;
  if (t == "false" || t == "no") return false;
  return std::nullopt;
}

std::string normalizeSeparators(std::string_view text) {
  std::size_t lastDot = text.rfind('.');
  std::size_t lastComma = text.rfind(',');
  bool dot = lastDot != std::string_view::npos;
  bool comma = lastComma != std::string_view::npos;
  if (dot && comma) {
    if (lastDot < lastComma) {
      std::string s = removeAll(text, '.');
      for (char& c : s) {
        if (c == ',') c = '.';
      }
      return s;
    }
    return removeAll(text, ',');
  }
  if (comma) {
    bool several = text.find(',') != lastComma;
    if (several || text.size() - lastComma - 1 == 3) return removeAll(text, ',');
    std::string s(text);
    s[lastComma] = '.';
    return s;
  }
  if (dot && text.find('.') != lastDot) return removeAll(text, '.');
  return std::string(text);
}

std::optional<double> parseNumber(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (t.empty()) return std::nullopt;
  static constexpr std::array<std::string_view, 4> kCurrency = {"$", "\xE2\x82\xAC", "\xC2\xA3",
                                                                "\xC2\xA5"};
  for (std::string_view sign : kCurrency) {
    if (startsWith(t, sign)) {
      t = base::TrimSpace(t.substr(sign.size()));
      break;
    }
    if (endsWith(t, sign)) {
      t = base::TrimSpace(t.substr(0, t.size() - sign.size()));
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
  if (s.empty()) return std::nullopt;
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.size() > 1 && digits[0] == '0' && digits[1] != '.' && digits[1] != ',') {
    return std::nullopt;  // a code such as 007 keeps its zeros
  }
  return parseDecimal(normalizeSeparators(s));
}

base::Value inferValue(std::string_view cell) {
  std::string_view t = base::TrimSpace(cell);
  if (t.empty()) return base::Value(std::string());
  // A boolean or number keeps the cell's text, which placeholders print: a
  // "Yes", a phone number, a postcode or a long reference stays as it was
  // written.
  if (auto b = parseBool(t)) return base::Value(*b, std::string(t));
  if (auto n = parseNumber(t)) return base::Value(*n, std::string(t));
  return base::Value(std::string(t));
}

std::string normalizeKey(std::string_view text) {
  std::string lower = base::ToLower(text);
  std::string out;
  out.reserve(lower.size());
  for (char c : lower) {
    if (c != ' ' && c != '\t' && c != '-' && c != '.' && c != '_') out += c;
  }
  return out;
}

char32_t detectDelimiter(std::string_view configured, std::string_view sample) {
  if (configured == "\\t" || configured == "\t") return '\t';
  if (!configured.empty()) return base::DecodeRune(configured, 0).rune;
  std::string_view line;
  bool found = false;
  while (!found) {
    std::size_t nl = sample.find('\n');
    std::string_view cand = nl == std::string_view::npos ? sample : sample.substr(0, nl);
    if (!base::TrimSpace(cand).empty()) {
      line = cand;
      found = true;
    }
    if (nl == std::string_view::npos) break;
    sample.remove_prefix(nl + 1);
  }
  static constexpr char kCandidates[] = {',', ';', '\t', '|'};
  char best = ',';
  std::size_t bestCount = 0;
  for (char c : kCandidates) {
    std::size_t n = 0;
    for (char ch : line) n += ch == c;
    if (n > bestCount) {
      best = c;
      bestCount = n;
    }
  }
  return static_cast<char32_t>(best);
}

std::vector<std::string> sanitizeHeaders(const std::vector<std::string>& headers) {
  std::vector<std::string> out;
  out.reserve(headers.size());
  std::map<std::string, int, std::less<>> seen;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::string name(base::TrimSpace(headers[i]));
    if (name.empty()) name = "column" + std::to_string(i + 1);
    int k = ++seen[name];
    out.push_back(k == 1 ? name : base::Sprintf("%s_%d", name, k));
  }
  return out;
}

bool isBlankRow(const std::vector<std::string>& cells) {
  for (const std::string& c : cells) {
    if (!base::TrimSpace(c).empty()) return false;
  }
  return true;
}

}  // namespace folivant::datasource
