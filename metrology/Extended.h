// Extended precision (64-bit mantissa, round to nearest even) done in software, so the
// flow labels and the curve come out the same on every compiler: the wide floating type
// is a plain double with MSVC and the 80-bit format with gcc on x86. Plain C++, no Qt.
#pragma once

#include <cstdint>

namespace dravo {

class TExtended {
 public:
  TExtended() = default;
  explicit TExtended(double v);
  static TExtended FromInt(std::int64_t v);

  friend TExtended operator+(const TExtended& a, const TExtended& b);
  friend TExtended operator-(const TExtended& a, const TExtended& b);
  friend TExtended operator*(const TExtended& a, const TExtended& b);
  friend TExtended operator/(const TExtended& a, const TExtended& b);
  TExtended operator-() const;

  // The nearest integer, halves to the even neighbour (nearbyint in the default mode).
  TExtended RoundToInt() const;

  // Rounded once to the nearest double or single, as the cast of an 80-bit value does.
  double ToDouble() const;
  float ToFloat() const;

  bool IsNegative() const { return neg_; }

 private:
  enum class TKind : std::uint8_t { Finite, Inf, NaN };
  TKind kind_ = TKind::Finite;
  bool neg_ = false;
  // value = mant_ * 2^exp_, mant_ with its top bit set, or 0 for zero.
  std::uint64_t mant_ = 0;
  std::int64_t exp_ = 0;

  static TExtended Special(TKind k, bool neg);
  static TExtended Round128(bool neg, std::uint64_t hi, std::uint64_t lo, std::int64_t exp);
  double ToBinary(int precision, int minExp) const;
  static TExtended AddMagnitudes(const TExtended& a, const TExtended& b, bool subtract);
};

}  // namespace dravo
