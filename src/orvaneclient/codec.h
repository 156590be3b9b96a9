// Private to orvaneclient: the records' JSON dialect on the shared field
// tables (base/json_record.h), so a record's keys are described once and
// walked by both the writer and the reader.
//
// Reading is tolerant of what the service sends: keys match field names
// without regard to case (the last matching key wins), unknown keys are
// ignored, null leaves a field as it is, and a value of the wrong type fails
// the whole decode with the key of the field ("json: cannot unmarshal field
// \"id\": want string", the wording these errors have always had).
// Integers must be written as integers.
// Thread safety: pure functions over plain records; use from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/json_record.h"
#include "orvaneclient/profile.h"
#include "orvaneclient/records.h"

namespace folivant::orvaneclient::codec {

using base::Json;

base::Error typeError(std::string_view key, std::string_view want);

// Where a value sits: the key of its field; a list's items report the
// list's key, and the whole text reports none.
struct At {
  std::string_view key;
  At Key(std::string_view k) const { return At{k}; }
  At Index(std::size_t) const { return *this; }
};

struct Rules {
  using At = codec::At;
  static constexpr base::jsonrec::Keys kKeys = base::jsonrec::Keys::kAnyCase;

  static base::Error Mismatch(const Json& v, const At& at, base::jsonrec::Want want);

  static bool IsEmpty(const Timestamp&) { return false; }  // a struct: never omitted
  static bool IsEmpty(const RawJSON& v) { return v.text.empty() || v.text == "null"; }

  static Json Write(const Timestamp& v) { return v.Text(); }
  static Json Write(const RawJSON& v);
  static base::Status Read(const Json& j, const At& at, uint64_t& out);
  static base::Status Read(const Json& j, const At& at, int64_t& out);
  static base::Status Read(const Json& j, const At& at, Timestamp& out);
  static base::Status Read(const Json& j, const At& at, RawJSON& out);
};

using base::jsonrec::Member;
inline constexpr auto kOmit = base::jsonrec::Omit::kEmpty;
template <class T>
using Field = base::jsonrec::Field<Rules, T>;

// Records: each has a `table()` (records.h); a profile's is below.
template <class T>
  requires requires { T::table(); }
Fields<T> JsonFields(base::jsonrec::Tag<Rules, T>) {
  return T::table();
}
Fields<Profile> JsonFields(base::jsonrec::Tag<Rules, Profile>);

template <class T>
Json toJson(const T& v) {
  return base::jsonrec::Write<Rules>(v);
}
template <class T>
[[nodiscard]] base::Status fromJson(const Json& j, std::string_view key, T& out) {
  return base::jsonrec::Read<Rules>(j, At{key}, out);
}

// The last member of an object whose key equals `key` without regard to case.
const Json* member(const Json& obj, std::string_view key);

// ---- whole texts ------------------------------------------------------------------
// Parses `text` (nesting checked first; integers kept exact).
base::Result<Json> parse(std::string_view text);
// Decodes `text` into `out` by the reading rules above (a top-level null
// leaves it as it is).
template <class T>
base::Status decode(std::string_view text, T& out) {
  FV_ASSIGN_OR_RETURN(Json j, parse(text));
  if (j.is_null()) return base::Ok();
  return fromJson(j, "", out);
}
// The same for a value already read: its numbers as `parse` reads them from
// the value's text.
template <class T>
base::Status decodeValue(const Json& v, T& out) {
  if (v.is_null()) return base::Ok();
  return fromJson(base::JsonExactIntegers(v), "", out);
}

}  // namespace folivant::orvaneclient::codec
