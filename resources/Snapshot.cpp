/*
 * Saves a window as a picture with its texts beside it, and runs a chain of steps on the event
 * loop. The runner looks at the current step's condition from single-shot timers, acts once it
 * holds and then moves on, so the interface keeps working between steps. A snapshot that cannot be
 * written is reported on stderr and does not stop the run, while a step that times out does.
 */
#include "Snapshot.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>
#include <iterator>
#include <cstdio>
#include <memory>

namespace dravo {

QJsonObject WindowTexts(const QWidget* w) {
  QJsonObject o;
  for (const QWidget* c : w->findChildren<QWidget*>()) {
    const QString name = c->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    if (c->window() != w) continue;  // an owned window has its own snapshot
    // The order of the tests matters: a check box is also a QAbstractButton, so tested later it
    // would give its caption instead of its state.
    if (auto* e = qobject_cast<const QLineEdit*>(c)) o[name] = e->text();
    else if (auto* cb = qobject_cast<const QCheckBox*>(c)) o[name] = cb->isChecked() ? "1" : "0";
    else if (auto* b = qobject_cast<const QAbstractButton*>(c)) o[name] = b->text();
    else if (auto* l = qobject_cast<const QLabel*>(c)) o[name] = l->text();
    else if (auto* p = qobject_cast<const QPlainTextEdit*>(c)) o[name] = p->toPlainText();
    else if (auto* cmb = qobject_cast<const QComboBox*>(c)) o[name] = cmb->currentText();
    else if (auto* t = qobject_cast<const QTableWidget*>(c)) {
      // Cells are keyed column first: the third column of the first row of a table named Grid is
      // Grid[2,0]. Cells without an item are left out.
      for (int r = 0; r < t->rowCount(); ++r)
        for (int col = 0; col < t->columnCount(); ++col)
          if (const QTableWidgetItem* it = t->item(r, col))
            o[QStringLiteral("%1[%2,%3]").arg(name).arg(col).arg(r)] = it->text();
    }
  }
  return o;
}

QString WindowClassName(const QWidget* w) {
  QString n = QString::fromLatin1(w->metaObject()->className());
  const int i = n.lastIndexOf(QLatin1String("::"));
  return i >= 0 ? n.mid(i + 2) : n;
}

bool WriteWindowSnapshot(QWidget* w, const QString& dir, const QString& name) {
  QDir().mkpath(dir);
  const QString base = dir + QLatin1Char('/') + name;
  if (!w->grab().save(base + QStringLiteral(".png"))) return false;
  QFile f(base + QStringLiteral(".json"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.write(QJsonDocument(WindowTexts(w)).toJson(QJsonDocument::Indented));
  return true;
}

void WriteSnapshotStep(QWidget* w, const QString& dir, const QString& name) {
  if (w && !WriteWindowSnapshot(w, dir, name))
    std::fprintf(stderr, "dravolink: cannot write %s/%s\n", qPrintable(dir), qPrintable(name));
}

// FSteps must not grow while an act runs: a reallocation would move the step being executed.
void TStepRunner::Add(TStep s) {
  if (FActing) FAdded.push_back(std::move(s));
  else FSteps.push_back(std::move(s));
}

void TStepRunner::AddPause(int ms) {
  // Two steps share this time: the first stores it when its turn comes, the second waits for it to
  // pass. AddPause(2000) waits until 2000 ms have gone, with a limit of 7000.
  auto t0 = std::make_shared<qint64>(0);
  Add({"pause", {}, [t0] { *t0 = QDateTime::currentMSecsSinceEpoch(); }, 0});
  Add({"pause", [t0, ms] { return QDateTime::currentMSecsSinceEpoch() - *t0 >= ms; }, {}, ms + 5000});
}

void TStepRunner::Start(std::function<void(int)> done) {
  FDone = std::move(done);
  FIndex = 0;
  FStepStartMs = QDateTime::currentMSecsSinceEpoch();
  QTimer::singleShot(0, this, &TStepRunner::Next);
}

void TStepRunner::Next() {
  if (FIndex >= FSteps.size()) {
    if (FDone) FDone(0);
    return;
  }
  TStep& s = FSteps[FIndex];
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const bool ready = !s.ready || s.ready();
  // With timeoutMs 0 this is false at the first look, so a step that is not ready then fails at
  // once.
  if (!ready && now - FStepStartMs < s.timeoutMs) {
    QTimer::singleShot(50, this, &TStepRunner::Next);
    return;
  }
  if (!ready) {
    std::fprintf(stderr, "dravolink: snapshot stopped at \"%s\": not there within %.1f s\n", qPrintable(s.what),
                 s.timeoutMs / 1000.0);
    FIndex = FSteps.size();
    if (FDone) FDone(2);
    return;
  }
  if (s.act) {
    FActing = true;
    s.act();  // `s` stays valid: steps it adds wait in FAdded
    FActing = false;
  }
  // Steps A, B, C with X and Y added by A become A, X, Y, B, C. The insert may move the steps, so
  // `s` must not be used after it.
  FSteps.insert(FSteps.begin() + std::ptrdiff_t(FIndex) + 1, std::make_move_iterator(FAdded.begin()),
                std::make_move_iterator(FAdded.end()));
  FAdded.clear();
  ++FIndex;
  FStepStartMs = QDateTime::currentMSecsSinceEpoch();
  QTimer::singleShot(0, this, &TStepRunner::Next);
}

}  // namespace dravo
