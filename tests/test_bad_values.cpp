// Values no healthy meter sends (NaN, infinities, denormals, the single-precision
// limits) in every float of every block it answers: each window shows them as clear
// texts, no message pops up, and every chart keeps finite axes with min < max.
#include <QChart>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QValueAxis>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>

#include "FormMain.h"
#include "FormSettings.h"
#include "KalibrFixture.h"
#include "LiveChart.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

namespace dravo::test {
namespace {

struct TOdd {
  const char* name;
  float v;
};
void PrintTo(const TOdd& o, std::ostream* os) { *os << o.name; }

using L = std::numeric_limits<float>;
const TOdd kOdd[] = {
    {"NaN", L::quiet_NaN()},         {"PlusInf", L::infinity()},      {"MinusInf", -L::infinity()},
    {"Denormal", L::denorm_min()},   {"MinusDenormal", -L::denorm_min()}, {"SmallestNormal", L::min()},
    {"Max", L::max()},               {"MinusMax", -L::max()},
};

// A plain number in either separator ("-1,5", "3,4E38"), nothing else.
std::optional<double> Number(const std::string& t) {
  std::string c = t;
  for (char& ch : c)
    if (ch == ',') ch = '.';
  if (c.empty() || c.find_first_not_of("0123456789.-E") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double x = std::strtod(c.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return x;
}

// NaN and the infinities by name; any other value as a number near it (masks round at
// their last place, the general format keeps 15 digits).
::testing::AssertionResult ShowsClearly(const QString& text, float v) {
  const std::string t = text.toStdString();
  if (std::isnan(v) || std::isinf(v)) {
    const char* want = std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf";
    if (t == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << t << "', want '" << want << "'";
  }
  const auto x = Number(t);
  const double tol = std::max(1e-6 * std::fabs(double(v)), 0.006);
  if (!x || !(std::fabs(*x - double(v)) <= tol))
    return ::testing::AssertionFailure() << "'" << t << "' for " << double(v);
  return ::testing::AssertionSuccess();
}

struct BadValues : KalibrFixture, ::testing::WithParamInterface<TOdd> {
  TTabTermo& Termo() const { return *win->TabSheet_Termo; }
  TTabZeroTemp& Zero() const { return *win->TabSheet_0_Termo; }
  TTabRashod& Flow() const { return *win->TabSheet_Rashod; }
  TTabPoverka& Check() const { return *win->TabSheet_Poverka; }

  // Every float the twelve blocks carry. The R floats are pinned, or the live model
  // would overwrite them; R20 is the AGC word.
  void Preset(float v) {
    sim::TSimDevice& d = sim->device();
    for (int r = 2; r <= 48; r += 2) {
      if (r == 20) continue;
      d.SetRFloat(r, v);
      d.PinR(r);
      d.PinR(r + 1);
    }
    d.SetRWFloat(RW_Plotnost_FIX, v);
    for (int r = RW_Termo_Adr; r <= 73; r += 2) d.SetRWFloat(r, v);  // both point pairs, the flow table
  }
};

TEST_P(BadValues, ShownAsClearTextsChartsKeepFiniteAxes) {
  const float v = GetParam().v;
  Preset(v);

  TForm_Main main(*dm, [this] { return PortSearch(*dm, *en); });
  main.show();
  main.ToolButton_Port->click();  // polls R_Main
  auto settings = std::make_unique<TForm_Settings>(*dm, test::Records());  // polls RW_Settings
  settings->show();
  // Every tab reads its tables and polls its live values (no averaging start: that
  // would publish averages of its own).
  Termo().Button_read_Kf_termo->click();
  Zero().Button_read_0_Kf_termo->click();
  Flow().Button_read_Rashod_Kf->click();
  Termo().Button_Start_opros_ADC_Termo->click();
  Zero().Button_Start_opros_0_Termo->click();
  Flow().Button_Start_Rashod_kalibr->click();
  Check().Button3->click();

  std::vector<QLineEdit*> fields = {
      main.LE_Rashod_M, main.LE_Rashod_O, main.LE_Plotnost, main.LE_TempMCU, main.LE_TempTube, main.LE_FRQ,
      main.LE_TimePostCer0, settings->LE_Plotnost,
      Termo().Edit_T_A, Termo().Edit_T_B, Termo().Edit_T_20, Termo().Edit_T_ADC_20, Termo().Edit_T_60,
      Termo().Edit_T_ADC_60, Termo().Edit_Termo_ADC, Termo().Edit_Termo_ADC_Sred,
      Zero().Edit_0_T_A, Zero().Edit_0_T_B, Zero().Edit_0_T_20, Zero().Edit_0_T_ns_20, Zero().Edit_0_T_60,
      Zero().Edit_0_T_ns_60, Zero().Edit_0_Termo_ns, Zero().Edit_0_Termo_ns_Sred, Zero().Edit_0_Termo_temp,
      Zero().Edit_0_Termo_temp_sred,
      Flow().Edit_Rashod_A, Flow().Edit_Rashod_B, Flow().Edit_Rashod_C, Flow().Edit_Rashod_D, Flow().Edit_Q_Max,
      Flow().Edit_Q_Kalibr_Ns, Flow().Edit_Q_Kalibr_Ns_usred, Flow().Edit_Q_Kalibr_time,
      Check().Edit_Poverka_Q_Max, Check().Edit_Q_Poverka_Ns, Check().Edit_Q_Poverka_Qm,
      Check().Edit_Q_Poverka_Qm_Sred, Check().Edit_Q_Poverka_Ns_usred, Check().Edit_Q_Poverka_time};
  for (int k = 0; k < 13; ++k) fields.insert(fields.end(), {Flow().Edit_Q_Etalon[k], Flow().Edit_Q_Pribor[k]});
  struct TFed {
    TLiveChart* chart;
    int series;
  };
  const TFed fed[] = {{Termo().Chart_Termo, Termo().Series_Termo},
                      {Zero().Chart_0_Termo, Zero().Series_0_Termo},
                      {Zero().Chart_0_Termo, Zero().Series_0_Termo_ns},
                      {Flow().Chart_Rashod_Kalibr, Flow().Series_Rashod_Kalibr},
                      {Check().Chart_Rashod_Poverka, Check().Series_Rashod_Poverka}};
  const auto allIn = [&] {
    for (QLineEdit* e : fields)
      if (e->text().isEmpty()) return false;
    for (const TFed& f : fed)
      if (f.chart->Count(f.series) < 3) return false;
    return true;
  };
  ASSERT_TRUE(Wait(allIn, 15000));

  for (QLineEdit* e : fields) EXPECT_TRUE(ShowsClearly(e->text(), v)) << e->objectName().toStdString();
  // The point labels follow Q Max: percentages, or kg/h per point, a number or an infinity.
  for (QLabel* l : Flow().Label_Q_P) {
    const QString t = l->text();
    const qsizetype unit = t.endsWith('%') ? 1 : t.endsWith(QStringLiteral(" кг/ч")) ? 5 : 0;
    const std::string n = t.left(t.size() - unit).toStdString();
    EXPECT_TRUE(unit > 0 && (n == "+Inf" || n == "-Inf" || Number(n))) << t.toStdString();
  }
  EXPECT_EQ(Message(), nullptr) << "a device value is no engineer's error";

  for (TLiveChart* c : win->findChildren<TLiveChart*>()) {
    SCOPED_TRACE(c->objectName().toStdString());
    c->RedrawNow();
    for (QAbstractAxis* a : c->chart()->axes()) {
      if (auto* va = qobject_cast<QValueAxis*>(a)) {
        EXPECT_TRUE(std::isfinite(va->min()) && std::isfinite(va->max())) << va->min() << " " << va->max();
        EXPECT_LT(va->min(), va->max());
      } else if (auto* ta = qobject_cast<QDateTimeAxis*>(a)) {
        EXPECT_LT(ta->min(), ta->max());
      }
    }
    for (int s = 0; s < c->SeriesCount(); ++s)
      for (const QPointF& p : c->Series(s)->points())
        ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y())) << "drawn point " << p.y();
  }
  // Finite values are drawn; NaN and infinities are kept but not drawn.
  for (const TFed& f : fed)
    EXPECT_EQ(f.chart->Series(f.series)->count() > 0, std::isfinite(v)) << f.chart->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Odd, BadValues, ::testing::ValuesIn(kOdd),
                         [](const ::testing::TestParamInfo<TOdd>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
