// Private to the document module: the JSON codec's building blocks.
//
// Writing is a set of ToJson overloads, one per record, that apply the
// omission rules of document.h. Reading is a set of Read overloads walking the
// parsed value; a reader that meets a value of the wrong kind throws
// DecodeFailure with the path of the value ("pages[0].nodes[2].bounds.X"),
// and the public entry points (json.cpp) turn it into an Error. Nothing else
// throws it, and it never leaves the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "document/document.h"

namespace folivant::document::codec {

using base::Json;

// ---- reading ------------------------------------------------------------------

struct DecodeFailure {
  std::string path;
  std::string message;
};

// One step of the path from the root to the value being read; rendered into
// text only when something fails.
struct Where {
  const Where* parent = nullptr;
  std::string_view key;  // an object key, or empty for a list index
  std::size_t index = 0;
  bool is_index = false;
  int depth = 0;

  Where Key(std::string_view k) const { return Where{this, k, 0, false, depth + 1}; }
  Where Index(std::size_t i) const { return Where{this, {}, i, true, depth + 1}; }
  std::string Text() const;
};

[[noreturn]] void Fail(const Where& at, std::string message);
// Fails unless `v` is of the kind named (messages "expected an object, got string").
void ExpectObject(const Json& v, const Where& at);
void ExpectArray(const Json& v, const Where& at);

// Scalars. The value is never null here: callers skip nulls, which leave the
// target unchanged (a missing number reads as 0).
void Read(const Json& v, const Where& at, std::string& out);
void Read(const Json& v, const Where& at, double& out);
void Read(const Json& v, const Where& at, bool& out);
void Read(const Json& v, const Where& at, int64_t& out);

// Records (document_read.cpp and color_json.cpp).
void Read(const Json& v, const Where& at, Color& out);
void Read(const Json& v, const Where& at, Transform& out);
void Read(const Json& v, const Where& at, Rect& out);
void Read(const Json& v, const Where& at, Margins& out);
void Read(const Json& v, const Where& at, PathCommand& out);
void Read(const Json& v, const Where& at, Path& out);
void Read(const Json& v, const Where& at, Timestamp& out);
void Read(const Json& v, const Where& at, Meta& out);
void Read(const Json& v, const Where& at, Grid& out);
void Read(const Json& v, const Where& at, BaselineGrid& out);
void Read(const Json& v, const Where& at, Spread& out);
void Read(const Json& v, const Where& at, Layer& out);
void Read(const Json& v, const Where& at, GradientStop& out);
void Read(const Json& v, const Where& at, Gradient& out);
void Read(const Json& v, const Where& at, Paint& out);
void Read(const Json& v, const Where& at, Stroke& out);
void Read(const Json& v, const Where& at, Effect& out);
void Read(const Json& v, const Where& at, std::array<double, 8>& out);
void Read(const Json& v, const Where& at, AnnotationData& out);
void Read(const Json& v, const Where& at, GroupData& out);
void Read(const Json& v, const Where& at, TextFrameData& out);
void Read(const Json& v, const Where& at, ImageFrameData& out);
void Read(const Json& v, const Where& at, ShapeData& out);
void Read(const Json& v, const Where& at, LineData& out);
void Read(const Json& v, const Where& at, TableColumnDef& out);
void Read(const Json& v, const Where& at, TableCell& out);
void Read(const Json& v, const Where& at, TableRow& out);
void Read(const Json& v, const Where& at, TableStyle& out);
void Read(const Json& v, const Where& at, TableFrameData& out);
void Read(const Json& v, const Where& at, FormFieldData& out);
void Read(const Json& v, const Where& at, Node& out);
void Read(const Json& v, const Where& at, Page& out);
void Read(const Json& v, const Where& at, CharAttrs& out);
void Read(const Json& v, const Where& at, Run& out);
void Read(const Json& v, const Where& at, Paragraph& out);
void Read(const Json& v, const Where& at, Story& out);
void Read(const Json& v, const Where& at, LineSpacing& out);
void Read(const Json& v, const Where& at, ParagraphStyle& out);
void Read(const Json& v, const Where& at, CharacterStyle& out);
void Read(const Json& v, const Where& at, ObjectStyle& out);
void Read(const Json& v, const Where& at, Asset& out);
void Read(const Json& v, const Where& at, Swatch& out);
void Read(const Json& v, const Where& at, FontRef& out);
void Read(const Json& v, const Where& at, ICCProfile& out);
void Read(const Json& v, const Where& at, OutputIntent& out);
void Read(const Json& v, const Where& at, ColorContext& out);
void Read(const Json& v, const Where& at, Document& out);

template <class T>
void Read(const Json& v, const Where& at, std::optional<T>& out) {
  out.emplace();
  Read(v, at, *out);
}

template <class T>
void Read(const Json& v, const Where& at, Boxed<T>& out) {
  Read(v, at, out.emplace());
}

template <class T>
void Read(const Json& v, const Where& at, std::vector<T>& out) {
  ExpectArray(v, at);
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T item{};
    // A null element reads as the zero value, as it would in a typed reader.
    if (!v[i].is_null()) Read(v[i], at.Index(i), item);
    out.push_back(std::move(item));
  }
}

