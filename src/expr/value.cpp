#include "expr/value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/bytes.h"
#include "base/gotext.h"
#include "base/value_text.h"

namespace folivant::expr {

Value Number(double x) {
  Value v;
  v.Kind = KindNumber;
  v.Num = x;
  return v;
}

Value String(std::string s) {
  Value v;
  v.Kind = KindString;
  v.Str = std::move(s);
  return v;
}

Value Bool(bool b) {
  Value v;
  v.Kind = KindBool;
  v.Bool = b;
  return v;
}

Value FromInterface(const base::Value& in) {
  using K = base::Value::Kind;
  switch (in.kind()) {
    case K::Null: return Value{};
    case K::String: return String(in.AsString());
    case K::Float: {
      Value v = Number(in.AsFloat());
      if (const std::string* text = in.SourceText()) v.Str = *text;
      return v;
    }
    case K::Int: return Number(static_cast<double>(in.AsInt()));
    case K::Uint: return Number(static_cast<double>(in.AsUint()));
    case K::Bool: {
      Value v = Bool(in.AsBool());
      if (const std::string* text = in.SourceText()) v.Str = *text;
      return v;
    }
    case K::List: {
      Value v;
      v.Kind = KindList;
      v.List = &in.AsList();
      v.Container = in;
      return v;
    }
    case K::Map: {
      Value v;
      v.Kind = KindMap;
      v.MapVal = &in.AsMap();
      v.Container = in;
      return v;
    }
    case K::Time: return String(DefaultText(in));
  }
  return Value{};
}

bool Value::Truthy() const {
  switch (Kind) {
    case KindNull: return false;
    case KindNumber: return Num != 0;  // NaN compares unequal: true
    case KindString: {
      std::string t = base::ToLower(base::TrimSpace(Str));
      return !(t.empty() || t == "false" || t == "no" || t == "0" || t == "off");
    }
    case KindBool: return Bool;
    case KindList: return List != nullptr && !List->empty();
    case KindMap: return MapVal != nullptr && !MapVal->empty();
  }
  return false;
}

Value::NumericResult Value::Numeric() const {
  switch (Kind) {
    case KindNull: return {0, false};
    case KindNumber: return {Num, true};
    case KindString: return ParseLooseNumber(Str);
    case KindBool: return {Bool ? 1.0 : 0.0, true};
    case KindList: return {List ? static_cast<double>(List->size()) : 0.0, true};
    case KindMap: return {0, false};
  }
  return {0, false};
}

namespace {

// Writes one list element by the text-form rules; nested lists are written
// inline, joined the same way.
void appendListText(std::string& out, const base::ValueList& list) {
  bool first = true;
  for (const base::Value& e : list) {
    if (!first) out += ", ";
    first = false;
    if (e.kind() == base::Value::Kind::List) {
      appendListText(out, e.AsList());
    } else {
      out += FromInterface(e).String();
    }
  }
}

}  // namespace

std::string Value::String() const {
  switch (Kind) {
    case KindNull: return std::string();
    case KindNumber: return Str.empty() ? FormatNumber(Num) : Str;
    case KindString: return Str;
    case KindBool: return !Str.empty() ? Str : (Bool ? "true" : "false");
    case KindList: {
      std::string out;
      if (List) appendListText(out, *List);
      return out;
    }
    case KindMap: return Container.kind() == base::Value::Kind::Map ? DefaultText(Container) : "map[]";
  }
  return std::string();
}

std::string FormatNumber(double x) {
  std::string s = base::FormatFloatF(x, -1);
  if (s.size() <= 15) return s;
  s = base::FormatFloatF(x, 6);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

Value::NumericResult ParseLooseNumber(std::string_view s) {
  s = base::TrimSpace(s);
  if (s.empty()) return {0, false};
  bool negative = s.front() == '-' || (s.front() == '(' && s.back() == ')');
  std::string kept;
  int points = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      kept.push_back(c);
    } else if (c == '.') {
      kept.push_back(c);
      ++points;
    }
  }
  if (kept.empty() || points > 1 || kept == ".") return {0, false};
  auto parsed = base::ParseFloat(kept);
  if (!parsed || std::isinf(*parsed)) return {0, false};
  double v = *parsed;
  return {negative ? -v : v, true};
}

double RoundDecimal(double x, int digits) {
  if (!std::isfinite(x) || x == 0) return x;
  // The shortest digits of |x| in scientific form: d.ddd e±X.
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(sci.ptr - buf));
  const std::size_t e = text.find('e');
  std::string mantissa;
  for (char c : text.substr(0, e)) {
    if (c != '.') mantissa.push_back(c);
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // |x| = 0.mantissa x 10^(exponent + 1); keep the digits down to 10^-digits.
  const int64_t keep = static_cast<int64_t>(exponent) + 1 + digits;
  if (keep >= static_cast<int64_t>(mantissa.size())) return x;
  const bool negative = std::signbit(x);
  if (keep < 0) return negative ? -0.0 : 0.0;
  std::string kept = mantissa.substr(0, static_cast<std::size_t>(keep));
  if (mantissa[static_cast<std::size_t>(keep)] >= '5') {
    // Add one unit in the last kept place, carrying.
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }
  if (kept.empty()) return negative ? -0.0 : 0.0;
  // kept x 10^-digits, read back correctly rounded.
  std::string number = kept + "e" + std::to_string(-static_cast<int64_t>(digits));
  double out = 0;
  std::from_chars(number.data(), number.data() + number.size(), out);
  return negative ? -out : out;
}

// The default text of a time, "2024-03-01 09:30:00.5 +0000 UTC" (a fraction
// only when non-zero, trailing zeros dropped), as merged documents have
// always shown it. Our merge records carry
// instants without a zone, so they are written in UTC.
std::string TimeText(base::TimePoint t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  int64_t days = secs / 86400;
  int64_t sod = secs % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  int y = static_cast<int>(ymd.year());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02lld:%02lld:%02lld", y,
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                static_cast<long long>(sod % 60));
  std::string out = buf;
  if (frac != 0) {
    std::string f = std::to_string(frac);
    f.insert(0, 9 - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  out += " +0000 UTC";
  return out;
}

std::string DefaultText(const base::Value& v) {
  return base::ValueText(v, &TimeText);
}

LookupResult Lookup(const base::Record* data, std::string_view path) {
  if (path.empty() || data == nullptr) return {};
  const base::ValueMap* current = data;
  const base::Value* found = nullptr;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    std::string_view seg = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (current == nullptr) return {};
    auto it = current->find(seg);
    if (it == current->end()) return {};
    found = &it->second;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
    current = found->kind() == base::Value::Kind::Map ? &found->AsMap() : nullptr;
  }
  return {FromInterface(*found), true};
}

}  // namespace folivant::expr
