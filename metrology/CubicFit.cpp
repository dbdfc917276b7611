#include "CubicFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CurveData.h"
#include "KalibrMath.h"

namespace dravo {

// x is scaled to [-1, 1] so the normal equations stay well conditioned.
bool FitCubic(const double* x, const double* y, int n, double c[4]) {
  double s = 0;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
    s = std::max(s, std::fabs(x[i]));
  }
  if (!(s > 0)) return false;
  double m[4][5] = {};
  for (int i = 0; i < n; ++i) {
    const double u = x[i] / s;
    double p[7] = {1};
    for (int k = 1; k < 7; ++k) p[k] = p[k - 1] * u;
    for (int r = 0; r < 4; ++r) {
      for (int col = 0; col < 4; ++col) m[r][col] += p[r + col];
      m[r][4] += y[i] * p[r];
    }
  }
  const double tiny = 1e-10 * m[0][0];
  for (int col = 0; col < 4; ++col) {
    int piv = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) piv = r;
    if (std::fabs(m[piv][col]) <= tiny) return false;
    std::swap(m[col], m[piv]);
    for (int r = col + 1; r < 4; ++r) {
      const double f = m[r][col] / m[col][col];
      for (int k = col; k < 5; ++k) m[r][k] -= f * m[col][k];
    }
  }
  double a[4];
  for (int r = 3; r >= 0; --r) {
    double v = m[r][4];
    for (int k = r + 1; k < 4; ++k) v -= m[r][k] * a[k];
    a[r] = v / m[r][r];
  }
  for (int k = 0; k < 4; ++k) {
    c[k] = a[k] / std::pow(s, k);
    if (!std::isfinite(c[k]) || std::fabs(c[k]) > 3e38) return false;  // must fit a float
  }
  return true;
}

