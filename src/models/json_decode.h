// The template format's JSON dialect for the record tables of
// base/json_record.h: the element, page and template records (and the
// template summary) are read and written by those tables under these rules.
// Heavy: includes nlohmann/json; for .cpp files only.
//
// The rules every record reader follows: unknown keys are ignored; a member
// that is null leaves the field as it was; a member of the wrong JSON kind,
// or a number that does not fit the field (a fraction or an out-of-range
// value for an integer), fails with
//   json: cannot unmarshal <kind> into <Record>.<key> of type <type>
// and the reading yields no record. <Record>.<key> names the record the
// reading started from (or the nearest one read on its own: an element
// inside a page is "Element"), then each key below it; list positions and
// the keys of text maps are not named.
//
// Thread safety: stateless; use from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "base/json_value.h"
#include "models/page_settings.h"

namespace folivant::models::jsondecode {

// "string", "number", "bool", "array", "object" or "null".
std::string_view KindName(const base::Json& v);

// The type error for `v` found at `where` ("Element.rotation") expecting `type`.
base::Error TypeError(const base::Json& v, std::string_view where, std::string_view type);

// Where a value sits: the record's name at the root, then the keys below it.
struct At {
  const At* parent = nullptr;
  std::string_view key;  // the record's name at the root; empty for a list item
  int depth = 0;         // nesting the reader counts for its own limits

  static At Root(std::string_view record, int depth = 0) { return At{nullptr, record, depth}; }
  At Key(std::string_view k) const { return At{this, k, depth}; }
  At Index(std::size_t) const { return At{this, {}, depth}; }
  // "Element.style.font_size".
  std::string Text() const;
};

// The dialect. A module with records of its own in this format derives from
// it and adds its value types.
struct Rules {
  using At = jsondecode::At;
  static base::Error Mismatch(const base::Json& v, const At& at, base::jsonrec::Want want);
  // Margins (a bleed) are left out when no side is set; folds when they
  // name no type, axis or position.
  static bool IsEmpty(const Margins& m);
  static bool IsEmpty(const FoldSettings& f);
  // A static table row: text values only, named by the row's place alone.
  [[nodiscard]] static base::Status Read(const base::Json& v, const At& at,
                                         std::map<std::string, std::string>& out);
};

template <class T>
using Fields = base::jsonrec::Table<Rules, T>;

// Reads `v` as the record T from its own root `record`; null reads as a
// default-made T.
template <class R, class T>
[[nodiscard]] base::Status ReadRoot(const base::Json& v, std::string_view record, T& out, int depth = 0) {
  if (v.is_null()) return base::Ok();
  return base::jsonrec::ReadRecord<R, T>(JsonFields(base::jsonrec::Tag<R, T>{}), v, At::Root(record, depth), out);
}

}  // namespace folivant::models::jsondecode
