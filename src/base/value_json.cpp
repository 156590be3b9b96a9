#include "base/value_json.h"

#include "base/gotext.h"
#include "base/json_value.h"

namespace folivant::base {

Value ValueFromJson(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean:
      return Value(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return Value(j.get<double>());
    case Json::value_t::string:
      return Value(j.get<std::string>());
    case Json::value_t::binary: {
      const auto& bin = j.get_binary();
      return Value(std::string(bin.begin(), bin.end()));
    }
    case Json::value_t::array: {
      ValueList list;
      list.reserve(j.size());
      for (const Json& e : j) list.push_back(ValueFromJson(e));
      return Value(std::move(list));
    }
    case Json::value_t::object: {
      ValueMap map;
      for (auto it = j.begin(); it != j.end(); ++it) map.insert_or_assign(it.key(), ValueFromJson(it.value()));
      return Value(std::move(map));
    }
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
  }
  return Value();
}

Json JsonFromValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return Json(nullptr);
    case Value::Kind::String: return Json(v.AsString());
    case Value::Kind::Float: return Json(v.AsFloat());
    case Value::Kind::Int: return Json(v.AsInt());
    case Value::Kind::Uint: return Json(v.AsUint());
    case Value::Kind::Bool: return Json(v.AsBool());
    case Value::Kind::List: {
      Json arr = Json::array();
      for (const Value& e : v.AsList()) arr.push_back(JsonFromValue(e));
      return arr;
    }
    case Value::Kind::Map: {
      // Keys of a map are unique and sorted: append them to storage reserved
      // up front. operator[] would scan for each key, and each growth of the
      // member vector would deep-copy the values already placed.
      const ValueMap& map = v.AsMap();
      Json obj = Json::object();
      auto& members = obj.get_ref<Json::object_t&>();
      members.reserve(map.size());
      for (const auto& [k, e] : map) members.emplace_back(k, JsonFromValue(e));
      return obj;
    }
    case Value::Kind::Time: return Json(FormatRFC3339Nano(v.AsTime(), /*utc=*/true));
  }
  return Json(nullptr);
}

}  // namespace folivant::base
