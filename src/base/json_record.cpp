/*
 * Gives the templated record reader its plain functions: the path text for a failed read, the
 * conversion of JSON numbers to 64-bit integers, and the key search `Members::Find` uses under
 * `Keys::kAnyCase`.
 */
#include "base/json_record.h"

#include <vector>

#include "base/utf8.h"

namespace folivant::base::jsonrec {

std::string Where::Text() const {
  std::vector<const Where*> chain;
  // Links run from leaf to root, hence the reversed walk below; the root has no parent and adds
  // nothing. Enclosing `Where` objects must still be alive.
  for (const Where* w = this; w != nullptr && w->parent != nullptr; w = w->parent) chain.push_back(w);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Where* w = *it;
    if (w->is_index) {
      out += "[" + std::to_string(w->index) + "]";
    } else {
      if (!out.empty()) out += ".";
      out += w->key;
    }
  }
  return out;
}

bool IntegerOf(const Json& v, int64_t& out) {
  // Tested first because `is_number_integer()` is also true for unsigned values, and 2^63 would
  // turn negative.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(v.get<uint64_t>());
    return true;
  }
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return true;
  }
  if (!v.is_number()) return false;
  // Infinity equals its own truncation, so only the range test keeps it from an undefined cast.
  double d = v.get<double>();
  // 2^63 is the first double past the int64 range; NaN is not whole.
  if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(d);
  return true;
}

bool UnsignedOf(const Json& v, uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<uint64_t>();
    return true;
  }
  if (v.is_number_integer()) {
    if (v.get<int64_t>() < 0) return false;
    out = static_cast<uint64_t>(v.get<int64_t>());
    return true;
  }
  if (!v.is_number()) return false;
  // -0.0 passes and gives 0.
  double d = v.get<double>();
  // 2^64 is the first double past the uint64 range; NaN is not whole.
  if (std::trunc(d) != d || d < 0 || d >= 18446744073709551616.0) return false;
  out = static_cast<uint64_t>(d);
  return true;
}

namespace internal {

const Json* findAnyCase(const Json::object_t& members, std::string_view key) {
  const Json* found = nullptr;
  std::string want = ToLower(key);
  // No early exit, so with {"X":5,"x":null} the null is found and `readMember` leaves the field
  // alone.
  for (const auto& [k, v] : members) {
    if (ToLower(k) == want) found = &v;
  }
  return found;
}

}  // namespace internal
}  // namespace folivant::base::jsonrec
