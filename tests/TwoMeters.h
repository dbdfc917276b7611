// Two simulated meters behind the link: on two ports, or taking turns behind one port
// name; the calibration window on them, and the settings window with its writes. What
// each meter got on its side of the wire is kept.
#pragma once

#include <QListWidget>
#include <QMessageBox>
#include <map>

#include "FormHistory.h"
#include "FormSettings.h"
#include "History.h"
#include "KalibrFixture.h"
#include "PortChoice.h"
#include "TabRashod.h"

namespace dravo::test {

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
inline int RegOf(int i) { return i == 0 ? 21 : i <= 13 ? 23 + 2 * (i - 1) : 49 + 2 * (i - 14); }

inline std::vector<float> Table(float scale) {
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
    win = new TForm_Kalibrovka(*dm, test::Bench());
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
  // `table` saved into the meter connected, and the calibration history opened on its
  // one record; nullptr when either did not come.
  TForm_History* SavedAndInHistory(const std::vector<float>& table) {
    Type(table);
    T().Button_save_Rashod_KfClick();
    if (!Wait([&] { return !T().Op->Busy(); })) return nullptr;
    if (!T().Op->ResultText().startsWith("Записано и проверено")) return nullptr;
    win->ToolButton_HistoryClick();
    auto* h = win->findChild<TForm_History*>();
    if (!h || !Wait([&] { return !h->Loading(); }) || h->List_Records->count() != 1) return nullptr;
    return h;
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

struct SettingsWrites : Connection {
  TForm_Settings* s = nullptr;
  void SetUp() override {
    Connection::SetUp();
    s = new TForm_Settings(*dm, test::Records());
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
  QList<history::TRecord> Records() const { return test::Load("A-0001"); }
  float Density() const { return meters->a.device().RWFloat(2); }
};

}  // namespace dravo::test
