// The value text form of record values shown outside the expression
// language. It differs from base::ValueText in one place: null is empty text
// at every depth, never "<nil>".
#include <cmath>
#include <string>
#include <vector>

#include "base/gotext.h"
#include "expr/value.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

namespace {

// One pending piece of output; an explicit stack keeps deeply nested data
// from exhausting the call stack.
struct Pending {
  const base::Value* value = nullptr;
  const char* literal = nullptr;
  const std::string* key = nullptr;
};

}  // namespace

std::string valueText(const base::Value& root) {
  using K = base::Value::Kind;
  std::string out;
  std::vector<Pending> stack;
  stack.push_back({&root, nullptr, nullptr});
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    if (p.literal != nullptr) {
      out += p.literal;
      continue;
    }
    if (p.key != nullptr) {
      out += *p.key;
      out += ':';
    }
    const base::Value& v = *p.value;
    switch (v.kind()) {
      case K::Null: break;
      case K::String: out += v.AsString(); break;
      case K::Float: out += base::FormatFloatV(v.AsFloat()); break;
      case K::Int: out += std::to_string(v.AsInt()); break;
      case K::Uint: out += std::to_string(v.AsUint()); break;
      case K::Bool: out += v.AsBool() ? "true" : "false"; break;
      case K::Time: out += expr::DefaultText(v); break;
      case K::List: {
        out += '[';
        const base::ValueList& items = v.AsList();
        stack.push_back({nullptr, "]", nullptr});
        for (size_t i = items.size(); i-- > 0;) {
          stack.push_back({&items[i], nullptr, nullptr});
          if (i > 0) stack.push_back({nullptr, " ", nullptr});
        }
        break;
      }
      case K::Map: {
        out += "map[";
        const base::ValueMap& m = v.AsMap();
        stack.push_back({nullptr, "]", nullptr});
        std::vector<Pending> members;
        members.reserve(m.size() * 2);
        bool first = true;
        for (const auto& [key, value] : m) {
          if (!first) members.push_back({nullptr, " ", nullptr});
          first = false;
          members.push_back({&value, nullptr, &key});
        }
        for (size_t i = members.size(); i-- > 0;) stack.push_back(members[i]);
        break;
      }
    }
  }
  return out;
}

std::vector<models::ChartPoint> chartPointsFromRecords(const base::ValueList& records,
                                                       const models::Element& element) {
  const std::string valueField = element.ChartValueField.empty() ? "value" : element.ChartValueField;
  const std::string labelField = element.ChartLabelField.empty() ? "label" : element.ChartLabelField;
  std::vector<models::ChartPoint> points;
  for (const base::Value& item : records) {
    if (item.kind() != base::Value::Kind::Map) continue;
    const base::Value* v = item.Find(valueField);
    if (v == nullptr) continue;
    double value = 0;
    switch (v->kind()) {
      case base::Value::Kind::Float: value = v->AsFloat(); break;
      case base::Value::Kind::Int: value = static_cast<double>(v->AsInt()); break;
      case base::Value::Kind::Uint: value = static_cast<double>(v->AsUint()); break;
      case base::Value::Kind::String: {
        std::string_view s = v->AsString();
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        while (!s.empty() && blank(s.front())) s.remove_prefix(1);
        while (!s.empty() && blank(s.back())) s.remove_suffix(1);
        auto parsed = base::ParseFloat(s);
        if (!parsed) continue;
        value = *parsed;
        break;
      }
      default: continue;
    }
    if (!std::isfinite(value) || value < 0) continue;
    const base::Value* label = item.Find(labelField);
    points.push_back({label != nullptr ? valueText(*label) : std::string(), value});
  }
  return points;
}

}  // namespace folivant::pdf
