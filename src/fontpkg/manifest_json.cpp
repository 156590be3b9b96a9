#include "fontpkg/manifest_json.h"

#include <cmath>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/json_value.h"

namespace folivant::fontpkg {

namespace {

using base::Json;

// Readers of one key of an object. A missing key or null leaves the target
// unchanged (the empty value); any other type mismatch is an error naming the
// record and the key.
base::Status readText(const Json& obj, const char* record, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) return base::Errorf("invalid %s JSON: %q must be a string", record, key);
  out = it->get<std::string>();
  return base::Ok();
}

base::Status readInt(const Json& obj, const char* record, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<int64_t>();
    return base::Ok();
  }
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) {
      out = static_cast<int64_t>(u);
      return base::Ok();
    }
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    // Exactly representable whole numbers within the int64 range.
    if (const std::optional<int64_t> v = base::FloatToInt<int64_t>(d); v && d == std::trunc(d)) {
      out = *v;
      return base::Ok();
    }
  }
  return base::Errorf("invalid %s JSON: %q must be a whole number", record, key);
}

base::Status readTextMap(const Json& obj, const char* record, const char* key,
                         std::map<std::string, std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (!it->is_object()) return base::Errorf("invalid %s JSON: %q must be an object", record, key);
  for (auto e = it->begin(); e != it->end(); ++e) {
    if (e->is_null()) {
      out[e.key()] = "";
      continue;
    }
    if (!e->is_string()) {
      return base::Errorf("invalid %s JSON: %q entry %q must be a string", record, key, e.key());
    }
    out[e.key()] = e->get<std::string>();
  }
  return base::Ok();
}

base::Status expectObject(const Json& v, const char* record) {
  if (v.is_object() || v.is_null()) return base::Ok();
  return base::Errorf("invalid %s JSON: want an object", record);
}

}  // namespace

Json FaceToJson(const Face& face) {
  Json j = Json::object();
  j["path"] = face.path;
  j["size"] = face.size;
  j["media_type"] = face.media_type;
  j["format"] = face.format.str();
  j["sha256"] = face.sha256;
  j["family"] = face.family;
  if (!face.postscript_name.empty()) j["postscript_name"] = face.postscript_name;
  j["style"] = face.style;
  j["weight"] = face.weight;
  j["stretch"] = face.stretch;
  if (face.face_index != 0) j["face_index"] = face.face_index;
  if (!face.variations.empty()) j["variations"] = face.variations;
  j["embedding"] = face.embedding.str();
  return j;
}

Json ManifestToJson(const Manifest& manifest) {
  Json j = Json::object();
  j["version"] = manifest.version;
  Json faces = Json::object();
  for (const auto& [id, face] : manifest.faces) faces[id] = FaceToJson(face);  // ascending
  j["faces"] = std::move(faces);
  return j;
}

Json BindingToJson(const Binding& binding) {
  Json j = Json::object();
  j["ref"] = binding.ref;
  j["requested"] = binding.requested;
  j["family"] = binding.family;
  Json faces = Json::object();
  for (const auto& [key, id] : binding.faces) faces[key] = id;  // ascending
  j["faces"] = std::move(faces);
  return j;
}

base::Result<Face> FaceFromJson(const Json& v) {
  constexpr const char* kRecord = "font face";
  FV_TRY(expectObject(v, kRecord));
  Face f;
  if (v.is_null()) return f;
  std::string format, embedding;
  FV_TRY(readText(v, kRecord, "path", f.path));
  FV_TRY(readInt(v, kRecord, "size", f.size));
  FV_TRY(readText(v, kRecord, "media_type", f.media_type));
  FV_TRY(readText(v, kRecord, "format", format));
  FV_TRY(readText(v, kRecord, "sha256", f.sha256));
  FV_TRY(readText(v, kRecord, "family", f.family));
  FV_TRY(readText(v, kRecord, "postscript_name", f.postscript_name));
  FV_TRY(readText(v, kRecord, "style", f.style));
  FV_TRY(readInt(v, kRecord, "weight", f.weight));
  FV_TRY(readText(v, kRecord, "stretch", f.stretch));
  FV_TRY(readInt(v, kRecord, "face_index", f.face_index));
  FV_TRY(readText(v, kRecord, "variations", f.variations));
  FV_TRY(readText(v, kRecord, "embedding", embedding));
  f.format = Format(std::move(format));
  f.embedding = Embedding(std::move(embedding));
  return f;
}

base::Result<Manifest> ManifestFromJson(const Json& v) {
  constexpr const char* kRecord = "font manifest";
  FV_TRY(expectObject(v, kRecord));
  Manifest m;
  m.version.clear();
  if (v.is_null()) return m;
  FV_TRY(readText(v, kRecord, "version", m.version));
  auto it = v.find("faces");
  if (it != v.end() && !it->is_null()) {
    if (!it->is_object()) return base::Errorf("invalid %s JSON: %q must be an object", kRecord, "faces");
    for (auto e = it->begin(); e != it->end(); ++e) {
      auto face = FaceFromJson(*e);
      if (!face) return base::Wrap(face.error(), e.key());
      m.faces[e.key()] = std::move(*face);
    }
  }
  return m;
}

base::Result<Binding> BindingFromJson(const Json& v) {
  constexpr const char* kRecord = "font binding";
  FV_TRY(expectObject(v, kRecord));
  Binding b;
  if (v.is_null()) return b;
  FV_TRY(readText(v, kRecord, "ref", b.ref));
  FV_TRY(readText(v, kRecord, "requested", b.requested));
  FV_TRY(readText(v, kRecord, "family", b.family));
  FV_TRY(readTextMap(v, kRecord, "faces", b.faces));
  return b;
}

// ---- text forms ---------------------------------------------------------------

std::string ManifestJSON(const Manifest& manifest) { return base::JsonCompact(ManifestToJson(manifest)); }

base::Result<Manifest> ParseManifestJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxManifestJSONBytes));
  return ManifestFromJson(v);
}

std::string BindingJSON(const Binding& binding) { return base::JsonCompact(BindingToJson(binding)); }

base::Result<Binding> ParseBindingJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxManifestJSONBytes));
  return BindingFromJson(v);
}

std::string BindingsJSON(const std::vector<Binding>& bindings) {
  Json arr = Json::array();
  for (const Binding& b : bindings) arr.push_back(BindingToJson(b));
  return base::JsonCompact(arr);
}

base::Result<std::vector<Binding>> ParseBindingsJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxManifestJSONBytes));
  std::vector<Binding> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return base::Error("invalid font bindings JSON: want an array");
  for (const Json& e : v) {
    FV_ASSIGN_OR_RETURN(Binding b, BindingFromJson(e));
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace folivant::fontpkg
