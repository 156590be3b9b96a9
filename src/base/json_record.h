// One field table per JSON record, walked by one generic writer and one
// generic reader, so a record's keys, order and omission rules are written
// down once. Includes nlohmann/json: for .cpp files and private headers only.
//
// A module describes how it reads and writes in a small `Rules` struct (its
// dialect), declares a table per record, and calls Write / Read:
//
//   struct Rules {
//     using At = jsonrec::Where;  // where a value sits; has Key(k) and Index(i)
//     // The error for a value of the wrong kind (a number that is not a
//     // whole number in range is a wrong kind for Want::kInteger).
//     static base::Error Mismatch(const Json& v, const At& at, jsonrec::Want want);
//     // Optional: checked on entering every list, map and record.
//     static base::Status Descend(const At& at);
//     // Optional: how keys are matched (default: exactly).
//     static constexpr jsonrec::Keys kKeys = jsonrec::Keys::kAnyCase;
//     // Optional: when the module's own value types count as empty.
//     static bool IsEmpty(const RawJSON& v);
//     // Optional: the module's own value types, before the generic forms.
//     static Json Write(const Timestamp& t);
//     static base::Status Read(const Json& v, const At& at, Timestamp& out);
//   };
//   template <class T> using Fields = jsonrec::Table<Rules, T>;
//   using jsonrec::Member; using jsonrec::Omit;
//
//   constexpr jsonrec::Field<Rules, Rect> kRect[] = {
//       Member<&Rect::X>("X"), Member<&Rect::W>("W", Omit::kEmpty)};
//   // Found by argument-dependent lookup: declare it beside Rules.
//   Fields<Rect> JsonFields(jsonrec::Tag<Rules, Rect>) { return kRect; }
//
//   Json j = jsonrec::Write<Rules>(rect);
//   base::Status s = jsonrec::Read<Rules>(j, Where{}, rect);
//
// Generic forms: text, numbers and booleans as themselves; std::vector as a
// list; std::map<std::string, T> as an object in key order; anything with
// has_value()/emplace() (std::optional and the like) as its value or null;
// a record with a table as an object. A member written with Omit::kEmpty is
// left out when it is "", 0, false, an empty list or map, or absent (a
// record is never empty). A member may name a converter of its own instead
// (Member<&Asset::data, Base64>): a struct with static Write(const M&) and
// Read(const Json&, const At&, M&). Inline<&Style::attrs>() writes a nested
// record's members into the enclosing object and reads them from it.
//
// Reading: unknown keys are ignored; a missing or null member leaves the
// field as it was; a null list item or map value reads as a default-made one;
// lists, maps and optional values are replaced, never merged. The first
// failure ends the read and is returned as the dialect made it; members read
// before it keep their new values.
//
// Thread safety: tables are constant data; Write and Read are pure.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json_value.h"

namespace folivant::base::jsonrec {

// When a member is left out of the written object.
enum class Omit : std::uint8_t {
  kNever,  // always written; an absent optional value as null
  kEmpty,  // left out when empty, zero, false or absent
};

// What kind of value a reader expected, for the dialect's error text.
enum class Want : std::uint8_t { kText, kNumber, kInteger, kBoolean, kList, kObject };

// How a reader matches the keys of an object to the table's.
enum class Keys : std::uint8_t {
  kExact,    // byte for byte
  kAnyCase,  // without regard to case; of several matching keys the last wins
};

// The path from the root to a value, kept as a chain on the stack and
// turned into text only when a read fails.
struct Where {
  const Where* parent = nullptr;
  std::string_view key;  // an object key; empty for a list index
  std::size_t index = 0;
  bool is_index = false;
  int depth = 0;

