// The value text form of record values shown outside the expression
// language. It differs from base::ValueText in two places: null is empty text
// at every depth, never "<nil>"; and a number prints in plain digits.
#include <cmath>
#include <string>
#include <vector>

#include "base/float_parse.h"
#include "base/value_text.h"
#include "expr/value.h"
#include "pdf/render/chart.h"
#include "pdf/render/record_values.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

std::string valueText(const base::Value& root) {
  // A number in a table cell prints as the expression language prints it:
  // its digits in full, never with an exponent (a quantity of 1000000 is
  // "1000000", not "1e+06").
  if (root.kind() == base::Value::Kind::Float) return expr::FromInterface(root).String();
  return base::ValueText(root, &expr::TimeText, "");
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
