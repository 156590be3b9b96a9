#include "base/value_json.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/rfc3339.h"

// Both conversions walk with a stack of their own rather than recursing once
// per level: JSON may nest kJsonMaxDepth deep, and a reader's thread need not
// have room for that many frames.
namespace folivant::base {

namespace {

// A whole number is a double like every JSON number; one with more digits
// than a double holds (a 20-digit reference) keeps its digits as its text,
// so it prints and computes as written.
template <class I>
Value wholeNumber(double d, I exact, std::string digits) {
  // 2^63 and 2^64 are the first doubles past the int64 and uint64 ranges.
  const double lo = std::is_signed_v<I> ? -9223372036854775808.0 : 0.0;
  const double hi = std::is_signed_v<I> ? 9223372036854775808.0 : 18446744073709551616.0;
  const bool fits = d >= lo && d < hi && static_cast<I>(d) == exact;
  if (fits) return Value(d);
  return Value(d, std::move(digits));
}

Value scalarFromJson(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean:
      return Value(j.get<bool>());
    case Json::value_t::number_integer: {
      const int64_t i = j.get<int64_t>();
      return wholeNumber(static_cast<double>(i), i, std::to_string(i));
    }
    case Json::value_t::number_unsigned: {
      const uint64_t u = j.get<uint64_t>();
      return wholeNumber(static_cast<double>(u), u, std::to_string(u));
    }
    case Json::value_t::number_float:
      return Value(j.get<double>());
    case Json::value_t::string:
      return Value(j.get<std::string>());
    case Json::value_t::binary: {
      const auto& bin = j.get_binary();
      std::string bytes(bin.begin(), bin.end());
      // A number with more digits than a double (ParseJsonDigits) computes
      // and prints by its digits, as a long whole number does.
      if (bin.has_subtype() && bin.subtype() == kJsonDigitsSubtype) {
        if (auto d = ParseFloat(bytes)) return Value(*d, bytes, bytes);
      }
      return Value(std::move(bytes));
    }
    default:
      return Value();
  }
}

Json scalarFromValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String: return Json(v.AsString());
    case Value::Kind::Float: return Json(v.AsFloat());
    case Value::Kind::Int: return Json(v.AsInt());
    case Value::Kind::Uint: return Json(v.AsUint());
    case Value::Kind::Bool: return Json(v.AsBool());
    case Value::Kind::Time: return Json(FormatRFC3339Nano(v.AsTime(), /*utc=*/true));
    default: return Json(nullptr);
  }
}

bool isContainer(const Value& v) { return v.kind() == Value::Kind::List || v.kind() == Value::Kind::Map; }

}  // namespace

Value ValueFromJson(const Json& root) {
  if (!root.is_structured()) return scalarFromJson(root);
  // One frame per open array or object: the next member to convert and what
  // was converted so far.
  struct Frame {
    const Json* j;
    Json::const_iterator it;
    ValueList list;
    ValueMap map;
  };
  auto open = [](const Json& j) {
    Frame f{&j, j.begin(), {}, {}};
    if (j.is_array()) f.list.reserve(j.size());
    return f;
  };
  auto attach = [](Frame& f, Value v) {
    if (f.j->is_array()) {
      f.list.push_back(std::move(v));
    } else {
      f.map.insert_or_assign(f.it.key(), std::move(v));
    }
    ++f.it;
  };
  std::vector<Frame> stack;
  stack.push_back(open(root));
  for (;;) {
    Frame& f = stack.back();
    if (f.it == f.j->end()) {
      Value done = f.j->is_array() ? Value(std::move(f.list)) : Value(std::move(f.map));
      stack.pop_back();
      if (stack.empty()) return done;
      attach(stack.back(), std::move(done));
      continue;
    }
    const Json& child = f.j->is_array() ? *f.it : f.it.value();
    if (child.is_structured()) {
      stack.push_back(open(child));  // f is not used past this point
    } else {
      attach(f, scalarFromJson(child));
    }
  }
}

Json JsonFromValue(const Value& root) {
  if (!isContainer(root)) return scalarFromValue(root);
  // Map keys are unique and sorted: members are appended to storage reserved
  // up front (operator[] would scan for each key, and each growth of the
  // member vector would deep-copy the values already placed).
  struct Frame {
    const Value* v;
    std::size_t index = 0;           // lists
    ValueMap::const_iterator it;     // maps
    Json out;
  };
  auto open = [](const Value& v) {
    Frame f{&v, 0, {}, Json()};
    if (v.kind() == Value::Kind::List) {
      f.out = Json::array();
      f.out.get_ref<Json::array_t&>().reserve(v.AsList().size());
    } else {
      f.out = Json::object();
      f.out.get_ref<Json::object_t&>().reserve(v.AsMap().size());
      f.it = v.AsMap().begin();
    }
    return f;
  };
  auto isList = [](const Frame& f) { return f.v->kind() == Value::Kind::List; };
  auto atEnd = [&](const Frame& f) {
    return isList(f) ? f.index == f.v->AsList().size() : f.it == f.v->AsMap().end();
  };
  auto attach = [&](Frame& f, Json j) {
    if (isList(f)) {
      f.out.get_ref<Json::array_t&>().push_back(std::move(j));
      ++f.index;
    } else {
      f.out.get_ref<Json::object_t&>().emplace_back(f.it->first, std::move(j));
      ++f.it;
    }
  };
  std::vector<Frame> stack;
  stack.push_back(open(root));
  for (;;) {
    Frame& f = stack.back();
    if (atEnd(f)) {
      Json done = std::move(f.out);
      stack.pop_back();
      if (stack.empty()) return done;
      attach(stack.back(), std::move(done));
      continue;
    }
    const Value& child = isList(f) ? f.v->AsList()[f.index] : f.it->second;
    if (isContainer(child)) {
      stack.push_back(open(child));  // f is not used past this point
    } else {
      attach(f, scalarFromValue(child));
    }
  }
}

Result<Value> ReadRecordJson(std::string_view text, std::size_t limit) {
  FV_ASSIGN_OR_RETURN(Json j, ParseJsonDigits(text, limit));
  return ValueFromJson(j);
}

}  // namespace folivant::base
