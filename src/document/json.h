// The JSON form of the importers' document model, as the interface reads it.
//
// Writing follows the rules listed in document.h (always-written keys,
// omit-empty keys, null versus [] for lists, maps in key order) and is compact,
// in the number forms of base/json.h. Reading is the reverse and tolerant in
// the same way a typed reader is: unknown keys are ignored, a missing or null
// key leaves the default (empty text, 0, false; lists read null as empty, a
// colour's missing alpha reads as 0), and vocabulary texts are kept as they
// are. A value of the wrong kind fails the whole read and names the value's
// path, e.g. "decode document: pages[0].order: expected an integer, got 1.5".
//
//   FV_ASSIGN_OR_RETURN(std::string text, ToJSON(doc));
//   FV_ASSIGN_OR_RETURN(Document back, FromJSON<Document>(text));
//
// Supported types: Document, Page, Node, Path, Rect, Margins, Transform, Color.
// For embedding into a larger JSON value use document/json_value.h.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "document/document.h"

namespace folivant::document {

// Largest JSON text FromJSON accepts (checked before parsing).
inline constexpr std::size_t kMaxDocumentJSONBytes = std::size_t{256} << 20;
// Deepest nesting of objects and lists FromJSON follows (a node inside a group
// takes four levels: group, children, the list item, the node).
inline constexpr int kMaxJSONDepth = 512;

// Compact JSON text. Fails only for a number that JSON cannot hold (NaN or an
// infinity): "json: unsupported value: NaN".
template <class T>
base::Result<std::string> ToJSON(const T& value);

// How StreamJSON treats the document it writes.
struct StreamOptions {
  // Frees each page, story and asset once written, leaving those lists and
  // maps empty: for a caller that only wants the text.
  bool release = false;
  // Writes NaN and the infinities as null (as base::JsonCompact does)
  // instead of failing.
  bool non_finite_as_null = false;
};

// The text ToJSON gives for `doc`, handed to `write` in pieces in order,
// built a page, a story, an asset at a time: the whole document never
// exists as one JSON value beside the document. On failure the text handed
// over so far is incomplete.
base::Status StreamJSON(Document& doc, const std::function<void(std::string_view)>& write,
                        StreamOptions options = {});
// The same for a document that stays as it is (`release` is ignored).
base::Status StreamJSON(const Document& doc, const std::function<void(std::string_view)>& write,
                        StreamOptions options = {});

// Reads JSON text of at most kMaxDocumentJSONBytes. Syntax errors, size and
// depth limits and values of the wrong kind fail with "decode <type>: ...";
// on failure nothing is returned.
template <class T>
base::Result<T> FromJSON(std::string_view text);

}  // namespace folivant::document
