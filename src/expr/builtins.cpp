// The 21 built-in functions. Each receives its argument nodes unevaluated
// and decides itself which to evaluate; the number of arguments is checked
// before any is evaluated.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "i18n/format.h"
#include "expr/syntax_p.h"

namespace folivant::expr::internal {
namespace {

using valueList = std::vector<Value>;

base::Result<valueList> evalAll(const Scope& scope, argNodes args) {
  valueList out;
  out.reserve(args.size());
  for (const child& a : args) {
    FV_ASSIGN_OR_RETURN(Value v, a->Eval(scope));
    out.push_back(std::move(v));
  }
  return out;
}

// The numbers the aggregates work on. Two arguments, a list and a string,
// select field mode: the string is a path looked up in every record of the
// list. Values that do not read as numbers are skipped, and noted for a
// caller collecting notes (`use` names the aggregate).
base::Result<std::vector<double>> collectNumbers(const Scope& scope, argNodes args, std::string_view use) {
  FV_ASSIGN_OR_RETURN(valueList vals, evalAll(scope, args));
  std::vector<double> nums;
  // "items[2]": the 1-based position of a list element, as people count lines.
  auto elementName = [](const std::string& list, std::size_t i) {
    return (list.empty() ? std::string("list") : list) + "[" + std::to_string(i + 1) + "]";
  };
  if (vals.size() == 2 && vals[0].Kind == KindList && vals[1].Kind == KindString) {
    const std::string list = pathOf(*args[0]);
    std::size_t i = 0;
    for (const base::Value& e : *vals[0].List) {
      const std::size_t at = i++;
      if (e.kind() != base::Value::Kind::Map) continue;
      LookupResult r = Lookup(&e.AsMap(), vals[1].Str);
      if (!r.found) continue;
      auto n = r.value.Numeric();
      if (n.ok) {
        nums.push_back(n.value);
      } else if (scope.Notes != nullptr) {
        noteNotANumber(scope, elementName(list, at) + "." + vals[1].Str, r.value, use);
      }
    }
    return nums;
  }
  for (std::size_t a = 0; a < vals.size(); ++a) {
    const Value& v = vals[a];
    if (v.Kind == KindList) {
      std::size_t i = 0;
      for (const base::Value& e : *v.List) {
        const std::size_t at = i++;
        Value ev = FromInterface(e);
        auto n = ev.Numeric();
        if (n.ok) {
          nums.push_back(n.value);
        } else if (scope.Notes != nullptr && ev.Kind != KindMap) {
          noteNotANumber(scope, elementName(pathOf(*args[a]), at), ev, use);
        }
      }
      continue;
    }
    auto n = v.Numeric();
    if (n.ok) {
      nums.push_back(n.value);
    } else if (v.Kind != KindMap && !pathOf(*args[a]).empty()) {
      // Only a field's value is noted: a literal is the template's own.
      noteNotANumber(scope, pathOf(*args[a]), v, use);
    }
  }
  return nums;
}

// min and max of two numbers: NaN wins, and -0 is below +0.
double goMin(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (a == 0 && b == 0) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}
double goMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (a == 0 && b == 0) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

builtinFunc fnAggregate(std::string name) {
  return [name](const Scope& scope, argNodes args) -> base::Result<Value> {
    if (args.empty()) return base::Errorf("%s() takes at least one argument", name);
    FV_ASSIGN_OR_RETURN(std::vector<double> nums, collectNumbers(scope, args, name));
    if (nums.empty()) return Number(0);
    double acc = nums[0];
    if (name == "sum" || name == "avg") {
      acc = 0;
      for (double x : nums) acc += x;
      if (name == "avg") acc /= static_cast<double>(nums.size());
    } else {
      for (size_t i = 1; i < nums.size(); ++i) acc = name == "min" ? goMin(acc, nums[i]) : goMax(acc, nums[i]);
    }
    return Number(acc);
  };
}

builtinFunc fnMath1(double (*f)(double)) {
  return [f](const Scope& scope, argNodes args) -> base::Result<Value> {
    if (args.size() != 1) return base::Error("expected exactly one argument");
    FV_ASSIGN_OR_RETURN(Value v, args[0]->Eval(scope));
    auto n = v.Numeric();
    if (!n.ok) {
      noteNotANumber(scope, pathOf(*args[0]), v, "a number function");
      return base::Error("expected a number");
    }
    return Number(f(n.value));
  };
}

builtinFunc fnText1(std::string (*f)(std::string_view)) {
  return [f](const Scope& scope, argNodes args) -> base::Result<Value> {
    if (args.size() != 1) return base::Error("expected exactly one argument");
    FV_ASSIGN_OR_RETURN(Value v, args[0]->Eval(scope));
    return String(f(v.String()));
  };
}

base::Result<Value> fnIf(const Scope& scope, argNodes args) {
  if (args.size() != 2 && args.size() != 3) return base::Error("if() takes 2 or 3 arguments");
  FV_ASSIGN_OR_RETURN(Value cond, args[0]->Eval(scope));
  if (cond.Truthy()) return args[1]->Eval(scope);
  if (args.size() == 3) return args[2]->Eval(scope);
  return String("");
}

base::Result<Value> fnDefault(const Scope& scope, argNodes args) {
  if (args.empty()) return base::Error("default() takes at least one argument");
  for (const child& a : args) {
    FV_ASSIGN_OR_RETURN(Value v, a->Eval(scope));
    if (v.Kind != KindNull && !base::TrimSpace(v.String()).empty()) return v;
  }
  return String("");
}

base::Result<Value> fnCount(const Scope& scope, argNodes args) {
  if (args.size() != 1) return base::Error("count() takes exactly one argument");
  FV_ASSIGN_OR_RETURN(Value v, args[0]->Eval(scope));
  switch (v.Kind) {
    case KindNull: return Number(0);
    case KindList: return Number(static_cast<double>(v.List->size()));
    case KindMap: return Number(static_cast<double>(v.MapVal->size()));
    default: return Number(1);
  }
}

base::Result<Value> fnRound(const Scope& scope, argNodes args) {
  if (args.size() != 1 && args.size() != 2) return base::Error("round() takes 1 or 2 arguments");
  FV_ASSIGN_OR_RETURN(valueList vals, evalAll(scope, args));
  auto n = vals[0].Numeric();
  if (!n.ok) {
    noteNotANumber(scope, pathOf(*args[0]), vals[0], "round");
    return base::Error("round() needs a number");
  }
  double digits = 0;
  if (vals.size() == 2) {
    auto d = vals[1].Numeric();
    if (d.ok) digits = d.value;
  }
  // Whole digits round on the decimal value (1.005 at 2 gives 1.01, as an
  // accountant rounds); fractional digits keep the plain power of ten.
  if (digits == std::trunc(digits) && std::fabs(digits) <= 1000) {
    return Number(RoundDecimal(n.value, static_cast<int>(digits)));
  }
  double p = std::pow(10.0, digits);
  return Number(std::round(n.value * p) / p);
}

base::Result<Value> fnLen(const Scope& scope, argNodes args) {
  if (args.size() != 1) return base::Error("len() takes exactly one argument");
  FV_ASSIGN_OR_RETURN(Value v, args[0]->Eval(scope));
  if (v.Kind == KindList) return Number(static_cast<double>(v.List->size()));
  std::string s = v.String();
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += base::DecodeRune(s, i).size) ++count;
  return Number(static_cast<double>(count));
}

base::Result<Value> fnConcat(const Scope& scope, argNodes args) {
  FV_ASSIGN_OR_RETURN(valueList vals, evalAll(scope, args));
  std::string out;
  for (const Value& v : vals) out += v.String();
  return String(std::move(out));
}

base::Result<Value> fnContains(const Scope& scope, argNodes args) {
  if (args.size() != 2) return base::Error("contains() takes exactly two arguments");
  FV_ASSIGN_OR_RETURN(valueList vals, evalAll(scope, args));
  std::string needle = vals[1].String();
  if (vals[0].Kind == KindList) {
    for (const base::Value& e : *vals[0].List) {
      if (FromInterface(e).String() == needle) return Bool(true);
    }
    return Bool(false);
  }
  return Bool(vals[0].String().find(needle) != std::string::npos);
}

// The decimals argument: its number truncated toward zero, else `fallback`.
int decimalsOf(const Value& v, int fallback) {
  auto n = v.Numeric();
  if (!n.ok) return fallback;
  int64_t d = truncToInt64(n.value);
  // The formatters clamp to 0..10; keep the sign without overflowing int.
  return d < -1 ? -1 : d > 1000 ? 1000 : static_cast<int>(d);
}

// The value the formatters print at `decimals` places: rounded on its decimal
// value first, so 72.335 prints 72.34 (the formatters alone would round the
// binary value, just below the half).
double roundForFormat(double x, int decimals) {
  return RoundDecimal(x, std::clamp(decimals, 0, i18n::kMaxDecimals));
}

base::Result<Value> fnNumber(const Scope& scope, argNodes args) {
  if (args.size() != 1 && args.size() != 2) return base::Error("number() takes 1 or 2 arguments");
  FV_ASSIGN_OR_RETURN(valueList vals, evalAll(scope, args));
  auto n = vals[0].Numeric();
  if (!n.ok) {
    noteNotANumber(scope, pathOf(*args[0]), vals[0], "number");
    return String("");
  }
  int decimals = vals.size() == 2 ? decimalsOf(vals[1], 2) : 2;
  return String(i18n::FormatNumber(roundForFormat(n.value, decimals), decimals, scope.Locale));
}

base::Result<Value> fnCurrency(const Scope& scope, argNodes args) {
  if (args.empty() || args.size() > 3) return base::Error("currency() takes 1 to 3 arguments");
  FV_ASSIGN_OR_RETURN(valueList vals, evalAll(scope, args));
  auto n = vals[0].Numeric();
  if (!n.ok) {
    noteNotANumber(scope, pathOf(*args[0]), vals[0], "currency");
    return String("");
  }
  std::string symbol = vals.size() >= 2 ? vals[1].String() : std::string();
  int decimals = vals.size() == 3 ? decimalsOf(vals[2], scope.Locale.CurrencyDigits) : scope.Locale.CurrencyDigits;
  return String(i18n::FormatCurrency(roundForFormat(n.value, decimals), symbol, decimals, scope.Locale));
}

base::Result<Value> fnPercent(const Scope& scope, argNodes args) {
  if (args.size() != 1 && args.size() != 2) return base::Error("percent() takes 1 or 2 arguments");
  FV_ASSIGN_OR_RETURN(valueList vals, evalAll(scope, args));
  auto n = vals[0].Numeric();
  if (!n.ok) {
    noteNotANumber(scope, pathOf(*args[0]), vals[0], "percent");
    return String("");
  }
  int decimals = vals.size() == 2 ? decimalsOf(vals[1], 0) : 0;
  // The percentage itself is rounded, then handed back as a fraction; the
  // formatter's multiplication by 100 lands within an ulp of it, far from
  // any half.
  const double rounded = roundForFormat(n.value * 100, decimals);
  return String(i18n::FormatPercent(rounded / 100, decimals, scope.Locale));
}

base::Result<Value> fnDate(const Scope& scope, argNodes args) {
  if (args.size() != 1 && args.size() != 2) return base::Error("date() takes 1 or 2 arguments");
  FV_ASSIGN_OR_RETURN(valueList vals, evalAll(scope, args));
  std::string text = vals[0].String();
  if (base::TrimSpace(text).empty()) return String("");
  auto t = i18n::ParseDateIn(text, scope.Locale);
  if (!t) return String(std::move(text));
  std::string layout = vals.size() == 2 ? vals[1].String() : std::string();
  return String(i18n::FormatDate(*t, layout, scope.Locale));
}

std::string trimText(std::string_view s) { return std::string(base::TrimSpace(s)); }
std::string upperText(std::string_view s) { return base::ToUpper(s); }
std::string lowerText(std::string_view s) { return base::ToLower(s); }
double absNum(double x) { return std::fabs(x); }
double floorNum(double x) { return std::floor(x); }
double ceilNum(double x) { return std::ceil(x); }

using builtinTable = std::unordered_map<std::string, builtinFunc>;

// Built once, on first use (thread-safe static initialisation), then only read.
const builtinTable& table() {
  static const builtinTable t = [] {
    builtinTable m;
    m.emplace("if", fnIf);
    m.emplace("default", fnDefault);
    for (const char* name : {"sum", "avg", "min", "max"}) m.emplace(name, fnAggregate(name));
    m.emplace("count", fnCount);
    m.emplace("round", fnRound);
    m.emplace("floor", fnMath1(floorNum));
    m.emplace("ceil", fnMath1(ceilNum));
    m.emplace("abs", fnMath1(absNum));
    m.emplace("upper", fnText1(upperText));
    m.emplace("lower", fnText1(lowerText));
    m.emplace("trim", fnText1(trimText));
    m.emplace("len", fnLen);
    m.emplace("concat", fnConcat);
    m.emplace("contains", fnContains);
    m.emplace("number", fnNumber);
    m.emplace("currency", fnCurrency);
    m.emplace("percent", fnPercent);
    m.emplace("date", fnDate);
    return m;
  }();
  return t;
}

}  // namespace

const builtinFunc* findBuiltin(std::string_view name) {
  const builtinTable& t = table();
  auto it = t.find(std::string(name));
  return it == t.end() ? nullptr : &it->second;
}

}  // namespace folivant::expr::internal
