// Private to the template module: the record <-> base::Json conversions
// behind template_json.h, and the template format's dialect with the
// module's own value types, for other .cpp files of the module (packages,
// store, summaries). Heavy: includes nlohmann/json.
//
// Thread safety: stateless functions; use from any thread.
#pragma once

#include <map>
#include <string>

#include "base/json_value.h"
#include "models/json_decode.h"
#include "template/template.h"

namespace folivant::tmpl {

[[nodiscard]] base::Result<Template> TemplateFromJson(const base::Json& v);

base::Json DataSchemaFieldToJson(const DataSchemaField& f);
[[nodiscard]] base::Result<DataSchemaField> DataSchemaFieldFromJson(const base::Json& v, int depth);

// The template format's rules with the values of this module: times as RFC
// 3339 texts; page settings, pages and font bindings read from their own
// roots (errors name "PageSettings...", "Page...", "Element...").
struct JsonRules : models::jsondecode::Rules {
  using At = models::jsondecode::At;
  using models::jsondecode::Rules::Read;
  static base::Json Write(const Timestamp& t);
  [[nodiscard]] static base::Status Read(const base::Json& v, const At& at, Timestamp& out);
  static base::Json Write(const models::PageSettings& s);
  [[nodiscard]] static base::Status Read(const base::Json& v, const At& at, models::PageSettings& out);
  static base::Json Write(const models::Page& p);
  [[nodiscard]] static base::Status Read(const base::Json& v, const At& at, models::Page& out);
  static base::Json Write(const fontpkg::Binding& b);
  [[nodiscard]] static base::Status Read(const base::Json& v, const At& at, fontpkg::Binding& out);
};

// A data schema map (a template's or a field's members): each value read
// one nesting level deeper, from its own root, up to kMaxDataSchemaDepth.
struct DataSchemaMap {
  static base::Json Write(const std::map<std::string, DataSchemaField>& m);
  [[nodiscard]] static base::Status Read(const base::Json& v, const models::jsondecode::At& at,
                                         std::map<std::string, DataSchemaField>& out);
};

}  // namespace folivant::tmpl