namespace {

TFormCurveCreateData Curve(const double c[4]) {
  TFormCurveCreateData d;
  d.A = float(c[0]);
  d.B = float(c[1]);
  d.C = float(c[2]);
  d.D = float(c[3]);
  return d;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct TPoints {
  const double* x;
  const double* y;
  const float* pribor;
  double unit;   // 1 % of Q Max, or 1 kg/h
  double floor;  // deviations below this never stand out
};

// The cubic through the points of `use`, as the meter would store it; the sum of
// squared deviations of those points from it.
bool SubFit(const TPoints& p, const std::array<bool, kFitPoints>& use, TFormCurveCreateData* d, double* ss) {
  double xs[kFitPoints], ys[kFitPoints], c[4];
  int n = 0;
  for (int i = 0; i < kFitPoints; ++i)
    if (use[i]) xs[n] = p.x[i], ys[n++] = p.y[i];
  if (!FitCubic(xs, ys, n, c)) return false;
  *d = Curve(c);
  *ss = 0;
  for (int i = 0; i < kFitPoints; ++i)
    if (use[i]) {
      const double r = (p.y[i] - GetRashod(p.pribor[i], *d)) / p.unit;
      *ss += r * r;
    }
  return true;
}

// Of all sets of m points, the one whose removal leaves the best fit; `kept` gets the
// rest. False when no such fit exists.
bool BestRemoval(const TPoints& p, int m, std::array<bool, kFitPoints>* kept) {
  std::array<int, kMaxSuspects> idx{};
  for (int i = 0; i < m; ++i) idx[i] = i;
  bool found = false;
  double best = 0;
  while (true) {
    std::array<bool, kFitPoints> use;
    use.fill(true);
    for (int i = 0; i < m; ++i) use[idx[i]] = false;
    TFormCurveCreateData d;
    double ss;
    if (SubFit(p, use, &d, &ss) && (!found || ss < best)) found = true, best = ss, *kept = use;
    // next combination in lexicographic order
    int i = m - 1;
    while (i >= 0 && idx[i] == kFitPoints - m + i) --i;
    if (i < 0) break;
    ++idx[i];
    for (int j = i + 1; j < m; ++j) idx[j] = idx[j - 1] + 1;
  }
  return found;
}

// No point of `kept` stands out: for each one, leave it out and compare its deviation
// from the others' cubic with how the others lie on it. The point whose removal leaves
// the others fitting best is the one judged (near the ends a wrong neighbour also
// throws off the extrapolation to a good point). Fills each kept point's leave-one-out
// deviation into `loo` when given.
bool Consistent(const TPoints& p, const std::array<bool, kFitPoints>& kept,
                std::array<double, kFitPoints>* loo) {
  int best = -1;
  double bestSs = 0, bestMedian = 0, bestDev = 0;
  for (int k = 0; k < kFitPoints; ++k) {
    if (!kept[k]) continue;
    std::array<bool, kFitPoints> use = kept;
    use[k] = false;
    TFormCurveCreateData d;
    double ss;
    if (!SubFit(p, use, &d, &ss)) continue;
    const double dev = (p.y[k] - GetRashod(p.pribor[k], d)) / p.unit;
    if (loo) (*loo)[k] = dev;
    if (best >= 0 && ss >= bestSs) continue;
    std::vector<double> others;
    for (int i = 0; i < kFitPoints; ++i)
      if (use[i]) others.push_back(std::fabs((p.y[i] - GetRashod(p.pribor[i], d)) / p.unit));
    best = k, bestSs = ss, bestMedian = Median(others), bestDev = std::fabs(dev);
  }
  return best < 0 || !(bestDev > kSuspectFactor * bestMedian && bestDev > p.floor);
}

}  // namespace

TFitPreview PreviewFit(const float etalon[kFitPoints], const float pribor[kFitPoints], float qMax) {
  TFitPreview p;
  double x[kFitPoints], y[kFitPoints];
  double lo = 0, hi = 0, scale = 0, yMax = 0;
  for (int k = 0; k < kFitPoints; ++k) {
    x[k] = pribor[k];
    y[k] = etalon[k];
    if (!std::isfinite(x[k]) || !std::isfinite(y[k])) return p;
    lo = k ? std::min(lo, x[k]) : x[k];
    hi = k ? std::max(hi, x[k]) : x[k];
    scale = std::max(scale, std::fabs(x[k]));
    yMax = std::max(yMax, std::fabs(y[k]));
  }
  p.verdict = TFitVerdict::IllConditioned;
  // Fewer than four distinct Δt, or all of them nearly equal: the meter's fit would be
  // noise (or fail), so no curve is offered.
  std::vector<double> distinct(x, x + kFitPoints);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() < 4 || !(hi - lo > kMinRelativeSpread * scale)) return p;
  double c[4];
  if (!FitCubic(x, y, kFitPoints, c)) return p;
  p.verdict = TFitVerdict::Ok;
  const TFormCurveCreateData d = Curve(c);
  p.coef[0] = d.A;
  p.coef[1] = d.B;
  p.coef[2] = d.C;
  p.coef[3] = d.D;
  const double unit = qMax > 0 ? qMax / 100.0 : 1.0;
  for (int k = 0; k < kFitPoints; ++k) p.dev[k] = (y[k] - GetRashod(pribor[k], d)) / unit;

  // Several points may be wrong at once (a Δt taken twice, two rows swapped), and two
  // equal wrong points hide each other from a leave-one-out test. So the suspects are the
  // smallest set of up to kMaxSuspects points whose removal leaves points that agree
  // with their own cubic; of all sets of that size, the one that leaves the best fit.
  const double floor = qMax > 0 ? kSuspectFloorPct : kSuspectFloorPct / 100.0 * yMax;
  const TPoints pts{x, y, pribor, unit, floor};
  std::array<bool, kFitPoints> kept{};
  for (int m = 0; m <= kMaxSuspects; ++m) {
    std::array<bool, kFitPoints> mask{};
    if (!BestRemoval(pts, m, &mask)) break;
    kept = mask;
    if (Consistent(pts, mask, nullptr)) break;
  }
  p.looDev = p.dev;
  Consistent(pts, kept, &p.looDev);
  TFormCurveCreateData dk;
  double ss;
  if (std::count(kept.begin(), kept.end(), false) == 0 || !SubFit(pts, kept, &dk, &ss)) return p;
  std::vector<double> keptDev;
  for (int i = 0; i < kFitPoints; ++i)
    if (kept[i]) keptDev.push_back(std::fabs((y[i] - GetRashod(pribor[i], dk)) / unit));
  const double spread = Median(keptDev);
  for (int k = 0; k < kFitPoints; ++k) {
    if (kept[k]) continue;
    p.looDev[k] = (y[k] - GetRashod(pribor[k], dk)) / unit;
    const double w = std::fabs(p.looDev[k]);
    if (w > kSuspectFactor * spread && w > floor) p.suspects.push_back(k);
  }
  return p;
}

}  // namespace dravo
