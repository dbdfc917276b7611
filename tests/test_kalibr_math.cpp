// The curve and verification arithmetic, with the separator pinned to ",".
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "KalibrMath.h"
#include "SaveCheck.h"

namespace dravo {
namespace {

// Coefficients go from the constant term up: Poly(1, 2, 3, 4) at 2 is 1 + 4 + 12 + 32 = 49. With
// the default Qmax of 1000, a deviation of 10 reads as 1 %.
TFormCurveCreateData Poly(float a, float b, float c, float d, float qmax = 1000) {
  TFormCurveCreateData x;
  x.A = a;
  x.B = b;
  x.C = c;
  x.D = d;
  x.Qmax = qmax;
  return x;
}

TEST(KalibrMath, GetRashodAgainstHandValues) {
  struct Case {
    TFormCurveCreateData d;
    float ns;
    float want;
  } cases[] = {
      {Poly(1, 2, 3, 4), 2, 49},
      {Poly(1, 2, 3, 4), -1.5f, -8.75f},
      {Poly(0, 2, 0, 0), -100, -200},
      {Poly(5, 0, 0, 0), 123.25f, 5},
      // 2^24 + 1 + 1 is exact only when the sum is kept wider than a single until the end.
      {Poly(16777216, 1, 1, 0), 1, 16777218},
      {Poly(0, 0, 0, 1), 1e13f, std::numeric_limits<float>::infinity()},
  };
  // EXPECT_EQ allows no rounding slack, so the finite expected values are ones a single holds
  // exactly, such as 1 - 3 + 6.75 - 13.5 = -8.75. In the last case the cube of 1e13 is about 1e39,
  // beyond the largest single, and must come out as infinity.
  for (const Case& c : cases) EXPECT_EQ(GetRashod(c.ns, c.d), c.want) << "ns " << c.ns;
}

TEST(KalibrMath, PolynomRunsOverTheTableRangeLeftToRight) {
  // Swapping the two ends of the table must not change the result: x still climbs from -100 to
  // 100.
  for (bool reversed : {false, true}) {
    TFormCurveCreateData d = Poly(0, 2, 0, 0);
    d.Pr[0] = reversed ? 100 : -100;
    d.Pr[12] = reversed ? -100 : 100;
    const auto pts = CurvePolynomPoints(d);
    // 101 points enclose 100 equal steps, so a range of 200 advances by 2 per point.
    ASSERT_EQ(pts.size(), 101u);
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_DOUBLE_EQ(pts[i].x, -100.0 + 2.0 * i) << i;
      EXPECT_DOUBLE_EQ(pts[i].y, 2 * pts[i].x) << i;
    }
  }
  TFormCurveCreateData flat = Poly(1, 1, 0, 0);
  // A range of zero width makes the step zero: the points stay at x = 7, where the polynomial
  // gives 1 + 7 = 8.
  flat.Pr[0] = flat.Pr[12] = 7;
  for (const TCurvePoint& p : CurvePolynomPoints(flat)) {
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
  }
}

TEST(KalibrMath, MarkShowsDeviationInPercentOrKgPerHour) {
  struct Case {
    float qmax;
    double y;
    const char* want;
  } cases[] = {
      {1000, 500, "0,000%"},      // on the polynomial
      {1000, 510, "1,000%"},      // reference above the polynomial
      {1000, 490, "-1,000%"},
      {250, 500.5, "0,200%"},
      {0, 510, "10,000 кг/ч"},    // no Q Max: the deviation itself
      {0, 500, "0,000 кг/ч"},
      {0, 499.75, "-0,250 кг/ч"},
  };
  // The mark is y minus the polynomial, as a share of Q Max: (510 - 500) / 1000 is 1 %, and 0.5 /
  // 250 is 0.2 %. A Q Max of zero cannot be divided by, hence the change of unit.
  for (const Case& c : cases) {
    const TFormCurveCreateData d = Poly(0, 5, 0, 0, c.qmax);  // Q(100) = 500
    EXPECT_EQ(CurveMarkText(100, c.y, d, ","), c.want) << c.qmax << " " << c.y;
  }
  EXPECT_EQ(CurveMarkText(100, 510, Poly(0, 5, 0, 0), "."), "1.000%");
}

TEST(KalibrMath, TablePointsSortedByDeltaTWithTheirMarks) {
  TFormCurveCreateData d = Poly(0, 10, 0, 0, 1000);
  // Δt falls from 60 to -60 while the polynomial is 10 * Δt, so each point starts exactly on the
  // curve with a zero mark.
  for (int k = 0; k < 13; ++k) {
    d.Pr[k] = float(60 - 10 * k);  // entered from the forward end
    d.Et[k] = 10 * d.Pr[k];
  }
  d.Et[3] += 20;  // point 4: 2 % above the polynomial
  d.Pr[5] = d.Pr[6];  // points 6 and 7 at the same Δt keep their order
  // Point 6 has just moved to Δt = 0, where the polynomial is 0, so -10 against a Q Max of 1000
  // gives -1 %. The old value of 100 would have given 10 %.
  d.Et[5] = -10;
  const auto pts = CurveTablePoints(d, ",");
  ASSERT_EQ(pts.size(), 13u);
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_LE(pts[i - 1].x, pts[i].x);
  for (const auto& p : pts) {
    // k is the point's number in the table, counted from 1, and survives the sorting; it leads
    // back to the source arrays at k - 1.
    EXPECT_EQ(p.x, d.Pr[p.k - 1]);
    EXPECT_EQ(p.y, d.Et[p.k - 1]);
    EXPECT_EQ(p.mark, p.k == 4 ? "2,000%" : p.k == 6 ? "-1,000%" : "0,000%") << p.k;
  }
  EXPECT_EQ(pts[0].k, 13);
  // Points 13 down to 8 have negative Δt and fill indexes 0 to 5, so the tied pair lands on 6 and
  // 7. Merely reversing the table would put point 7 first.
  EXPECT_EQ(pts[6].k, 6);
  EXPECT_EQ(pts[7].k, 7);
  EXPECT_EQ(pts.back().k, 1);
}

TEST(KalibrMath, VerificationErrors) {
  struct Case {
    float et, pr, qmax;
    const char *abs, *rel, *red;
  } cases[] = {
      {100, 101, 1000, "1,000", "1,000%", "0,100%"},
      {100, 99, 1000, "-1,000", "-1,000%", "-0,100%"},
      {0, 5, 1000, "5,000", "", "0,500%"},      // no relative error against a zero reference
      {100, 101, 0, "1,000", "1,000%", "0,000%"},  // no Q Max: reduced error stays 0
      {0, 0, 0, "0,000", "", "0,000%"},
      {-500, -502.5f, 1000, "-2,500", "0,500%", "-0,250%"},
      {3, 3.0001f, 1000, "0,000", "0,003%", "0,000%"},
  };
  // The absolute error is pr - et; the relative one divides it by et with its sign, the reduced
  // one by Q Max. So -2.5 against -500 is +0.5 % relative but -0.25 % reduced. Each is rounded
  // from the unrounded difference: 0.0001 shows as 0,000 yet still gives 0,003 % of 3.
  for (const Case& c : cases) {
    const TPoverkaErrors e = PoverkaErrors(c.et, c.pr, c.qmax, ",");
    EXPECT_EQ(e.abs, c.abs) << c.et << " " << c.pr << " " << c.qmax;
    EXPECT_EQ(e.rel, c.rel) << c.et << " " << c.pr << " " << c.qmax;
    EXPECT_EQ(e.red, c.red) << c.et << " " << c.pr << " " << c.qmax;
  }
}

TEST(KalibrMath, VerificationTableComputation) {
  const std::vector<TPoverkaRowIn> rows = {{"100", "101"}, {"", ""}, {"99.5", "100,5"}, {"0", "5"}};
  TPoverkaCalc c = CalcPoverka("1000.5", rows, ",");  // Q Max takes "." like every entry field
  ASSERT_FALSE(c.error) << *c.error;
  // The blank row keeps its place in the result, so result indexes match the input rows.
  ASSERT_EQ(c.rows.size(), 4u);
  EXPECT_FALSE(c.rows[0].skipped);
  EXPECT_TRUE(c.rows[1].skipped);
  EXPECT_EQ(c.rows[2].et, "99,5");  // rewritten in the locale's separator
  EXPECT_EQ(c.rows[2].pr, "100,5");
  EXPECT_EQ(c.rows[2].err.abs, "1,000");
  EXPECT_EQ(c.rows[3].err.rel, "");

  struct Bad {
    const char* qmax;
    std::vector<TPoverkaRowIn> rows;
    const char* message;
    size_t rowsDone;  // the rows before the bad one keep their results
  } bad[] = {
      {"", rows, "Правильно введите значение \"Q Max\".", 0},
      {"1e", rows, "Правильно введите значение \"Q Max\".", 0},
      {"1000", {{"1", "1"}, {"", "5"}}, "В строке № 2, столбец \"Эталон\" не число!", 1},
      {"1000", {{"1", "1"}, {"", ""}, {"2", "x"}}, "В строке № 3, столбец \"Прибор\" не число!", 2},
      {"1000", {{"1,2,3", ""}}, "В строке № 1, столбец \"Эталон\" не число!", 0},
  };
  // Row numbers in the messages count from 1 and include blank rows, as does rowsDone: the bad
  // third row follows one computed and one skipped. A row is blank only if both cells are; with
  // one filled, the empty one is an error.
  for (const Bad& b : bad) {
    c = CalcPoverka(b.qmax, b.rows, ",");
    ASSERT_TRUE(c.error) << b.message;
    EXPECT_EQ(*c.error, b.message);
    EXPECT_EQ(c.rows.size(), b.rowsDone) << b.message;
  }
}

TEST(KalibrMath, NewRowReferenceText) {
  // At least three decimals are shown, more only when the value needs them.
  EXPECT_EQ(PoverkaEtalonText(100, ","), "100,000");
  EXPECT_EQ(PoverkaEtalonText(12.3f, ","), "12,3000001907");  // the single, to ten decimals
  EXPECT_EQ(PoverkaEtalonText(-0.5f, "."), "-0.500");
  EXPECT_EQ(NormaliseDecimal("1.5", "."), "1.5");
  EXPECT_EQ(NormaliseDecimal("1,5", "."), "1.5");
}

TEST(KalibrMath, ClipboardTextOfARectangle) {
  const std::string header =
      "Эталон\tПрибор\tΔt\tПогрешн. абсолют.\tПогрешн. относит. %\tПогрешн. привед. %\tПпримечание\r\n";
  // Cells "c,r" in row 2 only; everything else empty.
  const TCellText cells = [](int c, int r) { return r == 2 ? std::to_string(c) + "," + std::to_string(r) : ""; };
  const TCellText none = [](int, int) { return std::string(); };

  std::string emptyTable = header;
  // Seven columns are parted by six tabs, and empty rows are written out too.
  for (int r = 1; r <= 15; ++r) emptyTable += "\t\t\t\t\t\t\r\n";
  EXPECT_EQ(PoverkaClipboardText(none, 8, 16, 1, 1, 7, 15), emptyTable);

  // The rectangle is given as left, top, right, bottom, both ends included: columns 2 to 3, rows 1
  // to 3.
  EXPECT_EQ(PoverkaClipboardText(cells, 8, 16, 2, 1, 3, 3), header + "\t\r\n2,2\t3,2\r\n\t\r\n");
  // Clamped to the grid.
  const auto all = PoverkaClipboardText(cells, 8, 16, -5, -1, 99, 99);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->substr(0, header.size()), header);
  EXPECT_NE(all->find("\r\n0,2\t1,2\t2,2\t3,2\t4,2\t5,2\t6,2\t7,2\r\n"), std::string::npos);
  int lines = 0;
  // Stepping past the two characters just found is what lets the search move on; otherwise it
  // would find the same line end forever.
  for (size_t p = 0; (p = all->find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  // The header plus grid rows 0 to 15.
  EXPECT_EQ(lines, 17);
  // An empty rectangle gives nothing at all.
  EXPECT_FALSE(PoverkaClipboardText(cells, 8, 16, 5, 1, 4, 15));
  // A rectangle wholly below the last row, 15, is not pulled back onto it.
  EXPECT_FALSE(PoverkaClipboardText(cells, 8, 16, 1, 16, 7, 20));
}

// A table save cut by a lost link says which of the seven blocks reached the meter, which
// one may not have (it was handed to the system, the link broke before another frame
// went out), and which did not go out, in the number the count wants.
TEST(SaveMessages, BlocksWrittenUnsureAndNotWrittenInTheirNumber) {
  const std::string kept = "Введенные значения остались в полях.";
  const std::string again = "\nПосле восстановления связи нажмите «Сохранить», чтобы записать всю таблицу.";
  // The seven blocks have four places each, 28 for 27 values (Q Max and two sets of 13), so Δt 10
  // appears in both of the last two.
  const struct {
    size_t delivered;
    bool unsure;
    std::string text;
  } cases[] = {
      {0, false, "Связь с прибором потеряна: таблица не записана, прибор хранит прежнюю.\n" + kept},
      {0, true,
       "Связь с прибором потеряна во время записи таблицы.\nБлок 1 из 7 (Q Max, проливные 1–3) мог не дойти до "
       "прибора, не записаны блоки 2–7 (проливные 4–7; проливные 8–11; проливные 12–13, Δt 1–2; Δt 3–6; Δt 7–10; "
       "Δt 10–13).\nПрибор может хранить прежнюю или частично записанную таблицу. " + kept + again},
      {1, true,
       "Связь с прибором потеряна во время записи таблицы.\nЗаписан блок 1 из 7 (Q Max, проливные 1–3), блок 2 "
       "(проливные 4–7) мог не дойти до прибора, не записаны блоки 3–7 (проливные 8–11; проливные 12–13, Δt 1–2; "
       "Δt 3–6; Δt 7–10; Δt 10–13).\nПрибор может хранить частично записанную таблицу. " + kept + again},
      {5, true,
       "Связь с прибором потеряна во время записи таблицы.\nЗаписаны блоки 1–5 из 7 (Q Max, проливные 1–3; "
       "проливные 4–7; проливные 8–11; проливные 12–13, Δt 1–2; Δt 3–6), блок 6 (Δt 7–10) мог не дойти до "
       "прибора, не записан блок 7 (Δt 10–13).\nПрибор может хранить частично записанную таблицу. " + kept + again},
      {6, true,
       "Связь с прибором потеряна во время записи таблицы.\nЗаписаны блоки 1–6 из 7 (Q Max, проливные 1–3; "
       "проливные 4–7; проливные 8–11; проливные 12–13, Δt 1–2; Δt 3–6; Δt 7–10), блок 7 (Δt 10–13) мог не "
       "дойти до прибора.\nПрибор может хранить частично записанную таблицу. " + kept + again},
      {7, false,
       "Таблица записана, но связь с прибором потеряна до проверки.\n" + kept +
           "\nПосле восстановления связи прочитайте таблицу или сохраните ее еще раз."},
  };
  // The unsure block is the one after the delivered count: with 1 delivered, block 2 is in doubt
  // and 3–7 are unwritten. At 6 nothing is left to list as unwritten. The former table is
  // mentioned as possibly kept only while no block is confirmed.
  for (const auto& c : cases) EXPECT_EQ(RashodLinkLostMessage(c.delivered, c.unsure), c.text) << c.delivered;
}

}  // namespace
}  // namespace dravo
