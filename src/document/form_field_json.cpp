// The form-field payload. Its "style" is the template model's Style in that
// model's own keys, so the interface can hand it to a template element as is.
#include "document/json_codec_p.h"
#include "models/models_json.h"

namespace folivant::document::codec {

namespace {

Json styleToJson(const models::Style& s) { return models::StyleToJson(s); }

void readStyle(const Json& v, const Where& at, models::Style& out) {
  auto style = models::StyleFromJson(v);
  // Fail has to leave the function, since the next line dereferences style, which holds a value
  // only on success. The style is parsed whole before out is assigned, so a failed parse leaves
  // out as it was.
  if (!style) Fail(at, style.error().Message());
  out = std::move(*style);
}

}  // namespace

Json ToJson(const FormFieldData& f) {
  Json o = Json::object();
  o["type"] = f.type;
  o["field_name"] = f.field_name;
  base::SetIfNotEmpty(o, "alt_name", f.alt_name);
  base::SetIfNotEmpty(o, "value", f.value);
  base::SetIfNotEmpty(o, "default_value", f.default_value);
  SetList(o, "options", f.options);
  base::SetIfTrue(o, "required", f.required);
  base::SetIfTrue(o, "read_only", f.read_only);
  base::SetIfTrue(o, "checked", f.checked);
  base::SetIfTrue(o, "multiline", f.multiline);
  base::SetIfNonZero(o, "rotation", f.rotation);
  // Written whatever the style holds, unlike the optional entries above.
  o["style"] = styleToJson(f.style);
  return o;
}

void Read(const Json& v, const Where& at, FormFieldData& out) {
  Fields f(v, at);
  f.Get("type", out.type);
  f.Get("field_name", out.field_name);
  f.Get("alt_name", out.alt_name);
  f.Get("value", out.value);
  f.Get("default_value", out.default_value);
  f.Get("options", out.options);
  f.Get("required", out.required);
  f.Get("read_only", out.read_only);
  f.Get("checked", out.checked);
  f.Get("multiline", out.multiline);
  f.Get("rotation", out.rotation);
  // A missing style and an explicit null are treated alike: out.style keeps what it held before
  // the call. at.Key("style") passes down the nested place, so that a failure can be reported
  // there.
  auto it = v.find("style");
  if (it != v.end() && !it->is_null()) readStyle(*it, at.Key("style"), out.style);
}

}  // namespace folivant::document::codec
