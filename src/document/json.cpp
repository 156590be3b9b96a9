#include "document/json.h"

#include <cmath>
#include <vector>

#include "base/gotext.h"
#include "document/json_codec_p.h"
#include "document/json_value.h"

namespace folivant::document {
namespace {

using base::Json;

template <class T>
constexpr std::string_view labelOf() {
  if constexpr (std::is_same_v<T, Document>) return "document";
  if constexpr (std::is_same_v<T, Page>) return "page";
  if constexpr (std::is_same_v<T, Node>) return "node";
  if constexpr (std::is_same_v<T, Path>) return "path";
  if constexpr (std::is_same_v<T, Rect>) return "rect";
  if constexpr (std::is_same_v<T, Margins>) return "margins";
  if constexpr (std::is_same_v<T, Transform>) return "transform";
  if constexpr (std::is_same_v<T, Color>) return "color";
  return "value";
}

}  // namespace

base::Status CheckFinite(const Json& root) {
  // Iterative: a value handed in from outside may be deeply nested.
  std::vector<const Json*> stack{&root};
  while (!stack.empty()) {
    const Json* v = stack.back();
    stack.pop_back();
    if (v->is_number_float()) {
      double d = v->get<double>();
      if (!std::isfinite(d)) return base::Errorf("json: unsupported value: %s", base::FormatFloatV(d));
    } else if (v->is_structured()) {
      for (const Json& child : *v) stack.push_back(&child);
    }
  }
  return base::Ok();
}

template <class T>
Json ToJsonValue(const T& value) {
  return codec::ToJson(value);
}

template <class T>
base::Result<T> FromJsonValue(const Json& v) {
  T out{};
  try {
    codec::Where root;
    codec::Read(v, root, out);
  } catch (const codec::DecodeFailure& f) {
    std::string msg = base::Sprintf("decode %s: ", labelOf<T>());
    if (!f.path.empty()) msg += f.path + ": ";
    return base::Error(msg + f.message);
  }
  return out;
}

template <class T>
base::Result<std::string> ToJSON(const T& value) {
  Json v = ToJsonValue(value);
  FV_TRY(CheckFinite(v));
  return base::JsonCompact(v);
}

template <class T>
base::Result<T> FromJSON(std::string_view text) {
  auto v = base::ParseJson(text, kMaxDocumentJSONBytes);
  if (!v) return base::Wrap(v.error(), base::Sprintf("decode %s", labelOf<T>()));
  return FromJsonValue<T>(*v);
}

#define FOLIVANT_DOCUMENT_JSON(T)                                      \
  template Json ToJsonValue<T>(const T&);                              \
  template base::Result<T> FromJsonValue<T>(const Json&);              \
  template base::Result<std::string> ToJSON<T>(const T&);              \
  template base::Result<T> FromJSON<T>(std::string_view);

FOLIVANT_DOCUMENT_JSON(Document)
FOLIVANT_DOCUMENT_JSON(Page)
FOLIVANT_DOCUMENT_JSON(Node)
FOLIVANT_DOCUMENT_JSON(Path)
FOLIVANT_DOCUMENT_JSON(Rect)
FOLIVANT_DOCUMENT_JSON(Margins)
FOLIVANT_DOCUMENT_JSON(Transform)
FOLIVANT_DOCUMENT_JSON(Color)

#undef FOLIVANT_DOCUMENT_JSON

}  // namespace folivant::document
