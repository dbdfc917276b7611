// How steady a live value is over its averaging window: the standard deviation of the
// samples, the drift (least-squares slope times the window's span, so both are in the
// value's own unit) and a verdict against one threshold. Plain C++: no Qt here.
#pragma once

#include <cstddef>
#include <deque>

namespace dravo {

struct TSteadyVerdict {
  int n = 0;          // finite samples judged
  double sigma = 0;   // sample standard deviation; 0 with fewer than two samples
  double drift = 0;   // slope × span: how far the value moved across the window
  double span = 0;    // seconds from the first to the last judged sample
  bool known = false; // at least the minimum number of samples
  bool steady = false;
};

// Steady when there are at least `minSamples` finite samples, σ <= threshold and
// |drift| <= threshold. Non-finite samples (a reading that did not convert, a broken
// answer) are left out rather than spoiling the whole window. `t` in seconds.
TSteadyVerdict JudgeSteadiness(const double* t, const double* v, size_t count, double threshold,
                               int minSamples);

// The last `len` samples of one live value with their times.
class TSteadyWindow {
 public:
  explicit TSteadyWindow(size_t len) : FLen(len) {}
  void Add(double tSeconds, double value);
  void Clear() { FT.clear(), FV.clear(); }
  size_t Size() const { return FV.size(); }
  TSteadyVerdict Judge(double threshold, int minSamples) const;

 private:
  size_t FLen;
  std::deque<double> FT, FV;
};

}  // namespace dravo
