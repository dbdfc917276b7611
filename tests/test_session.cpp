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

// A failed write holds the conclusion back until a later checked write of the same kind
// succeeds; a write that sent nothing holds nothing back; an unknown one (older record,
// a write a crash cut off) holds it back.
TEST(Session, AFailedWriteHoldsBackUntilTheSameKindIsWrittenAgain) {
  auto adj = [](const char* kind, bool ok, const char* wrote) {
    TAdjustment a = Save(ok);
    a.kind = kind;
    a.wrote = wrote;
    return a;
  };
  struct TCase {
    const char* what;
    std::vector<TAdjustment> writes;
    std::vector<std::string> held;
  } cases[] = {
      {"refused before its first frame", {adj("rashod", false, "none")}, {}},
      {"failed, part written", {adj("rashod", false, "part")}, {"rashod"}},
      {"failed, then written and checked", {adj("rashod", false, "part"), adj("rashod", true, "all")}, {}},
      {"written, then failed", {adj("rashod", true, "all"), adj("rashod", false, "all")}, {"rashod"}},
      {"another kind does not mend it", {adj("rashod", false, "part"), adj("termo", true, "all")}, {"rashod"}},
      {"a refusal after a failure does not mend it", {adj("zero", false, "all"), adj("zero", false, "none")}, {"zero"}},
      {"not known: held", {adj("density", false, "")}, {"density"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSession s;
    s.asLeft = Ver({{1000, 1001}});
    s.adjustments = c.writes;
    EXPECT_EQ(HeldBack(s), c.held);
    EXPECT_EQ(Conclude(s).kind, c.held.empty() ? TConclusion::TKind::Pass : TConclusion::TKind::Withheld);
  }
  TSession r;
  r.asLeft = Ver({{1000, 1001}});
  r.recomputes = {{1, {}, {}, false}, {2, {}, {1, 2, 3, 4}, true}};
  EXPECT_TRUE(HeldBack(r).empty()) << "a recompute done again mends a failed one";
}

// Nothing of the record is replaced: a verification taken again keeps the earlier one as
// superseded, and the as-found is final once the meter was written to.
TEST(Session, VerificationsTakenAgainAreKeptAndTheAsFoundLocksAtTheFirstWrite) {
  TSession s;
  ASSERT_TRUE(TakeVerification(s, true, Ver({{1000, 1012}}), 10));
  ASSERT_TRUE(TakeVerification(s, true, Ver({{1000, 1011}}), 20));
  ASSERT_EQ(s.superseded.size(), 1u);
  EXPECT_TRUE(s.superseded[0].asFound);
  EXPECT_EQ(s.superseded[0].replaced, 20);
  EXPECT_EQ(s.superseded[0].verification.points[0].meter, 1012);
  EXPECT_EQ(s.asFound->taken, 20);

  s.adjustments.push_back(Save(false));
  s.adjustments.back().wrote = "none";
  EXPECT_TRUE(AsFoundLock(s).empty()) << "a write that sent nothing changed nothing";
  s.adjustments.push_back(Save(true));
  s.adjustments.back().wrote = "all";
  EXPECT_FALSE(AsFoundLock(s).empty());
  EXPECT_FALSE(TakeVerification(s, true, Ver({{1000, 1000}}), 30));
  EXPECT_EQ(s.asFound->points[0].meter, 1011) << "refused, nothing changed";

  ASSERT_TRUE(TakeVerification(s, false, Ver({{1000, 1001}}), 40));
  ASSERT_TRUE(TakeVerification(s, false, Ver({{1000, 1000.5f}}), 50));
  ASSERT_EQ(s.superseded.size(), 2u);
  EXPECT_FALSE(s.superseded[1].asFound);
  EXPECT_EQ(s.superseded[1].verification.taken, 40);
  EXPECT_EQ(s.asLeft->points[0].meter, 1000.5f);

  TSession r;
  r.recomputes.push_back({1, {}, {}, true});
  EXPECT_FALSE(AsFoundLock(r).empty()) << "a recompute changed the meter too";
}

TEST(Session, DocumentNumberKeepsOnlySafeCharacters) {
  const struct {
    const char* prefix;
    int year, sequence;
    const char* code;
    const char* number;
  } cases[] = {
      {"bench1", 2026, 7, "", "BENCH1-2026-0007"},
      {" ../Стенд 2/", 2026, 12345, "", "2-2026-12345"},
      {"", 2027, 1, "", "DL-2027-0001"},
      // A number counted on the bench alone carries its code before the sequence.
      {"VM", 2026, 4, "7F3A", "VM-2026-7F3A-0004"},
      {"vm", 2026, 4, "b2", "VM-2026-B2-0004"},
      {"VM", 2026, 10001, "LAB2", "VM-2026-LAB2-10001"},
      // Only letters and digits of a code: nothing left is no code at all.
      {"VM", 2026, 4, "-/ ", "VM-2026-0004"},
      {"VM", 2026, 4, "a-b", "VM-2026-AB-0004"},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentNumber(c.prefix, c.year, c.sequence, c.code), c.number) << c.number;
}

// A code of digits alone is refused: "VM-2026-2026-0001" would be both bench "VM"'s own
// number with code 2026 and the server's 0001 for a bench named "VM-2026".
TEST(Session, ABenchCodeIsOneToEightLettersAndDigitsWithALetter) {
  for (const char* good : {"A", "7F3A", "B2", "ABCDEFGH", "1234567Z"}) EXPECT_TRUE(IsBenchCode(good)) << good;
  for (const char* bad : {"", "2026", "7", "ABCDEFGHI", "b2", "B-2", "B 2", "Б2", "B2\n"})
    EXPECT_FALSE(IsBenchCode(bad)) << bad;
  EXPECT_EQ(DocumentNumber("VM-2026", 2026, 1), "VM-2026-2026-0001");
}
