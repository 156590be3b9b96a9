#include "models/json_decode.h"

#include <cmath>

namespace folivant::models::jsondecode {

std::string_view KindName(const base::Json& v) {
  switch (v.type()) {
    case base::Json::value_t::string: return "string";
    case base::Json::value_t::boolean: return "bool";
    case base::Json::value_t::number_integer:
    case base::Json::value_t::number_unsigned:
    case base::Json::value_t::number_float: return "number";
    case base::Json::value_t::array: return "array";
    case base::Json::value_t::object: return "object";
    default: return "null";
  }
}

base::Error TypeError(const base::Json& v, std::string_view where, std::string_view type) {
  std::string kind(KindName(v));
  if (v.is_number()) kind += " " + base::JsonCompact(v);
  return base::Error("json: cannot unmarshal " + kind + " into " + std::string(where) +
                     " of type " + std::string(type));
}

base::Status ExpectObject(const base::Json& v, std::string_view where) {
  if (v.is_null() || v.is_object()) return base::Ok();
  return base::Unexpected(TypeError(v, where, "object"));
}

const base::Json* Member(const base::Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

namespace {
std::string join(std::string_view record, std::string_view key) {
  return std::string(record) + "." + std::string(key);
}
}  // namespace

base::Status StringValue(const base::Json& v, std::string_view where, std::string& out) {
  if (v.is_null()) return base::Ok();
  if (!v.is_string()) return base::Unexpected(TypeError(v, where, "string"));
  out = v.get<std::string>();
  return base::Ok();
}

base::Status DoubleValue(const base::Json& v, std::string_view where, double& out) {
  if (v.is_null()) return base::Ok();
  if (!v.is_number()) return base::Unexpected(TypeError(v, where, "float64"));
  out = v.get<double>();
  return base::Ok();
}

base::Status IntValue(const base::Json& v, std::string_view where, int64_t& out) {
  if (v.is_null()) return base::Ok();
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return base::Ok();
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return base::Unexpected(TypeError(v, where, "int"));
    out = static_cast<int64_t>(u);
    return base::Ok();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Whole numbers that survive the double form; 2^63 itself does not fit.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0) {
      out = static_cast<int64_t>(d);
      return base::Ok();
    }
  }
  return base::Unexpected(TypeError(v, where, "int"));
}

base::Status String(const base::Json& obj, std::string_view record, std::string_view key,
                    std::string& out) {
  const base::Json* m = Member(obj, key);
  return m ? StringValue(*m, join(record, key), out) : base::Ok();
}

base::Status Bool(const base::Json& obj, std::string_view record, std::string_view key, bool& out) {
  const base::Json* m = Member(obj, key);
  if (m == nullptr) return base::Ok();
  if (!m->is_boolean()) return base::Unexpected(TypeError(*m, join(record, key), "bool"));
  out = m->get<bool>();
  return base::Ok();
}

base::Status Double(const base::Json& obj, std::string_view record, std::string_view key,
                    double& out) {
  const base::Json* m = Member(obj, key);
  return m ? DoubleValue(*m, join(record, key), out) : base::Ok();
}

base::Status Int(const base::Json& obj, std::string_view record, std::string_view key,
                 int64_t& out) {
  const base::Json* m = Member(obj, key);
  return m ? IntValue(*m, join(record, key), out) : base::Ok();
}

base::Status OptBool(const base::Json& obj, std::string_view record, std::string_view key,
                     std::optional<bool>& out) {
  const base::Json* m = Member(obj, key);
  if (m == nullptr) return base::Ok();
  bool b = false;
  FV_TRY(Bool(obj, record, key, b));
  out = b;
  return base::Ok();
}

base::Status OptDouble(const base::Json& obj, std::string_view record, std::string_view key,
                       std::optional<double>& out) {
  const base::Json* m = Member(obj, key);
  if (m == nullptr) return base::Ok();
  double d = 0;
  FV_TRY(DoubleValue(*m, join(record, key), d));
  out = d;
  return base::Ok();
}

base::Status StringList(const base::Json& obj, std::string_view record, std::string_view key,
                        std::vector<std::string>& out) {
  return List(obj, record, key, out, [](const base::Json& v, std::string_view where, std::string& s) {
    return StringValue(v, where, s);
  });
}

base::Status DoubleList(const base::Json& obj, std::string_view record, std::string_view key,
                        std::vector<double>& out) {
  return List(obj, record, key, out, [](const base::Json& v, std::string_view where, double& d) {
    return DoubleValue(v, where, d);
  });
}

base::Status StringMap(const base::Json& obj, std::string_view record, std::string_view key,
                       std::map<std::string, std::string>& out) {
  const base::Json* m = Member(obj, key);
  if (m == nullptr) return base::Ok();
  std::string where = join(record, key);
  if (!m->is_object()) return base::Unexpected(TypeError(*m, where, "map[string]string"));
  std::map<std::string, std::string> result;
  for (auto it = m->begin(); it != m->end(); ++it) {
    std::string s;
    FV_TRY(StringValue(it.value(), where, s));
    result[it.key()] = std::move(s);
  }
  out = std::move(result);
  return base::Ok();
}

}  // namespace folivant::models::jsondecode
