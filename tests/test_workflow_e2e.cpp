// The whole bench workflow against the simulated meter, driven through the windows:
// verify, calibrate the 13-point flow table on the device's own averaging, recompute,
// verify again.
#include "FormDialogAddRow.h"
#include "KalibrFixture.h"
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
};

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

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }

