/*
 * Turns values of the document model into compact JSON text and back, using the codec's field
 * tables and rules. A Document is streamed: ToJSON passes a sink that appends to a string, and a
 * stream object walks the document's members, building and writing one JSON value at a time. The
 * other types are built as one value, checked for non-finite numbers and then written. Reading
 * parses the text under the size limit and lets the codec fill a fresh value; a failure in either
 * step gets a prefix naming the type.
 */
#include "document/json.h"

#include <cmath>
#include <type_traits>
#include <vector>

#include "base/float_format.h"
#include "base/fmt.h"
#include "document/json_codec_p.h"
#include "document/json_value.h"

namespace folivant::document {
namespace {

using base::Json;

// Chosen at compile time for the "decode <type>" prefix; a type outside the list falls through to
// "value".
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

// Stops at the first NaN or infinity taken from the stack. Children are pushed in order and popped
// from the back, so for [NaN, +Inf] the error names +Inf.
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

// Starts from a value-initialised T, so absent keys keep their zero defaults, and a failed read
// drops the half-filled value.
template <class T>
base::Result<T> FromJsonValue(const Json& v) {
  T out{};
  base::Status read = codec::Read(v, codec::Where{}, out);
  if (!read) return base::Error(base::Sprintf("decode %s: ", labelOf<T>()) + read.error().Message());
  return out;
}

namespace {

// The document's own keys in its table's order (document_fields.cpp) and with its
// omission rules, each member written as a value of its own.
class documentStream {
 public:
  documentStream(const std::function<void(std::string_view)>& write, StreamOptions o) : write_(write), o_(o) {}

  template <class D>
  base::Status document(D& d) {
    write_("{\"meta\":");
    FV_TRY(piece(d.meta));
    write_(",\"pages\":");
    // An optional list always gets its key: null when absent, [] when empty. Spreads are a plain
    // list and lose the key when empty.
    FV_TRY(list(d.pages));
    if (!d.spreads.empty()) {
      write_(",\"spreads\":");
      FV_TRY(items(d.spreads));
    }
    write_(",\"layers\":");
    FV_TRY(list(d.layers));
    // map() writes its own leading comma, which relies on "meta", "pages" and "layers" having been
    // written already.
    FV_TRY(map("stories", d.stories));
    FV_TRY(map("paragraph_styles", d.paragraph_styles));
    FV_TRY(map("character_styles", d.character_styles));
    FV_TRY(map("object_styles", d.object_styles));
    FV_TRY(map("assets", d.assets));
    FV_TRY(map("swatches", d.swatches));
    FV_TRY(map("fonts", d.fonts));
    write_(",\"color_context\":");
    FV_TRY(piece(d.color_context));
    write_("}");
    return base::Ok();
  }

 private:
  // A Page does not come here, because overload resolution prefers the two non-template overloads
  // below.
  template <class T>
  base::Status piece(const T& value) {
    Json v = codec::ToJson(value);
    if (!o_.non_finite_as_null) FV_TRY(CheckFinite(v));
    write_(base::JsonCompact(v));
    return base::Ok();
  }

  // A page is written a member at a time and its nodes one by one (each
  // freed once written when the document is released): a page of many
  // nodes as one JSON value takes many times the memory of the nodes.
  base::Status piece(Page& p) { return page(p); }
  base::Status piece(const Page& p) { return page(p); }

  template <class P>
  base::Status page(P& p) {
    write_("{");
    bool first = true;
    for (const base::jsonrec::Field<codec::Rules, Page>& f : codec::JsonFields(codec::Tag<Page>{})) {
      // An absent node list takes the ordinary route through its table entry.
      if (f.key == "nodes" && p.nodes) {
        if (!first) write_(",");
        first = false;
        write_("\"nodes\":");
        FV_TRY(items(*p.nodes));
        continue;
      }
      // A field may put nothing in the object when its key is omitted, so the commas follow
      // `first` and not the field's position.
      Json::object_t member;
      f.write(f, p, member);
      for (const auto& [key, value] : member) {
        if (!o_.non_finite_as_null) FV_TRY(CheckFinite(value));
        if (!first) write_(",");
        first = false;
        write_(base::JsonCompact(Json(key)));
        write_(":");
        write_(base::JsonCompact(value));
      }
    }
    write_("}");
    return base::Ok();
  }

