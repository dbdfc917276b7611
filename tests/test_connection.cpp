// One meter, one moment, one request: what reaches a meter or a record belongs to the
// connection it came from. Two simulated meters on two ports, a slow meter, a corrupted
// answer; measured in the meters' registers and on their side of the wire.
#include <QRegularExpression>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "DeviceOp.h"
#include "FormDialogAddRow.h"
#include "FormHistory.h"
#include "FormMain.h"
#include "PoverkaReport.h"
#include "TabPoverka.h"
#include "TabTermo.h"
#include "TwoMeters.h"

namespace dravo::test {
namespace {

// The cable of meter A comes out in the middle of a table save and recovery takes up
// meter B at once (a tick in a block's pause): the rest of the table never reaches B,
// the save says how far it got, and its record is A's.
TEST_F(Connection, ALinkLostMidSaveSendsNothingToTheNextMeter) {
  for (int lostAfter : {1, 3, 6}) {
    SCOPED_TRACE(lostAfter);
    meters->a.Replug();
    meters->b.Replug();
    choice.SetPort({});
    if (dm->Connection().meter != "A-0001") {
      dm->ClosePort();
      PortRecoveryChosen(*dm, *bench, TTwoMeters::kA);
    }
    ASSERT_EQ(dm->Connection().meter, "A-0001");
    const std::vector<float> bBefore = Held(meters->b);
    Type(Table(3));
    int blocks = 0;
    auto tap = QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [&](const QByteArray& f) {
      if (uchar(f[1]) != 0x02 || ++blocks != lostAfter) return;
      meters->a.Unplug();
      dm->RunPortRecovery();  // the next tick, inside the block's pause
    });
    T().Button_save_Rashod_KfClick();
    ASSERT_TRUE(Wait([&] { return !T().Op->Busy(); }));
    QObject::disconnect(tap);
    EXPECT_EQ(dm->Connection().meter, "B-0002");
    EXPECT_EQ(WritesTo("B-0002"), 0);
    EXPECT_EQ(Held(meters->b), bBefore);
    // Blocks before the last one handed over are written; that one may not have arrived.
    EXPECT_EQ(TakeMessage(win).toStdString(), RashodLinkLostMessage(size_t(lostAfter - 1), true));
    const auto a = test::Load("A-0001");
    ASSERT_FALSE(a.isEmpty());
    EXPECT_FALSE(a.front().ok);
    EXPECT_TRUE(test::Load("B-0002").isEmpty());
    wire.clear();
  }
}

// A port chosen in the menu while a save runs: the save ends on its meter, checked,
// and the link moves over after it; the new connection knows its own meter.
TEST_F(Connection, APortChosenMidSaveWaitsAndTakesItsOwnMeter) {
  TForm_Main main(*dm, [this] { return PortSearchChosen(*dm, *bench, choice.Port()); });
  main.ToolButton_Port->click();
  ASSERT_TRUE(dm->USBWork.BtnConnectOn);
  const std::vector<float> typed = Table(4), bBefore = Held(meters->b);
  Type(typed);
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Wait([&] { return WritesTo("A-0001") >= 2; }));
  choice.SetPort(TTwoMeters::kB);
  main.PortChosen();
  EXPECT_EQ(dm->Connection().meter, "A-0001") << "the save is not cut short";
  ASSERT_TRUE(Wait([&] { return dm->Connection().meter == "B-0002"; }));
  EXPECT_TRUE(T().Op->ResultText().startsWith("Записано и проверено")) << T().Op->ResultText().toStdString();
  EXPECT_EQ(Held(meters->a), typed);
  EXPECT_EQ(Held(meters->b), bBefore);
  EXPECT_EQ(WritesTo("B-0002"), 0);
  EXPECT_EQ(dm->USBWork.MeterId, "B-0002");
  // The port chosen by hand is still known by its meter's serial, also with the other
  // meter connected before.
  dm->ClosePort();
  EXPECT_EQ(PortSearchChosen(*dm, *bench, TTwoMeters::kA), " /dev/ttyACM0 открыт и доступен");
  EXPECT_EQ(dm->Connection().meter, "A-0001");
}

