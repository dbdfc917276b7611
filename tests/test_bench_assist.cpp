// Steadiness of a live value and the preview of the flow fit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <cctype>
#include <cstdio>
#include <vector>

#include "CubicFit.h"
#include "Steadiness.h"

using namespace dravo;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TSeriesCase {
  const char* name;
  std::vector<double> v;  // one sample every 0.5 s
  double threshold;
  bool steady;
  double sigmaMin, sigmaMax;  // where σ must lie
  double drift;               // expected drift over the window
};

std::vector<double> Make(int n, double (*f)(int)) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(f(i));
  return v;
}

std::vector<double> Noisy(double level, double sd, int n) {
  std::mt19937 rng(7);
  std::normal_distribution<double> g(level, sd);
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(g(rng));
  return v;
}

}  // namespace

TEST(Steadiness, TableOfSeries) {
  std::vector<double> nanOnce = Make(30, [](int) { return 8850.0; });
  nanOnce[12] = kNaN;
  const TSeriesCase cases[] = {
      {"constant", Make(30, [](int) { return 8850.0; }), 1.0, true, 0, 0, 0},
      {"small noise", Noisy(5.0, 0.002, 30), 0.01, true, 0.001, 0.003, 0},
      {"large noise", Noisy(5.0, 0.05, 30), 0.01, false, 0.03, 0.07, 0},
      // 0.01 per sample over 29 intervals: 0.29 across the window.
      {"ramp", Make(30, [](int i) { return 2.0 + 0.01 * i; }), 0.1, false, 0.08, 0.09, 0.29},
      {"slow ramp", Make(30, [](int i) { return 2.0 + 0.0001 * i; }), 0.01, true, 0, 0.001, 0.0029},
      {"step", Make(30, [](int i) { return i < 15 ? 1.0 : 2.0; }), 0.1, false, 0.5, 0.52, 0},
      {"NaN sample left out", nanOnce, 1.0, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> t;
    for (size_t i = 0; i < c.v.size(); ++i) t.push_back(1000.0 + 0.5 * i);
    const TSteadyVerdict r = JudgeSteadiness(t.data(), c.v.data(), c.v.size(), c.threshold, 20);
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.steady, c.steady);
    EXPECT_GE(r.sigma, c.sigmaMin);
    EXPECT_LE(r.sigma, c.sigmaMax);
    if (c.drift != 0) {
      EXPECT_NEAR(r.drift, c.drift, 1e-9);
    }
    EXPECT_EQ(r.n, std::isnan(c.v[12]) ? 29 : 30);
  }
}

TEST(Steadiness, StepDriftHasTheStepsSign) {
  std::vector<double> t, v;
  for (int i = 0; i < 30; ++i) t.push_back(0.5 * i), v.push_back(i < 15 ? 2.0 : 1.0);
  const auto r = JudgeSteadiness(t.data(), v.data(), v.size(), 0.1, 2);
  // A line through a step in mid-window falls by about one and a half steps across it.
  EXPECT_LT(r.drift, -1.0);
  EXPECT_GT(r.drift, -2.0);
}

TEST(Steadiness, TooFewSamplesGiveNoVerdict) {
  const double t[] = {0, 0.5, kNaN, 1.5}, v[] = {1, 1, 1, kNaN};
  const auto r = JudgeSteadiness(t, v, 4, 1.0, 3);
  EXPECT_EQ(r.n, 2);
  EXPECT_FALSE(r.known);
  EXPECT_FALSE(r.steady);
  const auto none = JudgeSteadiness(t, v, 0, 1.0, 1);
  EXPECT_EQ(none.n, 0);
  EXPECT_FALSE(none.steady);
}

TEST(Steadiness, WindowKeepsTheLastSamples) {
  TSteadyWindow w(30);
  for (int i = 0; i < 30; ++i) w.Add(0.5 * i, 1.0);
  for (int i = 30; i < 45; ++i) w.Add(0.5 * i, 3.0);
  EXPECT_EQ(w.Size(), 30u);
  EXPECT_FALSE(w.Judge(0.1, 30).steady);  // the step is inside the window
  for (int i = 45; i < 60; ++i) w.Add(0.5 * i, 3.0);
  EXPECT_TRUE(w.Judge(0.1, 30).steady);  // it has left it
  w.Clear();
  EXPECT_FALSE(w.Judge(0.1, 30).known);
}

// ---- fit preview ----

namespace {

const double kF[kFitPoints] = {-1, -0.75, -0.45, -0.25, -0.10, -0.05, 0, 0.05, 0.10, 0.25, 0.45, 0.75, 1};

struct TFitCase {
  const char* name;
  double a, b, c, d;  // flow = a + b·Δt + c·Δt² + d·Δt³
  double dtZero, dtSpan;  // Δt of point k = dtZero + dtSpan·f(k)
  float qMax;
  TFitVerdict verdict;
};

void Table(const TFitCase& c, float et[kFitPoints], float pr[kFitPoints]) {
  for (int k = 0; k < kFitPoints; ++k) {
    const double x = float(c.dtZero + c.dtSpan * kF[k]);
    pr[k] = float(x);
    et[k] = float(c.a + c.b * x + c.c * x * x + c.d * x * x * x);
  }
}

}  // namespace

