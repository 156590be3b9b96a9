// OptionalNumber: an optional double in the room of a double, with the parts
// of std::optional's interface the document model uses.
//
// Character attributes are optional numbers side by side, and an imported
// text run has a character style of its own: std::optional<double> spends
// 16 bytes on each, half of it padding. Here absence is one NaN bit pattern
// (a signalling NaN with a payload of its own, which no arithmetic yields);
// a NaN that happens to carry that pattern is stored as the ordinary quiet
// NaN, so every double, NaN included, stays a present value.
//
// Thread safety: a plain value.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

namespace folivant::document {

class OptionalNumber {
 public:
  using value_type = double;

  constexpr OptionalNumber() noexcept = default;
  constexpr OptionalNumber(std::nullopt_t) noexcept {}                // NOLINT: converts as std::optional does
  constexpr OptionalNumber(double v) noexcept : v_(stored(v)) {}      // NOLINT
  constexpr OptionalNumber(const std::optional<double>& v) noexcept  // NOLINT
      : v_(v ? stored(*v) : absent()) {}

  constexpr OptionalNumber& operator=(std::nullopt_t) noexcept {
    v_ = absent();
    return *this;
  }
  constexpr OptionalNumber& operator=(double v) noexcept {
    v_ = stored(v);
    return *this;
  }

  constexpr double& emplace(double v = 0) noexcept {
    v_ = stored(v);
    return v_;
  }
  constexpr void reset() noexcept { v_ = absent(); }

  constexpr bool has_value() const noexcept { return std::bit_cast<uint64_t>(v_) != kAbsentBits; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // Read only: writing through a reference could store the absent pattern.
  constexpr const double& operator*() const noexcept { return v_; }
  constexpr double value() const {
    if (!has_value()) throw std::bad_optional_access();
    return v_;
  }
  constexpr double value_or(double other) const noexcept { return has_value() ? v_ : other; }

  // As std::optional compares: two absent values are equal, an absent and a
  // present one are not, and present values compare as doubles (NaN unequal).
  friend constexpr bool operator==(const OptionalNumber& a, const OptionalNumber& b) noexcept {
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    return a.v_ == b.v_;
  }
  friend constexpr bool operator==(const OptionalNumber& a, double b) noexcept { return a.has_value() && a.v_ == b; }
  friend constexpr bool operator==(const OptionalNumber& a, std::nullopt_t) noexcept { return !a.has_value(); }

 private:
  static constexpr uint64_t kAbsentBits = 0x7FF4'ABF0'0C0F'FEE0;
  static constexpr double absent() noexcept { return std::bit_cast<double>(kAbsentBits); }
  static constexpr double stored(double v) noexcept {
    return std::bit_cast<uint64_t>(v) == kAbsentBits ? std::numeric_limits<double>::quiet_NaN() : v;
  }

  double v_ = absent();
};

}  // namespace folivant::document
