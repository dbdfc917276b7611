// The windows on the simulated meter, offscreen: resident memory with eight hours of
// chart history, poll-to-display latency, and the longest stall of the UI thread under
// every poll at once. One line per figure, "name: value unit"; figures are of one run
// on this machine.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AnyPort.h"
#include "EventTrace.h"
#include "RecordService.h"
#include "TestBench.h"
#include "ComPorts.h"
#include "DM1.h"
#include "FormKalibrovka.h"
#include "KalibrWindow.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "FormTrafficLog.h"
#include "LiveChart.h"
#include "SimPort.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"
#include "UiKit.h"

using namespace dravo;

namespace {

void Line(const char* name, double value, const char* unit) {
  std::printf("%s: %.3f %s\n", name, value, unit);
  std::fflush(stdout);
}

double RssMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// CPU time of the calling thread, ns; -1 where the system has no such clock.
qint64 ThreadCpuNs() {
#ifdef CLOCK_THREAD_CPUTIME_ID
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0) return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#endif
  return -1;
}

// Runs the event loop for `ms`.
void Spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `done` or `ms` have passed; false on time-out.
bool SpinUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// The simulated meter's port, noting when the link module takes what arrived.
class TTimedSimPort : public sim::TSimPort {
 public:
  QElapsedTimer clock;
  qint64 lastReadNs = 0;
  TTimedSimPort() { clock.start(); }
  QByteArray readAll() override {
    lastReadNs = clock.nsecsElapsed();
    return TSimPort::readAll();
  }
};

// The program as main.cpp builds it, on the simulated meter.
struct TRig {
  TTimedSimPort* sim = nullptr;
  std::unique_ptr<TDM_1> dm;
  std::unique_ptr<TSimEnumerator> en;
  std::unique_ptr<TForm_Main> win;
  std::unique_ptr<TTrafficTap> tap;

  TRig() {
    auto p = std::make_unique<TTimedSimPort>();
    sim = p.get();
    sim->device().SetTrueFlow(420);
    en = std::make_unique<TSimEnumerator>(sim);
    dm = std::make_unique<TDM_1>(std::move(p));
    dm->PortRecovery = [this] { PortRecovery(*dm, *en); };
    win = std::make_unique<TForm_Main>(*dm, [this] { return PortSearch(*dm, *en); });
    win->SetSettingsFactory([this](QWidget* owner) { return new TForm_Settings(*dm, test::Records(), owner); });
    win->SetKalibrFactory([this](QWidget* owner) { return NewKalibrWindow(*dm, test::Bench(), owner); });
    tap = std::make_unique<TTrafficTap>(*dm);
    win->SetLogFactory([this](QWidget* owner) { return new TForm_TrafficLog(*dm, *tap, owner); });
    win->show();
    // As the program does at start: the records store opened on its worker.
    test::Records().Prepare();
  }
  ~TRig() {
    win.reset();
    dm.reset();
  }
  TForm_Kalibrovka* OpenAll() {
    win->ToolButton_Settings->click();
    win->ToolButton_Kalibr->click();
    return qobject_cast<TForm_Kalibrovka*>(win->KalibrWindow());
  }
  void Connect() {
    if (!dm->USBWork.BtnConnectOn) win->ToolButton_Port->click();
  }
};

// Every chart of the calibration window fed eight hours of points at two a second,
// with their own timestamps; resident memory before and after.
void BenchChartMemory() {
  TRig rig;
  TForm_Kalibrovka* k = rig.OpenAll();
  if (!k) return;
  Spin(1500);
  const double before = RssMb();
  const int perSeries = 8 * 3600 * 2;
  const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 0.05);
  size_t points = 0;
  for (TLiveChart* c : k->findChildren<TLiveChart*>()) {
    for (int s = 0; s < c->SeriesCount(); ++s) {
      for (int i = 0; i < perSeries; ++i)
        c->Append(s, t0 + qint64(i) * 500, 20 + std::sin(i / 3000.0) + noise(rng));
      points += c->Count(s);
    }
    c->RedrawNow();
  }
  Spin(1000);
  const double after = RssMb();
  Line("rss_start_mb", before, "MB");
  Line("rss_mb_8h", after, "MB");
  Line("rss_growth_mb_8h", after - before, "MB");
  Line("chart_points_8h", double(points), "points");
}

