/*
 * Converts the font records to and from JSON through one field table per record, used for both
 * writing and reading. The text readers parse under the size limit and hand the value to the
 * matching FromJson function, which goes through readRecord to fill a starting record. At follows
 * the reader down the document so that Rules::Mismatch can say where a wrong type sits. Values are
 * not judged here: a manifest with a bad version or hash still reads, and Validate must be called
 * afterwards. FileInfoToJson stands apart, building its object by hand for output.
 */
#include "fontpkg/manifest_json.h"

#include <string>

#include "base/fmt.h"
#include "base/json_record.h"
#include "base/json_value.h"

namespace folivant::fontpkg {

namespace {

using base::Json;
using base::jsonrec::Field;
using base::jsonrec::Member;
using base::jsonrec::Omit;
using base::jsonrec::Want;

// Where a value sits, for the errors: the record being read ("font face"),
// the member's key and, in a binding's faces, the entry. A face of a
// manifest is read under its id, which prefixes its errors ("x: ...").
struct At {
  std::string_view record;
  // Owned, unlike the views beside it, because Key builds it from a temporary string.
  std::string prefix;
  std::string_view key;    // empty at the record itself
  std::string_view entry;  // an entry of the binding's "faces"
  bool in_faces = false;   // the value is the record's "faces" map

