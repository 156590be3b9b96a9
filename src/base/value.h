// The dynamic value of merge records: what a data source cell, a JSON data
// file or a document number hands to the expression language.
//
// Kinds follow what decoded JSON and the data sources produce: null, text,
// float64, int64, uint64, bool, list, nested record (text keys) and a
// date-time. Lists and records are shared immutably: copying a Value is cheap
// and never copies the container; build containers first, then wrap them.
//
// A float read from a text (a CSV or XLSX cell, a database byte string) keeps
// that text: it computes as the number and prints as the text, so a phone
// number, a postcode or a long reference that reads as a number is shown as
// it was written (SourceText). A boolean read from a cell ("Yes", "TRUE")
// keeps its text the same way: logic uses the boolean, printing the text.
//
// Which value of a number is the truth: its numeral (Numeral), where the
// source gave one (a declared number format's reading, a workbook cell at
// the digits the sheet shows, a JSON number longer than a double); else its
// text read by the one undeclared rule; else the double, by its shortest
// digits (JSON numbers, computed values). The expression language makes its
// decimal from that and nothing else; the double is for geometry.
//
// Thread safety: immutable; share freely.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/rfc3339.h"

namespace folivant::base {

// The type names (Sprintf's %T) of the dynamic value kinds a JSON-like value
// can hold. Error messages of stored-file readers name types this way; the
// texts are the ones those errors have always carried, so they stay.
inline constexpr std::string_view kTypeNameString = "string";
inline constexpr std::string_view kTypeNameFloat64 = "float64";
inline constexpr std::string_view kTypeNameInt = "int";
inline constexpr std::string_view kTypeNameInt64 = "int64";
inline constexpr std::string_view kTypeNameBool = "bool";
inline constexpr std::string_view kTypeNameNil = "<nil>";
inline constexpr std::string_view kTypeNameSlice = "[]interface {}";
inline constexpr std::string_view kTypeNameMap = "map[string]interface {}";

class Value;
using ValueList = std::vector<Value>;
// Records print and iterate in key order (the default text form and the JSON
// written from a record depend on it); a sorted map keeps that deterministic.
using ValueMap = std::map<std::string, Value, std::less<>>;
// A merge record: field name to value.
using Record = ValueMap;

class Value {
 public:
  enum class Kind { Null, String, Float, Int, Uint, Bool, List, Map, Time };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(double d) : v_(d) {}
  // A float read from `text`, which its text form keeps.
  Value(double d, std::string text) : v_(TextFloat{d, std::make_shared<const std::string>(std::move(text)), {}}) {}
  // A float read from `text` whose exact value is the plain numeral
  // `numeral` ("-1234.50"): where the text alone does not say which number
  // it is (a source that declared "1.234" to be 1234), or holds more digits
  // than a double does.
  //
  // This numeral is the number's truth wherever it is given: the expression
  // language computes with it as a decimal, printers print the text, and
  // the double is only what geometry (a chart's bar) is drawn from. Sources
  // give it for every number they read from a text or a cell, so no
  // consumer reads the text a second time. A numeral equal to the text is
  // held once.
  Value(double d, std::string text, std::string numeral) {
    auto t = std::make_shared<const std::string>(std::move(text));
    auto n = numeral == *t ? t : std::make_shared<const std::string>(std::move(numeral));
    v_ = TextFloat{d, std::move(t), std::move(n)};
  }
  Value(int64_t i) : v_(i) {}
  Value(int i) : v_(static_cast<int64_t>(i)) {}
  Value(uint64_t u) : v_(u) {}
  Value(bool b) : v_(b) {}
  // A boolean read from `text`, which its text form keeps.
  Value(bool b, std::string text) : v_(TextBool{b, std::make_shared<const std::string>(std::move(text))}) {}
  // No value, because the source could not give one (a workbook formula
  // whose result the file does not store): null to everything that reads
  // it, with the reason, which fails a record that holds it (Unreadable).
  static Value Unread(std::string why) {
    Value v;
    v.v_ = UnreadCell{std::make_shared<const std::string>(std::move(why))};
    return v;
  }
  Value(ValueList l) : v_(std::make_shared<const ValueList>(std::move(l))) {}
  Value(ValueMap m) : v_(std::make_shared<const ValueMap>(std::move(m))) {}
  Value(TimePoint t) : v_(t) {}

  Value(const Value&) = default;
  Value(Value&&) = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) = default;
  // Dropping the last reference to a list or record releases the nested
  // containers one at a time from a queue, so a value as deep as the JSON
  // reader allows is freed without a stack frame per level.
  ~Value() {
    if (v_.index() == kListIndex || v_.index() == kMapIndex) ReleaseNested();
  }

  Kind kind() const {
    switch (v_.index()) {
      case kTextFloatIndex: return Kind::Float;
      case kTextBoolIndex: return Kind::Bool;
      case kUnreadIndex: return Kind::Null;
      default: return static_cast<Kind>(v_.index());
    }
  }
  bool IsNull() const { return kind() == Kind::Null; }

