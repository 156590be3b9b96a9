// The decimal number the expression language computes with, so that amounts
// from data add, multiply and round as an accountant does them on paper:
// 0.1 + 0.2 is 0.3, 120.00 + 0.88 + 9.95 + 6.67 is 137.50 exactly, and 1.005
// rounds to 1.01.
//
// A Decimal is an IEEE 754 decimal128 value (34 significant digits, the
// exponent kept, so 1.50 stays 1.50 until printed), computed by Intel's
// decimal floating-point library; no other code touches that library.
// Addition, subtraction and multiplication of values as data holds them are
// exact; a result with more than 34 digits (a division that does not
// terminate, 1/3) is rounded to 34 significant digits, halves away from
// zero. Rounding to a number of decimals (Round) is half away from zero.
// Infinities and NaN exist only where a double brought them in.
//
//   auto a = expr::Decimal::FromText("137.50");          // exact
//   expr::Decimal tax = (*a * expr::Decimal::FromInt(23)).Div(expr::Decimal::FromInt(100))->Round(2);
//   tax.Text() == "31.63"
//
// Thread safety: a plain value; copy and use from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folivant::expr {

class Decimal {
 public:
  // Zero.
  Decimal();

  // A plain numeral: optional sign, digits, optional "." and digits
  // (ReadNumberText's result; "12", "-0.50", ".5"). Anything else, an
  // exponent included, gives nullopt.
  static std::optional<Decimal> FromText(std::string_view numeral);
  static Decimal FromInt(int64_t i);
  static Decimal FromUint(uint64_t u);
  // A double by its shortest decimal digits (the digits that read back as
  // it, so the JSON number 1.005 is 1.005); NaN and infinities stay.
  static Decimal FromDouble(double x);

  Decimal operator+(const Decimal& o) const;
  Decimal operator-(const Decimal& o) const;
  Decimal operator*(const Decimal& o) const;
  Decimal operator-() const;
  // nullopt for a zero divisor.
  std::optional<Decimal> Div(const Decimal& o) const;

  // Rounded at `digits` decimals (negative: tens, hundreds, ...), halves
  // away from zero; the result has exactly that many decimals when it has
  // any. NaN and infinities stay.
  Decimal Round(int digits) const;
  Decimal Floor() const;
  Decimal Ceil() const;
  Decimal Abs() const;

  bool IsZero() const;
  bool IsNaN() const;
  bool IsFinite() const;
  bool SignBit() const;
  // Exactly a whole number.
  bool IsInteger() const;

  // Comparisons by value (1.50 equals 1.5); NaN is unordered: all false.
  bool Less(const Decimal& o) const;
  bool LessEqual(const Decimal& o) const;
  bool Equal(const Decimal& o) const;

  // The nearest double.
  double ToDouble() const;
  // The whole part toward zero, or nullopt beyond int64.
  std::optional<int64_t> ToInt64() const;

  // The value in plain fixed-point digits, never with an exponent, "." as its
  // point, trailing zeros of the fraction dropped ("1234.5", "-0", "100",
  // "12345678901234567890"); "NaN", "+Inf", "-Inf".
  std::string Text() const;
  // The value in plain fixed-point digits with the decimals it was made
  // with ("1.250" read from "1.250" stays "1.250"; Text gives "1.25").
  std::string Digits() const;
  // The value rounded at `decimals` (0 or more) decimals, halves away from
  // zero, with exactly that many decimals ("1.01", "-0.00", "3").
  std::string Fixed(int decimals) const;

 private:
  // The 128 bits as the library lays them out (low word first).
  struct alignas(16) Bits {
    uint64_t w[2];
  };
  explicit Decimal(Bits b) : b_(b) {}
  Bits b_;
};

}  // namespace folivant::expr
