// The snapshot file format: compact JSON, keys id, title, sourcePath
// (omitted when empty), template (the template format, compact), savedAt.
#include "base/json_value.h"
#include "recovery/recovery.h"
#include "template/template_json.h"

namespace folivant::recovery {
namespace {

using base::Json;

// The decoder's name of a value's kind.
const char* KindName(const Json& v) {
  // The library's type_name calls this kind "boolean"; the messages use the shorter word.
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  return v.type_name();
}

// A missing key and a null both succeed and leave `out` as it was; only another kind fails. For
// {"id":5} the message is "json: cannot unmarshal number into recovery snapshot field id of type
// string".
base::Status ReadString(const Json& obj, const char* key, std::string* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) {
    return base::Errorf("json: cannot unmarshal %s into recovery snapshot field %s of type string",
                        KindName(*it), key);
  }
  *out = it->get<std::string>();
  return base::Ok();
}

base::Result<Snapshot> snapshotFrom(const Json& doc) {
  Snapshot s;
  // A bare null reads as an empty snapshot, which List then rejects because it has no id.
  if (doc.is_null()) return s;
  if (!doc.is_object()) {
    return base::Errorf("json: cannot unmarshal %s into recovery snapshot of type object",
                        KindName(doc));
  }
  FV_TRY(ReadString(doc, "id", &s.ID));
  FV_TRY(ReadString(doc, "title", &s.Title));
  FV_TRY(ReadString(doc, "sourcePath", &s.SourcePath));
  FV_TRY(ReadString(doc, "savedAt", &s.SavedAt));
  if (auto it = doc.find("template"); it != doc.end() && !it->is_null()) {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ReadTemplateJSON(*it));
    s.Template = std::move(t);
  }
  return s;
}

}  // namespace

Json SnapshotToJson(const Snapshot& s) {
  // The ordered JSON type keeps insertion order, so the order of these statements is the key order
  // in the file.
  Json out = Json::object();
  out["id"] = s.ID;
  out["title"] = s.Title;
  if (!s.SourcePath.empty()) out["sourcePath"] = s.SourcePath;
  // The key is written even without a template; the reader treats the null as absent, so the value
  // survives the round trip.
  out["template"] = s.Template ? tmpl::TemplateToJson(*s.Template) : Json(nullptr);
  out["savedAt"] = s.SavedAt;
  return out;
}

std::string SnapshotJSON(const Snapshot& s) { return base::JsonCompact(SnapshotToJson(s)); }

base::Result<Snapshot> ParseSnapshotJSON(std::string_view text) {
  // The size limit is handed to the parser together with the text.
  FV_ASSIGN_OR_RETURN(Json doc, base::ParseJson(text, static_cast<std::size_t>(kMaxSnapshotBytes)));
  return snapshotFrom(doc);
}

base::Result<Snapshot> ReadSnapshotJSON(const Json& doc) {
  FV_TRY(base::JsonWithinLimit(doc, static_cast<std::size_t>(kMaxSnapshotBytes)));
  return snapshotFrom(doc);
}

}  // namespace folivant::recovery
