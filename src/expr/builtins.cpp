// The 22 built-in functions. Each receives its argument nodes unevaluated
// and decides itself which to evaluate; the number of arguments is checked
// before any is evaluated.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/number_text.h"
#include "base/utf8.h"
#include "i18n/format.h"
#include "expr/syntax_p.h"

namespace folivant::expr::internal {
namespace {

// The values of a call's arguments, the first kInline of them held in
// place: a formatter's one to three arguments are evaluated for every
// placeholder of a page, and need no list of their own.
class valueList {
 public:
  valueList() = default;
  valueList(const valueList&) = delete;
  valueList& operator=(const valueList&) = delete;
  ~valueList() {
    for (size_t i = 0; i < size_; ++i) slot(i)->~Value();
  }

  void push_back(Value v) {
    if (size_ < kInline) {
      new (slot(size_++)) Value(std::move(v));
    } else {
      more_.push_back(std::move(v));
    }
  }
  size_t size() const { return size_ + more_.size(); }
  const Value& operator[](size_t i) const { return i < kInline ? *slot(i) : more_[i - kInline]; }

  // Every value in order.
  template <class F>
  void each(F&& f) const {
    for (size_t i = 0; i < size(); ++i) f((*this)[i]);
  }

 private:
  static constexpr size_t kInline = 3;
  Value* slot(size_t i) { return std::launder(reinterpret_cast<Value*>(inline_ + i * sizeof(Value))); }
  const Value* slot(size_t i) const {
    return std::launder(reinterpret_cast<const Value*>(inline_ + i * sizeof(Value)));
  }

