// The main and settings windows against the simulated meter, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "ComPorts.h"
#include "DM1.h"
#include "FormKalibrovka.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "FormShowCurve.h"
#include "InterruptedWrites.h"
#include "KalibrWindow.h"
#include "SimPort.h"
#include "Snapshot.h"
#include "SnapshotSteps.h"
#include "TestBench.h"

using namespace dravo;

namespace {

// Drives the main and settings windows by clicks and keystrokes, then checks the result in the
// widgets, in the data module and in the simulated meter's registers. The windows work through a
// TDM_1 that holds the simulated port, while the fixture keeps a raw pointer to that port so a
// test can unplug it, silence it or set its registers. Replies arrive through the event loop, so
// most outcomes are awaited with Wait instead of being read right after the click. SetUp builds
// the port, the data module and the main window in that order, and TearDown takes the window down
// before the data module it refers to.
struct ShellFixture : ::testing::Test {
  // Not owned: SetUp moves the port into dm, so this pointer is good only while dm lives.
  sim::TSimPort* sim = nullptr;
  std::unique_ptr<TDM_1> dm;
  std::unique_ptr<TSimEnumerator> en;
  std::unique_ptr<TForm_Main> win;

  void SetUp() override {
    // Cleared before a window exists, because window places are kept under these names.
    // PlacementIsKeptBetweenOpenings writes its own FSetting values here, and another test must
    // not inherit them.
    QSettings(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7")).clear();
    auto p = std::make_unique<sim::TSimPort>();
    // Taken before the move below, which leaves p empty; the enumerator then works on the same
    // port that dm receives.
    sim = p.get();
    en = std::make_unique<TSimEnumerator>(sim);
    dm = std::make_unique<TDM_1>(std::move(p));
    // Fixes the separator so that expected texts such as "998,20" do not depend on the machine's
    // locale.
    dm->SetDecimalSeparator(",");
    // The callback looks up dm and en when it is called, not here, so both must be alive for as
    // long as the data module can try to recover the port.
    dm->PortRecovery = [this] { PortRecovery(*dm, *en); };
    win = std::make_unique<TForm_Main>(*dm, [this] { return PortSearch(*dm, *en); });
    win->SetSettingsFactory([this](QWidget* owner) { return new TForm_Settings(*dm, test::Records(), owner); });
    win->show();
  }
  void TearDown() override {
    win.reset();
    dm.reset();
  }
  QString StatusPanel() const { return win->StatusBar1->Panel(0)->text(); }
  QString CounterPanel() const { return win->StatusBar1->Panel(1)->text(); }
  // Runs the event loop until f holds or ms have passed, so timers, the request queue and repaints
  // go on meanwhile. It returns false on a timeout; f is called repeatedly and should have no side
  // effects that matter.
  bool Wait(const std::function<bool()>& f, int ms = 5000) { return QTest::qWaitFor(f, ms); }
  // Goes through the tool button, so the window comes from the factory given in SetUp. With the
  // window already open the same one is returned; the cast gives null when there is none.
  TForm_Settings* OpenSettings() {
    win->ToolButton_Settings->click();
    return qobject_cast<TForm_Settings*>(win->SettingsWindow());
  }
};

}  // namespace

TEST_F(ShellFixture, ConnectWithNoDeviceSaysSoAndStaysOff) {
  sim->Unplug();
  win->ToolButton_Port->click();
  // A connect that fails at the start drops the wish to be connected. A cable pulled later is
  // different: UnplugThenReplugRecoversByItself expects this flag to stay set.
  EXPECT_FALSE(dm->USBWork.BtnConnectOn);
  EXPECT_EQ(win->ToolButton_Port->toolTip(), "Подключить");
  ASSERT_TRUE(Wait([&] { return StatusPanel() == "  Порт не найден!"; }, 2000));
}

TEST_F(ShellFixture, ConnectShowsNineReadingsAndCounters) {
  win->ToolButton_Port->click();
  EXPECT_TRUE(dm->USBWork.BtnConnectOn);
  EXPECT_EQ(win->ToolButton_Port->toolTip(), "Отключить");
  EXPECT_EQ(dm->USBWork.StatusString, " SIM0 открыт и доступен");
  ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= 3; }));
  for (QLineEdit* e : {win->LE_Status, win->LE_Rashod_M, win->LE_Rashod_O, win->LE_Plotnost,
                       win->LE_TempTube, win->LE_TempMCU, win->LE_FRQ, win->LE_TimePostCer0, win->LE_ARU})
    EXPECT_FALSE(e->text().isEmpty()) << e->objectName().toStdString();
  EXPECT_TRUE(win->LE_Plotnost->text().contains(',')) << "the locale's separator";
  EXPECT_TRUE(QRegularExpression("^Tx:\\d+  Rx:\\d+  $").match(CounterPanel()).hasMatch())
      << CounterPanel().toStdString();
  EXPECT_EQ(StatusPanel(), " SIM0 открыт и доступен");
}