  // Steps into member or entry k. For {"faces":{"x":{"size":1.5}}} in a manifest, "faces" sets
  // in_faces, "x" starts a font face with the prefix "x: ", and "size" becomes the key, giving: x:
  // invalid font face JSON: "size" must be a whole number.
  At Key(std::string_view k) const {
    if (in_faces && record == "font manifest") return At{"font face", std::string(k) + ": ", {}, {}, false};
    // A binding's faces hold plain strings, so the record and key stay and the style key becomes
    // the entry.
    if (in_faces) return At{record, prefix, key, k, false};
    // The current key must still be empty, so that "faces" counts as the map just at the top level
    // of a record.
    return At{record, prefix, k, {}, key.empty() && k == "faces"};
  }
  At Index(std::size_t) const { return *this; }
};

// A member missing or null leaves the target unchanged (the empty value);
// any other type mismatch is an error naming the record and the key.
struct Rules {
  using At = fontpkg::At;
  static base::Error Mismatch(const Json&, const At& at, Want want) {
    // Tested first, since an entry also has a key set and would otherwise be reported as the whole
    // "faces" member.
    if (!at.entry.empty()) {
      return base::Errorf("invalid %s JSON: %q entry %q must be a string", at.record, at.key, at.entry);
    }
    if (at.key.empty()) return base::Error(at.prefix + base::Sprintf("invalid %s JSON: want an object", at.record));
    const char* must = "a string";
    switch (want) {
      case Want::kInteger: must = "a whole number"; break;
      case Want::kObject: must = "an object"; break;
      case Want::kList: must = "a list"; break;
      case Want::kNumber: must = "a number"; break;
      case Want::kBoolean: must = "a boolean"; break;
      case Want::kText: break;
    }
    return base::Error(at.prefix + base::Sprintf("invalid %s JSON: %q must be %s", at.record, at.key, must));
  }
};

// Format and Embedding as their text.
template <class T>
struct TextForm {
  static Json Write(const T& v) { return v.str(); }
  static base::Status Read(const Json& v, const At& at, T& out) {
    if (!v.is_string()) return Rules::Mismatch(v, at, Want::kText);
    // Any text is taken, so "woff" reads without error and is refused later by Face::validate.
    out = T(v.get<std::string>());
    return base::Ok();
  }
};

template <class T>
using Fields = base::jsonrec::Table<Rules, T>;

// The table order is the order of the written keys, so moving a line changes the bytes and with
// them the hashes of saved templates. Omitted members read back as "" or 0, which keeps the round
// trip exact.
constexpr Field<Rules, Face> kFace[] = {
    Member<&Face::path>("path"),
    Member<&Face::size>("size"),
    Member<&Face::media_type>("media_type"),
    Member<&Face::format, TextForm<Format>>("format"),
    Member<&Face::sha256>("sha256"),
    Member<&Face::family>("family"),
    Member<&Face::postscript_name>("postscript_name", Omit::kEmpty),
    Member<&Face::style>("style"),
    Member<&Face::weight>("weight"),
    Member<&Face::stretch>("stretch"),
    Member<&Face::face_index>("face_index", Omit::kEmpty),
    Member<&Face::variations>("variations", Omit::kEmpty),
    Member<&Face::embedding, TextForm<Embedding>>("embedding"),
};
Fields<Face> JsonFields(base::jsonrec::Tag<Rules, Face>) { return kFace; }

constexpr Field<Rules, Manifest> kManifest[] = {
    Member<&Manifest::version>("version"),
    Member<&Manifest::faces>("faces"),  // ascending face id
};
Fields<Manifest> JsonFields(base::jsonrec::Tag<Rules, Manifest>) { return kManifest; }

constexpr Field<Rules, Binding> kBinding[] = {
    Member<&Binding::ref>("ref"),
    Member<&Binding::requested>("requested"),
    Member<&Binding::family>("family"),
    Member<&Binding::faces>("faces"),  // ascending style key
};
Fields<Binding> JsonFields(base::jsonrec::Tag<Rules, Binding>) { return kBinding; }

// A record read from `v` over `rec`; null reads as `rec` unchanged.
template <class T>
base::Result<T> readRecord(const Json& v, std::string_view record, T rec) {
  if (v.is_null()) return rec;
  FV_TRY(base::jsonrec::Read<Rules>(v, At{record, {}, {}, {}, false}, rec));
  return rec;
}

}  // namespace

Json FaceToJson(const Face& face) { return base::jsonrec::Write<Rules>(face); }
Json ManifestToJson(const Manifest& manifest) { return base::jsonrec::Write<Rules>(manifest); }
Json BindingToJson(const Binding& binding) { return base::jsonrec::Write<Rules>(binding); }

base::Result<Face> FaceFromJson(const Json& v) { return readRecord(v, "font face", Face{}); }

base::Result<Manifest> ManifestFromJson(const Json& v) {
  Manifest m;
  // Manifest starts with version "1", so without this a text lacking the key would pass the
  // version check.
  m.version.clear();  // a file without a version has none
  return readRecord(v, "font manifest", std::move(m));
}

base::Result<Binding> BindingFromJson(const Json& v) { return readRecord(v, "font binding", Binding{}); }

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
  // Starts as an array so that an empty list is written as [] and not null.
  Json arr = Json::array();
  for (const Binding& b : bindings) arr.push_back(BindingToJson(b));
  return base::JsonCompact(arr);
}

base::Result<std::vector<Binding>> ParseBindingsJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxManifestJSONBytes));
  std::vector<Binding> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return base::Error("invalid font bindings JSON: want an array");
  // One bad element fails the whole list, while a null element becomes an empty Binding.
  for (const Json& e : v) {
    FV_ASSIGN_OR_RETURN(Binding b, BindingFromJson(e));
    out.push_back(std::move(b));
  }
  return out;
}

base::Json FileInfoToJson(const FileInfo& info) {
  base::Json faces = base::Json::array();
  // Unlike FaceToJson, this writes its keys even when a value is empty or zero.
  for (const FaceInfo& f : info.Faces) {
    base::Json j = base::Json::object();
    j["index"] = f.Index;
    j["family"] = f.Family;
    j["subfamily"] = f.Subfamily;
    j["postscript"] = f.PostScript;
    j["style"] = f.Style;
    j["weight"] = f.Weight;
    j["stretch"] = f.Stretch;
    j["embedding"] = f.Embedding.str();
    j["variable"] = f.Variable;
    faces.push_back(std::move(j));
  }
  base::Json result = base::Json::object();
  result["format"] = info.Format.str();
  result["faces"] = std::move(faces);
  return result;
}

}  // namespace folivant::fontpkg
