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

  // Leave-one-out: each point against the cubic of the other twelve. The suspect is the
  // point whose removal leaves the others fitting best (near the ends a wrong neighbour
  // also throws off the extrapolation to a good point); it stands out when it lies far
  // from that curve compared with how the others lie on it.
  int best = -1;
  double bestRms = 0, bestMedian = 0;
  for (int k = 0; k < kFitPoints; ++k) {
    double xs[kFitPoints - 1], ys[kFitPoints - 1], ck[4];
    for (int i = 0, j = 0; i < kFitPoints; ++i)
      if (i != k) xs[j] = x[i], ys[j++] = y[i];
    if (!FitCubic(xs, ys, kFitPoints - 1, ck)) {
      p.looDev[k] = p.dev[k];
      continue;
    }
    const TFormCurveCreateData dk = Curve(ck);
    p.looDev[k] = (y[k] - GetRashod(pribor[k], dk)) / unit;
    double ss = 0;
    std::vector<double> others;
    for (int i = 0; i < kFitPoints; ++i) {
      if (i == k) continue;
      const double r = (y[i] - GetRashod(pribor[i], dk)) / unit;
      ss += r * r;
      others.push_back(std::fabs(r));
    }
    if (best < 0 || ss < bestRms) best = k, bestRms = ss, bestMedian = Median(others);
  }
  const double floor = qMax > 0 ? kSuspectFloorPct : kSuspectFloorPct / 100.0 * yMax;
  if (best >= 0) {
    const double w = std::fabs(p.looDev[best]);
    if (w > kSuspectFactor * bestMedian && w > floor) p.suspect = best;
  }
  return p;
}

}  // namespace dravo