  Where Key(std::string_view k) const { return Where{this, k, 0, false, depth + 1}; }
  Where Index(std::size_t i) const { return Where{this, {}, i, true, depth + 1}; }
  // "pages[0].nodes[2].bounds.X"; empty at the root.
  std::string Text() const;
};

template <class Rules, class T>
struct Field;
template <class Rules>
class Members;

// A record's table: constant data, usually a constexpr array.
template <class Rules, class T>
using Table = std::span<const Field<Rules, T>>;

// The argument of the `JsonFields` function that hands out T's table; it
// brings the dialect's and the record's namespaces into the lookup.
template <class Rules, class T>
struct Tag {};

// One member of record T (or, for Inline, a nested record's members).
template <class Rules, class T>
struct Field {
  std::string_view key;
  Omit omit = Omit::kNever;
  void (*write)(const Field& f, const T& rec, Json::object_t& out) = nullptr;
  Status (*read)(const Field& f, Members<Rules>& in, T& rec) = nullptr;
};

namespace internal {

template <class P>
struct MemberPointer;
template <class C, class V>
struct MemberPointer<V C::*> {
  using Class = C;
  using Value = V;
};

template <class T>
inline constexpr bool kIsVector = false;
template <class T, class A>
inline constexpr bool kIsVector<std::vector<T, A>> = true;

template <class T>
inline constexpr bool kIsTextMap = false;
// Keyed by std::string, or by another text type that reads as a string_view.
template <class K, class T, class C, class A>
inline constexpr bool kIsTextMap<std::map<K, T, C, A>> = std::is_convertible_v<const K&, std::string_view>;

template <class T>
inline constexpr bool kIsArray = false;
template <class T, std::size_t N>
inline constexpr bool kIsArray<std::array<T, N>> = true;

template <class M>
concept OptionalLike = requires(M& m, const M& c) {
  { c.has_value() } -> std::convertible_to<bool>;
  *c;
  m.emplace();
};

template <class Rules, class M>
concept HasTable = requires { JsonFields(Tag<Rules, M>{}); };

template <class Rules>
constexpr Keys keysOf() {
  if constexpr (requires { Rules::kKeys; }) {
    return Rules::kKeys;
  } else {
    return Keys::kExact;
  }
}

template <class Rules, class At>
Status descend(const At& at) {
  if constexpr (requires { Rules::Descend(at); }) {
    return Rules::Descend(at);
  } else {
    return Ok();
  }
}

const Json* findAnyCase(const Json::object_t& members, std::string_view key);

}  // namespace internal

// True when a member with Omit::kEmpty is left out.
template <class M>
bool IsEmpty(const M& v) {
  if constexpr (std::is_same_v<M, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<M>) {
    return v == 0;
  } else if constexpr (internal::OptionalLike<M>) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else if constexpr (requires { static_cast<bool>(v); }) {
    return !static_cast<bool>(v);  // a pointer
  } else {
    return false;  // a record is never empty
  }
}

// The members of one object being read, found by key.
template <class Rules>
class Members {
 public:
  using At = typename Rules::At;
  Members(const Json& obj, const At& at) : members_(obj.get_ref<const Json::object_t&>()), at_(at) {}

  // The member named `key`, or null when there is none.
  const Json* Find(std::string_view key) {
    if constexpr (internal::keysOf<Rules>() == Keys::kAnyCase) {
      return internal::findAnyCase(members_, key);
    } else {
      // Tables list keys in the order writers put them, so the member after
      // the last one found is tried before the members are searched.
      const auto first = members_.begin();
      const std::size_t n = members_.size();
      if (next_ < n && first[next_].first == key) return &first[next_++].second;
      for (std::size_t i = 0; i < n; ++i) {
        if (first[i].first == key) {
          next_ = i + 1;
          return &first[i].second;
        }
      }
      return nullptr;
    }
  }
  const At& at() const { return at_; }

