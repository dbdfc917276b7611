// Every write of the program is a checked operation: measured in the simulated
// meter's registers and on its side of the wire, with the windows as the engineer
// uses them.
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "DeviceOp.h"
#include "FormHistory.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "History.h"
#include "KalibrFixture.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

namespace dravo::test {
namespace {

// A meter's flow table: Q Max, 13 references, 13 Δt.
struct TTable {
  float v[27];
  static TTable Make(float scale) {
    TTable t{};
    const float f[13] = {-1, -0.75f, -0.45f, -0.25f, -0.1f, -0.05f, 0, 0.05f, 0.1f, 0.25f, 0.45f, 0.75f, 1};
    t.v[0] = 1000 * scale;
    for (int k = 0; k < 13; ++k) {
      t.v[1 + k] = 1000 * scale * f[k];
      t.v[14 + k] = 20 * scale * f[k] + 0.5f;
    }
    return t;
  }
};

// Register of table value i (Q Max at 21, references from 23, Δt from 49).
int RegOf(int i) { return i == 0 ? 21 : i <= 13 ? 23 + 2 * (i - 1) : 49 + 2 * (i - 14); }

struct CheckedWrites : KalibrFixture {
  TTabRashod& T() const { return *win->TabSheet_Rashod; }
  void SetUp() override {
    KalibrFixture::SetUp();
    win->Timer_1->stop();
    Drain();
  }
  void PutInMeter(const TTable& t) {
    for (int i = 0; i < 27; ++i) sim->device().SetRWFloat(RegOf(i), t.v[i]);
  }
  bool MeterHolds(const TTable& t) const {
    for (int i = 0; i < 27; ++i)
      if (sim->device().RWFloat(RegOf(i)) != t.v[i]) return false;
    return true;
  }
  QList<QLineEdit*> Fields() const {
    QLineEdit* f[27];
    T().AllFields(f);
    return QList<QLineEdit*>(f, f + 27);
  }
  void Type(const TTable& t) {
    const QList<QLineEdit*> f = Fields();
    for (int i = 0; i < 27; ++i) f[i]->setText(QString::number(double(t.v[i]), 'g', 9).replace('.', ','));
  }
  QStringList Texts() const {
    QStringList s;
    for (QLineEdit* e : Fields()) s << e->text();
    return s;
  }
  // The operation has ended (buttons back) and, for a failure, its message is up.
  bool Ended() { return Wait([&] { return !T().Op->Busy(); }, 10000); }
  QString TakeMessage() {
    QMessageBox* m = nullptr;
    if (!Wait([&] { return (m = Message()) != nullptr; })) return {};
    const QString t = m->text();
    delete m;
    return t;
  }
};

TEST_F(CheckedWrites, DoubleClickOnSaveWritesTheTableOnce) {
  PutInMeter(TTable::Make(1));
  const TTable typed = TTable::Make(2);
  Type(typed);
  const int from = written.size();
  T().Button_save_Rashod_Kf->click();
  EXPECT_FALSE(T().Button_save_Rashod_Kf->isEnabled()) << "the buttons rest while the save runs";
  T().Button_save_Rashod_Kf->click();
  T().Button_save_Rashod_KfClick();  // even a handler called twice sends one save
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Frames(from, 0x02).size(), 7);
  EXPECT_TRUE(MeterHolds(typed));
  EXPECT_EQ(Message(), nullptr);
  EXPECT_TRUE(T().Label_Rashod_Result->text().contains("проверено")) << T().Label_Rashod_Result->text().toStdString();
  EXPECT_TRUE(T().Button_save_Rashod_Kf->isEnabled());

