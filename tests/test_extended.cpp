// The software extended precision against the 80-bit long double of the machine (where
// it has one: gcc on x86, mingw-w64), and the texts it makes, which must not depend on
// the compiler.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "Extended.h"
#include "KalibrMath.h"
#include "RashodMath.h"

using dravo::TExtended;

namespace {

// An extended value as two doubles: the nearest double and what is left over. The rest
// has at most 11 significant bits, so both parts are exact and equal parts mean equal values.
std::pair<double, double> Parts(const TExtended& e) {
  const double hi = e.ToDouble();
  if (!std::isfinite(hi)) return {hi, 0.0};
  return {hi, (e - TExtended(hi)).ToDouble()};
}

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

#if LDBL_MANT_DIG == 64
std::pair<double, double> Parts(long double l) {
  const double hi = static_cast<double>(l);
  if (!std::isfinite(hi)) return {hi, 0.0};
  return {hi, static_cast<double>(l - hi)};
}

// Random singles over a wide span of magnitudes, some of them special.
float RandomFloat(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int p = pick(rng);
  if (p == 0) return 0.0f;
  if (p == 1) return -0.0f;
  if (p == 2) return std::numeric_limits<float>::infinity();
  if (p == 3) return std::numeric_limits<float>::quiet_NaN();
  if (p == 4) return std::numeric_limits<float>::denorm_min() * static_cast<float>(rng() % 1000 + 1);
  std::uint32_t bits = static_cast<std::uint32_t>(rng());
  if (p < 60) {
    // the magnitudes of a bench: 2^-20 … 2^20
    bits = (bits & 0x807fffffu) | (static_cast<std::uint32_t>(107 + rng() % 40) << 23);
  } else if ((bits & 0x7f800000u) == 0x7f800000u) {
    bits &= 0xbfffffffu;
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
#endif

}  // namespace

#if LDBL_MANT_DIG == 64
TEST(Extended, SameResultsAsTheHardwareExtendedFormat) {
  std::mt19937_64 rng(20241217);
  for (int i = 0; i < 50000; ++i) {
    const float f[4] = {RandomFloat(rng), RandomFloat(rng), RandomFloat(rng), RandomFloat(rng)};
    // Operands with full 64-bit mantissas; the second now and then close to the first,
    // so that subtraction cancels.
    const TExtended a = TExtended(f[0]) / TExtended(f[1]);
    const long double la = static_cast<long double>(f[0]) / f[1];
    TExtended b = TExtended(f[2]) * TExtended(f[3]);
    long double lb = static_cast<long double>(f[2]) * f[3];
    if (i % 4 == 0) {
      b = a + TExtended(f[2]) * TExtended(1e-12);
      lb = la + static_cast<long double>(f[2]) * static_cast<long double>(1e-12);
    }
    struct Op {
      const char* name;
      TExtended e;
      long double l;
    } ops[] = {
        {"a", a, la},
        {"b", b, lb},
        {"a+b", a + b, la + lb},
        {"a-b", a - b, la - lb},
        {"a*b", a * b, la * lb},
        {"a/b", a / b, la / lb},
        {"round(a)", a.RoundToInt(), std::nearbyintl(la)},
        {"round(a*2^k)", (a * TExtended(std::ldexp(1.0, i % 70))).RoundToInt(),
         std::nearbyintl(la * std::ldexp(1.0L, i % 70))},
    };
    for (const Op& op : ops) {
      const auto pe = Parts(op.e);
      const auto pl = Parts(op.l);
      if (SameDouble(pe.first, pl.first) && SameDouble(pe.second, pl.second) &&
          SameDouble(op.e.ToFloat(), static_cast<float>(op.l)))
        continue;
      FAIL() << op.name << " from " << f[0] << ", " << f[1] << ", " << f[2] << ", " << f[3] << ": " << pe.first
             << " + " << pe.second << " vs " << pl.first << " + " << pl.second;
    }
  }
}

TEST(Extended, RoundingToSingleAndDoubleAtTheirEdges) {
  // Sums a + b (products a × b where marked) that no double holds, rounded straight from
  // extended to the narrow type, never through a double first.
  const struct {
    double a, b;
    bool product = false;
  } cases[] = {
      {1.0, 0x1p-24},                     // a single's tie: to even
      {1.0 + 0x1p-24, 0x1p-60},           // just above the tie
      {1.0 + 0x1p-53, 0x1p-60},           // up in double; through a double, a single's tie
      {0x1.fffffep127, 0x1.fp103},        // past the largest single: infinity
      {0x1.fffffep127, 0x1.7p103},        // still the largest single
      {0x1p-150, 0.0},                    // half the smallest subnormal single: to zero
      {0x1p-150, 0x1p-200},               // just above it
      {0x1p-149, 0x1p-150},               // 1.5 subnormal units: to 2
      {0x1p-537, 0x1p-538, true},         // half the smallest subnormal double: to zero
      {0x1.8p-537, -0x1p-538, true},      // three quarters of it: to it, negative
      {0x1.4p-537, 0x1p-528, true},       // 2.5 × 2^-1065 … a subnormal tie: to even
      {DBL_MAX, 0x1.8p970},               // past every double
      {DBL_MAX, 0x1p969},                 // still the largest double
  };
  for (const auto& c : cases) {
    const TExtended e = c.product ? TExtended(c.a) * TExtended(c.b) : TExtended(c.a) + TExtended(c.b);
    const long double l = c.product ? static_cast<long double>(c.a) * c.b : static_cast<long double>(c.a) + c.b;
    SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
    EXPECT_TRUE(SameDouble(e.ToFloat(), static_cast<float>(l)));
    EXPECT_TRUE(SameDouble(e.ToDouble(), static_cast<double>(l)));
  }
}
#endif

TEST(Extended, SpecialValuesAndSignedZeros) {
  const double inf = std::numeric_limits<double>::infinity();
  const TExtended zero(0.0), negZero(-0.0), one(1.0), infE(inf);
  struct Case {
    const char* what;
    TExtended got;
    double want;
  } cases[] = {
      {"inf - inf", infE - infE, std::nan("")},
      {"inf * 0", infE * zero, std::nan("")},
      {"0 / 0", zero / zero, std::nan("")},
      {"1 / -0", one / negZero, -inf},
      {"1 / inf", one / infE, 0.0},
      {"-1 / inf", -one / infE, -0.0},
      {"-0 + -0", negZero + negZero, -0.0},
      {"-0 + 0", negZero + zero, 0.0},
      {"1 - 1", one - one, 0.0},
      {"-0.4 to int", TExtended(-0.4).RoundToInt(), -0.0},
      {"2.5 to int", TExtended(2.5).RoundToInt(), 2.0},
      {"-3.5 to int", TExtended(-3.5).RoundToInt(), -4.0},
      {"huge * huge", TExtended(1e300) * TExtended(1e300), inf},
      {"huge * huge / huge", TExtended(1e300) * TExtended(1e300) / TExtended(1e300), 1e300},
  };
  for (const Case& c : cases) EXPECT_TRUE(SameDouble(c.got.ToDouble(), c.want)) << c.what;
}

// The texts that come out of extended arithmetic, pinned: a compiler whose long double is
// a double (MSVC) gives these too. Each case is one where double arithmetic differs.
TEST(Extended, LabelAndCurveTextsDoNotDependOnTheCompiler) {
  // 3e38 × 0.10: the double product would read -30000000054977561355673585723830697984.
  EXPECT_EQ(dravo::RashodPointLabels(3e38f, ",")[4], "-30000000054977556633307102854185484288 кг/ч");

  // A curve that nearly cancels at this Δt: in doubles Q would be 4.22489393e-07.
  dravo::TFormCurveCreateData d;
  d.A = -6797.51416f;
  d.B = -21.9556007f;
  d.C = -0.00107730983f;
  d.D = 5.78558684e-06f;
  d.Qmax = 1e-7f;
  EXPECT_EQ(dravo::GetRashod(-1667.25269f, d), 4.22492207e-07f);
  EXPECT_EQ(dravo::CurveMarkText(-1667.25269f, 0.0, d, ","), "-422,492%");  // doubles: -422,489%
}
