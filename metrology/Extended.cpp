#include "Extended.h"

#include <cmath>

namespace dravo {
namespace {

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// 64 x 64 -> 128 bits from 32-bit halves.
void Mul64(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) {
  const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  lo = (mid << 32) | (p00 & 0xffffffffu);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

// m without its lowest `drop` bits (1 … 64), rounded half to even; the result may carry
// into one more bit.
std::uint64_t DropBits(std::uint64_t m, int drop) {
  if (drop == 64) return (m > kTop) ? 1 : 0;  // exactly a half goes to the even 0
  const std::uint64_t kept = m >> drop;
  const std::uint64_t rem = m & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  return (rem > half || (rem == half && (kept & 1))) ? kept + 1 : kept;
}

// Leading zero bits of x (nonzero), by halving steps.
int LeadingZeros(std::uint64_t x) {
  int n = 0;
  for (int step = 32; step > 0; step /= 2) {
    if (!(x >> (64 - step))) {
      n += step;
      x <<= step;
    }
  }
  return n;
}

}  // namespace

TExtended TExtended::Special(TKind k, bool neg) {
  TExtended e;
  e.kind_ = k;
  e.neg_ = neg;
  return e;
}

TExtended::TExtended(double v) {
  if (std::isnan(v)) {
    kind_ = TKind::NaN;
    return;
  }
  neg_ = std::signbit(v);
  if (std::isinf(v)) {
    kind_ = TKind::Inf;
    return;
  }
  if (v == 0) return;
  int e = 0;
  const double f = std::frexp(std::fabs(v), &e);  // [0.5, 1)
  mant_ = static_cast<std::uint64_t>(std::ldexp(f, 64));
  exp_ = e - 64;
}

TExtended TExtended::FromInt(std::int64_t v) {
  const bool neg = v < 0;
  const std::uint64_t m = neg ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return Round128(neg, 0, m, 0);
}

// (hi:lo) * 2^exp, rounded to a 64-bit mantissa, halves to even.
TExtended TExtended::Round128(bool neg, std::uint64_t hi, std::uint64_t lo, std::int64_t exp) {
  TExtended r;
  r.neg_ = neg;
  if (hi == 0 && lo == 0) return r;
  if (hi == 0) {
    hi = lo;
    lo = 0;
    exp -= 64;
  }
  if (const int n = LeadingZeros(hi)) {
    hi = (hi << n) | (lo >> (64 - n));
    lo <<= n;
    exp -= n;
  }
  const bool round = (lo & kTop) != 0;
  const bool sticky = (lo << 1) != 0;
  if (round && (sticky || (hi & 1))) {
    ++hi;
    if (hi == 0) {
      hi = kTop;
      ++exp;
    }
  }
  r.mant_ = hi;
  r.exp_ = exp + 64;
  return r;
}

TExtended TExtended::operator-() const {
  TExtended r = *this;
  if (kind_ != TKind::NaN) r.neg_ = !neg_;
  return r;
}

// |a| + |b| or |a| - |b| with |a| >= |b|, both finite and nonzero; the sign is a's.
TExtended TExtended::AddMagnitudes(const TExtended& a, const TExtended& b, bool subtract) {
  const std::int64_t d = a.exp_ - b.exp_;
  std::uint64_t yh = 0, yl = 0;
  bool sticky = false;
  if (d == 0) {
    yh = b.mant_;
  } else if (d < 64) {
    yh = b.mant_ >> d;
    yl = b.mant_ << (64 - d);
  } else if (d == 64) {
    yl = b.mant_;
  } else if (d < 128) {
    yl = b.mant_ >> (d - 64);
    sticky = (b.mant_ << (128 - d)) != 0;
  } else {
    sticky = true;
  }
  // What was shifted out only decides ties; it sits far below the rounding place.
  if (sticky) yl |= 1;
  const std::uint64_t xh = a.mant_, xl = 0;
  std::int64_t exp = a.exp_ - 64;
  std::uint64_t hi, lo;
  if (!subtract) {
    lo = xl + yl;
    const std::uint64_t c = lo < xl ? 1 : 0;
    hi = xh + yh + c;
    if (hi < xh || (hi == xh && c)) {  // carried out of 128 bits
      const std::uint64_t lost = lo & 1;
      lo = (lo >> 1) | (hi << 63) | lost;
      hi = (hi >> 1) | kTop;
      ++exp;
    }
  } else {
    lo = xl - yl;
    const std::uint64_t borrow = xl < yl ? 1 : 0;
    hi = xh - yh - borrow;
  }
  return Round128(a.neg_, hi, lo, exp);
}

TExtended operator+(const TExtended& a, const TExtended& b) {
  using K = TExtended::TKind;
  if (a.kind_ == K::NaN || b.kind_ == K::NaN) return TExtended::Special(K::NaN, false);
  if (a.kind_ == K::Inf || b.kind_ == K::Inf) {
    if (a.kind_ == K::Inf && b.kind_ == K::Inf && a.neg_ != b.neg_) return TExtended::Special(K::NaN, false);
    return a.kind_ == K::Inf ? a : b;
  }
  if (a.mant_ == 0 && b.mant_ == 0) {
    TExtended z;
    z.neg_ = a.neg_ && b.neg_;
    return z;
  }
  if (a.mant_ == 0) return b;
  if (b.mant_ == 0) return a;
  const bool aBigger = a.exp_ != b.exp_ ? a.exp_ > b.exp_ : a.mant_ >= b.mant_;
  const TExtended& big = aBigger ? a : b;
  const TExtended& small = aBigger ? b : a;
  if (a.neg_ != b.neg_ && a.exp_ == b.exp_ && a.mant_ == b.mant_) return TExtended();  // exact +0
  return TExtended::AddMagnitudes(big, small, a.neg_ != b.neg_);
}

TExtended operator-(const TExtended& a, const TExtended& b) { return a + (-b); }

TExtended operator*(const TExtended& a, const TExtended& b) {
  using K = TExtended::TKind;
  const bool neg = a.neg_ != b.neg_;
  if (a.kind_ == K::NaN || b.kind_ == K::NaN) return TExtended::Special(K::NaN, false);
  if (a.kind_ == K::Inf || b.kind_ == K::Inf) {
    const bool zero = (a.kind_ == K::Finite && a.mant_ == 0) || (b.kind_ == K::Finite && b.mant_ == 0);
    return TExtended::Special(zero ? K::NaN : K::Inf, neg);
  }
  if (a.mant_ == 0 || b.mant_ == 0) {
    TExtended z;
    z.neg_ = neg;
    return z;
  }
  std::uint64_t hi, lo;
  Mul64(a.mant_, b.mant_, hi, lo);
  return TExtended::Round128(neg, hi, lo, a.exp_ + b.exp_);
}

TExtended operator/(const TExtended& a, const TExtended& b) {
  using K = TExtended::TKind;
  const bool neg = a.neg_ != b.neg_;
  if (a.kind_ == K::NaN || b.kind_ == K::NaN) return TExtended::Special(K::NaN, false);
  const bool aZero = a.kind_ == K::Finite && a.mant_ == 0;
  const bool bZero = b.kind_ == K::Finite && b.mant_ == 0;
  if (a.kind_ == K::Inf) return TExtended::Special(b.kind_ == K::Inf ? K::NaN : K::Inf, neg);
  if (b.kind_ == K::Inf || aZero) {
    if (bZero) return TExtended::Special(K::NaN, false);
    TExtended z;
    z.neg_ = neg;
    return z;
  }
  if (bZero) return TExtended::Special(K::Inf, neg);
  // Long division, one quotient bit a step: 67 bits, at least 66 of them significant,
  // so the rounding bit is exact and the remainder goes below it.
  std::uint64_t r = a.mant_, qh = 0, ql = 0;
  for (int i = 0; i <= 66; ++i) {
    bool bit;
    if (i == 0) {
      bit = r >= b.mant_;
    } else {
      const bool top = (r & kTop) != 0;
      r <<= 1;
      bit = top || r >= b.mant_;
    }
    if (bit) r -= b.mant_;
    qh = (qh << 1) | (ql >> 63);
    ql = (ql << 1) | (bit ? 1 : 0);
  }
  if (r != 0) ql |= 1;
  return TExtended::Round128(neg, qh, ql, a.exp_ - b.exp_ - 66);
}

TExtended TExtended::RoundToInt() const {
  if (kind_ != TKind::Finite || mant_ == 0 || exp_ >= 0) return *this;
  const std::int64_t s = -exp_;
  const std::uint64_t n = s > 64 ? 0 : DropBits(mant_, static_cast<int>(s));
  return Round128(neg_, 0, n, 0);
}

// Rounds to `precision` bits, or fewer below 2^minExp (subnormals), halves to even.
double TExtended::ToBinary(int precision, int minExp) const {
  if (kind_ == TKind::NaN) return std::nan("");
  if (kind_ == TKind::Inf) return neg_ ? -HUGE_VAL : HUGE_VAL;
  if (mant_ == 0) return neg_ ? -0.0 : 0.0;
  const std::int64_t top = exp_ + 63;  // value in [2^top, 2^(top+1))
  std::int64_t keep = precision;
  if (top < minExp) keep -= minExp - top;
  const std::int64_t drop = 64 - keep;
  double v;
  if (drop > 64) {
    v = 0;
  } else {
    const std::uint64_t kept = DropBits(mant_, static_cast<int>(drop));
    const std::int64_t e = exp_ + drop;
    // Far outside any double's range the exponent is clamped; ldexp then gives inf.
    v = std::ldexp(static_cast<double>(kept), static_cast<int>(e > 100000 ? 100000 : e));
  }
  return neg_ ? -v : v;
}

double TExtended::ToDouble() const { return ToBinary(53, -1022); }

float TExtended::ToFloat() const {
  const double v = ToBinary(24, -126);
  // Past the largest single after rounding: infinity, as the hardware cast gives.
  if (std::isfinite(v) && std::fabs(v) >= 0x1p128) return v < 0 ? -HUGE_VALF : HUGE_VALF;
  return static_cast<float>(v);
}

}  // namespace dravo
