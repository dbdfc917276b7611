// The whole bench workflow against the simulated meter, driven through the windows:
// verify, calibrate the 13-point flow table on the device's own averaging, recompute,
// verify again.
#include <QElapsedTimer>
#include <cstdio>

#include "FormDialogAddRow.h"
#include "FormShowCurve.h"
#include "KalibrFixture.h"
#include "RashodAssist.h"
#include "SteadyMark.h"
#include "TabPoverka.h"
#include "TabRashod.h"

using namespace dravo;
using dravo::test::KalibrFixture;

namespace {

const double kFraction[13] = {-1, -0.75, -0.45, -0.25, -0.10, -0.05, 0, 0.05, 0.10, 0.25, 0.45, 0.75, 1};
const double kVerifyFlows[5] = {-800, 400, 550, 700, 1000};
constexpr double kQMax = 1000;

struct Workflow : KalibrFixture {
  TTabRashod& R() const { return *win->TabSheet_Rashod; }
  TTabPoverka& P() const { return *win->TabSheet_Poverka; }

  static double Num(const QString& t) {
    QString s = t;
    return s.replace(',', '.').toDouble();
  }
  // Lets the device average Δt and mass flow at `flow` for about a second, then stops
  // the averaging and waits until the stopped averages have been read.
  void AverageAt(double flow, QPushButton* reset, QPushButton* start, QPushButton* stop,
                 QLineEdit* time) {
    // The field may still show the last averaging (a second or more): see the time
    // start over below it, then run for a second.
    const double last = Num(time->text());
    sim->device().SetTrueFlow(flow);
    reset->click();
    start->click();
    if (last >= 1.0) {
      ASSERT_TRUE(Wait([&] { return Num(time->text()) < last; }, 15000)) << "no reset at " << flow;
    }
    ASSERT_TRUE(Wait([&] { return Num(time->text()) >= 1.0; }, 15000)) << "no averaging at " << flow;
    stop->click();
    const qint64 rx = dm->USBWork.CntRxTx.RX_cnt();
    ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= rx + 4; }, 15000));
  }
  // Verifies the five flows into grid rows first … first + 4, then computes the errors;
  // returns the reduced errors in percent.
  std::vector<double> Verify(int first) {
    std::vector<double> red;
    for (int i = 0; i < 5; ++i) {
      AverageAt(kVerifyFlows[i], P().Button7, P().Button2, P().Button11, P().Edit_Q_Poverka_time);
      P().ComboBox1->setCurrentIndex(first + i - 1);
      P().BT_export_to_StringGrid->click();
      TForm_dialog_add_row* dlg = nullptr;
      EXPECT_TRUE(Wait([&] { return (dlg = win->findChild<TForm_dialog_add_row*>()) != nullptr; }));
      if (!dlg) return red;
      dlg->LE_Etalon->setText(QString::number(kVerifyFlows[i]));
      dlg->LE_Comment->setText(QStringLiteral("проверка"));
      dlg->Button_OK->click();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    P().BT_RecalcClick();
    EXPECT_EQ(Message(), nullptr);
    for (int i = 0; i < 5; ++i) {
      const QString t = P().Cell(6, first + i);
      EXPECT_TRUE(t.endsWith('%')) << t.toStdString();
      red.push_back(Num(t.chopped(1)));
    }
    return red;
  }

  // Saves the table, lets the meter recompute, reads the new coefficients back, and
  // verifies the five flows into grid rows 1 … 5.
  std::vector<double> SaveRecomputeVerify() {
    R().Button_save_Rashod_Kf->click();
    EXPECT_TRUE(Drain());
    EXPECT_TRUE(Wait([&] { return !R().Edit_Q_Pribor[12]->text().isEmpty(); }));
    const QString bBefore = R().Edit_Rashod_B->text();
    win->ToolButton_Kf_Recalc->click();
    EXPECT_TRUE(Drain());
    R().Button_read_Rashod_Kf->click();
    EXPECT_TRUE(Wait([&] { return !R().Edit_Rashod_B->text().isEmpty() && R().Edit_Rashod_B->text() != bBefore; }));
    P().Button3->click();
    std::vector<double> red = Verify(1);
    P().Button4->click();
    return red;
  }
  static double MaxAbs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
  }
  void ReadTable() {
    R().Button_read_Rashod_Kf->click();
    ASSERT_TRUE(Wait([&] { return !R().Edit_Q_Max->text().isEmpty() && !P().Edit_Poverka_Q_Max->text().isEmpty(); }));
  }
};