// `--port PATH`: the meter behind the path is known by its USB serial where the system
// lists one (also through a link), else by the path.
TEST(PortIdentity, ANamedPortIsKnownByItsUsbSerial) {
  QTemporaryDir dir;
  const QString link = dir.filePath("by-id");
  QFile(dir.filePath("ttyACM7")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::link(dir.filePath("ttyACM7"), link));
  const TListEnumerator system({TPortInfo{dir.filePath("ttyACM7"), "0483", "5740", "DRAVO DEBUG PORT", "SN-77"}});
  struct {
    QString path, identity;
  } cases[] = {{dir.filePath("ttyACM7"), "SN-77"}, {link, "SN-77"}, {"/tmp/meter", "/tmp/meter"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const TExplicitEnumerator en(c.path, &system);
    EXPECT_EQ(IdentityOf(en.Present(), c.path), c.identity);
  }
}

// A restore of one meter's record is refused when another meter has taken the port
// between the question and the answer; the window follows the connected meter.
TEST_F(Connection, ARestoreGoesOnlyIntoItsOwnMeter) {
  TForm_History* h = SavedAndInHistory(Table(2));
  ASSERT_NE(h, nullptr);
  const std::vector<float> bBefore = Held(meters->b);
  h->Button_Restore->click();
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(Wait([&] { return (ask = h->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_TRUE(ask->text().contains("A-0001")) << "the question names the meter";
  // Meter B takes the port while the question is open.
  meters->a.Unplug();
  dm->RunPortRecovery();
  ASSERT_EQ(dm->Connection().meter, "B-0002");
  EXPECT_TRUE(h->Label_Meter->text().contains("B-0002"));
  EXPECT_EQ(h->List_Records->count(), 0) << "B has no records";
  const int from = wire.size();
  ask->button(QMessageBox::Ok)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QString refused = TakeMessage(win);
  EXPECT_TRUE(refused.contains("A-0001") && refused.contains("B-0002")) << refused.toStdString();
  EXPECT_EQ(Held(meters->b), bBefore);
  for (int i = from; i < wire.size(); ++i) EXPECT_NE(uchar(wire[i].first[1]), 0x02);
}

// A meter that answers 300 ms late: each answer still goes to its own read, so the save
// is checked against its read-back, not against the read before it.
TEST_F(Connection, ASlowMeterSaveIsCheckedAgainstItsOwnReadBack) {
  meters->a.wire().SetReplyDelayMs(300);
  auto& termo = *win->TabSheet_Termo;
  const float pts[4] = {21.5f, 1250.25f, 59.75f, 2400.5f};
  QLineEdit* f[4] = {termo.Edit_T_20, termo.Edit_T_ADC_20, termo.Edit_T_60, termo.Edit_T_ADC_60};
  for (int i = 0; i < 4; ++i) f[i]->setText(QString::number(double(pts[i])).replace('.', ','));
  termo.Button_save_Kf_termoClick();
  ASSERT_TRUE(Wait([&] { return !termo.Op->Busy(); }));
  EXPECT_TRUE(termo.Op->ResultText().startsWith("Записано и проверено")) << termo.Op->ResultText().toStdString();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(meters->a.device().RWFloat(5 + 2 * i), pts[i]);
  const std::vector<float> typed = Table(5);
  Type(typed);
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Wait([&] { return !T().Op->Busy(); }));
  EXPECT_TRUE(T().Op->ResultText().startsWith("Записано и проверено")) << T().Op->ResultText().toStdString();
  EXPECT_EQ(Held(meters->a), typed);
}

// The protocol has no checksum: a table read with one bit flipped shows a value the
// meter does not hold. «Сохранить» reads first and writes nothing back over it.
TEST_F(Connection, AFlippedBitInARereadTableIsNeverWrittenBack) {
  const std::vector<float> held = Held(meters->a);
  bool flip = true;
  meters->a.wire().SetTamper([&flip](Bytes& r) {
    if (flip && r.size() == size_t(RW_Rashod.responseBytes())) {
      r[7 + 2 * 6] ^= 0x01;  // reference 3, one bit
      flip = false;
    }
    return true;
  });
  ReadTable();
  ASSERT_FALSE(flip);
  const int from = wire.size();
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Wait([&] { return !T().Op->Busy(); }));
  const QString text = TakeMessage(win);
  EXPECT_TRUE(text.startsWith("Ничего не записано")) << text.toStdString();
  EXPECT_TRUE(text.contains("точка 3")) << text.toStdString();
  for (int i = from; i < wire.size(); ++i) EXPECT_NE(uchar(wire[i].first[1]), 0x02);
  EXPECT_EQ(Held(meters->a), held);
  // Read again, the table saves as it is.
  ReadTable();
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Wait([&] { return !T().Op->Busy(); }));
  EXPECT_TRUE(T().Op->ResultText().startsWith("Записано и проверено")) << T().Op->ResultText().toStdString();
  EXPECT_EQ(Held(meters->a), held);
}

// A verification row holds the averages of the meter they were read from: its report
// names that meter whatever is connected later, and a row whose connection ended while
// the reference was being typed is not filled.
TEST_F(Connection, VerificationRowsKeepTheirMeter) {
  auto& p = *win->TabSheet_Poverka;
  const auto add = [&](int row, const char* etalon, const std::function<void()>& meanwhile) {
    p.Edit_Q_Poverka_Qm_Sred->setText("101,5");
    p.Edit_Q_Poverka_Ns_usred->setText("12,25");
    p.ComboBox1->setCurrentIndex(row - 1);
    p.BT_export_to_StringGrid->click();
    auto* dlg = win->findChild<TForm_dialog_add_row*>();
    ASSERT_NE(dlg, nullptr);
    if (meanwhile) meanwhile();
    dlg->LE_Etalon->setText(etalon);
    dlg->Button_OK->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  add(1, "100", {});
  EXPECT_EQ(p.Cell(2, 1), "101,5");
  // Meter B takes the port while the second reference is typed.
  add(2, "200", [&] {
    meters->a.Unplug();
    dm->RunPortRecovery();
  });
  EXPECT_TRUE(p.Cell(2, 2).isEmpty());
  EXPECT_TRUE(TakeMessage(win).contains("A-0001"));
  ASSERT_EQ(dm->Connection().meter, "B-0002");
  EXPECT_EQ(p.Report().meter, "A-0001");
  const auto kept = report::LoadGrid();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->meters, QStringList{"A-0001"});
}

// ---- the settings window: density and flag through the same checked write ----

TEST_F(SettingsWrites, DensityChecksGoToTheirOwnReads) {
  meters->a.device().SetRWFloat(2, 998.0f);
  struct {
    const char* what;
    double delayMs;  // the meter's answers come this late
    bool losePoll;   // the answer to a poll asked just before is lost
  } cases[] = {{"answers 1.2 s late", 1200, false}, {"a poll's answer lost", 0, true}};
  float before = 998.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    meters->a.wire().SetReplyDelayMs(c.delayMs);
    int seen = 0;
    meters->a.wire().SetTamper([&](Bytes&) { return !(c.losePoll && seen++ == 0); });
    if (c.losePoll) s->Timer1Timer();
    const float value = c.losePoll ? 850.5f : 861.25f;
    Enter(c.losePoll ? "850,5" : "861,25");
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Density(), value);
    const auto r = Records();
    ASSERT_FALSE(r.isEmpty());
    EXPECT_EQ(r.front().outcome, "Записано и проверено.");
    EXPECT_EQ(r.front().oldValues, std::vector<float>{before});
    EXPECT_EQ(r.front().newValues, std::vector<float>{value});
    EXPECT_EQ(s->findChild<QMessageBox*>(), nullptr);
    before = value;
    meters->a.wire().SetTamper({});
  }
  meters->a.wire().SetReplyDelayMs(0);
  // Two entries in quick succession: two writes, two records, both checked.
  const auto count = Records().size();
  Enter("700");
  Enter("710,5");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Density(), 710.5f);
  const auto r = Records();
  ASSERT_EQ(r.size(), count + 2);
  EXPECT_EQ(r[1].newValues, std::vector<float>{700.0f});
  EXPECT_EQ(r[0].oldValues, std::vector<float>{700.0f});
  EXPECT_TRUE(r[0].ok && r[1].ok);
}

