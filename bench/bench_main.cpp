// Benchmarks: one line per figure, "name: value unit". Figures are ratios or
// measurements of one run on this machine; nothing here is a pass/fail test.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include "AnyPort.h"
#include "ComPorts.h"
#include "DM1.h"
#include "Decoder.h"
#include "FrameAssembler.h"
#include "QtSerialPort.h"
#include "SimDevice.h"
#include "SimLog.h"
#include "SimPort.h"

using namespace dravo;

namespace {

void Line(const char* name, double value, const char* unit) {
  std::printf("%s: %.3f %s\n", name, value, unit);
  std::fflush(stdout);
}

// A stream of every response shape, as the simulated meter gives them.
Bytes MixedStream(int frames) {
  sim::TSimDevice dev(3);
  dev.SetTrueFlow(420);
  Bytes out;
  for (int i = 0; i < frames; ++i) {
    const TBlock& b = kBlocks[i % 12];
    for (const Bytes& r : dev.Receive(FrameRead(b.fn, b.adr, b.len))) out.insert(out.end(), r.begin(), r.end());
    if (i % 12 == 0) dev.Advance(0.1);
  }
  return out;
}

void BenchDecode() {
  const Bytes s = MixedStream(12000);
  std::mt19937 rng(5);
  const std::string dec = ",";
  size_t decoded = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const int rounds = 5;
  for (int r = 0; r < rounds; ++r) {
    TFrameAssembler a;
    size_t i = 0;
    double t = 0;
    while (i < s.size()) {
      const size_t n = std::min<size_t>(1 + rng() % 64, s.size() - i);
      for (const Bytes& f : a.Feed(s.data() + i, n, t)) {
        TDecoded d = DecodeFrame(f.data(), f.size(), dec);
        decoded += std::holds_alternative<std::monostate>(d) ? 0 : 1;
      }
      i += n;
      t += 1;
    }
  }
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Line("decode_frames_per_s", double(decoded) / sec, "frames/s");
  Line("decode_ns_per_frame", sec * 1e9 / double(decoded), "ns");

  // The same with answers matched to requests, as the link runs it: each frame's read
  // is noted just before its first byte arrives.
  std::vector<std::pair<size_t, int>> starts;  // offset, block
  for (size_t i = 0; i < s.size();) {
    const int len = ShapeLength(s.data() + i);
    starts.emplace_back(i, BlockOfHeader(s.data() + i));
    i += size_t(len);
  }
  size_t matched = 0;
  const auto m0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    TFrameAssembler a;
    a.SetMatching(true);
    size_t i = 0, next = 0;
    double t = 0;
    while (i < s.size()) {
      const size_t n = std::min<size_t>(1 + rng() % 64, s.size() - i);
      for (; next < starts.size() && starts[next].first < i + n; ++next) a.Expect(starts[next].second, t);
      for (const Bytes& f : a.Feed(s.data() + i, n, t)) {
        TDecoded d = DecodeFrame(f.data(), f.size(), dec);
        matched += std::holds_alternative<std::monostate>(d) ? 0 : 1;
      }
      i += n;
      t += 1;
    }
  }
  const double msec = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count();
  Line("decode_matched_ns_per_frame", msec * 1e9 / double(matched), "ns");
  Line("decode_matched_ratio", (msec / double(matched)) / (sec / double(decoded)), "x");
}

