/*
 * Turns paired times and values into a spread and a trend in two passes: the first finds the
 * means, the second sums deviations from them. TSteadyWindow keeps the newest samples in two
 * deques moved in step and judges flat copies of them through the same function.
 */
#include "Steadiness.h"

#include <cmath>
#include <vector>

namespace dravo {

TSteadyVerdict JudgeSteadiness(const double* t, const double* v, size_t count, double threshold,
                               int minSamples) {
  TSteadyVerdict r;
  double st = 0, sv = 0;
  for (size_t i = 0; i < count; ++i)
    if (std::isfinite(t[i]) && std::isfinite(v[i])) st += t[i], sv += v[i], ++r.n;
  if (r.n == 0) return r;
  const double mt = st / r.n, mv = sv / r.n;
  // Centred sums keep large offsets (ADC codes, seconds since midnight) out of the rounding.
  double stt = 0, stv = 0, svv = 0, tMin = 0, tMax = 0;
  bool first = true;
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(t[i]) || !std::isfinite(v[i])) continue;
    const double dt = t[i] - mt, dv = v[i] - mv;
    stt += dt * dt, stv += dt * dv, svv += dv * dv;
    tMin = first ? t[i] : std::fmin(tMin, t[i]);
    tMax = first ? t[i] : std::fmax(tMax, t[i]);
    first = false;
  }
  r.span = tMax - tMin;
  if (r.n > 1) r.sigma = std::sqrt(svv / (r.n - 1));
  // When all samples share one time stt is 0 and the drift stays 0. Values 1, 2, 3 at 0, 1, 2 s
  // give slope 2/2 = 1, drift 1 × 2 = 2 and sigma 1.
  if (stt > 0) r.drift = stv / stt * r.span;
  // Sigma needs two samples, so a `minSamples` of 0 or 1 cannot make a lone sample steady.
  r.known = r.n >= minSamples && r.n > 1;
  r.steady = r.known && r.sigma <= threshold && std::fabs(r.drift) <= threshold;
  return r;
}

void TSteadyWindow::Add(double tSeconds, double value) {
  FT.push_back(tSeconds);
  FV.push_back(value);
  while (FV.size() > FLen) FT.pop_front(), FV.pop_front();
}

TSteadyVerdict TSteadyWindow::Judge(double threshold, int minSamples) const {
  const std::vector<double> t(FT.begin(), FT.end()), v(FV.begin(), FV.end());
  return JudgeSteadiness(t.data(), v.data(), v.size(), threshold, minSamples);
}

}  // namespace dravo