// Closing with a density typed but not confirmed: nothing goes to the meter without a yes.
TEST_F(SettingsWrites, ClosingWithAnUnconfirmedDensityAsksFirst) {
  meters->a.device().SetRWFloat(2, 998.0f);
  for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
    if (!s) {
      s = new TForm_Settings(*dm, test::Records());
      s->setAttribute(Qt::WA_DeleteOnClose);
      s->show();
      s->Timer1->stop();
      s->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(s));
    }
    QPointer<TForm_Settings> alive(s);
    s->LE_Plotnost->setFocus();
    s->LE_Plotnost->selectAll();
    QTest::keyClicks(s->LE_Plotnost, "777");
    const int from = wire.size();
    QTest::mouseClick(s->ToolButton_Exit, Qt::LeftButton);
    QMessageBox* ask = nullptr;
    ASSERT_TRUE(Wait([&] { return (ask = s->findChild<QMessageBox*>()) != nullptr; }));
    EXPECT_EQ(ask->text(), "Записать плотность 777 в прибор?");
    EXPECT_EQ(ask->defaultButton(), ask->button(QMessageBox::No));
    QTest::qWait(100);
    EXPECT_EQ(WritesTo("A-0001"), 0) << "nothing before the answer";
    ask->button(answer)->click();
    ASSERT_TRUE(Wait([&] { return alive.isNull(); })) << "the window closes once the answer is carried out";
    s = nullptr;
    ASSERT_TRUE(Idle());
    if (answer == QMessageBox::No) {
      EXPECT_EQ(Density(), 998.0f);
      for (int i = from; i < wire.size(); ++i) EXPECT_NE(uchar(wire[i].first[1]), 0x02);
      EXPECT_TRUE(Records().isEmpty());
    } else {
      EXPECT_EQ(Density(), 777.0f);
      ASSERT_EQ(Records().size(), 1);
      EXPECT_TRUE(Records().front().ok);
    }
  }
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }

