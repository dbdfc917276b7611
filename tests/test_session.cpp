// The calibration session's judgement and conclusion, from values only.
#include <gtest/gtest.h>

#include "Session.h"

using namespace dravo::session;

namespace {

TVerification Ver(std::vector<std::pair<float, float>> points, float qmax = 1000, double tol = 0.5,
                  std::optional<double> rel = std::nullopt) {
  TVerification v;
  v.qMax = qmax;
  v.reducedTolerance = tol;
  v.relativeTolerance = rel;
  for (auto [et, pr] : points) v.points.push_back({et, pr, 0, 30, 3, ""});
  return v;
}

TAdjustment Save(bool ok) { return {1, "rashod", {"Q Max"}, {1000}, {1000}, ok, ok ? "" : "прибор хранит не то"}; }

}  // namespace

TEST(Session, PointsAreJudgedOnEachErrorWithItsOwnTolerance) {
  struct TCase {
    const char* what;
    float et, pr;
    std::optional<double> relTol;
    bool pass;
  } cases[] = {
      {"reduced 0,5 % at the limit", 100, 105, std::nullopt, true},      // 5/1000 = 0,5 %
      {"reduced just over", 100, 105.02f, std::nullopt, false},          // 0,502 %
      {"relative 5 % judged too", 100, 105, 1.0, false},                 // reduced fine, relative 5 %
      {"relative within", 1000, 1004, 0.5, true},                        // 0,4 % both
      {"relative cannot be judged at a zero reference", 0, 1, 1.0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto j = Judge(Ver({{c.et, c.pr}}, 1000, 0.5, c.relTol));
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].pass, c.pass);
  }
  // No Q Max: nothing judged, no verdict rather than a pass.
  EXPECT_FALSE(Passes(Ver({{100, 100}}, 0)).has_value());
  EXPECT_FALSE(Passes(Ver({})).has_value());
}

TEST(Session, ConclusionNeedsAsLeftAndNoFailedSave) {
  TSession s;
  EXPECT_EQ(NextStep(s), TStep::AsFound);
  s.asFound = Ver({{1000, 1012}});  // 1,2 %: out before
  EXPECT_EQ(NextStep(s), TStep::Adjustment);
  EXPECT_EQ(Conclude(s).kind, TConclusion::TKind::Pending);
  s.adjustments.push_back(Save(true));
  s.recomputes.push_back({2, {1, 2, 3, 4}, {1, 2, 3, 5}, true});
  EXPECT_EQ(NextStep(s), TStep::AsLeft);
  s.asLeft = Ver({{1000, 1001}, {500, 500.5f}});
  EXPECT_EQ(NextStep(s), TStep::Conclusion);
  EXPECT_EQ(Conclude(s).kind, TConclusion::TKind::Pass);
  EXPECT_EQ(Conclude(s).text, "Заключение: годен");

  s.adjustments.push_back(Save(false));  // a later save whose read-back did not match
  EXPECT_EQ(Conclude(s).kind, TConclusion::TKind::Withheld);
  s.adjustments.pop_back();
  s.recomputes.push_back({3, {1, 2, 3, 5}, {}, false});
  EXPECT_EQ(Conclude(s).kind, TConclusion::TKind::Withheld);
  s.recomputes.pop_back();
  s.asLeft = Ver({{1000, 1010}});
  EXPECT_EQ(Conclude(s).kind, TConclusion::TKind::Fail);
}

TEST(Session, DocumentNumberKeepsOnlySafeCharacters) {
  EXPECT_EQ(DocumentNumber("bench1", 2026, 7), "BENCH1-2026-0007");
  EXPECT_EQ(DocumentNumber(" ../Стенд 2/", 2026, 12345), "2-2026-12345");
  EXPECT_EQ(DocumentNumber("", 2027, 1), "DL-2027-0001");
}
