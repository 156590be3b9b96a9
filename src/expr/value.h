// The one dynamic value the expression language computes with, and the five
// conversions every operator and built-in rests on: record data to Value
// (FromInterface), truth (Truthy), number (Numeric), text (String) and the
// lookup of a dotted path in a merge record (Lookup).
//
// All of it is pure: no state, no locale, no errors.
//
//   expr::Value v = expr::Lookup(&record, "customer.name").value;
//   if (v.Truthy()) text = v.String();
//
// Lists and maps are never copied: a Value of kind list or map refers to the
// container inside the merge record (sharing its ownership), and its elements
// are converted one by one with FromInterface when used.
//
// Thread safety: values are immutable once built; any number of threads may
// convert and look up values of one merge record at once.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/value.h"

namespace folivant::expr {

// The kinds, with their fixed numbers.
enum ValueKind : int {
  KindNull = 0,
  KindNumber = 1,
  KindString = 2,
  KindBool = 3,
  KindList = 4,
  KindMap = 5,
};

// A plain record, copied freely. Only the field of the value's kind is set,
// with one exception: a number or a boolean read from a text (a CSV or XLSX
// cell) keeps that text in `Str`, which its text form gives, while every
// operator and function that needs a number or a truth uses `Num` or `Bool`.
// The default-constructed Value is null.
struct Value {
  ValueKind Kind = KindNull;
  double Num = 0;
  std::string Str;  // a string's text; a number's or boolean's source text, when it has one
  bool Bool = false;
  // The list or nested record of the merge record (kind list or map); both
  // stay valid as long as `Container` (which shares their ownership) lives.
  const base::ValueList* List = nullptr;
  const base::ValueMap* MapVal = nullptr;
  base::Value Container;

  // Truth: null never; numbers other than zero (NaN is true); texts other
  // than "", "false", "no", "0" and "off" (trimmed, lower-cased); non-empty
  // lists and maps.
  bool Truthy() const;

  struct NumericResult {
    double value = 0;
    bool ok = false;
  };
  // The number of a value: numbers themselves, texts through the loose
  // number reading, booleans as 1 or 0, lists as their element count; null
  // and maps are not numbers.
  NumericResult Numeric() const;

  // The text form: null is empty, numbers in their short fixed form (or the
  // text they were read from), lists
  // joined with ", ", maps in their default text form ("map[a:x b:2]").
  std::string String() const;
};

// Constructors of a number and of a string value.
Value Number(double x);
Value String(std::string s);
Value Bool(bool b);

// The Value of one dynamic value of a merge record: null, text, numbers
// (integers converted to the nearest float), booleans, lists and nested
// records by reference; a date-time becomes the string of its default text
// form.
Value FromInterface(const base::Value& v);

struct LookupResult {
  Value value;
  bool found = false;
};

// Looks a dotted path up in a record: each segment (split at every ".",
// empty segments included) must name a key of the current nested record,
// compared exactly. A key present with null is found, with the value null.
// An empty path or an absent record is not found. Lists are never indexed.
LookupResult Lookup(const base::Record* data, std::string_view path);

// ---- text forms used by the language (exposed for its other parts) --------

// The text form of a number: the shortest fixed-point digits that read back
// exactly when they fit in 15 characters, else six decimals with trailing
// zeros and point removed ("0.3" for 0.1 + 0.2, "-0" for negative zero).
std::string FormatNumber(double x);

// The one reading of numbers in text: trimmed; negative when it begins with
// "-" or is wrapped in "(" ")"; every character but 0-9 and "." dropped; the
// rest read as a decimal with at most one point ("1,234.56" reads 1234.56,
// "1e5" reads 15, "(100)" reads -100).
Value::NumericResult ParseLooseNumber(std::string_view s);

// x rounded at `digits` decimals (negative: tens, hundreds, ...) with halves
// away from zero, decided on x's shortest decimal form (the fewest digits
// that read back as x), so 1.005 at 2 gives 1.01 and 72.335 gives 72.34,
// although neither half is exact in binary. NaN and the infinities stay.
double RoundDecimal(double x, int digits);

// The default text form of a dynamic value ("map[a:x b:2]", "[1 2]",
// "1.5e+06", "<nil>", date-times as TimeText writes them).
std::string DefaultText(const base::Value& v);

// A date-time's default text form, "2024-03-05 10:20:30 +0000 UTC" (UTC,
// fractional seconds only when present).
std::string TimeText(base::TimePoint t);

}  // namespace folivant::expr