// The quiet time on the line between frames, as the meter on a pseudo-terminal reads
// them, while the UI thread is kept busy for 40 ms after every other write: the
// shortest quiet time after a frame, less that frame's pause (never below 0).
void BenchWireGap(const QString& simExe) {
  if (simExe.isEmpty() || !QFileInfo::exists(simExe)) return;
  QTemporaryDir dir;
  const QString link = dir.filePath("meter"), log = dir.filePath("meter.log");
  QProcess sim;
  sim.start(simExe, {"--link", link, "--log", log});
  if (!sim.waitForStarted(5000)) return;
#ifdef Q_OS_UNIX
  // A meter reads its line in hardware, never late; give its stand-in the CPU first
  // where this user may (as root), so the figure shows the line rather than the
  // scheduler. The meter_read_late figure tells how far that went.
  (void)setpriority(PRIO_PROCESS, id_t(sim.processId()), -10);
#endif
  QElapsedTimer wait;
  wait.start();
  while (!QFileInfo::exists(link) && wait.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  TDM_1 dm(std::make_unique<TQtSerialPort>());
  if (!dm.OpenPort(link)) return;
  float e[13], p[13];
  for (int k = 0; k < 13; ++k) e[k] = p[k] = float(k);
  TRequestSeq s;
  AppendRashodTableWrite(s, 1000, e, p);
  for (int i = 0; i < 20; ++i) {
    s.Read(R_Main);
    s.Read(R_Q_Ns);
    s.Read(R_Q_Sred);
  }
  int written = 0;
  // When each frame was with the operating system, on the monotonic clock the meter's
  // log is stamped against: the product's side of every gap.
  std::vector<double> handed;
  const auto monoMs = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  QObject::connect(&dm.Queue(), &TSendQueue::FrameWritten, [&] {
    handed.push_back(monoMs());
    if (++written % 2 == 1) {
      QElapsedTimer busy;
      busy.start();
      while (busy.elapsed() < 40) {
      }
    }
  });
  dm.Send(s);
  wait.restart();
  while ((!dm.Queue().Idle() || written < int(s.size())) && wait.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  sim.write("quit\n");
  sim.waitForFinished(5000);
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly)) return;
  const sim::TSimLog meter = sim::ParseSimLog(f.readAll().toStdString());
  const auto& rx = meter.rx;
  const double origin = meter.clockOriginMs;
  if (rx.size() != s.size() || handed.size() != s.size()) return;
  double shortest = 1e9, margin = 1e9, handMargin = 1e9, readLate = 0;
  for (size_t i = 1; i < rx.size(); ++i) {
    const double busyLine = rx[i - 1].bytes * 10000.0 / 19200.0;
    const double quiet = rx[i].atMs - (rx[i - 1].atMs + busyLine);
    const int pause = s.requests()[i - 1].pauseAfterMs;
    if (pause == kFramePauseMs) shortest = std::min(shortest, quiet);
    margin = std::min(margin, quiet - pause);
    handMargin = std::min(handMargin, handed[i] - handed[i - 1] - busyLine - pause);
  }
  for (size_t i = 0; origin >= 0 && i < rx.size(); ++i) readLate = std::max(readLate, origin + rx[i].atMs - handed[i]);
  Line("wire_gap_min_ms", shortest, "ms");
  Line("wire_gap_over_pause_min_ms", margin, "ms");
  Line("handover_gap_over_pause_min_ms", handMargin, "ms");
  if (origin >= 0) Line("meter_read_late_max_ms", readLate, "ms");
}

// The longest gap of a 1 ms heartbeat on this thread while a flow-table save and
// three polls go through the queue to the simulated meter.
void BenchQueueStall() {
  auto sp = std::make_unique<sim::TSimPort>();
  TDM_1 dm(std::move(sp));
  dm.OpenPort(sim::TSimPort::kName);
  int answers = 0;
  dm.OnMainTextChange = [&](TDM_1*, const TQ_main&) { ++answers; };
  dm.OnKalibrQKoeff = [&](TDM_1*, const TQ_Rashod_Kf&) { ++answers; };

  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, worst = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last) worst = std::max(worst, now - last);
    last = now;
  });
  beat.start(1);

  float e[13], p[13];
  for (int k = 0; k < 13; ++k) {
    e[k] = float(k * 100 - 600);
    p[k] = float(k) * 0.5f - 3;
  }
  TRequestSeq save;
  AppendRashodTableWrite(save, 1000, e, p);
  save.Read(R_Rashod_Kf);
  save.Read(RW_Rashod);
  dm.Send(save);
  for (int i = 0; i < 3; ++i) {
    TRequestSeq poll;
    poll.Read(R_Main);
    dm.Send(poll);
  }
  // The blocking design sleeps every pause inside the handler: its longest stall is
  // the whole save.
  double blocking = 0;
  for (const TRequest& r : save.requests()) blocking += r.pauseAfterMs;

  QElapsedTimer guard;
  guard.start();
  while ((answers < 5 || !dm.Queue().Idle()) && guard.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  beat.stop();
  Line("queue_ui_stall_max_ms", double(worst) / 1e6, "ms");
  Line("blocking_design_stall_ms", blocking, "ms");
  Line("queue_answers_received", answers, "of 5");
}

