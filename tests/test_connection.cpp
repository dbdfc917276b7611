// One meter, one moment, one request: what reaches a meter or a record belongs to the
// connection it came from. Two simulated meters on two ports or swapped on one, a slow
// meter, a corrupted answer; measured in the meters' registers and on their side of the
// wire.
#include <QRegularExpression>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <map>

#include "ConfigMenu.h"
#include "DeviceOp.h"
#include "FormDialogAddRow.h"
#include "FormHistory.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "History.h"
#include "KalibrFixture.h"
#include "PortChoice.h"
#include "PoverkaReport.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

namespace dravo::test {
namespace {

// Two meters, each on its own port; the link opens one at a time. With `onePort` both
// stand behind the first port's name, the one plugged in answering (a meter swapped on
// the bench); without `serials` the system lists no USB serial for them.
class TTwoMeters : public TPort {
  Q_OBJECT
 public:
  static inline const QString kA = QStringLiteral("/dev/ttyACM0"), kB = QStringLiteral("/dev/ttyACM1");
  sim::TSimPort a{1}, b{2};
  bool onePort = false;
  bool serials = true;
  std::map<const sim::TSimPort*, QList<QByteArray>> into;  // the frames each meter got
  explicit TTwoMeters() {
    for (sim::TSimPort* p : {&a, &b}) {
      connect(p, &TPort::readyRead, this, &TPort::readyRead);
      connect(p, &TPort::lost, this, &TPort::lost);
      connect(p, &TPort::handedOver, this, &TPort::handedOver);
    }
  }
  sim::TSimPort* Of(const QString& name) {
    if (onePort) return name != kA ? nullptr : a.plugged() ? &a : b.plugged() ? &b : nullptr;
    return name == kA ? &a : name == kB ? &b : nullptr;
  }
  bool open(const QString& name) override {
    sim::TSimPort* p = Of(name);
    if (!p || !p->open(sim::TSimPort::kName)) return false;
    FOn = p;
    FName = name;
    return true;
  }
  void close() override {
    if (FOn) FOn->close();
  }
  bool isOpen() const override { return FOn && FOn->isOpen(); }
  QString portName() const override { return isOpen() ? FName : QString(); }
  bool write(const QByteArray& f) override {
    if (FOn) into[FOn] << f;
    return FOn && FOn->write(f);
  }
  QByteArray readAll() override { return FOn ? FOn->readAll() : QByteArray(); }
  bool inputWaiting() const override { return FOn && FOn->inputWaiting(); }

 private:
  sim::TSimPort* FOn = nullptr;
  QString FName;
};

// The system's list of ports; a meter unplugged leaves it.
class TBench : public TPortEnumerator {
 public:
  explicit TBench(TTwoMeters& m) : FM(m) {}
  QList<TPortInfo> Present() const override {
    QList<TPortInfo> out;
    const auto serial = [&](const char* s) { return FM.serials ? QString::fromLatin1(s) : QString(); };
    if (FM.a.plugged()) out << TPortInfo{TTwoMeters::kA, "0483", "5740", "DRAVO DEBUG PORT", serial("A-0001")};
    if (FM.b.plugged())
      out << TPortInfo{FM.onePort ? TTwoMeters::kA : TTwoMeters::kB, "0483", "5740", "DRAVO DEBUG PORT", serial("B-0002")};
    if (FM.onePort && out.size() > 1) out.removeLast();  // one cable at a time
    return out;
  }

