// Flow-table arithmetic: point labels, mirror fill, entry parsing and error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RashodMath.h"

using namespace dravo;

namespace {

using Labels = std::array<std::string, kRashodPoints>;

// The expected fallback: when Q Max gives no usable scale (zero, negative or NaN in the cases
// below), all points keep their percent labels.
Labels Percent() {
  Labels l;
  for (int k = 0; k < kRashodPoints; ++k) l[k] = kRashodPercentLabel[k];
  return l;
}

// Builds the expected labels from bare numbers, so zero carries the unit too. The index is not
// checked against the array: pass at most kRashodPoints strings; a shorter list leaves the
// remaining labels empty.
Labels Kgh(std::initializer_list<const char*> v) {
  Labels l;
  int k = 0;
  for (const char* s : v) l[k++] = std::string(s) + " кг/ч";
  return l;
}

}  // namespace

TEST(RashodPointLabels, FromQMax) {
  struct Case {
    float qMax;
    Labels want;
  };
  const Case cases[] = {
      {1000, Kgh({"-1000", "-750", "-450", "-250", "-100", "-50", "0", "50", "100", "250", "450", "750", "1000"})},
      // 62.5 → 62 and 187.5 → 188, 112.5 → 112, 12.5 → 12: halves to the even neighbour.
      {250, Kgh({"-250", "-188", "-112", "-62", "-25", "-12", "0", "12", "25", "62", "112", "188", "250"})},
      // 5 % of 10 is 0.5 and rounds to 0: shown as "0", without a sign.
      {10, Kgh({"-10", "-8", "-4", "-2", "-1", "0", "0", "0", "1", "2", "4", "8", "10"})},
      // 30 × 0.45 = 13.5 → 14, 1.5 → 2, 22.5 → 22.
      {30, Kgh({"-30", "-22", "-14", "-8", "-3", "-2", "0", "2", "3", "8", "14", "22", "30"})},
      {0, Percent()},
      {-250, Percent()},
      {std::numeric_limits<float>::quiet_NaN(), Percent()},
  };
  // Whole arrays are compared, so one wrong point fails the case; the message names Q Max because
  // the labels alone do not show which case it was.
  for (const auto& c : cases) EXPECT_EQ(RashodPointLabels(c.qMax, ","), c.want) << "Q Max " << c.qMax;
}

TEST(RashodPointLabels, FractionalQMaxRoundsToWholeKgh) {
  const auto l = RashodPointLabels(12.5f, ",");  // 12.5 × 0.75 = 9.375, × 0.05 = 0.625
  EXPECT_EQ(l[12], "12 кг/ч");                  // 12.5 → 12 (even)
  EXPECT_EQ(l[11], "9 кг/ч");
  EXPECT_EQ(l[7], "1 кг/ч");
  EXPECT_EQ(l[0], "-12 кг/ч");
}

// Comma and point both work as the decimal mark and outer spaces are dropped, but a space inside
// the number rejects it. Results are compared as doubles with no tolerance, so a detour through
// float would fail on 0.1.
TEST(ParseDecimalExact, KeepsFullPrecision) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"0.1", 0.1},   {"0,1", 0.1}, {" -20,5 ", -20.5}, {"+3", 3.0}, {"1e3", 1000.0}, {"-1,5E-2", -0.015},
      {"", std::nullopt}, {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"1 000", std::nullopt},
      {"1e39", std::nullopt},  // does not fit a single: not a number for the device
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalExact(c.text), c.want) << "'" << c.text << "'";
}

namespace {

// Indexed from 0 while points count from 1: et[0] is point 1, et[6] the zero point 7, et[12] point
// 13.
struct Table {
  std::array<std::string, kRashodPoints> et, pr;
};

// Reverse half and zero point filled; forward half holds other numbers.
Table Sample() {
  // Forward references are one larger than the reverse ones, so a result shows which half it was
  // taken from.
  return {{"-1000", "-750", "-450", "-250", "-100", "-50", "0", "51", "101", "251", "451", "751", "1001"},
          {"-20", "-15.5", "-9", "-5", "-2", "-1", "0,5", "1", "2", "5", "9", "15,25", "20"}};
}

// Finds the text set for a point counted from 1. "<unset>" tells a point never filled from one
// filled with an empty text; if a point was set twice, the last one counts.
std::string Text(const TMirrorOutcome& o, bool pribor, int point) {
  std::string t = "<unset>";
  for (const auto& s : o.sets)
    if (s.pribor == pribor && s.point == point) t = s.text;
  return t;
}

}  // namespace

TEST(RashodMirrorFill, ForwardFromReverseMirrorsAboutTheZeroPoint) {
  const Table t = Sample();
  const auto o = RashodMirrorFill(MirrorForwardFromReverse, t.et, t.pr, ",");
  ASSERT_FALSE(o.badText);
  ASSERT_EQ(o.sets.size(), 12u);
  // References first (13 … 8), then Δt (13 … 8).
  for (int i = 1; i <= 6; ++i) {
    // For i = 1 these are sets[0] and sets[6], both point 13; for i = 6, sets[5] and sets[11],
    // both point 8.
    EXPECT_FALSE(o.sets[i - 1].pribor);
    EXPECT_EQ(o.sets[i - 1].point, 14 - i);
    EXPECT_TRUE(o.sets[5 + i].pribor);
    EXPECT_EQ(o.sets[5 + i].point, 14 - i);
  }
  const char* et[] = {"1000", "750", "450", "250", "100", "50"};
  // With the zero point at 0,5, point 1 holding -20 gives 1 + 20 = 21 at point 13.
  const char* pr[] = {"21", "16,5", "10", "6", "3", "2"};  // 2 × 0,5 − Δt(i)
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(Text(o, false, 14 - i), et[i - 1]) << i;
    EXPECT_EQ(Text(o, true, 14 - i), pr[i - 1]) << i;
  }
}