  // The same for the two-point tables, whose "Сохранить" is one write.
  TTabTermo& t = *win->TabSheet_Termo;
  t.Edit_T_20->setText("20,5");
  t.Edit_T_ADC_20->setText("8800");
  t.Edit_T_60->setText("60,5");
  t.Edit_T_ADC_60->setText("10400");
  const int from2 = written.size();
  t.Button_save_Kf_termo->click();
  t.Button_save_Kf_termo->click();
  ASSERT_TRUE(Wait([&] { return !t.Op->Busy(); }));
  EXPECT_EQ(Frames(from2, 0x02).size(), 1);
  EXPECT_EQ(sim->device().RWFloat(7), 8800.0f);
  EXPECT_EQ(t.Edit_T_ADC_20->text(), "8800,00");
}

// The cable comes out once block k was handed to the system: either the meter took it,
// or it was still on its way. Nothing on this side tells the two apart, so block k is
// named as one that may not have reached the meter, and the blocks before it as written.
TEST_F(CheckedWrites, LinkLostAtEachBlockSaysWhatWentOutAndKeepsTheEntries) {
  const TTable old = TTable::Make(1), typed = TTable::Make(3);
  for (int k = 0; k <= 7; ++k)
    for (const bool onItsWay : {false, true}) {
      if (k == 0 && onItsWay) continue;
      SCOPED_TRACE(::testing::Message() << "block " << k << (onItsWay ? ", lost on its way" : ", taken"));
      sim->Replug();
      ASSERT_TRUE(dm->EnsurePort());
      Drain();
      PutInMeter(old);
      Type(typed);
      const QStringList entries = Texts();
      int writes = 0, handed = 0;
      sim->wire().SetHostLoss([&](const uint8_t* d, size_t) { return onItsWay && d[1] == 0x02 && ++writes == k; });
      auto c = QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [&](const QByteArray& f) {
        if (uchar(f[1]) == 0x02 && ++handed == k) sim->Unplug();
      });
      if (k == 0) sim->Unplug();
      T().Button_save_Rashod_KfClick();
      ASSERT_TRUE(Ended());
      QObject::disconnect(c);
      sim->wire().SetHostLoss({});
      // With the cable out before the click nothing is sent; the tab says why.
      const QString msg = k == 0 ? T().Op->ResultText() : TakeMessage();
      if (k == 0) EXPECT_TRUE(msg.contains(QStringLiteral("прибор не найден"))) << msg.toStdString();
      else EXPECT_EQ(msg.toStdString(), RashodLinkLostMessage(size_t(k - 1), true));
      // The meter: blocks before k new, block k new when it arrived, the rest as before.
      // Block b carries values 4(b-1) … 4(b-1)+3 in write order; the seventh starts
      // one early (Δt 10 again).
      for (int i = 0; i < 27; ++i) {
        const int block = i < 24 ? i / 4 + 1 : 7;
        const bool isNew = block < k || (block == k && !onItsWay);
        EXPECT_EQ(sim->device().RWFloat(RegOf(i)), isNew ? typed.v[i] : old.v[i]) << "value " << i;
      }
      EXPECT_EQ(Texts(), entries) << "the engineer's entries are back";
    }
  // Reconnected, the same entries write the whole table.
  sim->Replug();
  ASSERT_TRUE(dm->EnsurePort());
  Drain();
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(MeterHolds(typed));
  EXPECT_EQ(Message(), nullptr);
}

TEST_F(CheckedWrites, AReadBackThatDiffersNamesEachValue) {
  PutInMeter(TTable::Make(1));
  // A faulty meter keeps reference 2 and Δt 13 whatever is written.
  for (int r : {25, 26, 73, 74}) sim->device().StickRW(r);
  const TTable typed = TTable::Make(2);
  Type(typed);
  const QStringList entries = Texts();
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Ended());
  const QString msg = TakeMessage();
  EXPECT_TRUE(msg.contains(QStringLiteral("точка 2 (-75%), Проливная (кг/ч): записано -1500, в приборе -750")))
      << msg.toStdString();
  EXPECT_TRUE(msg.contains(QStringLiteral("точка 13 (100%), Δt (нс): записано 40,5, в приборе 20,5"))) << msg.toStdString();
  EXPECT_EQ(msg.count(QStringLiteral("записано ")), 2) << msg.toStdString();
  EXPECT_EQ(Texts(), entries);

  // A two-point table: the 20 °C ADC code does not stick.
  TTabZeroTemp& z = *win->TabSheet_0_Termo;
  sim->device().StickRW(15);
  sim->device().StickRW(16);
  z.Edit_0_T_20->setText("21");
  z.Edit_0_T_ns_20->setText("0,75");
  z.Edit_0_T_60->setText("61");
  z.Edit_0_T_ns_60->setText("2,5");
  z.Button_save_0_Kf_termoClick();
  ASSERT_TRUE(Wait([&] { return !z.Op->Busy(); }));
  const QString m2 = TakeMessage();
  EXPECT_TRUE(m2.contains(QStringLiteral("~ 20 °C, Δt (нс): записано 0,75"))) << m2.toStdString();
  EXPECT_EQ(z.Edit_0_T_ns_20->text(), "0,75");
  EXPECT_TRUE(win->TabSheet_0_Frq->Label_0_F_Result->text().contains("не то")) << "the frequency tab shows it too";
}

