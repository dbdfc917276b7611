// For finding what stalls the UI thread: with DRAVO_BENCH_TRACE set, every event that
// takes longer than a few milliseconds to deliver is noted (receiver, its class and
// name, event type, wall and thread CPU time) and the longest are printed at exit.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// A place for a debugger to stop: DRAVO_BENCH_WATCH=NAME hands it the widget of that
// name when recording starts (break here, then on QWidget::update with this = the argument).
extern "C" __attribute__((noinline, used)) inline void dravo_bench_watch(void* w) { asm volatile("" ::"r"(w) : "memory"); }

namespace benchtrace {

class TTracingApp : public QApplication {
 public:
  TTracingApp(int& argc, char** argv) : QApplication(argc, argv), FOn(qEnvironmentVariableIsSet("DRAVO_BENCH_TRACE")) {}
  ~TTracingApp() override { Print(); }
  // The slowest events and the paints noted so far, then starts afresh.
  void Print() {
    if (!FOn) return;
    std::sort(FSlow.begin(), FSlow.end(), [](const TSlow& a, const TSlow& b) { return a.cpuMs > b.cpuMs; });
    for (size_t i = 0; i < FSlow.size() && i < 10; ++i) {
      std::fprintf(stderr, "trace: %6.2f ms (cpu %6.2f) %s\n", FSlow[i].ms, FSlow[i].cpuMs, FSlow[i].what.c_str());
      // What the three slowest painted, the costliest first.
      if (i < 3 && qEnvironmentVariableIsSet("DRAVO_BENCH_TRACE_PAINTS")) {
        auto v = FSlow[i].paints;
        std::sort(v.rbegin(), v.rend());
        for (size_t j = 0; j < v.size() && j < 400; ++j)
          std::fprintf(stderr, "    %6.2f ms %s\n", v[j].first, v[j].second.c_str());
      }
    }
    std::vector<std::pair<double, std::string>> paints;
    for (const auto& [k, v] : FPaint) paints.push_back({v.first, k + " x" + std::to_string(v.second)});
    std::sort(paints.rbegin(), paints.rend());
    for (size_t i = 0; i < paints.size() && i < 8; ++i)
      std::fprintf(stderr, "paint: %8.2f ms cpu %s\n", paints[i].first, paints[i].second.c_str());
    FSlow.clear();
    FPaint.clear();
  }
  // Only events delivered while recording are noted.
  void Record(bool on) {
    FRecording = on;
    if (on && qEnvironmentVariableIsSet("DRAVO_BENCH_WATCH"))
      for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == qEnvironmentVariable("DRAVO_BENCH_WATCH")) dravo_bench_watch(w);
    if (!on) Print();
  }
  bool notify(QObject* o, QEvent* e) override {
    if (FOn && FRecording && (e->type() == QEvent::Resize || e->type() == QEvent::Move) &&
        qEnvironmentVariableIsSet("DRAVO_BENCH_TRACE_PAINTS") && o->isWidgetType()) {
      const bool resize = e->type() == QEvent::Resize;
      const QSize a = resize ? static_cast<QResizeEvent*>(e)->oldSize() : QSize();
      const QSize b = resize ? static_cast<QResizeEvent*>(e)->size() : QSize();
      std::fprintf(stderr, "%s %s '%s' %dx%d -> %dx%d\n", resize ? "resize" : "move", o->metaObject()->className(),
                   o->objectName().toUtf8().constData(), a.width(), a.height(), b.width(), b.height());
    }
    if (FOn && FRecording && e->type() == QEvent::Paint) {
      // Paints are summed by receiver, at any depth: which widgets a slow update paints.
      std::string key = std::string(o->metaObject()->className()) + " '" + o->objectName().toStdString() + "'";
      if (QObject* up = o->parent(); up && o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_")))
        key += std::string(" in ") + up->metaObject()->className() + " '" + up->objectName().toStdString() + "'";
      const double c0 = Cpu();
      const bool r = QApplication::notify(o, e);
      auto& p = FPaint[key];
      p.first += Cpu() - c0;
      p.second += 1;
      if (auto* w = qobject_cast<QWidget*>(o)) {
        const QRect rr = static_cast<QPaintEvent*>(e)->rect();
        key += " " + std::to_string(rr.width()) + "x" + std::to_string(rr.height()) + (w->isWindow() ? " window" : "");
      }
      FCurrent.push_back({Cpu() - c0, key});
      return r;
    }
    if (!FOn || !FRecording || FDepth > 0) return QApplication::notify(o, e);
    ++FDepth;
    // Taken before delivery: the receiver may be gone after it.
    const char* cls = o->metaObject()->className();
    QString name = o->objectName();
    // A timer is known by its interval and who owns it.
    if (auto* t = qobject_cast<QTimer*>(o); t && o->parent())
      name += QStringLiteral("' %1 ms in %2 '%3").arg(t->interval()).arg(QLatin1String(o->parent()->metaObject()->className()), o->parent()->objectName());
    const int type = int(e->type());
    QElapsedTimer t;
    t.start();
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const double cpu0 = Cpu();
    FCurrent.clear();
    const bool r = QApplication::notify(o, e);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    --FDepth;
    if (ms >= 2.0)
      FSlow.push_back({ms, Cpu() - cpu0, std::string(cls) + " '" + name.toStdString() + "' event " + std::to_string(type) + " at " +
                           std::to_string(double(mono.tv_sec) + double(mono.tv_nsec) / 1e9),
                       FCurrent});
    return r;
  }

 private:
  static double Cpu() {
    timespec ts{};
#ifdef CLOCK_THREAD_CPUTIME_ID
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
#endif
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  }
  struct TSlow {
    double ms, cpuMs;
    std::string what;
    std::vector<std::pair<double, std::string>> paints;
  };
  std::vector<std::pair<double, std::string>> FCurrent;
  bool FOn;
  bool FRecording = false;
  int FDepth = 0;
  std::vector<TSlow> FSlow;
  std::map<std::string, std::pair<double, int>> FPaint;
};

}  // namespace benchtrace