void BenchPortSearch() {
  QTemporaryDir dir;
  if (!MakeFakeSysfsTree(dir.path(), 64, 2)) {
    std::fprintf(stderr, "bench: cannot build the fake sysfs tree\n");
    return;
  }
  TDM_1 dm(std::make_unique<bench::TAnyPort>());
  TSysfsEnumerator en(dir.path(), "/dev");
  const int rounds = 50;
  QString text;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < rounds; ++i) text = PortSearch(dm, en);
  Line("port_search_ms", double(t.nsecsElapsed()) / 1e6 / rounds, "ms");
}

// Milliseconds from starting `exe` to each of `marks` on its stdout ("first-paint" or
// "start <ms> first-frame"); -1 for a mark that never came. The process is ended once
// all have come.
std::vector<double> TimeToMarks(const QString& exe, const QStringList& args, const QStringList& marks) {
  QTemporaryDir dir;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DRAVOLINK_TRACE_START", "1");
  env.insert("DRAVOLINK_INSTANCE_KEY", "bench-startup");
  p.setProcessEnvironment(env);
  QStringList a = args;
  a.replaceInStrings(QStringLiteral("{dir}"), dir.path());
  std::vector<double> at(marks.size(), -1);
  QElapsedTimer t;
  t.start();
  p.start(exe, a);
  auto missing = [&] { return std::count(at.begin(), at.end(), -1.0) > 0; };
  while (missing() && (p.state() != QProcess::NotRunning || p.canReadLine())) {
    if (!p.canReadLine() && !p.waitForReadyRead(10000)) break;
    const double now = double(t.nsecsElapsed()) / 1e6;
    while (p.canReadLine()) {
      const QString l = QString::fromUtf8(p.readLine()).trimmed();
      for (int i = 0; i < marks.size(); ++i)
        if (at[i] < 0 && l.endsWith(marks[i])) at[i] = now;
    }
  }
  p.kill();
  p.waitForFinished(5000);
  return at;
}

double Median(std::vector<double> v) {
  v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The start-up against what Qt itself takes on this machine: a bare window (the floor),
// `--version` (loading the libraries), and the program's first frame on the wire and
// first painted reading, `--simulate --snapshot`. Medians of 15 runs, runs interleaved (the
// machine is shared: fewer give a ratio that moves by a tenth from run to run).
void BenchStartup(const QString& exe) {
  if (exe.isEmpty()) return;
  const QString floorExe = QCoreApplication::applicationDirPath() + QStringLiteral("/dravo_bench_floor");
  std::vector<double> floor, version, frame, paint;
  for (int run = 0; run < 15; ++run) {
    floor.push_back(TimeToMarks(floorExe, {}, {"first-paint"})[0]);
    QElapsedTimer t;
    t.start();
    QProcess v;
    v.start(exe, {"--version"});
    if (v.waitForFinished(10000) && v.exitCode() == 0) version.push_back(double(t.nsecsElapsed()) / 1e6);
    const auto at = TimeToMarks(exe, {"--simulate", "--snapshot", "{dir}"}, {"first-frame", "first-value-painted"});
    frame.push_back(at[0]);
    paint.push_back(at[1]);
  }
  const double f = Median(floor), s = Median(frame);
  if (f > 0) Line("startup_floor_ms", f, "ms");
  if (!version.empty()) Line("startup_version_ms", Median(version), "ms");
  if (s > 0) Line("startup_ms", s, "ms");
  if (Median(paint) > 0) Line("startup_paint_ms", Median(paint), "ms");
  if (f > 0 && s > 0) Line("startup_ratio", s / f, "x");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  // DRAVO_BENCH_STARTUP_ONLY=1: the start-up figures alone.
  if (qEnvironmentVariableIsSet("DRAVO_BENCH_STARTUP_ONLY")) {
    BenchStartup(exe);
    return 0;
  }
  BenchDecode();
  if (!exe.isEmpty()) BenchWireGap(QFileInfo(exe).absolutePath() + QStringLiteral("/../sim/dravo-sim"));
  BenchQueueStall();
  BenchPortSearch();
  BenchStartup(exe);
  return 0;
}