TEST_F(ShellFixture, DisconnectClosesAndKeepsCounters) {
  win->ToolButton_Port->click();
  ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= 1; }));
  win->ToolButton_Port->click();
  EXPECT_FALSE(dm->PortOpen());
  EXPECT_FALSE(dm->USBWork.BtnConnectOn);
  ASSERT_TRUE(Wait([&] { return StatusPanel().isEmpty(); }, 2000));
  const int tx = dm->USBWork.CntRxTx.TX_cnt();
  QTest::qWait(700);  // two ticks: nothing is sent while disconnected
  EXPECT_EQ(dm->USBWork.CntRxTx.TX_cnt(), tx);
  // Gives the comparison above its meaning: with no frame ever sent, the count would stay equal at
  // zero whatever the disconnect did.
  EXPECT_GE(tx, 1);
}

TEST_F(ShellFixture, UnplugThenReplugRecoversByItself) {
  win->ToolButton_Port->click();
  ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= 1; }));
  sim->Unplug();
  ASSERT_TRUE(Wait([&] { return StatusPanel() == "  Порт не найден!"; }));
  EXPECT_TRUE(dm->USBWork.BtnConnectOn) << "the wish to be connected stays";
  sim->Replug();
  ASSERT_TRUE(Wait([&] { return StatusPanel() == " SIM0 открыт и доступен"; }));
  // Counted after the status text is back, so a further reply proves that polling goes on and not
  // just that the port was opened again.
  const int rx = dm->USBWork.CntRxTx.RX_cnt();
  ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() > rx; }));
}

// A meter that stops answering with the port open: every window says so, and its live
// values are greyed as stale until the next answer.
TEST_F(ShellFixture, SilentMeterShowsStaleValuesUntilItAnswers) {
  win->ToolButton_Port->click();
  ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= 1; }));
  TForm_Settings* set = OpenSettings();
  ASSERT_NE(set, nullptr);
  // Fields of both windows together: the first nine belong to the main window, the last two to the
  // settings window. They follow different blocks, R_Main and RW_Settings, so one window can turn
  // stale before the other.
  const QList<QWidget*> live = {win->LE_Status, win->LE_Rashod_M, win->LE_Rashod_O, win->LE_Plotnost,
                                win->LE_TempTube, win->LE_TempMCU, win->LE_FRQ, win->LE_TimePostCer0,
                                win->LE_ARU, set->LE_Plotnost, set->CB_plotnost};
  const auto allStale = [&](bool stale) {
    for (QWidget* w : live)
      if (ui::IsStale(w) != stale) return false;
    return true;
  };
  // Starts from fresh values in both blocks; otherwise fields still waiting for their first reply
  // could pass for ones made stale by the silence.
  ASSERT_TRUE(Wait([&] { return !dm->Stale(R_Main) && !dm->Stale(RW_Settings) && allStale(false); }, 5000));
  const QString shown = win->LE_Rashod_M->text();
  sim::TFaults quiet;
  quiet.silence = 1.0;
  sim->wire().SetFaults(quiet);
  // Each window judges the reads of its own block: they need not turn at the same tick.
  ASSERT_TRUE(Wait([&] { return StatusPanel() == TDM_1::SilenceText() && allStale(true); }, 5000));
  EXPECT_EQ(set->StatusBar1->Panel(0)->text(), TDM_1::SilenceText());
  EXPECT_TRUE(dm->PortOpen()) << "the port stays open, only the meter is silent";
  EXPECT_EQ(win->LE_Rashod_M->text(), shown) << "kept, but marked";
  // The greyed text must still differ from a field's background colour, or the kept value could
  // not be read.
  EXPECT_NE(win->LE_Rashod_M->palette().color(QPalette::Text), set->LE_Plotnost->palette().color(QPalette::Base));

  sim->wire().SetFaults({});
  ASSERT_TRUE(Wait([&] { return StatusPanel() == " SIM0 открыт и доступен" && allStale(false); }, 8000));
  EXPECT_EQ(set->StatusBar1->Panel(0)->text(), " SIM0 открыт и доступен");
  // The cable goes: nothing shown is current any more.
  sim->Unplug();
  EXPECT_TRUE(Wait([&] { return allStale(true); }, 5000));
  sim->Replug();
}

