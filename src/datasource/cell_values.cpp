#include "datasource/cell_values.h"

#include <map>

#include "base/float_parse.h"
#include "base/fmt.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "i18n/locale.h"

namespace folivant::datasource {
namespace {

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

std::optional<std::string> parseNumeral(std::string_view text, base::NumberFormat format) {
  std::optional<std::string> numeral = base::ReadNumberText(text, format);
  if (!numeral) return std::nullopt;
  std::string_view digits = *numeral;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.size() > 1 && digits[0] == '0' && digits[1] != '.') {
    return std::nullopt;  // a code such as 007 keeps its zeros
  }
  return numeral;
}

std::optional<double> parseNumber(std::string_view text, base::NumberFormat format) {
  std::optional<std::string> numeral = parseNumeral(text, format);
  if (!numeral) return std::nullopt;
  auto v = base::ParseFloat(*numeral);
  if (!v) return std::nullopt;  // beyond the largest finite number
  return *v;
}

std::optional<base::NumberFormat> numberFormatOf(std::string_view setting) {
  std::string_view s = base::TrimSpace(setting);
  if (s.empty()) return base::NumberFormat{};
  if (s == "plain") return base::NumberFormat{'.', false};
  std::string tag(s);
  if (!i18n::IsFormattingSupported(tag) && !i18n::IsSupported(tag)) return std::nullopt;
  const i18n::Locale l = i18n::Get(tag);
  const std::string& sep = l.CurrencyDecimalSep.empty() ? l.DecimalSep : l.CurrencyDecimalSep;
  if (sep != "." && sep != ",") return std::nullopt;
  return base::NumberFormat{sep[0], l.GroupSecondary == 2};
}

base::Value inferValue(std::string_view cell, base::NumberFormat format) {
  std::string_view t = base::TrimSpace(cell);
  if (t.empty()) return base::Value(std::string());
  // A boolean or number keeps the cell's text, which placeholders print: a
  // "Yes", a phone number, a postcode or a long reference stays as it was
  // written.
  if (auto b = parseBool(t)) return base::Value(*b, std::string(t));
  if (auto numeral = parseNumeral(t, format)) {
    auto d = base::ParseFloat(*numeral);
    if (d) {
      // A declared format's reading is kept beside the text, which alone
      // would read otherwise ("1.234" of a decimal comma is 1234). A text
      // of no declared format holds no numeral: the undeclared reading is
      // the one every consumer gives it (expr::ReadNumber), and a declared
      // format applied later (open.cpp) knows it for a text by that.
      if (!format.declared() || *numeral == t) return base::Value(*d, std::string(t));
      return base::Value(*d, std::string(t), std::move(*numeral));
    }
  }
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