  alignas(Value) unsigned char inline_[kInline * sizeof(Value)];
  size_t size_ = 0;  // held in place
  std::vector<Value> more_;
};

// Evaluates every argument into out, in order, up to the first failure.
base::Status evalAll(const Scope& scope, argNodes args, valueList& out) {
  for (const child& a : args) {
    FV_ASSIGN_OR_RETURN(Value v, a->Eval(scope));
    out.push_back(std::move(v));
  }
  return base::Ok();
}

// The numbers the aggregates work on. Two arguments, a list and a string,
// select field mode: the string is a path looked up in every record of the
// list; a third argument, a number, then rounds each value at that many
// decimals before it is taken (as an invoice prints its lines before adding
// them up), and is also handed back in `digits`. A list the record lacks (or
// holds as an empty text) is an empty list. A line that has other fields but
// no value at the path (missing, null or blank) is noted (EvalNotes::
// leftOut) and adds nothing. A value from the data that is not plainly a
// number fails (an amount is never made up by leaving one out) and is noted
// for a caller collecting notes (`use` names the aggregate). Outside field
// mode null and blank values and bare literals that are not numbers are
// skipped.
base::Result<std::vector<Decimal>> collectNumbers(const Scope& scope, argNodes args, std::string_view use,
                                                  std::optional<int>& digits) {
  valueList vals;
  FV_TRY(evalAll(scope, args, vals));
  std::vector<Decimal> nums;
  // "items[2]": the 1-based position of a list element, as people count lines.
  auto elementName = [](const std::string& list, std::size_t i) {
    return (list.empty() ? std::string("list") : list) + "[" + std::to_string(i + 1) + "]";
  };
  auto notANumber = [&](std::string field, const Value& v) -> base::Error {
    noteNotANumber(scope, std::move(field), v, use);
    return notANumberError(use, v);
  };
  auto blank = [](const Value& v) { return v.Kind == KindNull || base::TrimSpace(v.String()).empty(); };
  const bool absentList = (vals.size() == 2 || vals.size() == 3) && !pathOf(*args[0]).empty() &&
                          (vals[0].Kind == KindNull || (vals[0].Kind == KindString && blank(vals[0])));
  const bool fieldMode = (vals.size() == 2 || vals.size() == 3) && (vals[0].Kind == KindList || absentList) &&
                         vals[1].Kind == KindString;
  if (fieldMode) {
    if (vals.size() == 3) {
      auto d = vals[2].Numeric();
      if (!d.ok || !d.value.IsInteger()) return base::Errorf("%s() needs whole decimals", std::string(use));
      digits = static_cast<int>(std::clamp<int64_t>(truncToInt64(d.value), -1000, 1000));
    }
    if (vals[0].Kind != KindList) return nums;
    const std::string list = pathOf(*args[0]);
    const std::string& field = vals[1].Str;
    // Whether a line holds anything besides the field summed.
    auto hasOtherFields = [&](const base::ValueMap& m) {
      const std::string_view top = std::string_view(field).substr(0, field.find('.'));
      for (const auto& [k, v] : m) {
        if (k == top) continue;
        if (!blank(FromInterface(v))) return true;
      }
      return false;
    };
    std::size_t i = 0;
    for (const base::Value& e : *vals[0].List) {
      const std::size_t at = i++;
      if (e.kind() != base::Value::Kind::Map) continue;
      LookupResult r = Lookup(&e.AsMap(), field);
      if (!r.found || blank(r.value)) {
        if (scope.Notes != nullptr && hasOtherFields(e.AsMap())) {
          scope.Notes->leftOut.push_back({elementName(list, at) + "." + field, std::string(use)});
        }
        continue;
      }
      auto n = r.value.Numeric();
      if (n.ok) {
        nums.push_back(digits ? n.value.Round(*digits) : n.value);
      } else if (r.value.Kind != KindMap && r.value.Kind != KindList) {
        return notANumber(elementName(list, at) + "." + field, r.value);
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
        } else if (ev.Kind != KindMap && !blank(ev)) {
          return notANumber(elementName(pathOf(*args[a]), at), ev);
        }
      }
      continue;
    }
    auto n = v.Numeric();
    if (n.ok) {
      nums.push_back(n.value);
    } else if (v.Kind != KindMap && !pathOf(*args[a]).empty() && !blank(v)) {
      // Only a field's value fails: a literal is the template's own.
      return notANumber(pathOf(*args[a]), v);
    }
  }
  return nums;
}

// min and max of two numbers: NaN wins, and -0 is below +0.
Decimal goMin(const Decimal& a, const Decimal& b) {
  if (a.IsNaN()) return a;
  if (b.IsNaN()) return b;
  if (a.IsZero() && b.IsZero()) return a.SignBit() ? a : b;
  return a.Less(b) ? a : b;
}
Decimal goMax(const Decimal& a, const Decimal& b) {
  if (a.IsNaN()) return a;
  if (b.IsNaN()) return b;
  if (a.IsZero() && b.IsZero()) return a.SignBit() ? b : a;
  return b.Less(a) ? a : b;
}

builtinFunc fnAggregate(std::string name) {
  return [name](const Scope& scope, argNodes args) -> base::Result<Value> {
    if (args.empty()) return base::Errorf("%s() takes at least one argument", name);
    std::optional<int> digits;
    FV_ASSIGN_OR_RETURN(std::vector<Decimal> nums, collectNumbers(scope, args, name, digits));
    // Nothing to add up is zero, at the decimals asked for.
    if (nums.empty()) return Number(digits ? Decimal().Round(*digits) : Decimal());
    Decimal acc = nums[0];
    if (name == "sum" || name == "avg") {
      acc = Decimal();
      for (const Decimal& x : nums) acc = acc + x;
      if (name == "avg") acc = *acc.Div(Decimal::FromUint(nums.size()));
    } else {
      for (size_t i = 1; i < nums.size(); ++i) acc = name == "min" ? goMin(acc, nums[i]) : goMax(acc, nums[i]);
    }
    return Number(acc);
  };
}

builtinFunc fnMath1(Decimal (Decimal::*f)() const) {
  return [f](const Scope& scope, argNodes args) -> base::Result<Value> {
    if (args.size() != 1) return base::Error("expected exactly one argument");
    FV_ASSIGN_OR_RETURN(Value v, args[0]->Eval(scope));
    auto n = v.Numeric();
    if (!n.ok) {
      noteNotANumber(scope, pathOf(*args[0]), v, "a number function");
      return base::Error("expected a number");
    }
    return Number((n.value.*f)());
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
    case KindNull: return Number(Decimal());
    case KindList: return Number(Decimal::FromUint(v.List->size()));
    case KindMap: return Number(Decimal::FromUint(v.MapVal->size()));
    default: return Number(Decimal::FromInt(1));
  }
}

base::Result<Value> fnRound(const Scope& scope, argNodes args) {
  if (args.size() != 1 && args.size() != 2) return base::Error("round() takes 1 or 2 arguments");
  valueList vals;
  FV_TRY(evalAll(scope, args, vals));
  auto n = vals[0].Numeric();
  if (!n.ok) {
    noteNotANumber(scope, pathOf(*args[0]), vals[0], "round");
    return base::Error("round() needs a number");
  }
  Decimal digits;
  if (vals.size() == 2) {
    auto d = vals[1].Numeric();
    if (d.ok) digits = d.value;
  }
  // Whole digits round the decimal value (1.005 at 2 gives 1.01, as an
  // accountant rounds); fractional digits keep the plain power of ten.
  if (digits.IsInteger() && digits.Abs().LessEqual(Decimal::FromInt(1000))) {
    return Number(n.value.Round(static_cast<int>(truncToInt64(digits))));
  }
  const double p = std::pow(10.0, digits.ToDouble());
  return Number(std::round(n.value.ToDouble() * p) / p);
}

base::Result<Value> fnLen(const Scope& scope, argNodes args) {
  if (args.size() != 1) return base::Error("len() takes exactly one argument");
  FV_ASSIGN_OR_RETURN(Value v, args[0]->Eval(scope));
  if (v.Kind == KindList) return Number(Decimal::FromUint(v.List->size()));
  std::string s = v.String();
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += base::DecodeRune(s, i).size) ++count;
  return Number(Decimal::FromUint(count));
}