  // Accessors: valid only for the matching kind (checked by the caller).
  const std::string& AsString() const { return std::get<std::string>(v_); }
  double AsFloat() const {
    if (const TextFloat* t = std::get_if<TextFloat>(&v_)) return t->num;
    return std::get<double>(v_);
  }
  // The text a float or a boolean was read from, or nullptr (computed
  // values, JSON numbers and booleans, and every other kind).
  const std::string* SourceText() const {
    if (const TextFloat* t = std::get_if<TextFloat>(&v_)) return t->text.get();
    if (const TextBool* t = std::get_if<TextBool>(&v_)) return t->text.get();
    return nullptr;
  }
  // The exact plain numeral of a float read from a text, when it was given
  // apart from the text; else nullptr (the text, or the double, says it).
  const std::string* Numeral() const {
    if (const TextFloat* t = std::get_if<TextFloat>(&v_)) return t->numeral.get();
    return nullptr;
  }
  // Why a null value has no value, for a value made by Unread; else nullptr.
  const std::string* Unreadable() const {
    if (const UnreadCell* u = std::get_if<UnreadCell>(&v_)) return u->why.get();
    return nullptr;
  }
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  uint64_t AsUint() const { return std::get<uint64_t>(v_); }
  bool AsBool() const {
    if (const TextBool* t = std::get_if<TextBool>(&v_)) return t->b;
    return std::get<bool>(v_);
  }
  const ValueList& AsList() const { return *std::get<std::shared_ptr<const ValueList>>(v_); }
  const ValueMap& AsMap() const { return *std::get<std::shared_ptr<const ValueMap>>(v_); }
  TimePoint AsTime() const { return std::get<TimePoint>(v_); }

  // The member of a record, or nullptr when this is not a record or has no such key.
  const Value* Find(std::string_view key) const {
    if (kind() != Kind::Map) return nullptr;
    const ValueMap& m = AsMap();
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
  }

  // The type name of the value as messages give it ("string", "float64",
  // "map[string]interface {}", ...; kTypeName* above say why these texts).
  std::string_view TypeName() const {
    switch (kind()) {
      case Kind::Null: return kTypeNameNil;
      case Kind::String: return kTypeNameString;
      case Kind::Float: return kTypeNameFloat64;
      case Kind::Int: return kTypeNameInt64;
      case Kind::Uint: return "uint64";
      case Kind::Bool: return kTypeNameBool;
      case Kind::List: return kTypeNameSlice;
      case Kind::Map: return kTypeNameMap;
      case Kind::Time: return "time.Time";
    }
    return kTypeNameNil;
  }

  friend bool operator==(const Value& a, const Value& b);

 private:
  // A float with the text it was read from (kind Float), and its exact
  // numeral when that is not the text.
  struct TextFloat {
    double num;
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const std::string> numeral;
    friend bool operator==(const TextFloat& a, const TextFloat& b) {
      const bool sameNumeral = a.numeral && b.numeral ? *a.numeral == *b.numeral : !a.numeral && !b.numeral;
      return a.num == b.num && *a.text == *b.text && sameNumeral;
    }
  };
  // A boolean with the text it was read from (kind Bool).
  struct TextBool {
    bool b;
    std::shared_ptr<const std::string> text;
    friend bool operator==(const TextBool& a, const TextBool& b) { return a.b == b.b && *a.text == *b.text; }
  };
  // A null that says why (Unread).
  struct UnreadCell {
    std::shared_ptr<const std::string> why;
    friend bool operator==(const UnreadCell& a, const UnreadCell& b) { return *a.why == *b.why; }
  };
  using Storage = std::variant<std::monostate, std::string, double, int64_t, uint64_t, bool,
                               std::shared_ptr<const ValueList>, std::shared_ptr<const ValueMap>,
                               TimePoint, TextFloat, TextBool, UnreadCell>;
  static constexpr std::size_t kTextFloatIndex = 9;
  static constexpr std::size_t kTextBoolIndex = 10;
  static constexpr std::size_t kUnreadIndex = 11;
  static constexpr std::size_t kListIndex = static_cast<std::size_t>(Kind::List);
  static constexpr std::size_t kMapIndex = static_cast<std::size_t>(Kind::Map);

  // Out of line: the queue that keeps releasing nested containers flat.
  void ReleaseNested() noexcept;

  Storage v_;
};

inline bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::List: return a.AsList() == b.AsList();
    case Value::Kind::Map: return a.AsMap() == b.AsMap();
    case Value::Kind::Float:
    case Value::Kind::Bool: {
      // The same number or truth written the same way (or neither read from a text).
      const std::string* ta = a.SourceText();
      const std::string* tb = b.SourceText();
      if ((ta == nullptr) != (tb == nullptr)) return false;
      bool same = a.kind() == Value::Kind::Float ? a.AsFloat() == b.AsFloat() : a.AsBool() == b.AsBool();
      const std::string* na = a.Numeral();
      const std::string* nb = b.Numeral();
      if ((na == nullptr) != (nb == nullptr) || (na != nullptr && *na != *nb)) return false;
      return same && (ta == nullptr || *ta == *tb);
    }
    default: return a.v_ == b.v_;
  }
}

}  // namespace folivant::base
