// The calibration window as a whole: scheduler, commands, reopening.
#include <QPushButton>

#include "FakePort.h"
#include "KalibrFixture.h"
#include "LiveChart.h"
#include "ProtokolUSB.h"
#include "TabRashod.h"
#include "TabTermo.h"

using namespace dravo;
using dravo::test::KalibrFixture;

namespace {

QByteArray Q(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())); }

struct FrameTest : KalibrFixture {
  void SetUp() override {
    KalibrFixture::SetUp();
    win->Timer_1->stop();  // ticks are driven by hand here
    Drain();
  }
  // The reads one tick sends, by first register.
  QList<int> Tick() {
    const int from = written.size();
    win->Timer_1Timer();
    EXPECT_TRUE(Drain());
    QList<int> regs;
    for (const QByteArray& f : Frames(from, 0x00)) regs << ((uchar(f[2]) << 8) | uchar(f[3]));
    return regs;
  }
};

}  // namespace

// While the meter is silent the live values are stale: greyed, not copied, and no
// sample of them goes into the averages or the chart; the next answer ends it.
TEST_F(KalibrFixture, SilentMeterAddsNoStaleSamples) {
  TTabTermo* termo = win->TabSheet_Termo;
  termo->Button_Start_opros_ADC_Termo->click();
  ASSERT_TRUE(Wait([&] { return win->SredSdvig_temp.Count() >= 2; }));
  sim::TFaults quiet;
  quiet.silence = 1.0;
  sim->wire().SetFaults(quiet);
  // The tab judges the reads of its own block.
  ASSERT_TRUE(Wait([&] { return dm->Stale(R_Termo_ADC); }, 5000));
  const int samples = win->SredSdvig_temp.Count();
  const size_t points = termo->Chart_Termo->Count(termo->Series_Termo);
  EXPECT_TRUE(ui::IsStale(termo->Edit_Termo_ADC));
  EXPECT_TRUE(ui::IsStale(termo->Edit_Termo_ADC_Sred));
  EXPECT_EQ(win->StatusBar1->Panel(0)->text(), TDM_1::SilenceText());
  QGuiApplication::clipboard()->setText("none");
  termo->Button_Copy_ADC->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "none") << "a stale value is not handed on";
  QTest::qWait(1200);  // ticks go on, nothing answers
  EXPECT_EQ(win->SredSdvig_temp.Count(), samples);
  EXPECT_EQ(termo->Chart_Termo->Count(termo->Series_Termo), points);

  sim->wire().SetFaults({});
  ASSERT_TRUE(Wait([&] { return !dm->Stale(R_Termo_ADC); }, 8000));
  EXPECT_FALSE(ui::IsStale(termo->Edit_Termo_ADC));
  ASSERT_TRUE(Wait([&] { return win->SredSdvig_temp.Count() > samples; }));
  termo->Button_Copy_ADC->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), termo->Edit_Termo_ADC->text());
}

TEST_F(FrameTest, TickSendsWhatTheFlagsAsk) {
  struct { bool adc, zero, flow, verif; QList<int> regs; } cases[] = {
      {false, false, false, false, {}},
      {true, false, false, false, {28}},
      {false, true, false, false, {10}},
      {false, false, true, false, {2, 44}},
      {false, false, false, true, {2, 44}},
      {false, false, true, true, {2, 44}},  // once, not twice
      {true, true, true, false, {28, 10, 2, 44}},
      {true, true, true, true, {28, 10, 2, 44}},
  };
  for (const auto& c : cases) {
    win->Opros_Termo_ADC_enable = c.adc;
    win->Opros_Termo_0_enable = c.zero;
    win->Opros_Rashod_Kalibr_enable = c.flow;
    win->Opros_Rashod_Poverka_enable = c.verif;
    EXPECT_EQ(Tick(), c.regs) << c.adc << c.zero << c.flow << c.verif;
  }
}

TEST_F(FrameTest, ClosedPortIsSearchedEveryTickWhateverTheConnectState) {
  dm->USBWork.BtnConnectOn = false;
  dm->ClosePort();
  sim->Unplug();
  win->Timer_1Timer();
  EXPECT_EQ(win->StatusBar1->Panel(0)->text(), "  Порт не найден!");
  sim->Replug();
  win->Timer_1Timer();
  EXPECT_TRUE(dm->PortOpen());
  EXPECT_EQ(win->StatusBar1->Panel(0)->text(), " SIM0 открыт и доступен");
}

