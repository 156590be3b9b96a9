// Path tracking and scalar reading for the document codec.
#include "document/json_codec_p.h"

#include <cmath>

#include "base/bytes.h"
#include "base/error.h"
#include "document/json.h"

namespace folivant::document::codec {
namespace {

std::string_view kindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: return "nothing";
    default: return "number";
  }
}

[[noreturn]] void failKind(const Json& v, const Where& at, std::string_view expected) {
  Fail(at, base::Sprintf("expected %s, got %s", expected, kindName(v)));
}

void checkDepth(const Where& at) {
  if (at.depth > kMaxJSONDepth) Fail(at, base::Sprintf("nested deeper than %d levels", kMaxJSONDepth));
}

}  // namespace

std::string Where::Text() const {
  std::vector<const Where*> chain;
  for (const Where* w = this; w != nullptr && w->parent != nullptr; w = w->parent) chain.push_back(w);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Where* w = *it;
    if (w->is_index) {
      out += "[" + std::to_string(w->index) + "]";
    } else {
      if (!out.empty()) out += ".";
      out += w->key;
    }
  }
  return out;
}

void Fail(const Where& at, std::string message) { throw DecodeFailure{at.Text(), std::move(message)}; }

void ExpectObject(const Json& v, const Where& at) {
  if (!v.is_object()) failKind(v, at, "an object");
  checkDepth(at);
}

void ExpectArray(const Json& v, const Where& at) {
  if (!v.is_array()) failKind(v, at, "a list");
  checkDepth(at);
}

void Read(const Json& v, const Where& at, std::string& out) {
  if (!v.is_string()) failKind(v, at, "a text");
  out = v.get<std::string>();
}

void Read(const Json& v, const Where& at, double& out) {
  if (!v.is_number()) failKind(v, at, "a number");
  out = v.get<double>();
}

void Read(const Json& v, const Where& at, bool& out) {
  if (!v.is_boolean()) failKind(v, at, "a boolean");
  out = v.get<bool>();
}

void Read(const Json& v, const Where& at, int64_t& out) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      Fail(at, "integer out of range");
    }
    out = v.get<int64_t>();
    return;
  }
  if (!v.is_number()) failKind(v, at, "an integer");
  double d = v.get<double>();
  // 2^63 is the first double past the int64 range.
  if (std::trunc(d) != d) Fail(at, "expected an integer, got " + base::JsonNumber(d));
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) Fail(at, "integer out of range");
  out = static_cast<int64_t>(d);
}

const Json* Fields::Find(std::string_view key) const {
  const Json::object_t& members = v_.get_ref<const Json::object_t&>();
  const auto first = members.begin();
  const std::size_t n = members.size();
  if (next_ < n && first[next_].first == key) return &first[next_++].second;
  for (std::size_t i = 0; i < n; ++i) {
    if (first[i].first == key) {
      next_ = i + 1;
      return &first[i].second;
    }
  }
  return nullptr;
}

void Fields::GetBytes(std::string_view key, std::string& out) const {
  const Json* v = Find(key);
  if (v == nullptr || v->is_null()) return;
  Where at = at_.Key(key);
  std::string text;
  Read(*v, at, text);
  auto bytes = base::Base64Decode(text);
  if (!bytes) Fail(at, "invalid base64: " + bytes.error().Message());
  out = std::move(*bytes);
}

}  // namespace folivant::document::codec