// Bench time per point is what the figures compare: the meter here runs in real time, so
// waiting on the steadiness mark costs its wall time; the fixed 15 s wait is lived by
// the meter's own clock at once and counted as 15 s.
constexpr double kFixedWaitS = 15.0;

}  // namespace

TEST_F(Workflow, CalibrationBringsTheMeterWithinATenthOfAPercent) {
  // The table as the meter holds it: Q max for the verification's reduced error.
  R().Button_read_Rashod_Kf->click();
  ASSERT_TRUE(Wait([&] { return !R().Edit_Q_Max->text().isEmpty() && !P().Edit_Poverka_Q_Max->text().isEmpty(); }));
  EXPECT_EQ(Num(R().Edit_Q_Max->text()), kQMax);

  // Before: the meter is off by more than 1 % of Q max at each of the five flows.
  P().Button3->click();
  const std::vector<double> before = Verify(1);
  ASSERT_EQ(before.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_GT(std::abs(before[i]), 1.0) << kVerifyFlows[i];
  P().Button4->click();

  // Take the 13 points on the device's averaging.
  R().Button_Start_Rashod_kalibr->click();
  for (int k = 0; k < 13; ++k) {
    const double flow = kQMax * kFraction[k];
    AverageAt(flow, R().Button_Reset_Rashod_kalibr, R().Button14, R().Button13, R().Edit_Q_Kalibr_time);
    R().Edit_Q_Pribor[k]->setText(R().Edit_Q_Kalibr_Ns_usred->text());
    R().Edit_Q_Etalon[k]->setText(QString::number(flow));
  }
  R().Button_Stop_Rashod_kalibr->click();

  // Save, recompute in the device, read back.
  R().Button_save_Rashod_Kf->click();
  ASSERT_TRUE(Drain());
  ASSERT_TRUE(Wait([&] { return !R().Edit_Q_Pribor[12]->text().isEmpty(); }));
  const QString dBefore = R().Edit_Rashod_B->text();
  win->ToolButton_Kf_Recalc->click();
  ASSERT_TRUE(Drain());
  R().Button_read_Rashod_Kf->click();
  ASSERT_TRUE(Wait([&] { return !R().Edit_Rashod_B->text().isEmpty() && R().Edit_Rashod_B->text() != dBefore; }));

  // After: every reduced error under 0.1 %.
  P().Button3->click();
  const std::vector<double> after = Verify(6);
  ASSERT_EQ(after.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_LT(std::abs(after[i]), 0.1) << kVerifyFlows[i];
}

TEST_F(Workflow, FixedWaitOfFifteenSecondsPerPoint) {
  ReadTable();
  QElapsedTimer clock;
  clock.start();
  R().Button_Start_Rashod_kalibr->click();
  for (int k = 0; k < 13; ++k) {
    const double flow = kQMax * kFraction[k];
    const double last = Num(R().Edit_Q_Kalibr_time->text());
    sim->device().SetTrueFlow(flow);
    R().Button_Reset_Rashod_kalibrClick();
    R().Button14Click();
    if (last > 0) {
      ASSERT_TRUE(Wait([&] { return Num(R().Edit_Q_Kalibr_time->text()) < last; }, 15000));
    }
    ASSERT_TRUE(Wait([&] { return Num(R().Edit_Q_Kalibr_time->text()) > 0; }, 15000)) << "no averaging at " << flow;
    sim->SkipTime(kFixedWaitS);
    ASSERT_TRUE(Wait([&] { return Num(R().Edit_Q_Kalibr_time->text()) >= kFixedWaitS; }, 15000));
    R().Button13Click();
    const qint64 rx = dm->USBWork.CntRxTx.RX_cnt();
    ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= rx + 4; }, 15000));
    // By hand: the averaged Δt and the reference flow typed into the row.
    R().Edit_Q_Pribor[k]->setText(R().Edit_Q_Kalibr_Ns_usred->text());
    R().Edit_Q_Etalon[k]->setText(QString::number(flow));
  }
  R().Button_Stop_Rashod_kalibr->click();
  const double benchS = clock.elapsed() / 1000.0 + 13 * kFixedWaitS;
  const std::vector<double> red = SaveRecomputeVerify();
  ASSERT_EQ(red.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_LT(std::abs(red[i]), 0.1) << kVerifyFlows[i];
  std::printf("[figure] fixed 15 s wait: 13 points in %.1f s of bench time, worst reduced error %.4f %%\n", benchS,
              MaxAbs(red));
}

TEST_F(Workflow, PointsTakenOnTheSteadinessMarkWithOneClick) {
  ReadTable();
  TRashodAssist& a = *R().Assist;
  QElapsedTimer clock;
  clock.start();
  R().Button_Start_Rashod_kalibr->click();
  int refusedWhileRunning = 0;
  for (int k = 0; k < 13; ++k) {
    const double flow = kQMax * kFraction[k];
    sim->device().SetTrueFlow(flow);
    a.Edit_Etalon_Now->setText(QString::number(flow));
    R().Button_Reset_Rashod_kalibrClick();
    R().Button14Click();
    ASSERT_TRUE(Wait([&] { return a.AveragingRunning(); }, 15000)) << "no averaging at " << flow;
    if (k == 0) {
      // While the device still averages, «Взять» refuses and changes nothing.
      const QString before = R().Edit_Q_Pribor[k]->text();
      a.Button_Take[k]->click();
      QMessageBox* box = Message();
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->text().contains(QStringLiteral("ещё идёт"))) << box->text().toStdString();
      box->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(R().Edit_Q_Pribor[k]->text(), before);
      ++refusedWhileRunning;
    }
    ASSERT_TRUE(Wait([&] { return a.Mark_Q_Kalibr_Sred->Steady(); }, 30000)) << "never steady at " << flow;
    EXPECT_EQ(a.Mark_Q_Kalibr_Sred->Label_Mark->text(), QStringLiteral("стабильно"));
    R().Button13Click();
    ASSERT_TRUE(Wait([&] { return !a.AveragingRunning(); }, 15000));
    a.Button_Take[k]->click();
    EXPECT_EQ(Message(), nullptr);
    EXPECT_EQ(R().Edit_Q_Pribor[k]->text(), R().Edit_Q_Kalibr_Ns_usred->text());
    EXPECT_EQ(Num(R().Edit_Q_Etalon[k]->text()), flow);
  }
  R().Button_Stop_Rashod_kalibr->click();
  const double benchS = clock.elapsed() / 1000.0;
  EXPECT_EQ(refusedWhileRunning, 1);

  // One Δt typed with two neighbouring digits swapped: the preview names that point
  // before anything is written.
  constexpr int kMistyped = 10;  // point 11, +45 %
  const QString good = R().Edit_Q_Pribor[kMistyped]->text();
  QString bad = good;
  for (int i = 0; i + 1 < bad.size(); ++i)
    if (bad[i].isDigit() && bad[i + 1].isDigit() && bad[i] != bad[i + 1]) {
      std::swap(bad[i], bad[i + 1]);
      break;
    }
  ASSERT_NE(bad, good);
  R().Edit_Q_Pribor[kMistyped]->setText(bad);
  a.Button_Preview->click();
  ASSERT_TRUE(a.LastPreview().has_value());
  const TFitPreview mistyped = *a.LastPreview();
  EXPECT_EQ(mistyped.suspects, std::vector<int>{kMistyped});
  EXPECT_FALSE(R().Edit_Q_Pribor[kMistyped]->styleSheet().isEmpty());
  double worstGood = 0;  // how far the meter's curve would miss the good points
  for (int k = 0; k < 13; ++k)
    if (k != kMistyped) worstGood = std::max(worstGood, std::abs(mistyped.dev[k]));
  const auto curves = win->findChildren<TForm_Show_Curve*>();
  ASSERT_EQ(curves.size(), 1);
  ASSERT_NE(curves[0]->Label_Preview, nullptr);
  EXPECT_TRUE(curves[0]->Label_Preview->text().contains(QStringLiteral("Точка 11"))) << curves[0]->Label_Preview->text().toStdString();
  curves[0]->close();
  std::printf("[figure] Δt of point 11 typed %s instead of %s: preview marks point %d, %.3f %% of Q Max off the "
              "other points' curve; written as typed, the meter's curve would miss the good points by up to %.3f %%\n",
              bad.toStdString().c_str(), good.toStdString().c_str(), kMistyped + 1,
              mistyped.looDev[kMistyped], worstGood);

  R().Edit_Q_Pribor[kMistyped]->setText(good);
  EXPECT_TRUE(R().Edit_Q_Pribor[kMistyped]->styleSheet().isEmpty());  // the correction clears the mark
  a.Button_Preview->click();
  ASSERT_TRUE(a.LastPreview().has_value());
  EXPECT_TRUE(a.LastPreview()->suspects.empty());
  for (auto* w : win->findChildren<TForm_Show_Curve*>()) w->close();

  const std::vector<double> red = SaveRecomputeVerify();
  ASSERT_EQ(red.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_LT(std::abs(red[i]), 0.1) << kVerifyFlows[i];
  std::printf("[figure] steadiness mark and «Взять»: 13 points in %.1f s of bench time, worst reduced error %.4f %%\n",
              benchS, MaxAbs(red));
}

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }

