// `--snapshot DIR`: what an engineer would see, written as pictures and texts.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace dravo {

// Object name -> shown text of every edit, label, check box ("1"/"0"), button, table
// cell and status-bar panel inside `w` (named children only).
QJsonObject WindowTexts(const QWidget* w);
// The class name without its namespace ("TForm_Main").
QString WindowClassName(const QWidget* w);
// Writes DIR/NAME.png and DIR/NAME.json. False on an I/O error.
bool WriteWindowSnapshot(QWidget* w, const QString& dir, const QString& name);
// The same for a step: a null window is skipped, a failure said on stderr.
void WriteSnapshotStep(QWidget* w, const QString& dir, const QString& name);

// A chain of steps run on timers: each waits (without blocking) until its condition
// holds, then acts. A step whose time runs out ends the run: nothing after it acts on
// what never came about.
class TStepRunner : public QObject {
  Q_OBJECT
 public:
  struct TStep {
    QString what;                 // for the failure message
    std::function<bool()> ready;  // may be empty: act at once
    std::function<void()> act;
    int timeoutMs = 10000;        // 0: ready now or never
  };
  using QObject::QObject;
  // Before the run, at the end; from a step's act, right after that step (the steps of
  // a window whose code is loaded only when it opens).
  void Add(TStep s);
  // A pause on the event loop, so live values and charts gather a few samples.
  void AddPause(int ms);
  // Whether the steps may change the meter (saves, commands): only a simulated one. On
  // a real meter the run reads and leaves out the steps that would write.
  void SetMeterWrites(bool may) { FMeterWrites = may; }
  bool MeterWrites() const { return FMeterWrites; }
  // Runs the steps; `done(status)` at the end: 0, or 2 after a time-out, which is said
  // on stderr.
  void Start(std::function<void(int)> done);

 private:
  void Next();
  std::vector<TStep> FSteps;
  std::vector<TStep> FAdded;  // by the step acting now
  bool FActing = false;
  bool FMeterWrites = false;
  size_t FIndex = 0;
  qint64 FStepStartMs = 0;
  std::function<void(int)> FDone;
};

}  // namespace dravo
