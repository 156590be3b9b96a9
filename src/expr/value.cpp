#include "expr/value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/number_text.h"
#include "base/rfc3339.h"
#include "base/utf8.h"
#include "base/value_text.h"

namespace folivant::expr {

Value Number(Decimal x) {
  Value v;
  v.Kind = KindNumber;
  v.Num = x;
  return v;
}

Value Number(double x) { return Number(Decimal::FromDouble(x)); }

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
      const std::string* text = in.SourceText();
      if (text == nullptr) return Number(in.AsFloat());
      // A cell's number is the decimal value its source read: the numeral it
      // gave, else its text's (a plain numeral as databases and JSON write
      // them, else a cell text read by the one rule). A database numeral with
      // an exponent is not a text this reading takes, its double is exact
      // enough there.
      const std::string* numeral = in.Numeral();
      std::optional<Decimal> d = Decimal::FromText(numeral != nullptr ? *numeral : *text);
      if (!d && numeral == nullptr) d = ReadNumber(*text);
      Value v = d ? Number(*d) : Number(in.AsFloat());
      v.Str = *text;
      return v;
    }
    case K::Int: return Number(Decimal::FromInt(in.AsInt()));
    case K::Uint: return Number(Decimal::FromUint(in.AsUint()));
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
    case KindNumber: return !Num.IsZero();  // NaN is not zero: true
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
    case KindNull: return {};
    case KindNumber: return {Num, true};
    case KindString: {
      std::optional<Decimal> d = ReadNumber(Str);
      if (!d) return {};
      return {*d, true};
    }
    // A truth word read from a text ("yes", "TRUE" in a CSV cell) is no
    // number, as the same word in a JSON string is not: an amount of "yes"
    // must not print as 1.
    case KindBool:
      if (!Str.empty()) return {};
      return {Decimal::FromInt(Bool ? 1 : 0), true};
    case KindList: return {Decimal::FromUint(List ? List->size() : 0), true};
    case KindMap: return {};
  }
  return {};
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

std::string FormatNumber(const Decimal& x) {
  std::string s = x.Text();
  if (s.size() <= 15 || !x.IsFinite()) return s;
  s = x.Fixed(6);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::optional<Decimal> ReadNumber(std::string_view s) {
  std::optional<std::string> numeral = base::ReadNumberText(s);
  if (!numeral) return std::nullopt;
  return Decimal::FromText(*numeral);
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