base::Result<Value> fnConcat(const Scope& scope, argNodes args) {
  valueList vals;
  FV_TRY(evalAll(scope, args, vals));
  std::string out;
  vals.each([&](const Value& v) { out += v.String(); });
  return String(std::move(out));
}

base::Result<Value> fnContains(const Scope& scope, argNodes args) {
  if (args.size() != 2) return base::Error("contains() takes exactly two arguments");
  valueList vals;
  FV_TRY(evalAll(scope, args, vals));
  std::string needle = vals[1].String();
  if (vals[0].Kind == KindList) {
    for (const base::Value& e : *vals[0].List) {
      if (FromInterface(e).String() == needle) return Bool(true);
    }
    return Bool(false);
  }
  return Bool(vals[0].String().find(needle) != std::string::npos);
}

// The decimals argument: its number truncated toward zero, else `fallback`;
// the formatters write at most kMaxDecimals.
int decimalsOf(const Value& v, int fallback) {
  auto n = v.Numeric();
  if (!n.ok) return fallback;
  int64_t d = truncToInt64(n.value);
  return static_cast<int>(std::clamp<int64_t>(d, 0, i18n::kMaxDecimals));
}

// The number a formatter prints. A field whose value is not plainly a number
// fails the evaluation (a document must not print an amount the data does
// not hold); blank values and texts the template wrote itself give no number
// and print empty, as before.
base::Result<std::optional<Decimal>> formatArg(const Scope& scope, const child& node, const Value& v,
                                               std::string_view use) {
  auto n = v.Numeric();
  if (n.ok) return std::optional<Decimal>(n.value);
  noteNotANumber(scope, pathOf(*node), v, use);
  const bool fromData = !pathOf(*node).empty() && v.Kind != KindNull && !base::TrimSpace(v.String()).empty();
  if (fromData) return notANumberError(use, v);
  return std::optional<Decimal>();
}

base::Result<Value> fnNumber(const Scope& scope, argNodes args) {
  if (args.size() != 1 && args.size() != 2) return base::Error("number() takes 1 or 2 arguments");
  valueList vals;
  FV_TRY(evalAll(scope, args, vals));
  FV_ASSIGN_OR_RETURN(std::optional<Decimal> n, formatArg(scope, args[0], vals[0], "number"));
  if (!n) return String("");
  int decimals = vals.size() == 2 ? decimalsOf(vals[1], 2) : 2;
  return String(i18n::FormatNumberText(n->Fixed(decimals), scope.Locale));
}

