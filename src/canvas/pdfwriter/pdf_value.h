// PDF values of the writer and their exact byte forms (internal to the
// module).
//
// A value is one of ten kinds: name, filter name, reference, array,
// dictionary, stream, text string, integer, real and boolean. The set is
// closed, so a value of an unknown kind cannot be built at all.
//
// Byte forms (appendVal), with no white space between tokens unless stated:
//   name       "/" and the bytes; bytes outside 0x21-0x7E and the delimiters
//              ( ) < > [ ] { } / % # are written #XX (upper-case hex)
//   reference  "N 0 R"
//   integer    decimal digits
//   real       the `dec` number form (NaN and infinities as 0)
//   boolean    true / false
//   string     "(", bytes with \\ \( \) \r \n escaped, ")"
//   array      "[", elements separated by one space, "]"
//   dictionary "<<", "Type" first, then "Subtype", then the other keys in
//              ascending byte order, ">>"; a space separates key and value
//              only when the value does not begin with a delimiter
//   stream     its dictionary (with "Length" set after the filters ran),
//              "stream\n", the bytes, "\nendstream\n"
//
// Thread safety: values are plain data; the functions are pure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folivant::canvas::pdfwriter {

struct Value;

struct Name {
  std::string v;  // without the leading solidus
  friend bool operator==(const Name&, const Name&) = default;
};
struct Filter {
  std::string v;  // "FlateDecode", "ASCII85Decode", "DCTDecode"
  friend bool operator==(const Filter&, const Filter&) = default;
};
struct Ref {
  int64_t num = 0;  // generation always 0
  friend bool operator==(const Ref&, const Ref&) = default;
};
struct String {
  std::string bytes;
  friend bool operator==(const String&, const String&) = default;
};
struct Real {
  double v = 0.0;  // compared exactly: NaN never equals anything
  friend bool operator==(const Real& a, const Real& b) { return a.v == b.v; }
};

struct Array {
  std::vector<Value> items;
  Array& Add(Value v);
  friend bool operator==(const Array&, const Array&);
};

// Keys are kept in std::string order, which compares bytes as unsigned char;
// they are looked up without a string of their own.
struct Dict {
  std::map<std::string, Value, std::less<>> entries;
  Dict& Set(std::string_view key, Value v);
  // The entry, or nullptr.
  Value* Find(std::string_view key);
  const Value* Find(std::string_view key) const;
  bool Empty() const { return entries.empty(); }
  friend bool operator==(const Dict&, const Dict&);
};

struct Stream {
  Dict dict;
  std::string data;
  // The data already passed through the dictionary's filters (prepared
  // ahead of writing); written as it is.
  bool encoded = false;
  friend bool operator==(const Stream&, const Stream&);
};

struct Value {
  std::variant<Name, Filter, Ref, Array, Dict, Stream, String, int64_t, Real, bool> v;

  Value() : v(int64_t{0}) {}
  Value(Name n) : v(std::move(n)) {}
  Value(Filter f) : v(std::move(f)) {}
  Value(Ref r) : v(r) {}
  Value(Array a) : v(std::move(a)) {}
  Value(Dict d) : v(std::move(d)) {}
  Value(Stream s) : v(std::move(s)) {}
  Value(String s) : v(std::move(s)) {}
  Value(int64_t i) : v(i) {}
  Value(int i) : v(int64_t{i}) {}
  Value(Real r) : v(r) {}
  Value(double d) : v(Real{d}) {}
  Value(bool b) : v(b) {}
  // A plain C string is a text string, never a boolean.
  Value(const char* s) : v(String{s}) {}

  template <class T>
  T* As() { return std::get_if<T>(&v); }
  template <class T>
  const T* As() const { return std::get_if<T>(&v); }

  friend bool operator==(const Value& a, const Value& b) { return a.v == b.v; }
};

inline Array& Array::Add(Value v) {
  items.push_back(std::move(v));
  return *this;
}
inline bool operator==(const Array& a, const Array& b) { return a.items == b.items; }
inline bool operator==(const Dict& a, const Dict& b) { return a.entries == b.entries; }
inline bool operator==(const Stream& a, const Stream& b) {
  return a.dict == b.dict && a.data == b.data && a.encoded == b.encoded;
}

// An array of reals.
Array Reals(std::initializer_list<double> values);

// Appends the byte form of v. Streams run their filters and set "Length"
// in their own dictionary, so v is changed.
void appendVal(std::string& out, Value& v);
// The byte form of a name ("/a#20b").
void appendName(std::string& out, std::string_view name);
// The byte form of a text string ("(a\(b\))").
void appendString(std::string& out, std::string_view bytes);

// Stream filters: zlib format at level 6, and ASCII base-85 ending "~>".
std::string flateEncode(std::string_view data);
// The zlib level of page content streams and their group forms, the
// streams every page deflates. Measured on the content of the invoice
// benchmark's 1,000 pages (5,986 bytes a page as written): level 6 gives
// 1,860 bytes a page, 4 gives 1,898 (+2.1 %) in 16 % fewer instructions and
// about a third less time; 5 saves 6 % of the instructions for +0.2 %, and
// 3 or below add 7.6 % or more to the bytes. Fonts, images and the rest are
// deflated once a file and stay at level 6 (at 4 the built-in templates'
// exports, mostly font programs, grow by 2.8 %).
inline constexpr int kContentFlateLevel = 4;
std::string flateEncodeContent(std::string_view data);
// The same at zlib's level 3, for the filtered 1-bit rows of two-colour
// rasters (barcodes), which are mostly runs of zeros: less than half the
// work of level 6 for a stream about a fifth larger (a QR code of an invoice:
// 448 bytes instead of 373).
std::string flateEncodeRows(std::string_view data);
std::string ascii85Encode(std::string_view data);

}  // namespace folivant::canvas::pdfwriter