 private:
  const Json::object_t& members_;
  const At& at_;
  std::size_t next_ = 0;
};

// ---- values ---------------------------------------------------------------------

template <class Rules, class M>
Json Write(const M& v);
template <class Rules, class M>
[[nodiscard]] Status Read(const Json& v, const typename Rules::At& at, M& out);

// The members of `rec` appended to `out` in table order.
template <class Rules, class T>
void WriteMembers(Table<Rules, T> table, const T& rec, Json::object_t& out) {
  for (const Field<Rules, T>& f : table) f.write(f, rec, out);
}

// Reads every member the table names; stops at the first failure.
template <class Rules, class T>
[[nodiscard]] Status ReadMembers(Table<Rules, T> table, Members<Rules>& in, T& rec) {
  for (const Field<Rules, T>& f : table) FV_TRY(f.read(f, in, rec));
  return Ok();
}

template <class Rules, class T>
Json WriteRecord(Table<Rules, T> table, const T& rec) {
  Json o = Json::object();
  // Room for every key first: growing the members deep-copies those already
  // there, and a record may hold a large member (a page's nodes) early.
  o.get_ref<Json::object_t&>().reserve(table.size());
  WriteMembers(table, rec, o.get_ref<Json::object_t&>());
  return o;
}

template <class Rules, class T>
[[nodiscard]] Status ReadRecord(Table<Rules, T> table, const Json& v, const typename Rules::At& at, T& rec) {
  if (!v.is_object()) return Rules::Mismatch(v, at, Want::kObject);
  FV_TRY(internal::descend<Rules>(at));
  Members<Rules> in(v, at);
  return ReadMembers(table, in, rec);
}

template <class Rules, class M>
Json Write(const M& v) {
  if constexpr (requires { Rules::Write(v); }) {
    return Rules::Write(v);
  } else if constexpr (std::is_same_v<M, std::string> || std::is_arithmetic_v<M>) {
    return Json(v);
  } else if constexpr (internal::OptionalLike<M>) {
    return v.has_value() ? Write<Rules>(*v) : Json(nullptr);
  } else if constexpr (internal::kIsVector<M> || internal::kIsArray<M>) {
    Json a = Json::array();
    a.get_ref<Json::array_t&>().reserve(v.size());
    for (const auto& item : v) a.push_back(Write<Rules>(item));
    return a;
  } else if constexpr (internal::kIsTextMap<M>) {
    // std::map holds its keys once each in byte order: append, no lookups.
    Json o = Json::object();
    auto& members = o.get_ref<Json::object_t&>();
    members.reserve(v.size());
    for (const auto& [k, item] : v) members.emplace_back(std::string(std::string_view(k)), Write<Rules>(item));
    return o;
  } else {
    static_assert(internal::HasTable<Rules, M>, "no JSON form for this type: give it a table");
    return WriteRecord<Rules, M>(JsonFields(Tag<Rules, M>{}), v);
  }
}

// The one whole-number rule of the JSON readers: an integer, or a double
// whose value is whole (3.0 reads as 3, 3.5 is no whole number), in the
// range of the target; false leaves `out` as it was.
[[nodiscard]] bool IntegerOf(const Json& v, int64_t& out);
[[nodiscard]] bool UnsignedOf(const Json& v, uint64_t& out);

template <class Rules, class M>
Status Read(const Json& v, const typename Rules::At& at, M& out) {
  if constexpr (requires { Rules::Read(v, at, out); }) {
    return Rules::Read(v, at, out);
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (!v.is_string()) return Rules::Mismatch(v, at, Want::kText);
    out = v.get_ref<const std::string&>();
    return Ok();
  } else if constexpr (std::is_same_v<M, bool>) {
    if (!v.is_boolean()) return Rules::Mismatch(v, at, Want::kBoolean);
    out = v.get<bool>();
    return Ok();
  } else if constexpr (std::is_same_v<M, double>) {
    if (!v.is_number()) return Rules::Mismatch(v, at, Want::kNumber);
    out = v.get<double>();
    return Ok();
  } else if constexpr (std::is_same_v<M, int64_t>) {
    if (!IntegerOf(v, out)) return Rules::Mismatch(v, at, Want::kInteger);
    return Ok();
  } else if constexpr (internal::OptionalLike<M>) {
    // Read into a fresh value: a failed read leaves `out` as it was.
    typename M::value_type item{};
    FV_TRY(Read<Rules>(v, at, item));
    out = std::move(item);
    return Ok();
  } else if constexpr (internal::kIsVector<M>) {
    if (!v.is_array()) return Rules::Mismatch(v, at, Want::kList);
    FV_TRY(internal::descend<Rules>(at));
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      typename M::value_type item{};
      if (!v[i].is_null()) FV_TRY(Read<Rules>(v[i], at.Index(i), item));
      out.push_back(std::move(item));
    }
    return Ok();
  } else if constexpr (internal::kIsTextMap<M>) {
    if (!v.is_object()) return Rules::Mismatch(v, at, Want::kObject);
    FV_TRY(internal::descend<Rules>(at));
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
      typename M::mapped_type item{};
      if (!it.value().is_null()) FV_TRY(Read<Rules>(it.value(), at.Key(it.key()), item));
      out.insert_or_assign(it.key(), std::move(item));
    }
    return Ok();
  } else {
    static_assert(internal::HasTable<Rules, M>, "no JSON form for this type: give it a table");
    return ReadRecord<Rules, M>(JsonFields(Tag<Rules, M>{}), v, at, out);
  }
}

// ---- table entries ----------------------------------------------------------------