TEST_F(CheckedWrites, NoReadBackSaysSoAndKeepsTheEntries) {
  const TTable typed = TTable::Make(2);
  Type(typed);
  const QStringList entries = Texts();
  // The meter answers the read before the save, takes the writes and answers nothing more.
  int answers = 0;
  sim->wire().SetTamper([&answers](Bytes&) { return answers++ == 0; });
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(TakeMessage().contains(QStringLiteral("не ответил на проверку")));
  EXPECT_EQ(Texts(), entries);
  EXPECT_TRUE(MeterHolds(typed));
  // A meter that does not answer the read before the save gets nothing written.
  const TTable other = TTable::Make(3);
  Type(other);
  const int from = written.size();
  answers = 1;
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(TakeMessage().contains(QStringLiteral("Ничего не записано")));
  EXPECT_TRUE(Frames(from, 0x02).isEmpty());
  EXPECT_TRUE(MeterHolds(typed));
  sim->wire().SetTamper({});
}

TEST_F(CheckedWrites, EmptyFieldsAreWrittenAsZeroOnlyWhenTheEngineerSaysSo) {
  PutInMeter(TTable::Make(1));
  for (QLineEdit* e : Fields()) e->clear();
  T().Edit_Q_Max->setText("1000");
  const int from = written.size();
  for (auto answer : {QMessageBox::No, QMessageBox::Ok}) {
    T().Button_save_Rashod_Kf->click();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(Wait([&] { return (box = Message()) != nullptr; }));
    EXPECT_EQ(box->text(), QStringLiteral("26 пустых полей будут записаны как 0. Продолжить?"));
    EXPECT_FALSE(T().Button_save_Rashod_Kf->isEnabled());
    box->button(answer)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(Ended());
    if (answer == QMessageBox::No) {
      EXPECT_TRUE(Frames(from, 0x02).isEmpty()) << "No writes nothing";
      EXPECT_TRUE(T().Edit_Q_Etalon[0]->text().isEmpty());
      EXPECT_TRUE(MeterHolds(TTable::Make(1)));
    }
  }
  EXPECT_EQ(Frames(from, 0x02).size(), 7);
  EXPECT_EQ(sim->device().RWFloat(21), 1000.0f);
  EXPECT_EQ(sim->device().RWFloat(23), 0.0f);
}

TEST_F(CheckedWrites, UntouchedFieldsWriteBackTheMetersOwnValues) {
  TTable held = TTable::Make(1);
  held.v[3] = 123.456789f;   // shown rounded: "123,457"
  held.v[20] = -0.0001234f;  // shown "0"
  PutInMeter(held);
  T().Button_read_Rashod_Kf->click();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(T().Edit_Q_Etalon[2]->text(), "123,457");
  T().Edit_Q_Pribor[0]->setText("-19,5");  // one typed field is parsed as typed
  held.v[14] = -19.5f;
  T().Button_save_Rashod_KfClick();
  // Point 3 stands out of the curve: the operator says yes to it.
  ASSERT_NE(Message(), nullptr);
  Message()->button(QMessageBox::Yes)->click();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Message(), nullptr);
  EXPECT_TRUE(MeterHolds(held));
}

TEST_F(CheckedWrites, ClosingTheWindowWaitsForTheSave) {
  PutInMeter(TTable::Make(1));
  const TTable typed = TTable::Make(4);
  Type(typed);
  QPointer<TForm_Kalibrovka> w(win);
  T().Button_save_Rashod_KfClick();
  EXPECT_FALSE(win->close()) << "the window stays while its save runs";
  EXPECT_TRUE(win->StatusBar1->Panel(0)->text().contains(QStringLiteral("идет запись"))) ;
  ASSERT_TRUE(Wait([&] { return w.isNull() || !w->isVisible(); }, 10000));
  EXPECT_TRUE(MeterHolds(typed));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  win = nullptr;
}

TEST_F(CheckedWrites, ClosingDuringAFailingSaveKeepsTheWindowWithItsMessage) {
  Type(TTable::Make(2));
  sim::TFaults f;
  f.drop = 1;
  sim->wire().SetFaults(f);
  T().Button_save_Rashod_KfClick();
  EXPECT_FALSE(win->close());
  ASSERT_TRUE(Ended());
  QCoreApplication::processEvents();
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(TakeMessage().contains(QStringLiteral("не ответил")));
}

// Operator commands with the port closed: the port recovery finds the meter and the
// command goes out; with no meter the status panel says it was not sent.
TEST_F(CheckedWrites, CommandsGivenWithThePortClosedAreSentAfterRecovery) {
  struct {
    const char* what;
    std::function<void()> click;
    uint16_t reg, value;
  } cases[] = {
      {"recompute", [&] { win->ToolButton_Kf_Recalc->click(); }, 1, 24},
      {"restart", [&] { win->ToolButton_Reset->click(); }, 1, 11},
      {"averaging start", [&] { T().Button14->click(); }, 1, 38},
      {"averaging stop", [&] { T().Button13->click(); }, 1, 39},
      {"averaging reset", [&] { T().Button_Reset_Rashod_kalibr->click(); }, 1, 37},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    dm->ClosePort();
    const int from = written.size();
    c.click();
    ASSERT_TRUE(Drain());
    const auto w = Frames(from, 0x02);
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w[0], QByteArray(reinterpret_cast<const char*>(FrameWriteUint16(c.reg, c.value).data()), 9));
  }
  dm->ClosePort();
  sim->Unplug();
  win->ToolButton_Kf_Recalc->click();
  EXPECT_TRUE(win->StatusBar1->Panel(0)->text().contains(QStringLiteral("«Пересчет коэффициентов»: не отправлено")))
      << win->StatusBar1->Panel(0)->text().toStdString();
  win->Timer_1Timer();  // the next port search does not wipe it
  EXPECT_TRUE(win->StatusBar1->Panel(0)->text().contains(QStringLiteral("не отправлено")));
}

// ---- the main and settings windows ----

struct ShellWrites : CheckedWrites {
  std::unique_ptr<TForm_Main> main;
  void SetUp() override {
    CheckedWrites::SetUp();
    CloseWindow();  // the main window opens its own
    main = std::make_unique<TForm_Main>(*dm, [this] { return PortSearch(*dm, *en); });
    main->SetSettingsFactory([this](QWidget* o) { return new TForm_Settings(*dm, test::Records(), o); });
    main->SetKalibrFactory([this](QWidget* o) { return new TForm_Kalibrovka(*dm, test::Bench(), o); });
    main->show();
  }
  void TearDown() override {
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    win = nullptr;
    KalibrFixture::TearDown();
  }
  TForm_Settings* Settings() {
    main->ToolButton_Settings->click();
    auto* s = qobject_cast<TForm_Settings*>(main->SettingsWindow());
    s->Timer1->stop();  // polls by hand
    return s;
  }
  // The engineer brings the settings window forward and types over the density.
  void TypeDensity(TForm_Settings* s, const char* text) {
    s->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s));
    s->LE_Plotnost->setFocus();
    s->LE_Plotnost->selectAll();
    QTest::keyClicks(s->LE_Plotnost, text);
  }
  void Poll(TForm_Settings* s) {
    const int rx = dm->USBWork.CntRxTx.RX_cnt();
    s->Timer1Timer();
    ASSERT_TRUE(Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() > rx; }));
  }
};

