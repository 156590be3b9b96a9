// Bytes: digests, hex, base64, random bytes and UUIDs, and checked narrowing.
//
// Thread safety: free functions may be called from any thread; a
// Sha256Hasher is used by one thread at a time.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "base/fault.h"

namespace folivant::base {

// ---- digests -----------------------------------------------------------------
using Sha256Digest = std::array<uint8_t, 32>;
Sha256Digest Sha256(std::string_view data);
// Lower-case hex of the SHA-256 of data (64 characters).
std::string Sha256Hex(std::string_view data);

// Incremental SHA-256 for streams and files.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  void Update(std::string_view data);
  Sha256Digest Finish();

 private:
  void* ctx_;
};

// ---- hex and base64 ------------------------------------------------------------
std::string HexEncode(std::string_view data);  // lower case
Result<std::string> HexDecode(std::string_view hex);
// Standard alphabet (RFC 4648 section 4) with padding.
std::string Base64Encode(std::string_view data);
// Strict: only canonical padded input (no white space, no non-zero trailing
// bits in the last character).
Result<std::string> Base64Decode(std::string_view text);

// ---- random ------------------------------------------------------------------
// A random version 4 UUID in its 36-character lower-case form.
std::string NewUUID();
// n cryptographically random bytes.
std::string RandomBytes(std::size_t n);

// ---- checked narrowing ------------------------------------------------------------
// Converts between integer types; a value that does not fit is a Fault
// ("integer conversion out of range"), which readers of outside bytes avoid by
// checking their limits first.
template <class To, class From>
constexpr To CheckedCast(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  if (!std::in_range<To>(v)) Panic("integer conversion out of range");
  return static_cast<To>(v);
}
// Non-throwing form for readers: false when v does not fit.
template <class To, class From>
constexpr bool FitsIn(From v) {
  return std::in_range<To>(v);
}

// A number read from outside input as an integer: v truncated toward zero, or
// nullopt when v is NaN or the truncation does not fit To. A plain cast of
// such a value is undefined behaviour.
template <class To>
std::optional<To> FloatToInt(double v) {
  static_assert(std::is_integral_v<To>);
  if (std::isnan(v)) return std::nullopt;
  const double t = std::trunc(v);
  // Both bounds are powers of two, exact in a double.
  constexpr double hi = static_cast<double>(std::numeric_limits<To>::max() / 2 + 1) * 2;  // max + 1
  constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
  if (!(t >= lo && t < hi)) return std::nullopt;
  return static_cast<To>(t);
}

// The same truncation where a writer must produce some integer: NaN gives 0,
// and a value past either end of To gives that end.
template <class To>
To SaturatingFloatToInt(double v) {
  if (std::isnan(v)) return 0;
  return FloatToInt<To>(v).value_or(v > 0 ? std::numeric_limits<To>::max() : std::numeric_limits<To>::min());
}

}  // namespace folivant::base