// From the moment the link module takes the last byte of a main-block response to the
// end of painting the last of the nine boxes whose text it changed.
class TPaintWatch : public QObject {
 public:
  std::set<QObject*> pending;
  std::function<void()> onShown;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || !pending.count(o)) return false;
    static_cast<QObject*>(o)->event(e);  // paint now, so the time taken includes it
    pending.erase(o);
    if (pending.empty() && onShown) onShown();
    return true;
  }
};

void BenchPollToDisplay() {
  TRig rig;
  rig.Connect();
  TForm_Main& w = *rig.win;
  QLineEdit* boxes[] = {w.LE_Status, w.LE_Rashod_M, w.LE_Rashod_O, w.LE_Plotnost, w.LE_TempTube,
                        w.LE_TempMCU, w.LE_FRQ, w.LE_TimePostCer0, w.LE_ARU};
  TPaintWatch watch;
  for (QLineEdit* b : boxes) b->installEventFilter(&watch);

  qint64 start = -1;
  std::vector<double> shownMs, setMs;
  QObject::connect(rig.dm.get(), &TDM_1::FrameDecoded, [&](int block) {
    if (block == 0) start = rig.sim->lastReadNs;
  });
  auto inner = rig.dm->OnMainTextChange;
  rig.dm->OnMainTextChange = [&, inner](TDM_1* s, const TQ_main& q) {
    QString before[9];
    for (int i = 0; i < 9; ++i) before[i] = boxes[i]->text();
    inner(s, q);
    if (start < 0) return;
    setMs.push_back(double(rig.sim->clock.nsecsElapsed() - start) / 1e6);
    watch.pending.clear();
    for (int i = 0; i < 9; ++i)
      if (boxes[i]->text() != before[i]) watch.pending.insert(boxes[i]);
    const qint64 from = start;
    watch.onShown = [&, from] { shownMs.push_back(double(rig.sim->clock.nsecsElapsed() - from) / 1e6); };
    start = -1;
  };
  Spin(1000);  // the first answers fill the boxes and lay them out
  shownMs.clear();
  setMs.clear();
  SpinUntil([&] { return shownMs.size() >= 40; }, 60000);
  for (QLineEdit* b : boxes) b->removeEventFilter(&watch);
  rig.dm->OnMainTextChange = inner;
  if (shownMs.empty()) return;
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  Line("poll_to_text_ms", median(setMs), "ms");
  Line("poll_to_display_ms", median(shownMs), "ms");
  Line("poll_to_display_max_ms", *std::max_element(shownMs.begin(), shownMs.end()), "ms");
}

// The longest time the events of some objects take, each handled inside the filter.
class TEventClock : public QObject {
 public:
  struct TWatch {
    QObject* o;
    QEvent::Type type;
    double maxMs = 0;
    int count = 0;
  };
  std::vector<TWatch> watches;
  void Watch(QObject* o, QEvent::Type t) {
    watches.push_back({o, t});
    o->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    for (TWatch& w : watches) {
      if (w.o != o || w.type != e->type()) continue;
      QElapsedTimer t;
      t.start();
      // Through the other filters too: a scroll area paints its viewport in one.
      o->removeEventFilter(this);
      QCoreApplication::sendEvent(o, e);
      o->installEventFilter(this);
      w.maxMs = std::max(w.maxMs, double(t.nsecsElapsed()) / 1e6);
      ++w.count;
      return true;
    }
    return false;
  }
};