 private:
  TTwoMeters& FM;
};

// Register of flow table value i (Q Max at 21, references from 23, Δt from 49).
int RegOf(int i) { return i == 0 ? 21 : i <= 13 ? 23 + 2 * (i - 1) : 49 + 2 * (i - 14); }

std::vector<float> Table(float scale) {
  const float f[13] = {-1, -0.75f, -0.45f, -0.25f, -0.1f, -0.05f, 0, 0.05f, 0.1f, 0.25f, 0.45f, 0.75f, 1};
  std::vector<float> t(27);
  t[0] = 1000 * scale;
  for (int k = 0; k < 13; ++k) {
    t[size_t(1 + k)] = 1000 * scale * f[k];
    t[size_t(14 + k)] = 20 * scale * f[k] + 0.5f;
  }
  return t;
}

struct Connection : ::testing::Test {
  TTwoMeters* meters = nullptr;
  std::unique_ptr<TDM_1> dm;
  std::unique_ptr<TBench> bench;
  TPortChoice choice;
  TForm_Kalibrovka* win = nullptr;
  // Every frame on the wire with the connection it went out on.
  QList<std::pair<QByteArray, QString>> wire;

  void SetUp() override {
    QSettings(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7")).clear();
    if (!DataDir().isEmpty()) QDir(DataDir()).removeRecursively();
    auto p = std::make_unique<TTwoMeters>();
    meters = p.get();
    bench = std::make_unique<TBench>(*meters);
    dm = std::make_unique<TDM_1>(std::move(p));
    dm->SetDecimalSeparator(",");
    dm->PortRecovery = [this] { PortRecoveryChosen(*dm, *bench, choice.Port()); };
    QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten,
                     [this](const QByteArray& f) { wire << std::make_pair(f, dm->Connection().meter); });
    for (sim::TSimPort* m : {&meters->a, &meters->b})
      for (int i = 0; i < 27; ++i) m->device().SetRWFloat(RegOf(i), Table(m == &meters->a ? 1 : 7)[size_t(i)]);
    dm->RunPortRecovery();
    ASSERT_EQ(dm->Connection().meter, "A-0001");
    win = new TForm_Kalibrovka(*dm);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->show();
    win->Timer_1->stop();
  }
  void TearDown() override {
    if (win) {
      win->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    dm.reset();
  }
  static bool Wait(const std::function<bool()>& f, int ms = 10000) { return QTest::qWaitFor(f, ms); }
  TTabRashod& T() const { return *win->TabSheet_Rashod; }
  std::vector<float> Held(sim::TSimPort& m) const {
    std::vector<float> v;
    for (int i = 0; i < 27; ++i) v.push_back(m.device().RWFloat(RegOf(i)));
    return v;
  }
  void Type(const std::vector<float>& t) {
    QLineEdit* f[27];
    T().AllFields(f);
    for (int i = 0; i < 27; ++i) f[i]->setText(QString::number(double(t[size_t(i)]), 'g', 9).replace('.', ','));
  }
  void ReadTable() {
    T().Button_read_Rashod_KfClick();
    ASSERT_TRUE(Wait([&] { return !T().Op->Busy(); }));
    ASSERT_TRUE(T().Op->ResultText().startsWith("Прочитано")) << T().Op->ResultText().toStdString();
  }
  // Write frames that went out while `meter` was connected.
  int WritesTo(const QString& meter) const {
    int n = 0;
    for (const auto& [f, m] : wire) n += (m == meter && f.size() > 1 && uchar(f[1]) == 0x02) ? 1 : 0;
    return n;
  }
  QString TakeMessage(QWidget* in) {
    QMessageBox* box = nullptr;
    if (!Wait([&] { return (box = in->findChild<QMessageBox*>()) != nullptr; }, 5000)) return {};
    const QString t = box->text();
    delete box;
    return t;
  }
  // From here on both meters take turns behind one port name, from one batch: equal
  // registers, told apart by their USB serials only (if the system lists any).
  void OnePort() {
    meters->onePort = true;
    for (int i = 1; i <= sim::TSimDevice::kRWSize; ++i) meters->b.device().SetRW(i, meters->a.device().RW(i));
    if (meters->b.plugged()) meters->b.Unplug();
  }
  // The meter on the port comes out and `next` goes in (the same one: a glitch); the
  // windows' next tick takes it up.
  void PlugIn(sim::TSimPort& next) {
    for (sim::TSimPort* m : {&meters->a, &meters->b})
      if (m->plugged()) m->Unplug();
    next.Replug();
    dm->RunPortRecovery();
  }
  int FramesInto(sim::TSimPort& m, int fn = -1) {
    int n = 0;
    for (const QByteArray& f : meters->into[&m]) n += (fn < 0 || uchar(f[1]) == fn) ? 1 : 0;
    return n;
  }
  // Shown greyed, as a stale value is.
  static bool Greyed(const QWidget* w) {
    return w->palette().color(QPalette::Text) == w->palette().color(QPalette::Disabled, QPalette::Text);
  }
};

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
    EXPECT_TRUE(TakeMessage(win).contains(QRegularExpression(QStringLiteral("Записаны? бло(к|ки) 1"))));
    const auto a = history::Load("A-0001");
    ASSERT_FALSE(a.isEmpty());
    EXPECT_FALSE(a.front().ok);
    EXPECT_TRUE(history::Load("B-0002").isEmpty());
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
  Type(Table(2));
  T().Button_save_Rashod_KfClick();
  ASSERT_TRUE(Wait([&] { return !T().Op->Busy(); }));
  ASSERT_TRUE(T().Op->ResultText().startsWith("Записано и проверено"));
  win->ToolButton_HistoryClick();
  auto* h = win->findChild<TForm_History*>();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Wait([&] { return !h->Loading(); }));
  ASSERT_EQ(h->List_Records->count(), 1);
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

// Meters of one batch hold equal tables: a table read from meter A, one point typed, and
// another meter (or A again) on the port before «Сохранить». Only where the fields came
// from tells them apart: the save goes to A alone, and where that cannot be proved
// nothing at all goes out, not even the first read. The fields of a meter that is gone
// are greyed until «Прочитать» fills them from the one connected.
TEST_F(Connection, ASaveGoesOnlyToTheMeterItsFieldsCameFrom) {
  OnePort();
  TTabTermo& termo = *win->TabSheet_Termo;
  TTabZeroTemp& zero = *win->TabSheet_0_Termo;
  struct TTab {
    TDeviceOp* op;
    QPushButton *read, *save;
    QLineEdit* typed;
    const char* text;
    QList<QLineEdit*> shown;  // of the meter, typed over or not
  };
  const TTab flow{T().Op, T().Button_read_Rashod_Kf, T().Button_save_Rashod_Kf, T().Edit_Q_Etalon[2], "-450,25",
                  {T().Edit_Q_Etalon[2], T().Edit_Q_Max, T().Edit_Q_Pribor[12], T().Edit_Rashod_D}};
  const TTab thermo{termo.Op, termo.Button_read_Kf_termo, termo.Button_save_Kf_termo, termo.Edit_T_ADC_20, "1234,5",
                    {termo.Edit_T_ADC_20, termo.Edit_T_60, termo.Edit_T_B}};
  const TTab zeroT{zero.Op, zero.Button_read_0_Kf_termo, zero.Button_save_0_Kf_termo, zero.Edit_0_T_ns_20, "15,25",
                   {zero.Edit_0_T_ns_20, zero.Edit_0_T_20, zero.Edit_0_T_A}};
  const QString toB = "Ничего не записано: поля заполнены значениями прибора с серийным номером A-0001, а "
                      "подключен прибор с серийным номером B-0002. Нажмите «Прочитать».";
  const QString unproved = "Ничего не записано: поля заполнены значениями прибора на порту /dev/ttyACM0, и с тех "
                           "пор порт открыт заново. У прибора нет серийного номера USB, поэтому нельзя проверить, "
                           "что подключен тот же прибор. Нажмите «Прочитать».";
  sim::TSimPort& a = meters->a;
  sim::TSimPort& b = meters->b;
  struct {
    const char* what;
    const TTab& tab;
    bool serials;
    sim::TSimPort& next;
    QString refusal;  // empty: saved into A
  } cases[] = {
      {"flow table, B swapped in", flow, true, b, toB},
      {"thermometer, B swapped in", thermo, true, b, toB},
      {"zero points, B swapped in", zeroT, true, b, toB},
      {"flow table, A back after a glitch", flow, true, a, {}},
      {"thermometer, A back after a glitch", thermo, true, a, {}},
      {"flow table, no serials, B swapped in", flow, false, b, unproved},
      {"zero points, no serials, A back", zeroT, false, a, unproved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    meters->serials = c.serials;
    PlugIn(a);
    c.tab.read->click();
    ASSERT_TRUE(Wait([&] { return !c.tab.op->Busy(); }));
    ASSERT_TRUE(c.tab.op->ResultText().startsWith("Прочитано")) << c.tab.op->ResultText().toStdString();
    c.tab.typed->setText(c.tab.text);
    const QString from = dm->Connection().meter;
    PlugIn(c.next);
    for (QLineEdit* e : c.tab.shown) EXPECT_EQ(Greyed(e), !c.refusal.isEmpty()) << e->objectName().toStdString();
    const auto records = [&] { return history::Load(from).size() + history::Load(dm->Connection().meter).size(); };
    const auto kept = records();
    const int before = FramesInto(c.next), writes = FramesInto(c.next, 0x02);
    c.tab.save->click();
    ASSERT_TRUE(Wait([&] { return !c.tab.op->Busy(); }));
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(c.tab.op->ResultText().startsWith("Записано и проверено")) << c.tab.op->ResultText().toStdString();
      EXPECT_GT(FramesInto(c.next, 0x02), writes);
      continue;
    }
    EXPECT_EQ(TakeMessage(win), c.refusal);
    EXPECT_EQ(c.tab.op->ResultText(), c.refusal);
    EXPECT_EQ(FramesInto(c.next), before) << "not even the first read";
    EXPECT_EQ(records(), kept) << "nothing was written, so nothing is filed";
    EXPECT_EQ(c.tab.typed->text(), c.tab.text) << "the entry stays";
    c.tab.read->click();
    ASSERT_TRUE(Wait([&] { return !c.tab.op->Busy(); }));
    for (QLineEdit* e : c.tab.shown) EXPECT_FALSE(Greyed(e)) << e->objectName().toStdString();
  }
}

// Every window says at once that another meter took the port, after the port's own text.
TEST_F(Connection, AnotherMeterOnThePortIsNamedInTheStatusPanel) {
  OnePort();
  PlugIn(meters->b);
  EXPECT_TRUE(Wait([&] {
    return win->StatusBar1->Panel(0)->text() ==
           " /dev/ttyACM0 открыт и доступен  •  Подключен другой прибор: B-0002 (был A-0001)";
  })) << win->StatusBar1->Panel(0)->text().toStdString();
}

// A configuration file previewed against meter A and answered yes after meter B took
// the port: the yes was for A's values, and B gets nothing.
TEST_F(Connection, AConfigurationPreviewedOnOneMeterIsNotLoadedIntoTheNext) {
  OnePort();
  QTemporaryDir dir;
  const QString path = dir.filePath("a.json");
  win->FConfig->AskPath = [&](bool) { return path; };
  win->FConfig->Save();
  ASSERT_TRUE(TakeMessage(win).contains(path)) << "saved";
  for (sim::TSimPort* m : {&meters->a, &meters->b}) m->device().SetRWFloat(5, 31.5f);  // a change to load back
  win->FConfig->Load();
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(Wait([&] { return (ask = win->findChild<QMessageBox*>()) != nullptr; }));
  ASSERT_TRUE(ask->text().contains("Termo_Temp_20")) << ask->text().toStdString();
  PlugIn(meters->b);
  ask->button(QMessageBox::Yes)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TakeMessage(win),
            "Ничего не записано: предпросмотр составлен по значениям прибора с серийным номером A-0001, а подключен "
            "прибор с серийным номером B-0002. Загрузите файл еще раз.");
  EXPECT_EQ(FramesInto(meters->b), 0);
  EXPECT_EQ(meters->b.device().RWFloat(5), 31.5f);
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

struct SettingsWrites : Connection {
  TForm_Settings* s = nullptr;
  void SetUp() override {
    Connection::SetUp();
    s = new TForm_Settings(*dm);
    s->setAttribute(Qt::WA_DeleteOnClose);
    s->show();
    s->Timer1->stop();  // polls by hand
    s->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s));
  }
  void TearDown() override {
    if (s) s->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Connection::TearDown();
  }
  void Enter(const char* text) {
    s->LE_Plotnost->setFocus();
    s->LE_Plotnost->selectAll();
    QTest::keyClicks(s->LE_Plotnost, text);
    QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);
  }
  bool Idle() { return Wait([&] { return dm->Queue().Idle() && !dm->WriteBusy(); }); }
  QList<history::TRecord> Records() const { return history::Load("A-0001"); }
  float Density() const { return meters->a.device().RWFloat(2); }
};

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