TEST(FitPreview, KnownCoefficients) {
  const TFitCase cases[] = {
      {"straight line", 0, 100, 0, 0, 0, 10, 1000, TFitVerdict::Ok},
      {"full cubic", 5, 98, 0.3, -0.02, 0.5, 10, 1000, TFitVerdict::Ok},
      {"offset zero", -200, 100, 0, 0, 2, 10, 1000, TFitVerdict::Ok},
      {"Q Max unknown", 1, 50, 0, 0.01, 0, 20, 0, TFitVerdict::Ok},
      {"all dt close", 0, 100, 0, 0, 5, 0.001, 1000, TFitVerdict::IllConditioned},
      {"one dt for all", 0, 100, 0, 0, 5, 0, 1000, TFitVerdict::IllConditioned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float et[kFitPoints], pr[kFitPoints];
    Table(c, et, pr);
    const TFitPreview p = PreviewFit(et, pr, c.qMax);
    ASSERT_EQ(p.verdict, c.verdict);
    if (c.verdict != TFitVerdict::Ok) continue;
    const double want[4] = {c.a, c.b, c.c, c.d};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.coef[k], want[k], 1e-4 * (1 + std::fabs(want[k])));
    for (int k = 0; k < kFitPoints; ++k) EXPECT_NEAR(p.dev[k], 0, 1e-3) << "point " << k + 1;
    EXPECT_TRUE(p.suspects.empty());
  }
}

TEST(FitPreview, FewDistinctDtAndNotANumber) {
  float et[kFitPoints], pr[kFitPoints];
  for (int k = 0; k < kFitPoints; ++k) pr[k] = float(k % 3), et[k] = float(100 * (k % 3));
  EXPECT_EQ(PreviewFit(et, pr, 1000).verdict, TFitVerdict::IllConditioned);
  for (int k = 0; k < kFitPoints; ++k) pr[k] = float(kF[k] * 10), et[k] = float(kF[k] * 1000);
  et[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(PreviewFit(et, pr, 1000).verdict, TFitVerdict::NotFinite);
}

// A bench table with the last average taken twice: rows 12 and 13 hold the same wrong
// pair. Each hides the other from a leave-one-out test, which then blamed point 11.
TEST(FitPreview, SeveralBadPointsNamedGoodOnesNot) {
  const float et[kFitPoints] = {-1000, -748.6f, -451.2f, -249.7f, -100.4f, -50.3f, 0,
                                50.2f, 99.8f, 251.1f, 449.5f, 998.7f, 998.7f};
  float pr[kFitPoints] = {-7.875f, -5.387f, -2.43f, -0.42f, 1.071f, 1.572f, 2.075f,
                          2.577f, 3.073f, 4.587f, 6.571f, 7.251f, 7.251f};
  TFitPreview p = PreviewFit(et, pr, 1000);
  ASSERT_EQ(p.verdict, TFitVerdict::Ok);
  EXPECT_EQ(p.suspects, (std::vector<int>{11, 12}));
  // And a sign lost at the other end as well.
  float et3[kFitPoints];
  std::copy(et, et + kFitPoints, et3);
  et3[1] = 748.6f;
  EXPECT_EQ(PreviewFit(et3, pr, 1000).suspects, (std::vector<int>{1, 11, 12}));
}

// A bench table with measurement noise; one Δt typed with two digits swapped.
TEST(FitPreview, SwappedDigitsStandOut) {
  float et[kFitPoints], pr[kFitPoints];
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.0005);
  for (int k = 0; k < kFitPoints; ++k) {
    et[k] = float(1000 * kF[k]);
    pr[k] = float(2.0 + 9.7 * kF[k] + 0.02 * kF[k] * kF[k] + noise(rng));
  }
  EXPECT_TRUE(PreviewFit(et, pr, 1000).suspects.empty());
  // Swaps of neighbouring digits at various places in the number.
  for (int k = 0; k < kFitPoints; ++k) {
    const float measured = pr[k];
    char s[32];
    std::snprintf(s, sizeof s, "%.4f", measured);
    std::string text(s);
    // swap the first two neighbouring digits that differ
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (std::isdigit((unsigned char)text[i]) && std::isdigit((unsigned char)text[i + 1]) &&
          text[i] != text[i + 1]) {
        std::swap(text[i], text[i + 1]);
        break;
      }
    }
    const float typed = std::stof(text);
    if (std::fabs(typed - measured) < 0.01f) continue;  // a swap too small to matter
    SCOPED_TRACE(text);
    pr[k] = typed;
    const TFitPreview p = PreviewFit(et, pr, 1000);
    EXPECT_EQ(p.verdict, TFitVerdict::Ok);
    EXPECT_EQ(p.suspects, std::vector<int>{k});
    pr[k] = measured;
  }
}
