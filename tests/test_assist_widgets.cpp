// The bench assistance in the calibration window: steadiness marks fed by live records,
// «Взять» and its refusals, the fit preview's refusal of an ill-conditioned table.
#include <QPushButton>
#include <QSettings>

#include "UiKit.h"

#include "FormShowCurve.h"
#include "KalibrFixture.h"
#include "RashodAssist.h"
#include "SteadyMark.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

using namespace dravo;
using dravo::test::KalibrFixture;

namespace {

struct Assist : KalibrFixture {
  TTabRashod& R() const { return *win->TabSheet_Rashod; }
  TRashodAssist& A() const { return *R().Assist; }

  // One poll of the flow tab: a live sample and the averages.
  void Poll(float ns, double avgTime, const char* avgNs = "5,000") {
    TQ_kalibr_Rashod live;
    live.type_Q_Ns = true;
    live.Q_Ns_float = ns;
    live.Q_Ns_str = std::to_string(ns);
    win->OnPortRx_Rashod_Kalibr(dm.get(), live);
    TQ_kalibr_Rashod avg;
    avg.type_Q_Ns = false;
    avg.sred_times_val = avgNs;
    avg.Time_ms = QString::number(avgTime, 'f', 1).replace('.', ',').toStdString();
    win->OnPortRx_Rashod_Kalibr(dm.get(), avg);
  }
  // An averaging of `n` polls with the given live Δt, then two polls showing it stopped.
  void Averaging(int n, float (*ns)(int)) {
    Poll(ns(0), 0);
    for (int i = 1; i <= n; ++i) Poll(ns(i), 0.5 * i);
    Poll(ns(n), 0.5 * n);
  }
  // The flow tab polls a meter that answers, and has started the averaging itself.
  void Fresh() {
    win->Opros_Rashod_Kalibr_enable = true;
    win->SredStarted(&R());
    ASSERT_TRUE(Wait([&] { return !dm->Stale(R_Q_Ns) && !dm->Stale(R_Q_Sred); }));
  }
  QString TakeMessage(int k) {
    A().Button_Take[k]->click();
    QMessageBox* box = Message();
    if (!box) return {};
    const QString t = box->text();
    delete box;
    return t;
  }
};

TEST_F(Assist, TakeRefusesUntilTheAveragingIsStoppedSteadyAndTheReferenceTyped) {
  Fresh();
  EXPECT_TRUE(TakeMessage(0).contains(QStringLiteral("Нет среднего")));

  // Running: the time still grows.
  Poll(5.0f, 0);
  Poll(5.0f, 0.5);
  EXPECT_TRUE(A().AveragingRunning());
  EXPECT_TRUE(TakeMessage(0).contains(QStringLiteral("ещё идёт")));

  // Stopped, but the flow wandered by 0.1 ns while it averaged.
  Averaging(10, [](int i) { return 5.0f + (i % 2 ? 0.1f : 0.0f); });
  EXPECT_FALSE(A().AveragingRunning());
  EXPECT_EQ(A().Mark_Q_Kalibr_Sred->Label_Mark->text(), QStringLiteral("нестабильно"));
  EXPECT_TRUE(TakeMessage(0).contains(QStringLiteral("нестабильно")));

  // Steady, but no reference flow typed.
  Averaging(10, [](int) { return 5.0f; });
  EXPECT_EQ(A().Mark_Q_Kalibr_Sred->Label_Mark->text(), QStringLiteral("стабильно"));
  EXPECT_TRUE(TakeMessage(0).contains(QStringLiteral("Эталон сейчас")));
  EXPECT_TRUE(R().Edit_Q_Pribor[0]->text().isEmpty());

  A().Edit_Etalon_Now->setText(QStringLiteral("-1000"));
  EXPECT_EQ(TakeMessage(0), QString());
  EXPECT_EQ(R().Edit_Q_Pribor[0]->text(), QStringLiteral("5,000"));
  EXPECT_EQ(R().Edit_Q_Etalon[0]->text(), QStringLiteral("-1000"));
  EXPECT_TRUE(R().Edit_Q_Pribor[1]->text().isEmpty());
}

TEST_F(Assist, TooFewSamplesAreNotSteady) {
  Fresh();
  A().Edit_Etalon_Now->setText(QStringLiteral("0"));
  Averaging(TRashodAssist::kSredMin - 2, [](int) { return 2.0f; });
  EXPECT_FALSE(A().Mark_Q_Kalibr_Sred->Verdict().known);
  EXPECT_EQ(A().Mark_Q_Kalibr_Sred->Label_Mark->text(), QStringLiteral("мало данных"));
  EXPECT_TRUE(TakeMessage(6).contains(QStringLiteral("мало")));
  // No sample at all, even with σ 0: nothing is known yet.
  A().Mark_Q_Kalibr_Ns->Restart();
  EXPECT_EQ(A().Mark_Q_Kalibr_Ns->Label_Mark->text(), QStringLiteral("мало данных"));
}

// One averaging gives one point, begun on this tab, on a meter that answers.
TEST_F(Assist, TakeTakesOnlyAFreshOwnAverageOnce) {
  Fresh();
  A().Edit_Etalon_Now->setText(QStringLiteral("100"));
  Averaging(10, [](int) { return 5.0f; });
  EXPECT_EQ(TakeMessage(11), QString());
  R().Edit_Q_Pribor[12]->setText(QStringLiteral("12,5"));
  EXPECT_TRUE(TakeMessage(12).contains(QStringLiteral("уже взято в точку 12"))) << "the same average twice";
  EXPECT_EQ(R().Edit_Q_Pribor[12]->text(), QStringLiteral("12,5"));

  win->SredStarted(win->TabSheet_Poverka);  // «Старт усред.» on the verification tab
  Averaging(10, [](int) { return 5.0f; });
  EXPECT_TRUE(TakeMessage(12).contains(QStringLiteral("не с этой вкладки")));

  win->SredStarted(&R());
  Averaging(10, [](int) { return 5.0f; });
  EXPECT_EQ(TakeMessage(12), QString());

  // The meter falls silent while it averages: the values and the mark go grey, and the
  // stretch it averaged unseen is not taken even once it answers again.
  R().Button14Click();  // the meter averages, begun on this tab
  ASSERT_TRUE(Wait([&] { return A().AveragingRunning(); }, 5000));
  sim::TFaults quiet;
  quiet.silence = 1.0;
  sim->wire().SetFaults(quiet);
  ASSERT_TRUE(Wait([&] { return dm->Stale(R_Q_Sred); }, 5000));
  EXPECT_TRUE(ui::IsStale(R().Edit_Q_Kalibr_Ns_usred));
  EXPECT_TRUE(A().Mark_Q_Kalibr_Sred->Stale());
  EXPECT_FALSE(A().Mark_Q_Kalibr_Sred->Steady());
  EXPECT_TRUE(TakeMessage(0).contains(QStringLiteral("не отвечает")));
  sim->wire().SetFaults({});
  ASSERT_TRUE(Wait([&] { return !dm->Stale(R_Q_Sred) && !dm->Stale(R_Q_Ns); }, 5000));
  EXPECT_EQ(A().Mark_Q_Kalibr_Sred->Label_Mark->text(), QStringLiteral("пропуск данных"));
  R().Button13Click();
  ASSERT_TRUE(Wait([&] { return !A().AveragingRunning(); }, 5000));
  EXPECT_TRUE(TakeMessage(0).contains(QStringLiteral("прерывалась")));

  sim->Unplug();
  dm->ClosePort();
  EXPECT_TRUE(ui::IsStale(R().Edit_Q_Kalibr_Ns)) << "a closed port leaves nothing current";
  EXPECT_TRUE(TakeMessage(0).contains(QStringLiteral("не найден")));
  EXPECT_TRUE(R().Edit_Q_Pribor[0]->text().isEmpty());
}

TEST_F(Assist, ThresholdsAreKeptInTheSettingsPerQuantity) {
  EXPECT_DOUBLE_EQ(SteadyThreshold(TSteadyQuantity::RashodNs), 0.01);
  SetSteadyThreshold(TSteadyQuantity::RashodNs, 0.5);
  EXPECT_DOUBLE_EQ(SteadyThreshold(TSteadyQuantity::RashodNs), 0.5);
  EXPECT_DOUBLE_EQ(SteadyThreshold(TSteadyQuantity::TermoAdc), 2.0);
  EXPECT_DOUBLE_EQ(QSettings(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7"))
                       .value(QStringLiteral("FKalibr/SteadyRashodNs"))
                       .toDouble(),
                   0.5);
  // With the wider threshold the wandering flow passes.
  Fresh();
  Averaging(10, [](int i) { return 5.0f + (i % 2 ? 0.1f : 0.0f); });
  EXPECT_TRUE(A().Mark_Q_Kalibr_Sred->Steady());
}

TEST_F(Assist, MarksBesideTheMovingAveragesFollowTheLiveRecords) {
  TQ_kalibr_Termo_ADC adc;
  TQ_kalibr_Termo_ns zero;
  for (int i = 0; i < 29; ++i) {
    adc.ADC_float = 8850.0f;
    win->OnPortRx_ADC(dm.get(), adc);
    zero.ns_float = 0.1f;
    zero.T_float = 21.5f;
    win->OnPortRx_0_Termo_Ns(dm.get(), zero);
  }
  // The 15 s averages reach their level only with the 30th sample; so do the marks.
  TSteadyMark* marks[] = {win->TabSheet_Termo->Mark_Termo_ADC_Sred, win->TabSheet_0_Termo->Mark_0_Termo_ns_Sred,
                          win->TabSheet_0_Termo->Mark_0_Termo_temp_sred};
  for (TSteadyMark* m : marks) EXPECT_FALSE(m->Steady()) << m->objectName().toStdString();
  win->OnPortRx_ADC(dm.get(), adc);
  win->OnPortRx_0_Termo_Ns(dm.get(), zero);
  for (TSteadyMark* m : marks) EXPECT_TRUE(m->Steady()) << m->objectName().toStdString();
  // A temperature step makes only the temperature mark unsteady.
  zero.T_float = 23.0f;
  win->OnPortRx_0_Termo_Ns(dm.get(), zero);
  EXPECT_FALSE(win->TabSheet_0_Termo->Mark_0_Termo_temp_sred->Steady());
  EXPECT_TRUE(win->TabSheet_0_Termo->Mark_0_Termo_ns_Sred->Steady());
}

TEST_F(Assist, VerificationMarkJudgesTheDevicesAveraging) {
  win->Opros_Rashod_Poverka_enable = true;
  TSteadyMark* m = win->TabSheet_Poverka->Mark_Q_Poverka_Sred;
  Averaging(10, [](int) { return 3.0f; });
  EXPECT_TRUE(m->Steady());
  EXPECT_FALSE(m->AveragingRunning());
  Averaging(10, [](int i) { return 3.0f + 0.05f * i; });  // a drifting flow
  EXPECT_FALSE(m->Steady());
}

TEST_F(Assist, PreviewRefusesATableWhoseDtAllLieTogether) {
  R().Edit_Q_Max->setText(QStringLiteral("1000"));
  for (QLineEdit* e : {R().Edit_Rashod_A, R().Edit_Rashod_B, R().Edit_Rashod_C, R().Edit_Rashod_D})
    e->setText(QStringLiteral("0"));
  for (int k = 0; k < 13; ++k) {
    R().Edit_Q_Etalon[k]->setText(QString::number(-1000 + 2000 * k / 12));
    R().Edit_Q_Pribor[k]->setText(QStringLiteral("5,00") + QString::number(k % 10));
  }
  A().Button_Preview->click();
  QMessageBox* box = Message();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(QStringLiteral("почти совпадают"))) << box->text().toStdString();
  EXPECT_TRUE(win->findChildren<TForm_Show_Curve*>().isEmpty());
}

TEST_F(Assist, TakeButtonsSitBesideTheDtColumnInsideThePanel) {
  QWidget* panel = R().Edit_Q_Pribor[0]->parentWidget();
  EXPECT_EQ(panel->width(), 460);
  for (int k = 0; k < 13; ++k) {
    const QRect b = A().Button_Take[k]->geometry();
    EXPECT_TRUE(QRect(0, 0, 460, panel->height()).contains(b)) << k;
    EXPECT_FALSE(b.intersects(R().Edit_Q_Pribor[k]->geometry())) << k;
    EXPECT_FALSE(b.intersects(R().Edit_Q_Etalon[k]->geometry())) << k;
    EXPECT_EQ(b.top(), R().Edit_Q_Pribor[k]->geometry().top());
  }
}

}  // namespace

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