TEST_F(ShellWrites, QuitAndDisconnectWaitForATableSave) {
  for (const char* how : {"quit", "disconnect"}) {
    SCOPED_TRACE(how);
    main->show();
    if (!dm->USBWork.BtnConnectOn) main->ToolButton_Port->click();
    ASSERT_TRUE(dm->USBWork.BtnConnectOn);
    main->ToolButton_Kalibr->click();
    win = qobject_cast<TForm_Kalibrovka*>(main->KalibrWindow());
    ASSERT_NE(win, nullptr);
    PutInMeter(TTable::Make(1));
    const TTable typed = TTable::Make(how[0] == 'q' ? 5 : 6);
    Type(typed);
    T().Button_save_Rashod_KfClick();
    if (how[0] == 'q') {
      EXPECT_FALSE(main->close());
      EXPECT_TRUE(main->isVisible());
      EXPECT_TRUE(main->StatusBar1->Panel(0)->text().contains(QStringLiteral("идет запись")));
      ASSERT_TRUE(Wait([&] { return !main->isVisible(); }, 10000));
    } else {
      main->ToolButton_Port->click();
      EXPECT_TRUE(dm->PortOpen()) << "the port stays open until the table is through";
      ASSERT_TRUE(Wait([&] { return !dm->USBWork.BtnConnectOn; }, 10000));
      win->close();
    }
    EXPECT_TRUE(MeterHolds(typed));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    win = nullptr;
  }
}

TEST_F(ShellWrites, AFlagRecordAskedForBeforeTheClickDoesNotUndoIt) {
  TForm_Settings* s = Settings();
  ASSERT_TRUE(Drain());
  sim->device().SetRW(4, 0);
  Poll(s);
  ASSERT_FALSE(s->CB_plotnost->isChecked());
  const int from = written.size();
  s->Timer1Timer();         // a read goes out with the old flag ...
  s->CB_plotnost->click();  // ... and the operator ticks the box before its answer
  Poll(s);
  Poll(s);
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(s->CB_plotnost->isChecked());
  EXPECT_EQ(sim->device().RW(4), 1);
  const auto w = Frames(from, 0x02);
  ASSERT_EQ(w.size(), 1) << "records never write the flag";
  EXPECT_EQ(uchar(w[0][6]), 1);
  // A record sets the box without writing anything.
  sim->device().SetRW(4, 0);
  const int from2 = written.size();
  Poll(s);
  Poll(s);
  EXPECT_FALSE(s->CB_plotnost->isChecked());
  EXPECT_TRUE(Frames(from2, 0x02).isEmpty());
}