// The longest gap of a 1 ms heartbeat on the UI thread while the main and settings
// polls and all four calibration polls run, a flow table is saved and read back, the
// meter is disconnected and found again, and a port search walks a 64-tty sysfs tree.
// With `log`, the traffic log window is open as well and the figures carry `_log_open`.
void BenchUiStall(bool log) {
  TRig rig;
  rig.Connect();
  TForm_Kalibrovka* k = rig.OpenAll();
  if (!k) return;
  TEventClock logClock;
  if (log) {
    rig.win->ToolButton_Log->click();
    // Full from the start: every batch then drops as many old lines as it adds.
    if (auto* w = qobject_cast<TForm_TrafficLog*>(rig.win->LogWindow())) {
      QStringList fill;
      for (int i = 0; i < TTrafficLogModel::kMaxLines; ++i)
        fill << QStringLiteral(
                    "18:15:03.120  RX  ответ R_Main -> TQ_main: статус 0, Qm 420.123, Qv 0.421, плотность 998.200, "
                    "T 20.03, T MCU 31.49, f 139.8540, Δt 4.2789, АРУ 50.03  |  1F 00 00 01 00 18 00 00 D7 22 C4 B7 02 "
                    "34 BF BB A9 B5 44 7B F2 FA C1 83 38 FB C1 A0 DA A1 43 0B 76 3A C1 44 80 00 C3 47 CC CD 3C CC 31 "
                    "D5 00 00 00 00 00 00 00 %1 55")
                    .arg(i % 100, 2, 10, QLatin1Char('0'));
      w->Model().Append(fill);
      w->ListView_Log->scrollToBottom();
      // Where the log's time goes: its batch tick, the list's delayed relayout, its painting.
      logClock.Watch(w->Timer1, QEvent::Timer);
      logClock.Watch(w->ListView_Log, QEvent::Timer);
      logClock.Watch(w->ListView_Log->viewport(), QEvent::Paint);
    }
  }
  const std::string sfx = log ? "_log_open" : "";
  k->TabSheet_Termo->Button_Start_opros_ADC_Termo->click();
  k->TabSheet_0_Termo->Button_Start_opros_0_Termo->click();
  k->TabSheet_Rashod->Button_Start_Rashod_kalibr->click();
  k->TabSheet_Poverka->Button3->click();
  TTabRashod& r = *k->TabSheet_Rashod;
  r.Button_read_Rashod_Kf->click();
  SpinUntil([&] { return !r.Edit_Q_Pribor[12]->text().isEmpty(); }, 10000);
  Spin(1000);

  QTemporaryDir sysfs;
  const bool haveTree = MakeFakeSysfsTree(sysfs.path(), 64, 2);
  TDM_1 other(std::make_unique<bench::TAnyPort>());
  TSysfsEnumerator fakeEn(sysfs.path(), "/dev");

  // Wall time between beats, and this thread's own CPU time between them: on a shared
  // machine a long gap may be time the thread did not get, not work it did.
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, worst = 0, lastCpu = 0, worstCpu = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const qint64 cpu = ThreadCpuNs();
    if (last) {
      worst = std::max(worst, now - last);
      worstCpu = std::max(worstCpu, cpu - lastCpu);
    }
    last = now;
    lastCpu = cpu;
  });
  const int rx0 = rig.dm->USBWork.CntRxTx.RX_cnt();
  const qint64 frames0 = rig.dm->Queue().FramesWritten();
  beat.start(1);
  if (auto* t = dynamic_cast<benchtrace::TTracingApp*>(qApp)) t->Record(true);

  QTimer::singleShot(300, [&] { r.Button_save_Rashod_Kf->click(); });
  QTimer::singleShot(2500, [&] { r.Button_read_Rashod_Kf->click(); });
  QTimer::singleShot(3500, [&] {
    rig.win->ToolButton_Port->click();  // disconnect
    rig.win->ToolButton_Port->click();  // and search again
  });
  QTimer::singleShot(4000, [&] {
    if (haveTree) PortSearch(other, fakeEn);
  });
  Spin(6000);
  beat.stop();
  if (auto* t = dynamic_cast<benchtrace::TTracingApp*>(qApp)) t->Record(false);
  Line(("ui_stall_max_ms" + sfx).c_str(), double(worst) / 1e6, "ms");
  if (lastCpu >= 0) Line(("ui_stall_max_cpu_ms" + sfx).c_str(), double(worstCpu) / 1e6, "ms");
  Line(("ui_stall_frames_written" + sfx).c_str(), double(rig.dm->Queue().FramesWritten() - frames0), "frames");
  Line(("ui_stall_responses" + sfx).c_str(), double(rig.dm->USBWork.CntRxTx.RX_cnt() - rx0), "responses");
  if (auto* w = qobject_cast<TForm_TrafficLog*>(rig.win->LogWindow())) {
    Line("ui_stall_log_lines", double(w->Model().rowCount()), "lines");
    const char* names[] = {"log_batch_max_ms", "log_view_timer_max_ms", "log_paint_max_ms"};
    for (size_t i = 0; i < logClock.watches.size() && i < 3; ++i) Line(names[i], logClock.watches[i].maxMs, "ms");
  }
}

