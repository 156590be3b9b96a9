// Private to the template module: the record <-> base::Json conversions
// behind template_json.h, for other .cpp files of the module (packages,
// store). Heavy: includes nlohmann/json.
//
// Thread safety: stateless functions; use from any thread.
#pragma once

#include "base/json_value.h"
#include "template/template.h"

namespace folivant::tmpl {

base::Json TemplateToJson(const Template& t);
[[nodiscard]] base::Result<Template> TemplateFromJson(const base::Json& v);

base::Json DataSchemaFieldToJson(const DataSchemaField& f);
[[nodiscard]] base::Result<DataSchemaField> DataSchemaFieldFromJson(const base::Json& v, int depth);

}  // namespace folivant::tmpl