// A density typed while meter A was shown and confirmed with Enter after meter B took
// the port, and the flag clicked before the window showed B's: both were A's, and B
// gets nothing. Once the window shows B's density (within its next poll), a density
// typed goes into B.
TEST_F(SettingsWrites, WhatMeterAShowedIsNotWrittenIntoMeterB) {
  meters->a.device().SetRWFloat(2, 998.0f);
  OnePort();
  s->Timer1Timer();
  ASSERT_TRUE(Wait([&] { return !s->LE_Plotnost->text().isEmpty(); }));
  s->LE_Plotnost->setFocus();
  s->LE_Plotnost->selectAll();
  QTest::keyClicks(s->LE_Plotnost, "861,25");
  PlugIn(meters->b);
  EXPECT_TRUE(Greyed(s->LE_Plotnost));
  QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);
  EXPECT_EQ(TakeMessage(s),
            "Ничего не записано: поле плотности заполнено значением прибора с серийным номером A-0001, а подключен "
            "прибор с серийным номером B-0002. Дождитесь, пока поле покажет плотность подключенного прибора (окно "
            "опрашивает его раз в секунду), и введите значение снова.");
  const bool on = s->CB_plotnost->isChecked();
  s->CB_plotnost->click();
  EXPECT_EQ(TakeMessage(s),
            "Ничего не записано: флажок «Использовать» показывал состояние прибора с серийным номером A-0001, а "
            "подключен прибор с серийным номером B-0002. Дождитесь, пока флажок покажет состояние подключенного "
            "прибора (окно опрашивает его раз в секунду), и переключите его снова.");
  EXPECT_EQ(s->CB_plotnost->isChecked(), on);
  EXPECT_EQ(FramesInto(meters->b), 0);
  EXPECT_TRUE(history::Load("B-0002").isEmpty());
  s->Timer1Timer();
  ASSERT_TRUE(Wait([&] { return !Greyed(s->LE_Plotnost) && !s->LE_Plotnost->text().isEmpty(); }));
  s->activateWindow();  // back from the message boxes
  ASSERT_TRUE(QTest::qWaitForWindowActive(s));
  Enter("850,5");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(meters->b.device().RWFloat(2), 850.5f);
  EXPECT_EQ(meters->a.device().RWFloat(2), 998.0f);
}

// Closing with a density typed but not confirmed: nothing goes to the meter without a yes.
TEST_F(SettingsWrites, ClosingWithAnUnconfirmedDensityAsksFirst) {
  meters->a.device().SetRWFloat(2, 998.0f);
  for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
    if (!s) {
      s = new TForm_Settings(*dm);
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

#include "test_connection.moc"
