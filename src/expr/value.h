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

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/rfc3339.h"
#include "base/value.h"
#include "expr/decimal.h"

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
// Numbers are decimal (Decimal): what data holds computes exactly.
// The default-constructed Value is null.
struct Value {
  ValueKind Kind = KindNull;
  Decimal Num;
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
    Decimal value;
    bool ok = false;
  };
  // The number of a value: numbers themselves (a number read from a cell
  // is the number its source read), texts read by ReadNumber, booleans as 1
  // or 0 (not a truth word read from a text, "yes" in a CSV cell, which is
  // no more a number than the JSON string "yes"), lists as their element count; null and maps are not numbers, nor
  // is a text that could be two numbers ("10.125"). The template's regional
  // format never decides how data is read.
  NumericResult Numeric() const;

  // The text form: null is empty, numbers in their short fixed form (or the
  // text they were read from), lists
  // joined with ", ", maps in their default text form ("map[a:x b:2]").
  std::string String() const;
};

// Constructors of a number and of a string value.
Value Number(Decimal x);
Value Number(double x);
Value String(std::string s);
Value Bool(bool b);

// The Value of one dynamic value of a merge record: null, text, numbers
// (integers exactly; floats by their shortest digits; a float read from a
// text by that text), booleans, lists and nested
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

// The text form of a number: its plain digits when they fit in 15
// characters, else rounded at six decimals with trailing zeros and point
// removed ("0.3" for 0.1 + 0.2, "-0" for negative zero, "0.333333" for
// 1 / 3); never an exponent, so whole numbers of any length print whole.
std::string FormatNumber(const Decimal& x);

// The one reading of a number from a text, base::ReadNumberText's rule (the
// data sources type cells by it): "12,50" is 12.5, "1.234,50 €" 1234.5;
// "1,2,3", "1e3", "0x10", "12.5%" and the ambiguous "1,234" are not numbers.
std::optional<Decimal> ReadNumber(std::string_view s);

// The default text form of a dynamic value ("map[a:x b:2]", "[1 2]",
// "1.5e+06", "<nil>", date-times as TimeText writes them).
std::string DefaultText(const base::Value& v);

// A date-time's default text form, "2024-03-05 10:20:30 +0000 UTC" (UTC,
// fractional seconds only when present).
std::string TimeText(base::TimePoint t);

}  // namespace folivant::expr
