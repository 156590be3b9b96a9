// The JSON writer: the byte form of json.h for an ordered_json value.
//
// nlohmann's own dump is not used: its number and string forms differ from
// the ones saved files already have, and saved text must be byte-stable
// because it is hashed.
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/float_format.h"
#include "base/json_value.h"
#include "base/utf8.h"

namespace folivant::base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Stands in for the text when only its length is wanted.
struct ByteCount {
  std::size_t n = 0;
  void push_back(char) { ++n; }
  void append(std::string_view s) { n += s.size(); }
  void append(std::size_t count, char) { n += count; }
  ByteCount& operator+=(std::string_view s) {
    n += s.size();
    return *this;
  }
};

template <class Out>
void WriteString(Out& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '<': case '>': case '&': break;  // HTML-sensitive: escaped below
        default:
          if (b >= 0x20) {
            out.push_back(static_cast<char>(b));
            continue;
          }
      }
      out += "\\u00";
      out.push_back(kLowerHex[b >> 4]);
      out.push_back(kLowerHex[b & 0xF]);
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    if (d.size == 1) {
      out += "\\ufffd";  // invalid UTF-8 byte
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";  // line separators break JavaScript
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out.push_back('"');
}

template <class Out>
void NewLine(Out& out, int indent, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

// Everything but arrays and objects.
template <class Out>
void WriteScalar(Out& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case Json::value_t::number_float:
      out += JsonNumber(v.get<double>());
      return;
    case Json::value_t::string:
      WriteString(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::binary: {
      const auto& bin = v.get_binary();
      // A number kept to its digits (ParseJsonDigits) is written as that
      // number, so a record read and written again keeps every digit.
      if (bin.has_subtype() && bin.subtype() == kJsonDigitsSubtype) {
        out += std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size());
        return;
      }
      // Bytes travel as standard base64 text with padding.
      WriteString(out, Base64Encode(std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size())));
      return;
    }
    default:  // null, discarded; containers never come here
      out += "null";
      return;
  }
}

// indent < 0: compact. Containers are walked with a stack of our own, not by
// recursion: values may nest as deep as the reader allows (kJsonMaxDepth).
template <class Out>
void Write(Out& out, const Json& root, int indent) {
  struct Frame {
    const Json* v;
    Json::const_iterator it;
    bool first;
  };
  std::vector<Frame> stack;
  // Writes a scalar or an empty container whole; opens any other container.
  auto visit = [&](const Json& v) {
    if (!v.is_structured()) {
      WriteScalar(out, v);
    } else if (v.empty()) {
      out += v.is_array() ? "[]" : "{}";
    } else {
      out.push_back(v.is_array() ? '[' : '{');
      stack.push_back(Frame{&v, v.cbegin(), true});
    }
  };
  visit(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const int depth = static_cast<int>(stack.size()) - 1;  // the open container's
    if (f.it == f.v->cend()) {
      if (indent >= 0) NewLine(out, indent, depth);
      out.push_back(f.v->is_array() ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (!f.first) out.push_back(',');
    f.first = false;
    if (indent >= 0) NewLine(out, indent, depth + 1);
    auto it = f.it++;
    if (f.v->is_object()) {
      WriteString(out, it.key());
      out += indent >= 0 ? ": " : ":";
    }
    visit(*it);  // may grow the stack: f is not used past this point
  }
}

}  // namespace

std::string JsonCompact(const Json& v) {
  std::string out;
  Write(out, v, -1);
  return out;
}

std::size_t JsonCompactSize(const Json& v) {
  ByteCount count;
  Write(count, v, -1);
  return count.n;
}

Status JsonWithinLimit(const Json& v, std::size_t limit) {
  const std::size_t size = JsonCompactSize(v);
  if (size > limit) {
    return Errorf("%w: %d bytes, limit %d", ErrJSONTooLarge, static_cast<uint64_t>(size),
                  static_cast<uint64_t>(limit));
  }
  return Ok();
}

Json JsonExactIntegers(Json v) {
  // A stack of our own, as in Write: values may nest kJsonMaxDepth deep.
  std::vector<Json*> stack{&v};
  while (!stack.empty()) {
    Json* p = stack.back();
    stack.pop_back();
    if (p->is_structured()) {
      for (Json& e : *p) stack.push_back(&e);
      continue;
    }
    if (!p->is_number_float()) continue;
    // The written form has neither fraction nor exponent exactly for whole
    // numbers below 1e21; the reader keeps those digits as an integer where
    // they fit one (the digits, which may differ from the double's value).
    const std::string text = JsonNumber(p->get<double>());
    if (text == "null") {  // not finite
      *p = nullptr;
      continue;
    }
    if (text.find_first_of(".e") != std::string::npos) continue;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text[0] == '-') {
      int64_t n = 0;
      if (std::from_chars(first, last, n).ec == std::errc()) *p = n;
    } else {
      uint64_t n = 0;
      if (std::from_chars(first, last, n).ec == std::errc()) *p = n;
    }
  }
  return v;
}

std::string JsonIndent(const Json& v) {
  std::string out;
  Write(out, v, 2);
  return out;
}

// The saved number form: shortest fixed digits unless the magnitude is below
// 1e-6 or at least 1e21, then shortest exponent digits with a two-digit
// negative exponent shortened ("1e-07" becomes "1e-7"). Non-finite values,
// which JSON cannot hold, print as null so the output stays valid JSON.
std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  const double abs = std::fabs(v);
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    std::string s = FormatFloatE(v, -1);
    const std::size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s[n - 2] = s[n - 1];
      s.pop_back();
    }
    return s;
  }
  return FormatFloatF(v, -1);
}

void SetIfNotEmpty(Json& obj, const char* key, const std::string& value) {
  if (!value.empty()) obj[key] = value;
}

void SetIfNonZero(Json& obj, const char* key, double value) {
  if (value != 0) obj[key] = value;
}

void SetIfTrue(Json& obj, const char* key, bool value) {
  if (value) obj[key] = true;
}

}  // namespace folivant::base