// After «Отключить» a poll still waiting in the queue fails to go out; that must not
// search and reopen the port.
TEST_F(ShellFixture, PollFailingAfterDisconnectDoesNotReopenThePort) {
  win->ToolButton_Port->click();
  ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= 1; }));
  // A long write ahead of it keeps the next poll waiting.
  TRequestSeq slow;
  slow.USB_Write_RW_Uint16(RW_Command, CMD_SredReset);
  // The write holds the queue for 800 ms after its last frame. Two poll ticks fit in 700 ms, so at
  // least one falls within the pause and its poll has to wait.
  slow.PauseAfterLast(800);
  dm->Send(slow);
  int ticks = 0;
  auto c = QObject::connect(win->Timer1, &QTimer::timeout, [&] { ++ticks; });
  ASSERT_TRUE(Wait([&] { return ticks >= 1; }));
  // The slot counts into a local variable by reference, so it is disconnected as soon as the tick
  // has been seen.
  QObject::disconnect(c);
  ASSERT_EQ(dm->Queue().Waiting(), 1) << "the poll waits behind the write";
  win->ToolButton_Port->click();
  // An idle queue means the waiting poll has already had its turn and failed. Checking the port
  // earlier would miss a reopening caused by that failure.
  ASSERT_TRUE(Wait([&] { return dm->Queue().Idle(); }, 3000));
  EXPECT_FALSE(dm->PortOpen());
  EXPECT_FALSE(dm->USBWork.BtnConnectOn);
  EXPECT_TRUE(dm->USBWork.StatusString.isEmpty());
}

TEST_F(ShellFixture, CounterMenuOnlyOnRightClickOfCounterPanel) {
  win->ToolButton_Port->click();
  ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= 2; }));
  const QPoint onStatus = win->StatusBar1->GetPanelRect(0).center();
  const QPoint onCounter = win->StatusBar1->GetPanelRect(1).center();
  QTest::mouseClick(win->StatusBar1, Qt::RightButton, {}, onStatus);
  QTest::mouseClick(win->StatusBar1, Qt::LeftButton, {}, onCounter);
  EXPECT_FALSE(win->PopupMenuRxTx->isVisible());
  QTest::mouseClick(win->StatusBar1, Qt::RightButton, {}, onCounter);
  EXPECT_TRUE(win->PopupMenuRxTx->isVisible());
  win->PopupMenuRxTx->close();
  win->ToolButton_Port->click();  // stop polling so nothing arrives after the reset
  win->N1->trigger();
  EXPECT_EQ(CounterPanel(), "Tx:0  Rx:0  ");
}

TEST_F(ShellFixture, StatusBarPanelsFollowItsWidth) {
  // The counter panel keeps 120 pixels and the status panel gets the rest, never less than zero:
  // 400 - 120 = 280, 121 - 120 = 1, and at 60 the difference of -60 becomes 0.
  struct { int width, status; } cases[] = {{400, 280}, {121, 1}, {120, 0}, {60, 0}};
  for (auto c : cases) {
    win->StatusBar1->resize(c.width, 19);
    EXPECT_EQ(win->StatusBar1->PanelWidth(0), c.status) << c.width;
    EXPECT_EQ(win->StatusBar1->PanelWidth(1), 120) << c.width;
  }
  EXPECT_TRUE(win->StatusBar1->GetPanelRect(2).isNull());
  EXPECT_TRUE(win->StatusBar1->GetPanelRect(-1).isNull());
}

TEST_F(ShellFixture, SettingsWindowOpensOnceAndReadsWithoutConnect) {
  TForm_Settings* s = OpenSettings();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->windowTitle(), "Настройка прибора");
  win->ToolButton_Settings->click();
  EXPECT_EQ(win->SettingsWindow(), s) << "a second click brings the open one forward";
  EXPECT_EQ(win->findChildren<TForm_Settings*>().size(), 1);
  // The main window stays disconnected; the settings window finds the port itself.
  ASSERT_TRUE(Wait([&] { return !s->LE_Plotnost->text().isEmpty(); }));
  EXPECT_FALSE(dm->USBWork.BtnConnectOn);
  EXPECT_EQ(s->LE_Plotnost->text(), "998,20");
  s->close();
  // Carries out the window's deferred deletion now, without which the pointer check below could
  // still find the closed window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(win->SettingsWindow(), nullptr);
  // The data module outlives the settings window, so a callback left set would reach into a
  // destroyed window.
  EXPECT_FALSE(bool(dm->OnSettingTextChange)) << "a closed window is detached";
}