// The traffic log window alone, full: what one batch of new lines costs the UI thread
// (its tick, the list's relayout and the repaint they cause), in the thread's own CPU
// time, so that a busy machine does not count.
void BenchLogBatch() {
  TRig rig;
  rig.win->ToolButton_Log->click();
  auto* w = qobject_cast<TForm_TrafficLog*>(rig.win->LogWindow());
  if (!w) return;
  w->Timer1->stop();
  w->resize(TForm_TrafficLog::DefaultSize());
  const auto line = [](int i) {
    return QStringLiteral(
               "18:15:03.120  RX  ответ R_Main -> TQ_main: статус 0, Qm 420.123, Qv 0.421, плотность 998.200, "
               "T 20.03, T MCU 31.49, f 139.8540, Δt 4.2789, АРУ 50.03  |  1F 00 00 01 00 18 00 00 D7 22 C4 B7 02 "
               "34 BF BB A9 B5 44 7B F2 FA C1 83 38 FB C1 A0 DA A1 43 0B 76 3A C1 44 80 00 C3 47 CC CD 3C CC 31 "
               "D5 00 00 00 00 00 00 00 %1 55")
        .arg(i % 100, 2, 10, QLatin1Char('0'));
  };
  for (int i = 0; i < TTrafficLogModel::kMaxLines; ++i) emit rig.tap->Line(line(i));
  w->Timer1Timer();
  QCoreApplication::processEvents();
  std::vector<double> ms;
  for (int k = 0; k < 200; ++k) {
    for (int i = 0; i < 6; ++i) emit rig.tap->Line(line(k * 6 + i));
    const qint64 cpu0 = ThreadCpuNs();
    w->Timer1Timer();
    QCoreApplication::sendPostedEvents();  // the repaint it asked for
    ms.push_back(double(ThreadCpuNs() - cpu0) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  Line("log_batch_cpu_ms", ms[ms.size() / 2], "ms");
  Line("log_batch_cpu_max_ms", ms.back(), "ms");
}

QtMessageHandler gDefaultHandler = nullptr;

// The offscreen platform says once per window that it cannot size it; nothing else is dropped.
void Messages(QtMsgType type, const QMessageLogContext& ctx, const QString& text) {
  if (text.contains(QLatin1String("propagateSizeHints"))) return;
  gDefaultHandler(type, ctx, text);
}

}  // namespace

int main(int argc, char** argv) {
  gDefaultHandler = qInstallMessageHandler(Messages);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Window places go to a scratch folder, never to the user's own settings.
  QTemporaryDir settingsDir;
  // The verification grid and the calibration history go to the scratch folder too.
  qputenv("XDG_DATA_HOME", QFile::encodeName(settingsDir.path() + QStringLiteral("/data")));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  benchtrace::TTracingApp app(argc, argv);
  ui::ApplyLightStyle(app);
  // DRAVO_BENCH_LOG_ONLY=1: the traffic log's batch figures alone, for tracing them.
  if (qEnvironmentVariableIsSet("DRAVO_BENCH_LOG_ONLY")) {
    BenchLogBatch();
    return 0;
  }
  // DRAVO_BENCH_STALL_ONLY=1: the UI stall alone, for a profiler (=log: with the log open).
  if (qEnvironmentVariableIsSet("DRAVO_BENCH_STALL_ONLY")) {
    BenchUiStall(qEnvironmentVariable("DRAVO_BENCH_STALL_ONLY") == QLatin1String("log"));
    test::BenchSlot().reset();
    return 0;
  }
  BenchChartMemory();
  BenchPollToDisplay();
  BenchUiStall(false);
  BenchUiStall(true);
  BenchLogBatch();
  test::BenchSlot().reset();
  return 0;
}
