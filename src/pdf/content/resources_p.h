// Private to the content module: reading resource dictionaries through an
// ObjectReader, where every failure just means "not there".
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "pdf/content/object_reader.h"

namespace folivant::pdf::internal {

// An embedded font program larger than this is not read for the texts of
// its glyphs or its encoding (the import's bound on embedded programs).
inline constexpr std::size_t kMaxProgramBytes = std::size_t{32} << 20;

// `v` dereferenced; none when that fails.
inline std::optional<Value> resolved(const ObjectReader& doc, const Value& v) {
  auto r = doc.Resolve(v);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// The entry `key` of dictionary `dict` dereferenced; none when missing or
// unreadable.
inline std::optional<Value> entry(const ObjectReader& doc, const Value& dict, std::string_view key) {
  const Value* v = dict.Find(key);
  if (v == nullptr) return std::nullopt;
  return resolved(doc, *v);
}

inline std::optional<Value> entryOfKind(const ObjectReader& doc, const Value& dict, std::string_view key,
                                        Value::Kind kind) {
  auto v = entry(doc, dict, key);
  if (!v || v->kind() != kind) return std::nullopt;
  return v;
}

// An integer or real as a double; none for anything else.
inline std::optional<double> numberOf(const Value& v) {
  if (v.kind() == Value::Kind::Integer) return static_cast<double>(v.AsInteger());
  if (v.kind() == Value::Kind::Real) return v.AsReal();
  return std::nullopt;
}

// A number truncated toward zero into int64, saturating (NaN gives 0).
inline int64_t truncated(double d) { return base::SaturatingFloatToInt<int64_t>(d); }

}  // namespace folivant::pdf::internal
