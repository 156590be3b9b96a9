/*
 * Builds tagged PDF values and turns them into PDF syntax. Each factory starts from a default null
 * value and sets the kind plus the payload that belongs to it, so the remaining fields keep their
 * defaults. ValueText owns the output buffer, and write appends to it, calling itself for array
 * elements and dictionary entries and the text helpers for names and strings.
 */
#include "platform/pdf/object.h"

#include <utility>

#include "base/error.h"
#include "base/fmt.h"
#include "base/pdf_string.h"

namespace folivant::platform::pdf {

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.b_ = b;
  return v;
}
Value Value::Integer(int64_t i) {
  Value v;
  v.kind_ = Kind::Integer;
  v.i_ = i;
  return v;
}
Value Value::Real(double r) {
  Value v;
  v.kind_ = Kind::Real;
  v.r_ = r;
  return v;
}
Value Value::Name(std::string name) {
  Value v;
  v.kind_ = Kind::Name;
  v.s_ = std::move(name);
  return v;
}
Value Value::String(std::string bytes, bool hex) {
  Value v;
  v.kind_ = Kind::String;
  v.s_ = std::move(bytes);
  v.hex_ = hex;
  return v;
}
Value Value::Reference(Ref ref) {
  Value v;
  v.kind_ = Kind::Reference;
  v.ref_ = ref;
  return v;
}
Value Value::Array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}
Value Value::Dictionary(Dict entries) {
  Value v;
  v.kind_ = Kind::Dictionary;
  v.dict_ = std::move(entries);
  return v;
}

// The pointer leads into this value's own map, so it ends with the value or when the entry is
// erased.
const Value* Value::Find(std::string_view key) const {
  if (kind_ != Kind::Dictionary) return nullptr;
  auto it = dict_.find(key);
  return it == dict_.end() ? nullptr : &it->second;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool isDelimiterOrSpecial(unsigned char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%': case '#':
      return true;
    default:
      return c < '!' || c > '~';
  }
}

// Whether a value written after a key (or after another array element)
// needs a blank in front of it.
bool needsBlank(const Value& v) {
  // These texts start with a letter, digit or minus sign, which would extend the name before them:
  // /Size and 13 would read as the name Size13. The other kinds open with a delimiter.
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real:
    case Value::Kind::Reference:
      return true;
    default:
      return false;
  }
}

void write(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += v.AsBool() ? "true" : "false";
      return;
    case Value::Kind::Integer:
      out += std::to_string(v.AsInteger());
      return;
    case Value::Kind::Real:
      // Fixed notation, because PDF numbers have no exponent form.
      out += base::Sprintf("%.12f", v.AsReal());
      return;
    case Value::Kind::Name:
      out += NameText(v.AsText());
      return;
    case Value::Kind::String:
      out += v.Hex() ? HexStringText(v.AsText()) : LiteralStringText(v.AsText());
      return;
    case Value::Kind::Reference:
      // The target is not followed, so objects that refer to each other in a circle still end.
      out += base::Sprintf("%d %d R", v.AsRef().Num, v.AsRef().Gen);
      return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.Items()) {
        if (!first) out += ' ';
        first = false;
        write(out, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::Dictionary:
      out += "<<";
      // The map is sorted, so equal dictionaries give equal text whatever the order of insertion.
      for (const auto& [key, item] : v.Entries()) {
        out += NameText(key);
        if (needsBlank(item)) out += ' ';
        write(out, item);
      }
      out += ">>";
      return;
  }
}

}  // namespace

std::string NameText(std::string_view decoded) {
  std::string out = "/";
  // Unsigned, so that c >> 4 stays within 0..15 for bytes from 0x80 up. A blank, 0x20, becomes
  // #20.
  for (unsigned char c : decoded) {
    if (isDelimiterOrSpecial(c)) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string LiteralStringText(std::string_view bytes) {
  return base::PDFLiteralString(bytes, base::PDFControlEscapes::LineEnds);
}

std::string HexStringText(std::string_view bytes) {
  std::string out = "<";
  // Two digits per byte, leading zero included: 0x0a gives 0a. Empty input gives <>.
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  out += '>';
  return out;
}

std::string ValueText(const Value& v) {
  std::string out;
  write(out, v);
  return out;
}

}  // namespace folivant::platform::pdf