template <class T>
void Read(const Json& v, const Where& at, std::map<std::string, T>& out) {
  ExpectObject(v, at);
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    T item{};
    if (!it.value().is_null()) Read(it.value(), at.Key(it.key()), item);
    out.insert_or_assign(it.key(), std::move(item));
  }
}

// The keys of one object. Get leaves `out` unchanged when the key is missing
// or null; keys it is not asked for are ignored.
class Fields {
 public:
  Fields(const Json& v, const Where& at) : v_(v), at_(at) { ExpectObject(v, at); }

  template <class T>
  void Get(std::string_view key, T& out) const {
    const Json* v = Find(key);
    if (v == nullptr || v->is_null()) return;
    Read(*v, at_.Key(key), out);
  }
  // Base64 text into bytes.
  void GetBytes(std::string_view key, std::string& out) const;

 private:
  // The member named `key`, or null. Readers ask for the keys in the order
  // the writer puts them, so the member after the last one found is tried
  // before the members are searched.
  const Json* Find(std::string_view key) const;

  const Json& v_;
  const Where& at_;
  mutable std::size_t next_ = 0;
};

// ---- writing --------------------------------------------------------------------

inline Json ToJson(const std::string& s) { return Json(s); }
inline Json ToJson(double d) { return Json(d); }
inline Json ToJson(bool b) { return Json(b); }
inline Json ToJson(int64_t i) { return Json(i); }

Json ToJson(const Color& c);
Json ToJson(const Transform& t);
Json ToJson(const Rect& r);
Json ToJson(const Margins& m);
Json ToJson(const PathCommand& c);
Json ToJson(const Path& p);
Json ToJson(const Timestamp& t);
Json ToJson(const Meta& m);
Json ToJson(const Grid& g);
Json ToJson(const BaselineGrid& g);
Json ToJson(const Spread& s);
Json ToJson(const Layer& l);
Json ToJson(const GradientStop& s);
Json ToJson(const Gradient& g);
Json ToJson(const Paint& p);
Json ToJson(const Stroke& s);
Json ToJson(const Effect& e);
Json ToJson(const std::array<double, 8>& q);
Json ToJson(const AnnotationData& a);
Json ToJson(const GroupData& g);
Json ToJson(const TextFrameData& t);
Json ToJson(const ImageFrameData& i);
Json ToJson(const ShapeData& s);
Json ToJson(const LineData& l);
Json ToJson(const TableColumnDef& c);
Json ToJson(const TableCell& c);
Json ToJson(const TableRow& r);
Json ToJson(const TableStyle& s);
Json ToJson(const TableFrameData& t);
Json ToJson(const FormFieldData& f);
Json ToJson(const Node& n);
Json ToJson(const Page& p);
Json ToJson(const CharAttrs& a);
Json ToJson(const Run& r);
Json ToJson(const Paragraph& p);
Json ToJson(const Story& s);
Json ToJson(const LineSpacing& l);
Json ToJson(const ParagraphStyle& s);
Json ToJson(const CharacterStyle& s);
Json ToJson(const ObjectStyle& s);
Json ToJson(const Asset& a);
Json ToJson(const Swatch& s);
Json ToJson(const FontRef& f);
Json ToJson(const ICCProfile& p);
Json ToJson(const OutputIntent& o);
Json ToJson(const ColorContext& c);
Json ToJson(const Document& d);

// An empty object with room for `members` keys. An object's members sit in
// a vector of pair<const string, Json>, which cannot be moved without a
// possible throw, so every growth of it deep-copies the members already in
// it: records that hold a large member before others (a document's pages,
// a page's nodes) make room for all their keys first.
inline Json ObjectWithRoom(std::size_t members) {
  Json o = Json::object();
  o.get_ref<Json::object_t&>().reserve(members);
  return o;
}

// A list always written: null when never set.
template <class T>
Json ListOrNull(const std::optional<std::vector<T>>& list) {
  if (!list) return Json(nullptr);
  Json a = Json::array();
  for (const T& item : *list) a.push_back(ToJson(item));
  return a;
}

// A list omitted when empty.
template <class T>
void SetList(Json& obj, const char* key, const std::vector<T>& list) {
  if (list.empty()) return;
  Json a = Json::array();
  for (const T& item : list) a.push_back(ToJson(item));
  obj[key] = std::move(a);
}

// A map omitted when empty; std::map already holds its keys in byte order,
// each once, so the members are appended as they come: looking each key up
// first (as o[k] does in an ordered object) would cost a scan per key.
template <class T>
void SetMap(Json& obj, const char* key, const std::map<std::string, T>& map) {
  if (map.empty()) return;
  Json o = Json::object();
  auto& members = o.get_ref<Json::object_t&>();
  members.reserve(map.size());
  for (const auto& [k, v] : map) members.emplace_back(k, ToJson(v));
  obj[key] = std::move(o);
}

// A value written exactly when present.
template <class T>
void SetOptional(Json& obj, const char* key, const std::optional<T>& value) {
  if (value) obj[key] = ToJson(*value);
}
template <class T>
void SetOptional(Json& obj, const char* key, const Boxed<T>& value) {
  if (value) obj[key] = ToJson(*value);
}

}  // namespace folivant::document::codec