base::Result<Value> fnCurrency(const Scope& scope, argNodes args) {
  if (args.empty() || args.size() > 3) return base::Error("currency() takes 1 to 3 arguments");
  valueList vals;
  FV_TRY(evalAll(scope, args, vals));
  FV_ASSIGN_OR_RETURN(std::optional<Decimal> n, formatArg(scope, args[0], vals[0], "currency"));
  if (!n) return String("");
  std::string symbol = vals.size() >= 2 ? vals[1].String() : std::string();
  int decimals = vals.size() == 3 ? decimalsOf(vals[2], scope.Locale.CurrencyDigits)
                                  : scope.Locale.CurrencyDigits;
  return String(i18n::FormatCurrencyText(n->Fixed(decimals), symbol, scope.Locale));
}

base::Result<Value> fnPercent(const Scope& scope, argNodes args) {
  if (args.size() != 1 && args.size() != 2) return base::Error("percent() takes 1 or 2 arguments");
  valueList vals;
  FV_TRY(evalAll(scope, args, vals));
  FV_ASSIGN_OR_RETURN(std::optional<Decimal> n, formatArg(scope, args[0], vals[0], "percent"));
  if (!n) return String("");
  const Decimal percent = *n * Decimal::FromInt(100);
  if (vals.size() == 2) {
    return String(i18n::FormatPercentText(percent.Fixed(decimalsOf(vals[1], 0)), scope.Locale));
  }
  // Without decimals the rate prints as given: 5.5 % stays 5.5 %, 20 % has
  // none; a rate with more decimals than the formatters write is rounded.
  std::string text = percent.Text();
  const std::size_t dot = text.find('.');
  if (percent.IsFinite() && dot != std::string::npos && text.size() - dot - 1 > std::size_t{i18n::kMaxDecimals}) {
    text = percent.Round(i18n::kMaxDecimals).Text();
  }
  return String(i18n::FormatPercentText(text, scope.Locale));
}

// A quantity as the data gives it, in the regional format: a number keeps
// its own digits and takes the format's decimal separator ("0.75" prints
// "0,75" in German, "2" stays "2", "1000" is not grouped); anything that is
// not plainly one number ("2-3", "approx. 4") prints as written, since a
// quantity, unlike an amount, is not computed with here.
base::Result<Value> fnQuantity(const Scope& scope, argNodes args) {
  if (args.size() != 1) return base::Error("quantity() takes exactly one argument");
  FV_ASSIGN_OR_RETURN(Value v, args[0]->Eval(scope));
  if (v.Kind == KindNumber) {
    // The digits the data wrote ("2.50", "1.250"): a number read from data
    // keeps its decimals in its value, so the source's own reading (its
    // declared format among it) decides, never a second reading of the
    // text; in full, never cut at the text form's six decimals.
    return String(i18n::FormatDigitsText(v.Str.empty() ? v.Num.Text() : v.Num.Digits(), scope.Locale));
  }
  std::string text = v.String();
  if (v.Kind != KindString) return String(std::move(text));
  if (std::optional<std::string> numeral = base::ReadNumberText(text)) {
    return String(i18n::FormatDigitsText(*numeral, scope.Locale));
  }
  // A quantity that could be two numbers is not printed as either.
  if (base::AmbiguousNumberText(text)) {
    noteNotANumber(scope, pathOf(*args[0]), v, "quantity");
    return notANumberError("quantity", v);
  }
  return String(std::move(text));
}

base::Result<Value> fnDate(const Scope& scope, argNodes args) {
  if (args.size() != 1 && args.size() != 2) return base::Error("date() takes 1 or 2 arguments");
  valueList vals;
  FV_TRY(evalAll(scope, args, vals));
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
    m.emplace("floor", fnMath1(&Decimal::Floor));
    m.emplace("ceil", fnMath1(&Decimal::Ceil));
    m.emplace("abs", fnMath1(&Decimal::Abs));
    m.emplace("upper", fnText1(upperText));
    m.emplace("lower", fnText1(lowerText));
    m.emplace("trim", fnText1(trimText));
    m.emplace("len", fnLen);
    m.emplace("concat", fnConcat);
    m.emplace("contains", fnContains);
    m.emplace("number", fnNumber);
    m.emplace("currency", fnCurrency);
    m.emplace("percent", fnPercent);
    m.emplace("quantity", fnQuantity);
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