// Each command is one uncounted write; the recompute is followed by a read of the
// coefficients it made, shown on the flow tab, and the status panel says so.
TEST_F(FrameTest, CommandsAreSingleUncountedWritesAndTheRecomputeIsReadBack) {
  const int tx = dm->USBWork.CntRxTx.TX_cnt();
  const int from = written.size();
  ASSERT_TRUE(win->TabSheet_Rashod->Edit_Rashod_A->text().isEmpty());
  win->ToolButton_Kf_Recalc->click();
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(win->TabSheet_Rashod->Edit_Rashod_A->text().isEmpty()) << "read back by itself";
  EXPECT_TRUE(win->StatusBar1->Panel(0)->text().contains(QStringLiteral("«Пересчет коэффициентов»: выполнен")))
      << win->StatusBar1->Panel(0)->text().toStdString();
  win->ToolButton_Reset->click();
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(win->StatusBar1->Panel(0)->text().contains(QStringLiteral("«Перезагрузка»: отправлено в прибор")));
  const auto w = Frames(from, 0x02);
  ASSERT_EQ(w.size(), 2);
  EXPECT_EQ(w[0], Q(FrameWriteUint16(1, 24)));
  EXPECT_EQ(w[1], Q(FrameWriteUint16(1, 11)));
  EXPECT_EQ(Frames(from, 0x00), QList<QByteArray>{Q(FrameRead(Fn::ReadR, 36, 8))});
  EXPECT_EQ(dm->USBWork.CntRxTx.TX_cnt(), tx + 1) << "the read-back is counted, the commands are not";
  EXPECT_EQ(sim->device().RW(1), 11);
}

// A meter that does not answer gets no recompute: it would run whenever the meter
// woke. The restart is the remedy for such a meter: it goes out, and awaits no answer.
TEST_F(KalibrFixture, ASilentMeterGetsTheRestartButNoRecompute) {
  win->TabSheet_Termo->Button_Start_opros_ADC_Termo->click();
  sim::TFaults quiet;
  quiet.silence = 1.0;
  sim->wire().SetFaults(quiet);
  ASSERT_TRUE(Wait([&] { return dm->Silent(); }, 5000));
  const int from = written.size();
  win->ToolButton_Kf_Recalc->click();
  EXPECT_TRUE(win->StatusBar1->Panel(0)->text().contains(QStringLiteral("«Пересчет коэффициентов»: не отправлено, прибор не отвечает")))
      << win->StatusBar1->Panel(0)->text().toStdString();
  win->Opros_Termo_ADC_enable = false;
  win->ToolButton_Reset->click();
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(win->StatusBar1->Panel(0)->text().contains(
      QStringLiteral("«Перезагрузка»: отправлено в прибор, ответ не ожидается")))
      << win->StatusBar1->Panel(0)->text().toStdString();
  EXPECT_EQ(Frames(from, 0x02), QList<QByteArray>{Q(FrameWriteUint16(1, 11))}) << "only the restart";
  EXPECT_EQ(sim->device().RW(1), 11) << "the meter took it";
  sim->wire().SetFaults({});
}

TEST_F(FrameTest, ReopenStartsCleanOnTheSavedTab) {
  EXPECT_EQ(win->PageControl1->currentIndex(), TForm_Kalibrovka::kTabRashod) << "designed first tab";
  win->Opros_Termo_ADC_enable = true;
  win->SredSdvig_temp.AddValue(5);
  win->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabZeroTemp);
  CloseWindow();
  EXPECT_FALSE(bool(dm->OnKalibrQNs)) << "subscriptions end with the window";
  OpenWindow();
  EXPECT_EQ(win->PageControl1->currentIndex(), TForm_Kalibrovka::kTabZeroTemp);
  EXPECT_FALSE(win->Opros_Termo_ADC_enable);
  EXPECT_EQ(win->SredSdvig_temp.Count(), 0);
  EXPECT_TRUE(bool(dm->OnKalibrQNs));
}

// A write that fails mid-tick: the rest is dropped and the port searched for.
TEST(FrameFailure, FailedFirstRequestSkipsTheRestAndRecovers) {
  auto p = std::make_unique<dravo::test::TFakePort>();
  auto* port = p.get();
  TDM_1 dm(std::move(p));
  int recoveries = 0;
  dm.PortRecovery = [&] {
    ++recoveries;
    dm.ClosePort();
  };
  ASSERT_TRUE(dm.OpenPort("FAKE"));
  TForm_Kalibrovka w(dm, test::Bench());
  w.Timer_1->stop();
  w.Opros_Termo_ADC_enable = w.Opros_Termo_0_enable = w.Opros_Rashod_Kalibr_enable = true;
  port->failWrites = true;
  w.Timer_1Timer();
  EXPECT_TRUE(QTest::qWaitFor([&] { return recoveries == 1; }, 2000));
  EXPECT_TRUE(port->writes.isEmpty());
  EXPECT_FALSE(dm.PortOpen());
}

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
