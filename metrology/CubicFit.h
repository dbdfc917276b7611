// The least-squares cubic through the flow table, the same arithmetic the meter runs on
// its recompute command, and a preview of what it will make of a table before anything
// is written. Plain C++: no Qt here.
#pragma once

#include <array>
#include <vector>

namespace dravo {

// Least squares cubic y = c0 + c1 x + c2 x^2 + c3 x^3. False when singular, not
// finite or not representable as floats.
bool FitCubic(const double* x, const double* y, int n, double c[4]);

constexpr int kFitPoints = 13;

enum class TFitVerdict {
  Ok,
  NotFinite,       // a point is not a number
  IllConditioned,  // the Δt do not spread enough to define a cubic
};

struct TFitPreview {
  TFitVerdict verdict = TFitVerdict::NotFinite;
  float coef[4] = {};  // A, B, C, D as the meter stores them (single precision)
  // Reference minus the preview curve at the point's Δt, in % of Q Max (kg/h when Q Max
  // is not positive).
  std::array<double, kFitPoints> dev{};
  // Reference minus the fit of the other points at this point's Δt, same unit, the
  // suspects left out of that fit: a mistyped point cannot pull the curve towards itself.
  std::array<double, kFitPoints> looDev{};
  std::vector<int> suspects;  // 0-based points that stand out, ascending; empty when none does
};

// A point stands out when its leave-one-out deviation exceeds kSuspectFactor times the
// median of the others' and is above kSuspectFloorPct % of Q Max (so that a clean table
// with tiny noise flags nothing).
constexpr double kSuspectFactor = 3.0;
constexpr double kSuspectFloorPct = 0.05;
// At most this many points are named at once: 13 − 3 still define a cubic well.
constexpr int kMaxSuspects = 3;

// Relative spread of the Δt below which the set is ill-conditioned: the cubic through it
// would be dominated by rounding.
constexpr double kMinRelativeSpread = 1e-3;

TFitPreview PreviewFit(const float etalon[kFitPoints], const float pribor[kFitPoints], float qMax);

inline bool IsSuspect(const TFitPreview& p, int k) {
  for (int s : p.suspects)
    if (s == k) return true;
  return false;
}

}  // namespace dravo