TEST_F(ShellWrites, DensityIsWrittenOnlyWhenTheEditEnds) {
  TForm_Settings* s = Settings();
  Poll(s);
  const float before = sim->device().RWFloat(2);
  TypeDensity(s, "85");  // half typed ...
  QWidget other;
  other.show();
  other.activateWindow();  // ... and the engineer looks at another window
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  Poll(s);
  Poll(s);
  EXPECT_EQ(sim->device().RWFloat(2), before) << "a half-typed density is never written";
  EXPECT_EQ(s->LE_Plotnost->text(), "85");
  s->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(s));
  s->LE_Plotnost->setFocus();
  QTest::keyClicks(s->LE_Plotnost, "0,5");
  QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);
  ASSERT_TRUE(Wait([&] { return sim->device().RWFloat(2) == 850.5f; }));
  Poll(s);
  EXPECT_EQ(s->LE_Plotnost->text(), "850,50");
  // A meter that does not take the density is reported.
  sim->device().StickRW(2);
  sim->device().StickRW(3);
  s->LE_Plotnost->setFocus();
  s->LE_Plotnost->selectAll();
  QTest::keyClicks(s->LE_Plotnost, "900");
  QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);
  ASSERT_TRUE(Drain());
  Poll(s);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(Wait([&] { return (box = s->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_TRUE(box->text().contains(QStringLiteral("не принял плотность"))) << box->text().toStdString();
}


// The main window's «Выход» with a density typed and not confirmed in the settings
// window: the question comes first, and the program ends only after the answer.
TEST_F(ShellWrites, QuitAsksAboutAnUnconfirmedDensity) {
  TForm_Settings* s = Settings();
  Poll(s);
  const float before = sim->device().RWFloat(2);
  TypeDensity(s, "777");
  EXPECT_FALSE(main->close());
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(Wait([&] { return (ask = s->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_EQ(ask->text(), "Записать плотность 777 в прибор?");
  EXPECT_TRUE(main->isVisible());
  ask->button(QMessageBox::No)->click();
  ASSERT_TRUE(Wait([&] { return !main->isVisible(); }));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(sim->device().RWFloat(2), before);
}

// «Восстановить» on a density record goes through the settings window's own checked
// write; the value is the stored float, not its display text.
TEST_F(ShellWrites, ADensityFromTheHistoryIsWrittenBackAndChecked) {
  // Between two displayed hundredths: a round trip through the box's text would miss it.
  const float old = 812.3456789f;
  struct {
    const char* what;
    bool stuck;     // the meter keeps whatever it holds
    bool unplugged; // no meter when the restore is asked for
  } cases[] = {{"taken", false, false}, {"stuck", true, false}, {"no meter", false, true}};
  TForm_Settings* s = Settings();
  main->ToolButton_Kalibr->click();
  win = qobject_cast<TForm_Kalibrovka*>(main->KalibrWindow());
  ASSERT_NE(win, nullptr);
  win->Timer_1->stop();
  win->ToolButton_HistoryClick();
  auto* h = win->findChild<TForm_History*>();
  ASSERT_NE(h, nullptr);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = h->List_Records->count();
    sim->device().StickRW(2, false);
    sim->device().StickRW(3, false);
    sim->device().SetRWFloat(2, old);
    // The engineer types a new density; its record holds the old one.
    s->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s));
    s->LE_Plotnost->setFocus();
    s->LE_Plotnost->selectAll();
    QTest::keyClicks(s->LE_Plotnost, "850,5");
    QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);
    ASSERT_TRUE(Wait([&] { return sim->device().RWFloat(2) == 850.5f; }));
    ASSERT_TRUE(Drain());
    Poll(s);
    ASSERT_TRUE(Wait([&] { return h->List_Records->count() == before + 1; })) << "the window shows the new record";
    const int records = before + 1;
    ASSERT_EQ(h->Current()->kind, QLatin1String(history::kDensity));
    ASSERT_EQ(h->Current()->oldValues, std::vector<float>{old});

    if (c.stuck) {
      sim->device().StickRW(2);
      sim->device().StickRW(3);
    }
    if (c.unplugged) {
      dm->ClosePort();
      sim->Unplug();
    }
    ASSERT_TRUE(h->Button_Restore->isEnabled());
    h->Button_Restore->click();
    QMessageBox* ask = nullptr;
    ASSERT_TRUE(Wait([&] { return (ask = h->findChild<QMessageBox*>()) != nullptr; }));
    EXPECT_TRUE(ask->text().startsWith(QStringLiteral("Плотность: записать в прибор SIM-0001 значение 812,345")))
        << ask->text().toStdString();
    ask->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(s->LE_Plotnost->text().startsWith(QStringLiteral("812,345"))) << s->LE_Plotnost->text().toStdString();
    if (c.unplugged) {
      EXPECT_TRUE(dm->USBWork.Notice().contains(QStringLiteral("Плотность: не отправлено"))) << "nothing silent";
      EXPECT_EQ(h->List_Records->count(), records) << "nothing went out, nothing is recorded";
      continue;
    }
    ASSERT_TRUE(Drain());
    Poll(s);  // the record that checks the write
    ASSERT_TRUE(Wait([&] { return h->List_Records->count() == records + 1; }));
    const history::TRecord r = *h->Current();
    EXPECT_EQ(r.newValues, std::vector<float>{old});
    EXPECT_EQ(r.oldValues, std::vector<float>{850.5f});
    EXPECT_EQ(r.ok, !c.stuck);
    EXPECT_EQ(h->List_Records->item(0)->text().endsWith(QStringLiteral("записано и проверено")), !c.stuck);
    if (!c.stuck) {
      EXPECT_EQ(sim->device().RWFloat(2), old) << "the stored float, bit for bit";
      EXPECT_EQ(r.outcome, QStringLiteral("Записано и проверено."));
    } else {
      EXPECT_EQ(sim->device().RWFloat(2), 850.5f);
      EXPECT_TRUE(r.outcome.startsWith(QStringLiteral("Прибор не принял плотность"))) << r.outcome.toStdString();
      QMessageBox* box = nullptr;
      ASSERT_TRUE(Wait([&] { return (box = s->findChild<QMessageBox*>()) != nullptr; }));
      EXPECT_EQ(box->text(), r.outcome);
      delete box;
    }
  }
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