  template <class L>
  base::Status items(L& list) {
    write_("[");
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) write_(",");
      FV_TRY(piece(list[i]));
      if constexpr (!std::is_const_v<L>) {
        // Assigning an empty element drops the contents at once and leaves the indices valid for
        // the rest of the loop; clear() then removes the husks.
        if (o_.release) list[i] = typename L::value_type{};
      }
    }
    write_("]");
    if constexpr (!std::is_const_v<L>) {
      if (o_.release) list.clear();
    }
    return base::Ok();
  }

  template <class L>
  base::Status list(L& list) {
    if (!list) {
      write_("null");
      return base::Ok();
    }
    return items(*list);
  }

  template <class M>
  base::Status map(const char* key, M& m) {
    if (m.empty()) return base::Ok();
    write_(",");
    write_(base::JsonCompact(Json(key)));
    write_(":{");
    bool first = true;
    for (auto it = m.begin(); it != m.end();) {
      if (!first) write_(",");
      first = false;
      write_(base::JsonCompact(Json(std::string_view(it->first))));
      write_(":");
      FV_TRY(piece(it->second));
      if constexpr (!std::is_const_v<M>) {
        if (o_.release) {
          // erase() returns the next entry, so the increment below must be skipped.
          it = m.erase(it);
          continue;
        }
      }
      ++it;
    }
    write_("}");
    return base::Ok();
  }

  // A reference, so the callable must outlive the stream; StreamJSON uses the stream as a
  // temporary within one call.
  const std::function<void(std::string_view)>& write_;
  StreamOptions o_;
};

}  // namespace

base::Status StreamJSON(Document& doc, const std::function<void(std::string_view)>& write, StreamOptions options) {
  return documentStream(write, options).document(doc);
}

// With a const document the list and map types deduce as const too, so the branches that empty
// them are not compiled.
base::Status StreamJSON(const Document& doc, const std::function<void(std::string_view)>& write,
                        StreamOptions options) {
  options.release = false;
  return documentStream(write, options).document(doc);
}

template <class T>
base::Result<std::string> ToJSON(const T& value) {
  if constexpr (std::is_same_v<T, Document>) {
    // Written in pieces: a long document as one JSON value takes several
    // times the memory of the document itself.
    std::string out;
    // `value` is const, which selects the overload that leaves the document alone; on failure the
    // partial text is dropped.
    FV_TRY(StreamJSON(value, [&out](std::string_view s) { out.append(s); }));
    return out;
  } else {
    Json v = ToJsonValue(value);
    FV_TRY(CheckFinite(v));
    return base::JsonCompact(v);
  }
}

template <class T>
base::Result<T> FromJSON(std::string_view text) {
  auto v = base::ParseJson(text, kMaxDocumentJSONBytes);
  // Wrap keeps the parser's error recognisable, so a caller can still test for ErrJSONTooLarge.
  if (!v) return base::Wrap(v.error(), base::Sprintf("decode %s", labelOf<T>()));
  return FromJsonValue<T>(*v);
}

#define FOLIVANT_DOCUMENT_JSON(T)                                      \
  template Json ToJsonValue<T>(const T&);                              \
  template base::Result<T> FromJsonValue<T>(const Json&);              \
  template base::Result<std::string> ToJSON<T>(const T&);              \
  template base::Result<T> FromJSON<T>(std::string_view);

// The templates are defined in this source file, so another type needs its own line here before
// other sources can link against it.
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