namespace internal {

// The generic forms, or a member's own converter.
struct Generic;

template <class Rules, class Conv, class M>
Json put(const M& v) {
  if constexpr (std::is_same_v<Conv, Generic>) {
    return Write<Rules>(v);
  } else {
    return Conv::Write(v);
  }
}

template <class Rules, class Conv, class M>
Status take(const Json& v, const typename Rules::At& at, M& out) {
  if constexpr (std::is_same_v<Conv, Generic>) {
    return Read<Rules>(v, at, out);
  } else {
    return Conv::Read(v, at, out);
  }
}

template <class Rules, class T, auto P, class Conv>
void writeMember(const Field<Rules, T>& f, const T& rec, Json::object_t& out) {
  const auto& v = rec.*P;
  if (f.omit == Omit::kEmpty) {
    if constexpr (requires { Rules::IsEmpty(v); }) {
      if (Rules::IsEmpty(v)) return;
    } else {
      if (IsEmpty(v)) return;
    }
  }
  out.emplace_back(f.key, put<Rules, Conv>(v));
}

template <class Rules, class T, auto P, class Conv>
Status readMember(const Field<Rules, T>& f, Members<Rules>& in, T& rec) {
  const Json* v = in.Find(f.key);
  if (v == nullptr || v->is_null()) return Ok();
  return take<Rules, Conv>(*v, in.at().Key(f.key), rec.*P);
}

template <class Rules, class T, auto P>
void writeInline(const Field<Rules, T>&, const T& rec, Json::object_t& out) {
  using Sub = typename MemberPointer<decltype(P)>::Value;
  if constexpr (OptionalLike<Sub>) {
    using Value = typename Sub::value_type;
    if ((rec.*P).has_value()) WriteMembers<Rules, Value>(JsonFields(Tag<Rules, Value>{}), *(rec.*P), out);
  } else {
    WriteMembers<Rules, Sub>(JsonFields(Tag<Rules, Sub>{}), rec.*P, out);
  }
}

template <class Rules, class T, auto P>
Status readInline(const Field<Rules, T>&, Members<Rules>& in, T& rec) {
  using Sub = typename MemberPointer<decltype(P)>::Value;
  if constexpr (OptionalLike<Sub>) {
    // Made only when the object names one of its members.
    using Value = typename Sub::value_type;
    const Table<Rules, Value> table = JsonFields(Tag<Rules, Value>{});
    Sub& v = rec.*P;
    const bool named = std::any_of(table.begin(), table.end(), [&](const Field<Rules, Value>& f) {
      const Json* j = f.key.empty() ? nullptr : in.Find(f.key);
      return j != nullptr && !j->is_null();
    });
    if (!named) return Ok();
    if (!v.has_value()) v.emplace();
    return ReadMembers<Rules, Value>(table, in, *v);
  } else {
    return ReadMembers<Rules, Sub>(JsonFields(Tag<Rules, Sub>{}), in, rec.*P);
  }
}

template <auto P, class Conv>
struct MemberSpec {
  std::string_view key;
  Omit omit;
  template <class Rules, class T>
  constexpr operator Field<Rules, T>() const {  // NOLINT: the table's element type decides
    static_assert(std::is_base_of_v<typename MemberPointer<decltype(P)>::Class, T>, "a member of another record");
    return Field<Rules, T>{key, omit, &writeMember<Rules, T, P, Conv>, &readMember<Rules, T, P, Conv>};
  }
};

template <auto P>
struct InlineSpec {
  template <class Rules, class T>
  constexpr operator Field<Rules, T>() const {  // NOLINT
    static_assert(std::is_base_of_v<typename MemberPointer<decltype(P)>::Class, T>, "a member of another record");
    return Field<Rules, T>{{}, Omit::kNever, &writeInline<Rules, T, P>, &readInline<Rules, T, P>};
  }
};

}  // namespace internal

// The member `P` (a pointer to member) under `key`; Conv, when given, is
// the member's own converter.
template <auto P, class Conv = internal::Generic>
constexpr internal::MemberSpec<P, Conv> Member(std::string_view key, Omit omit = Omit::kNever) {
  return {key, omit};
}

// The members of the nested record `P` written into, and read from, the
// enclosing object, after the members listed before it. A `P` held as an
// optional value (std::optional, Boxed) writes nothing when absent and is
// made on reading only when the object names one of its members.
template <auto P>
constexpr internal::InlineSpec<P> Inline() {
  return {};
}

}  // namespace folivant::base::jsonrec
