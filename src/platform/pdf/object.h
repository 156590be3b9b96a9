// PDF object values as our own small type, and their one-line text form.
//
// The qpdf layer hands out objects of a document as `Value`s (indirect
// objects inside stay references), and the incremental-update writer
// (incremental.h) writes `Value`s back. Keeping our own type keeps qpdf's
// headers out of every module that only wants to read or write a few
// dictionaries.
//
// Text form (`ValueText`), one line, no white space except where a token
// would otherwise run into the previous one:
//   null true 12 -3.500000000000 /Name (literal) <0aff> 5 0 R [1 2 /A] <</A 1/B(x)>>
// Dictionaries list their keys in ascending byte order; a number, boolean,
// reference or null after a key is separated by one blank, anything else
// follows the key directly. Reals have 12 digits after the decimal point.
//
// Thread safety: values are plain data; copies may be used from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::platform::pdf {

// An indirect object's number and generation.
struct Ref {
  int Num = 0;
  int Gen = 0;
  friend bool operator==(const Ref&, const Ref&) = default;
};

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Real, Name, String, Reference, Array, Dictionary };
  using Dict = std::map<std::string, Value, std::less<>>;

  Value() = default;
  static Value Null() { return Value(); }
  static Value Bool(bool b);
  static Value Integer(int64_t i);
  static Value Real(double r);
  // A name, given decoded and without its slash ("Producer").
  static Value Name(std::string name);
  // A string of raw bytes. `hex` asks for the hexadecimal form when written.
  static Value String(std::string bytes, bool hex = false);
  static Value Reference(Ref ref);
  static Value Array(std::vector<Value> items);
  static Value Dictionary(Dict entries = {});

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool AsBool() const { return b_; }
  int64_t AsInteger() const { return i_; }
  double AsReal() const { return r_; }
  // Name (decoded, no slash) or string bytes.
  const std::string& AsText() const { return s_; }
  bool Hex() const { return hex_; }
  Ref AsRef() const { return ref_; }
  const std::vector<Value>& Items() const { return items_; }
  const Dict& Entries() const { return dict_; }
  Dict& Entries() { return dict_; }

  // Dictionary access; Find answers null for a missing key or a non-dictionary.
  const Value* Find(std::string_view key) const;
  void Set(std::string key, Value v) { dict_.insert_or_assign(std::move(key), std::move(v)); }

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  bool hex_ = false;
  int64_t i_ = 0;
  double r_ = 0;
  Ref ref_;
  std::string s_;
  std::vector<Value> items_;
  Dict dict_;
};

// The one-line text form described above.
std::string ValueText(const Value& v);
// A name in PDF syntax: "/" and the name with delimiters, '#', and bytes
// outside '!'..'~' written as #xx.
std::string NameText(std::string_view decoded);
// A literal string: parentheses around the bytes with backslash, both
// parentheses, CR and LF escaped.
std::string LiteralStringText(std::string_view bytes);
// A hexadecimal string, lower-case digits.
std::string HexStringText(std::string_view bytes);

}  // namespace folivant::platform::pdf
