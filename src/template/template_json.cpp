#include "template/template_json.h"

#include "fontpkg/manifest_json.h"
#include "models/json_decode.h"
#include "models/models_json.h"
#include "template/package_values.h"
#include "template/template_json_p.h"

namespace folivant::tmpl {
namespace jd = models::jsondecode;
using base::Json;

namespace {

base::Status readTime(const Json& obj, std::string_view key, Timestamp& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return base::Ok();
  if (it->is_null()) {
    out = Timestamp{};  // null is the zero time
    return base::Ok();
  }
  if (!it->is_string()) {
    return base::Unexpected(jd::TypeError(*it, "Template." + std::string(key), "time.Time"));
  }
  FV_ASSIGN_OR_RETURN(out, ParseTimestamp(it->get<std::string>()));
  return base::Ok();
}

Json schemaMapToJson(const std::map<std::string, DataSchemaField>& m) {
  Json o = Json::object();
  for (const auto& [name, f] : m) o[name] = DataSchemaFieldToJson(f);
  return o;
}

base::Result<std::map<std::string, DataSchemaField>> schemaMapFromJson(const Json& v,
                                                                       std::string_view where,
                                                                       int depth) {
  std::map<std::string, DataSchemaField> out;
  if (v.is_null()) return out;
  if (!v.is_object()) {
    return jd::TypeError(v, where, "map[string]DataSchemaField");
  }
  for (auto it = v.begin(); it != v.end(); ++it) {
    FV_ASSIGN_OR_RETURN(DataSchemaField f, DataSchemaFieldFromJson(it.value(), depth + 1));
    out[it.key()] = std::move(f);
  }
  return out;
}

}  // namespace

Json DataSchemaFieldToJson(const DataSchemaField& f) {
  Json o = Json::object();
  if (!f.Type.empty()) o["type"] = f.Type;
  if (f.Required) o["required"] = true;
  if (!f.Item.empty()) o["item"] = schemaMapToJson(f.Item);
  if (!f.Fields.empty()) o["fields"] = schemaMapToJson(f.Fields);
  return o;
}

base::Result<DataSchemaField> DataSchemaFieldFromJson(const Json& v, int depth) {
  if (depth > kMaxDataSchemaDepth) {
    return base::Errorf("data schema nests deeper than %d levels", kMaxDataSchemaDepth);
  }
  constexpr std::string_view R = "DataSchemaField";
  FV_TRY(jd::ExpectObject(v, R));
  DataSchemaField f;
  FV_TRY(jd::String(v, R, "type", f.Type));
  FV_TRY(jd::Bool(v, R, "required", f.Required));
  if (const Json* item = jd::Member(v, "item")) {
    FV_ASSIGN_OR_RETURN(f.Item, schemaMapFromJson(*item, "DataSchemaField.item", depth));
  }
  if (const Json* fields = jd::Member(v, "fields")) {
    FV_ASSIGN_OR_RETURN(f.Fields, schemaMapFromJson(*fields, "DataSchemaField.fields", depth));
  }
  if (f.Type.empty() && f.Fields.empty() && f.Item.empty() && v.is_object()) {
    // The short form: a nested record written as a bare object of members.
    auto members = schemaMapFromJson(v, R, depth);
    if (members && !members->empty()) f.Fields = std::move(*members);
  }
  return f;
}

Json TemplateToJson(const Template& t) {
  Json o = Json::object();
  o["id"] = t.ID;
  o["name"] = t.Name;
  o["category"] = t.Category;
  o["version"] = t.Version;
  if (!t.Locale.empty()) o["locale"] = t.Locale;
  if (!t.FormatLocale.empty()) o["format_locale"] = t.FormatLocale;
  o["created_at"] = FormatTimestamp(t.CreatedAt);
  o["updated_at"] = FormatTimestamp(t.UpdatedAt);
  Json meta = Json::object();
  meta["author"] = t.Metadata.Author;
  meta["description"] = t.Metadata.Description;
  Json tags = Json::array();
  for (const std::string& tag : t.Metadata.Tags) tags.push_back(tag);
  meta["tags"] = std::move(tags);
  if (!t.Metadata.Thumbnail.empty()) meta["thumbnail"] = t.Metadata.Thumbnail;
  if (!t.Metadata.QuickStart.empty()) meta["quick_start"] = t.Metadata.QuickStart;
  if (!t.Metadata.Complexity.empty()) meta["complexity"] = t.Metadata.Complexity;
  o["metadata"] = std::move(meta);
  o["settings"] = models::PageSettingsToJson(t.Settings);
  Json pages = Json::array();
  for (const models::Page& p : t.Pages) pages.push_back(models::PageToJson(p));
  o["pages"] = std::move(pages);
  if (!t.DataSchema.empty()) o["data_schema"] = schemaMapToJson(t.DataSchema);
  if (!t.Palette.empty()) {
    Json palette = Json::array();
    for (const PaletteSwatch& s : t.Palette) palette.push_back(Json{{"name", s.Name}, {"color", s.Color}});
    o["palette"] = std::move(palette);
  }
  if (t.Builtin) o["builtin"] = true;
  if (t.BuiltinRev != 0) o["builtin_rev"] = t.BuiltinRev;
  if (!t.Fonts.empty()) {
    Json fonts = Json::array();
    for (const fontpkg::Binding& b : t.Fonts) fonts.push_back(fontpkg::BindingToJson(b));
    o["fonts"] = std::move(fonts);
  }
  if (!t.DefaultFontRef.empty()) o["default_font_ref"] = t.DefaultFontRef;
  return o;
}

base::Result<Template> TemplateFromJson(const Json& v) {
  constexpr std::string_view R = "Template";
  FV_TRY(jd::ExpectObject(v, R));
  Template t;
  FV_TRY(jd::String(v, R, "id", t.ID));
  FV_TRY(jd::String(v, R, "name", t.Name));
  FV_TRY(jd::String(v, R, "category", t.Category));
  FV_TRY(jd::String(v, R, "version", t.Version));
  FV_TRY(jd::String(v, R, "locale", t.Locale));
  FV_TRY(jd::String(v, R, "format_locale", t.FormatLocale));
  if (v.is_object()) {
    FV_TRY(readTime(v, "created_at", t.CreatedAt));
    FV_TRY(readTime(v, "updated_at", t.UpdatedAt));
  }
  if (const Json* m = jd::Member(v, "metadata")) {
    constexpr std::string_view M = "Template.metadata";
    FV_TRY(jd::ExpectObject(*m, M));
    FV_TRY(jd::String(*m, M, "author", t.Metadata.Author));
    FV_TRY(jd::String(*m, M, "description", t.Metadata.Description));
    FV_TRY(jd::StringList(*m, M, "tags", t.Metadata.Tags));
    FV_TRY(jd::String(*m, M, "thumbnail", t.Metadata.Thumbnail));
    FV_TRY(jd::String(*m, M, "quick_start", t.Metadata.QuickStart));
    FV_TRY(jd::String(*m, M, "complexity", t.Metadata.Complexity));
  }
  if (const Json* s = jd::Member(v, "settings")) {
    FV_ASSIGN_OR_RETURN(t.Settings, models::PageSettingsFromJson(*s));
  }
  FV_TRY(jd::List(v, R, "pages", t.Pages,
                  [](const Json& item, std::string_view, models::Page& p) -> base::Status {
                    FV_ASSIGN_OR_RETURN(p, models::PageFromJson(item));
                    return base::Ok();
                  }));
  if (const Json* ds = jd::Member(v, "data_schema")) {
    FV_ASSIGN_OR_RETURN(t.DataSchema, schemaMapFromJson(*ds, "Template.data_schema", 0));
  }
  FV_TRY(jd::List(v, R, "palette", t.Palette,
                  [](const Json& item, std::string_view w, PaletteSwatch& s) -> base::Status {
                    FV_TRY(jd::ExpectObject(item, w));
                    std::string r(w);
                    FV_TRY(jd::String(item, r, "name", s.Name));
                    FV_TRY(jd::String(item, r, "color", s.Color));
                    return base::Ok();
                  }));
  FV_TRY(jd::Bool(v, R, "builtin", t.Builtin));
  FV_TRY(jd::Int(v, R, "builtin_rev", t.BuiltinRev));
  FV_TRY(jd::List(v, R, "fonts", t.Fonts,
                  [](const Json& item, std::string_view, fontpkg::Binding& b) -> base::Status {
                    FV_ASSIGN_OR_RETURN(b, fontpkg::BindingFromJson(item));
                    return base::Ok();
                  }));
  FV_TRY(jd::String(v, R, "default_font_ref", t.DefaultFontRef));
  return t;
}

std::string TemplateJSON(const Template& t, bool indent) {
  Json j = TemplateToJson(t);
  return indent ? base::JsonIndent(j) : base::JsonCompact(j);
}

base::Result<Template> ParseTemplateJSON(std::string_view text) {
  if (text.size() > kMaxTemplatePayloadBytes) return errTemplatePayloadTooLarge();
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxTemplatePayloadBytes));
  return TemplateFromJson(v);
}

base::Result<DataSchemaField> ParseDataSchemaFieldJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxTemplatePayloadBytes));
  return DataSchemaFieldFromJson(v, 0);
}

std::string DataSchemaFieldJSON(const DataSchemaField& f) {
  return base::JsonCompact(DataSchemaFieldToJson(f));
}

}  // namespace folivant::tmpl
