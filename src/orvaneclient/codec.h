// Private to orvaneclient: one field table per record, walked by both the
// JSON writer and the reader, so a record's keys are described once.
//
// Reading follows Go's encoding/json: keys match field names without regard
// to case (the last matching key wins), unknown keys are ignored, null leaves
// a field as it is, and a value of the wrong type fails the whole decode.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/json_value.h"
#include "orvaneclient/profile.h"
#include "orvaneclient/records.h"

namespace folivant::orvaneclient::codec {

using base::Json;

base::Error typeError(std::string_view key, std::string_view want);

// ---- scalar conversions -------------------------------------------------------
inline Json toJson(const std::string& v) { return v; }
inline Json toJson(bool v) { return v; }
inline Json toJson(uint64_t v) { return v; }
inline Json toJson(int64_t v) { return v; }
inline Json toJson(const Timestamp& v) { return v.Text(); }
Json toJson(const RawJSON& v);
base::Status fromJson(const Json& j, std::string_view key, std::string& out);
base::Status fromJson(const Json& j, std::string_view key, bool& out);
base::Status fromJson(const Json& j, std::string_view key, uint64_t& out);
base::Status fromJson(const Json& j, std::string_view key, int64_t& out);
base::Status fromJson(const Json& j, std::string_view key, Timestamp& out);
base::Status fromJson(const Json& j, std::string_view key, RawJSON& out);

// Records are structs: never omitted.
template <class T>
bool isEmpty(const T&) { return false; }
bool isEmpty(const std::string& v);
inline bool isEmpty(bool v) { return !v; }
inline bool isEmpty(uint64_t v) { return v == 0; }
inline bool isEmpty(int64_t v) { return v == 0; }
inline bool isEmpty(const Timestamp&) { return false; }  // a struct: never omitted
inline bool isEmpty(const RawJSON& v) { return v.text.empty() || v.text == "null"; }
template <class T>
bool isEmpty(const std::vector<T>& v) { return v.empty(); }
template <class T>
bool isEmpty(const std::optional<T>& v) { return !v.has_value(); }

// Records: each has a `table()` returning its field table (see Table below).
template <class T>
  requires requires { T::table(); }
Json toJson(const T& v) { return T::table().Write(v); }
template <class T>
  requires requires { T::table(); }
base::Status fromJson(const Json& j, std::string_view key, T& out) {
  if (!j.is_object()) return base::Unexpected(typeError(key, "object"));
  return T::table().Read(j, out);
}

// Lists: written as [] when empty; optional lists as null when absent.
template <class T>
Json toJson(const std::vector<T>& v) {
  Json a = Json::array();
  for (const T& e : v) a.push_back(toJson(e));
  return a;
}
template <class T>
Json toJson(const std::optional<T>& v) { return v ? toJson(*v) : Json(nullptr); }
template <class T>
base::Status fromJson(const Json& j, std::string_view key, std::vector<T>& out) {
  if (!j.is_array()) return base::Unexpected(typeError(key, "array"));
  out.clear();
  for (const Json& e : j) {
    T v{};
    if (!e.is_null()) FV_TRY(fromJson(e, key, v));
    out.push_back(std::move(v));
  }
  return base::Ok();
}
template <class T>
base::Status fromJson(const Json& j, std::string_view key, std::optional<T>& out) {
  T v{};
  FV_TRY(fromJson(j, key, v));
  out = std::move(v);
  return base::Ok();
}

// The last member of an object whose key equals `key` without regard to case.
const Json* member(const Json& obj, std::string_view key);

// ---- the field table ------------------------------------------------------------
template <class T>
class Table {
 public:
  template <class M>
  Table& F(const char* key, M T::*member, bool omit_empty = false) {
    Entry e;
    e.key = key;
    e.write = [member, omit_empty, key](const T& rec, Json& obj) {
      const M& v = rec.*member;
      if (omit_empty && isEmpty(v)) return;
      obj[key] = toJson(v);
    };
    e.read = [member, key](const Json& j, T& rec) -> base::Status { return fromJson(j, key, rec.*member); };
    entries_.push_back(std::move(e));
    return *this;
  }

  Json Write(const T& rec) const {
    Json obj = Json::object();
    for (const Entry& e : entries_) e.write(rec, obj);
    return obj;
  }

  base::Status Read(const Json& obj, T& rec) const {
    for (const Entry& e : entries_) {
      const Json* v = member(obj, e.key);
      if (v == nullptr || v->is_null()) continue;
      FV_TRY(e.read(*v, rec));
    }
    return base::Ok();
  }

 private:
  struct Entry {
    std::string key;
    std::function<void(const T&, Json&)> write;
    std::function<base::Status(const Json&, T&)> read;
  };
  std::vector<Entry> entries_;
};

// ---- whole texts ------------------------------------------------------------------
// Parses `text` (nesting checked first; integers kept exact).
base::Result<Json> parse(std::string_view text);
// Decodes `text` into `out` as Go's json.Unmarshal does for a record (a
// top-level null leaves it as it is).
template <class T>
base::Status decode(std::string_view text, T& out) {
  FV_ASSIGN_OR_RETURN(Json j, parse(text));
  if (j.is_null()) return base::Ok();
  return fromJson(j, "", out);
}

// The profile record's table (the stored file's keys).
const Table<Profile>& profileTable();

}  // namespace folivant::orvaneclient::codec

namespace folivant::orvaneclient {
// A profile inside another record; found by argument-dependent lookup.
inline base::Json toJson(const Profile& p) { return codec::profileTable().Write(p); }
inline base::Status fromJson(const base::Json& j, std::string_view key, Profile& out) {
  if (!j.is_object()) return base::Unexpected(codec::typeError(key, "object"));
  return codec::profileTable().Read(j, out);
}
}  // namespace folivant::orvaneclient