TEST_F(ShellFixture, DensityIsWrittenOnFocusLossWithEitherSeparator) {
  TForm_Settings* s = OpenSettings();
  ASSERT_TRUE(Wait([&] { return !s->LE_Plotnost->text().isEmpty(); }));
  // The three numbers are exact in a float, so comparing the register with == is sound. The last
  // one also covers blanks around the number and a text without decimals, shown back as "900,00".
  struct { const char* typed; float written; } cases[] = {{"850.5", 850.5f}, {"850,25", 850.25f}, {" 900 ", 900.0f}};
  for (auto c : cases) {
    s->activateWindow();
    s->LE_Plotnost->setFocus();
    s->LE_Plotnost->selectAll();
    QTest::keyClicks(s->LE_Plotnost, c.typed);
    QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);  // Enter ends the edit
    ASSERT_TRUE(Wait([&] { return sim->device().RWFloat(2) == c.written; })) << c.typed;
    const QString shown = QString::number(double(c.written), 'f', 2).replace('.', ',');
    ASSERT_TRUE(Wait([&] { return s->LE_Plotnost->text() == shown; })) << c.typed;
  }
}

TEST_F(ShellFixture, BadDensityWritesNothingAndSaysSo) {
  TForm_Settings* s = OpenSettings();
  ASSERT_TRUE(Wait([&] { return !s->LE_Plotnost->text().isEmpty(); }));
  const float before = sim->device().RWFloat(2);
  s->LE_Plotnost->setFocus();
  s->LE_Plotnost->selectAll();
  // The third character is the letter O, not a zero, which makes the text look like a number
  // without being one.
  QTest::keyClicks(s->LE_Plotnost, "85O,5");
  QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(Wait([&] { return (box = s->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_EQ(box->text(), "Поле \"Фиксированая плотность (кг/м³)\": значение '85O,5' не является числом!");
  box->close();
  ASSERT_TRUE(Wait([&] { return s->LE_Plotnost->text() == "998,20"; })) << "the device's value comes back";
  EXPECT_EQ(sim->device().RWFloat(2), before);
}

TEST_F(ShellFixture, FocusedDensityIsLeftAlone) {
  TForm_Settings* s = OpenSettings();
  ASSERT_TRUE(Wait([&] { return !s->LE_Plotnost->text().isEmpty(); }));
  s->activateWindow();
  s->LE_Plotnost->setFocus();
  ASSERT_TRUE(s->LE_Plotnost->hasFocus());
  s->LE_Plotnost->selectAll();
  QTest::keyClicks(s->LE_Plotnost, "12");
  const int rx = dm->USBWork.CntRxTx.RX_cnt();
  // Two further replies give the window two chances to overwrite the half-typed text; checking at
  // once would prove nothing.
  ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() >= rx + 2; }));
  EXPECT_EQ(s->LE_Plotnost->text(), "12");
}

TEST_F(ShellFixture, CheckBoxWritesTheFlag) {
  TForm_Settings* s = OpenSettings();
  ASSERT_TRUE(Wait([&] { return !s->LE_Plotnost->text().isEmpty(); }));
  s->CB_plotnost->click();
  ASSERT_TRUE(Wait([&] { return sim->device().RW(4) == 1; }));
  s->CB_plotnost->click();
  ASSERT_TRUE(Wait([&] { return sim->device().RW(4) == 0; }));
}

TEST_F(ShellFixture, PlacementIsKeptBetweenOpenings) {
  TForm_Settings* s = OpenSettings();
  s->move(130, 140);
  s->resize(700, 320);
  s->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QSettings st(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7"));
  EXPECT_EQ(st.value("FSetting/Width").toInt(), 700);
  s = OpenSettings();
  EXPECT_EQ(s->size(), QSize(700, 320));
  s->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A place on a monitor that is gone is not used.
  st.setValue("FSetting/Left", 90000);
  st.setValue("FSetting/Top", 90000);
  st.sync();
  s = OpenSettings();
  // The stored size is still 700 by 320, so the default size here shows that the whole stored
  // placement is dropped, not just its position.
  EXPECT_EQ(s->size(), QSize(635, 299));
  EXPECT_EQ(s->pos(), QPoint(0, 0));
}

// A snapshot whose step never comes about (no calibration window; a meter that leaves
// the flow table unanswered) stops there with a message and status 2; nothing after
// that step reaches for a window that is not there.
TEST_F(ShellFixture, SnapshotStopsAtAStepThatNeverComesAbout) {
  struct Case {
    const char* what;
    bool kalibr;             // the calibration window can be opened
    bool flowTableAnswered;
    const char* stopsAt;
  } cases[] = {
      {"no calibration window", false, true, "\"calibration window\""},
      {"flow table unanswered", true, false, "\"flow values\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the fixture for each case, so that neither the calibration factory nor the
    // tampering of one case reaches the next.
    TearDown();
    SetUp();
    if (c.kalibr) win->SetKalibrFactory([this](QWidget* owner) { return new TForm_Kalibrovka(*dm, test::Bench(), owner); });
    const int table = RW_Rashod.responseBytes();
    // Returning false drops a reply. The flow table is recognised by its length alone, so another
    // block with a reply of the same length would go unanswered too.
    if (!c.flowTableAnswered) sim->wire().SetTamper([table](sim::Bytes& r) { return int(r.size()) != table; });
    QTemporaryDir dir;
    TStepRunner run;
    AddSnapshotSteps(run, *win, dir.path(), LinkedKalibr().addSnapshotSteps);
    int status = -1;
    testing::internal::CaptureStderr();
    run.Start([&status](int st) { status = st; });
    const bool ended = Wait([&] { return status >= 0; }, 60000);
    // The capture ends before the first assertion, so stderr is restored even when the run never
    // finishes and the test leaves early.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find(std::string("snapshot stopped at ") + c.stopsAt), std::string::npos) << err;
    // In the first case no calibration window exists, the cast gives null and the check is
    // skipped.
    if (auto* k = qobject_cast<TForm_Kalibrovka*>(win->KalibrWindow())) {
      EXPECT_EQ(k->findChild<TForm_Show_Curve*>(), nullptr) << "a step after the stop ran";
    }
  }
}

// A write a crash cut off, compared with what the meter holds on the operator's word: per
// value new, old or neither, read from the meter itself; another meter is not compared.
TEST_F(ShellFixture, ACutOffWriteIsComparedWithTheMeter) {
  records::TRecords::TInterrupted w;
  w.intent.meter = QString::fromLatin1(kSimSerial);
  w.intent.kind = QStringLiteral("termo");
  w.intent.block = QStringLiteral("RW_Termo");
  // Names, old values and new values are matched by position, so the three lists must keep the
  // same order and length.
  w.intent.names = QStringList{"T20", "ADC20", "T60", "ADC60"};
  w.intent.before = {20, 1000, 60, 3000};
  w.intent.values = {21, 1100, 61, 3100};
  w.intent.frames = 1;
  // A float takes two registers, hence the steps of two from 5. T20 = 21 and ADC20 = 1100 match
  // the new values, T60 = 60 the old one, and ADC60 = 4242 is neither 3000 nor 3100: 2 of 4 new, 1
  // old, 1 named with its value.
  sim->device().SetRWFloat(5, 21);  // the first two values new, the third old, the last neither
  sim->device().SetRWFloat(7, 1100);
  sim->device().SetRWFloat(9, 60);
  sim->device().SetRWFloat(11, 4242);
  ASSERT_TRUE(dm->OpenPort(sim::TSimPort::kName, QString::fromLatin1(kSimSerial)));
  records::TRecords::TInterrupted other = w;
  // Differs from w in the serial number alone, so the missing comparison in the second line can
  // only come from that.
  other.intent.meter = QStringLiteral("B-0002");
  TInterruptedWrites cut(*dm, {w, other}, nullptr);
  cut.Compare(nullptr);
  ASSERT_TRUE(Wait([&] { return !cut.Result().isEmpty(); }));
  const QStringList lines = cut.Result().split(u'\n');
  ASSERT_EQ(lines.size(), 2) << cut.Result().toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("прибор хранит новые значения: 2 из 4, прежние: 1, ни те ни другие: ADC60 = 4242")))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("прибор не подключен, не сравнено"))) << lines[1].toStdString();
  // The result box was given no parent, so no window takes it down. It is looked up among the
  // top-level widgets and deleted later, not while the loop runs.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w)) box->deleteLater();
}

int main(int argc, char** argv) {
  // Set before QApplication is constructed, since the platform plugin is chosen there; a platform
  // already given in the environment is respected.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Window places go to a scratch folder, never to the user's own settings.
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  qputenv("XDG_DATA_HOME", QFile::encodeName(settingsDir.path() + QStringLiteral("/data")));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  // Releases the shared bench while the application object and the scratch folder still exist;
  // both are gone once main returns.
  dravo::test::BenchSlot().reset();
  return rc;
}
