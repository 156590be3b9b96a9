// The JSON writer: Go encoding/json's bytes for an ordered_json value.
//
// nlohmann's own dump is not used: its number and string forms differ from
// Go's, and saved text must be byte-stable because it is hashed.
#include "base/json.h"

#include <cmath>
#include <string>

#include "base/bytes.h"
#include "base/gotext.h"
#include "base/json_value.h"

namespace folivant::base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void WriteString(std::string& out, std::string_view s) {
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

void NewLine(std::string& out, int indent, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

// indent < 0: compact.
void Write(std::string& out, const Json& v, int indent, int depth) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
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
      // Bytes travel as base64 text, as Go encodes []byte.
      const auto& bin = v.get_binary();
      WriteString(out, Base64Encode(std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size())));
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const Json& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) NewLine(out, indent, depth + 1);
        Write(out, e, indent, depth + 1);
      }
      if (indent >= 0) NewLine(out, indent, depth);
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) NewLine(out, indent, depth + 1);
        WriteString(out, it.key());
        out += indent >= 0 ? ": " : ":";
        Write(out, it.value(), indent, depth + 1);
      }
      if (indent >= 0) NewLine(out, indent, depth);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string JsonCompact(const Json& v) {
  std::string out;
  Write(out, v, -1, 0);
  return out;
}

std::string JsonIndent(const Json& v) {
  std::string out;
  Write(out, v, 2, 0);
  return out;
}

// encoding/json's float64 form: 'f' -1 unless the magnitude is below 1e-6 or
// at least 1e21, then 'e' -1 with a two-digit negative exponent shortened
// ("1e-07" becomes "1e-7"). Non-finite values, which Go refuses to encode,
// print as null so the output stays valid JSON.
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