TEST(RashodMirrorFill, ReverseFromForward) {
  Table t = Sample();
  // Typed with a point although the separator passed is a comma: the input mark does not matter,
  // the results still use the comma. Twice 1.25 gives the 2,5 below, so point 1 is 2,5 − 20 =
  // -17,5.
  t.pr[6] = "1.25";
  const auto o = RashodMirrorFill(MirrorReverseFromForward, t.et, t.pr, ",");
  ASSERT_FALSE(o.badText);
  ASSERT_EQ(o.sets.size(), 12u);
  const char* et[] = {"-1001", "-751", "-451", "-251", "-101", "-51"};  // points 1 … 6
  const char* pr[] = {"-17,5", "-12,75", "-6,5", "-2,5", "0,5", "1,5"}; // 2,5 − Δt(14 − i)
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(Text(o, false, i), et[i - 1]) << i;
    EXPECT_EQ(Text(o, true, i), pr[i - 1]) << i;
  }
}

// A source of 0.1 held as a float would show extra digits once negated as a double. Negating the
// reference "0" gives minus zero, which must be written as "0".
TEST(RashodMirrorFill, SourcesAtFullPrecisionAndNoNegativeZero) {
  Table t = Sample();
  t.pr[6] = "0";
  t.et[0] = "0.1";
  t.pr[0] = "0,1";
  t.et[1] = "0";
  const auto o = RashodMirrorFill(MirrorForwardFromReverse, t.et, t.pr, ".");
  EXPECT_EQ(Text(o, false, 13), "-0.1");
  EXPECT_EQ(Text(o, true, 13), "-0.1");
  EXPECT_EQ(Text(o, false, 12), "0");
}

TEST(RashodMirrorFill, CancelAndBadTexts) {
  const Table good = Sample();
  EXPECT_TRUE(RashodMirrorFill(MirrorCancel, good.et, good.pr, ",").sets.empty());
  // A choice that is none of the known ones fills nothing, just like cancel.
  EXPECT_TRUE(RashodMirrorFill(7, good.et, good.pr, ",").sets.empty());

  Table t = Sample();
  t.pr[6] = "";  // no zero point: nothing is filled
  auto o = RashodMirrorFill(MirrorForwardFromReverse, t.et, t.pr, ",");
  EXPECT_TRUE(o.sets.empty());
  // An empty text is still a reported bad text, distinct from badText being unset as in the
  // successful fills above. The zero point is checked before any reference is set, though
  // references do not depend on it.
  EXPECT_EQ(o.badText, "");
  EXPECT_EQ(o.badField.column, TRashodColumn::Pribor);
  EXPECT_EQ(o.badField.point, 7);

  t = Sample();
  t.pr[2] = "x";  // Δt 3: the references and Δt 13, 12 are already filled
  o = RashodMirrorFill(MirrorForwardFromReverse, t.et, t.pr, ",");
  EXPECT_EQ(o.badText, "x");
  EXPECT_EQ(o.badField.column, TRashodColumn::Pribor);
  EXPECT_EQ(o.badField.point, 3);
  // Six references plus Δt 13 and 12: what was set before the bad field stays in the result.
  ASSERT_EQ(o.sets.size(), 8u);
  EXPECT_EQ(o.sets.back().point, 12);
  EXPECT_TRUE(o.sets.back().pribor);

  t = Sample();
  t.et[8] = "1..0";  // reference 9 as source of reference 5
  o = RashodMirrorFill(MirrorReverseFromForward, t.et, t.pr, ",");
  EXPECT_EQ(o.badText, "1..0");
  EXPECT_EQ(o.badField.column, TRashodColumn::Etalon);
  EXPECT_EQ(o.badField.point, 9);
  // References 1 to 4 come from points 13 to 10; point 9 stops the fill before reference 5 and any
  // Δt.
  EXPECT_EQ(o.sets.size(), 4u);
}

// The point number and its label appear only for the two table columns. A text of blanks alone is
// reported as not set, not as a wrong number.
TEST(RashodBadFieldMessage, NamesPointAndColumn) {
  struct Case {
    TRashodField f;
    const char* label;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {{TRashodColumn::Etalon, 5}, "-10%", "abc",
       "Точка 5 (-10%), столбец \"Проливная (кг/ч)\": значение 'abc' не является числом!"},
      {{TRashodColumn::Pribor, 13}, "1000 кг/ч", "1,2,3",
       "Точка 13 (1000 кг/ч), столбец \"Δt (нс)\": значение '1,2,3' не является числом!"},
      {{TRashodColumn::QMax}, "", "x", "Поле \"Q Max (кг/ч)\": значение 'x' не является числом!"},
      {{TRashodColumn::Coefficient, 0, 'C'}, "", " ", "Коэффициент \"C\": значение не задано!"},
  };
  for (const auto& c : cases) EXPECT_EQ(RashodBadFieldMessage(c.f, c.label, c.text), c.want);
}
