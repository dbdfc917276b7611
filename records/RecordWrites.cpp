// The bench's writes to its meters as the records store keeps them: the intent before
// the first frame, the outcome after, and what a crash left between the two.
#include <QtGlobal>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

#include "RecordService.h"

namespace dravo::records {

namespace {

QString Owner() { return QStringLiteral("%1:%2").arg(QSysInfo::machineHostName()).arg(QCoreApplication::applicationPid()); }

// A write of a program that still runs is under way, not cut off.
bool StillRunning(const QString& owner) {
  const int colon = owner.lastIndexOf(u':');
  if (colon < 0 || owner.left(colon) != QSysInfo::machineHostName()) return false;
  bool ok = false;
  const qint64 pid = owner.mid(colon + 1).toLongLong(&ok);
  if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid()) return false;
#ifdef Q_OS_WIN
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!h) return false;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
#else
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace

bool TRecords::BeginWrite(const TWriteIntent& intent, QString* id, QString* error) {
  TIntentRow w;
  w.meter = intent.meter;
  w.port = intent.port;
  w.kind = intent.kind;
  w.block = intent.block;
  w.names = intent.names;
  w.before = intent.before;
  w.values = intent.values;
  w.frames = intent.frames;
  w.started = intent.started;
  w.owner = Owner();
  if (!BeginIntent(&w, error)) return false;
  *id = w.id;
  return true;
}

void TRecords::EndWrite(const QString& id, const TWriteOutcome& outcome) {
  QString why;
  // The write happened: its outcome not kept leaves the intent, which a later start
  // reports as cut off, the cautious reading.
  if (!EndIntent(id, outcome.state, outcome.delivered, outcome.unsure, outcome.text, QDateTime::currentDateTime(),
                 &why))
    emit Notice(QStringLiteral("Итог записи в прибор не сохранен в хранилище записей: %1").arg(why));
}

QString TRecords::InterruptedText(const TIntentRow& w) {
  const QString what = w.kind.isEmpty() ? w.block : history::KindTitle(w.kind);
  const QString blocks = w.frames <= 1 ? QStringLiteral("блок %1").arg(w.block)
                                       : QStringLiteral("блоки 1–%1 из %1 (%2)").arg(w.frames).arg(w.block);
  return QStringLiteral("Запись «%1» в прибор %2 прервана (%3): прибор может хранить часть новых значений: %4.")
      .arg(what, w.meter, w.started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), blocks);
}

QList<TRecords::TInterrupted> TRecords::TakeInterrupted(QString* error) {
  QList<TInterrupted> out;
  // No store yet: nothing was begun, and none is made on the way.
  if (!QFileInfo::exists(LocalPath())) return out;
  QList<TIntentRow> open;
  if (!OpenIntents(&open, error)) return out;
  for (const TIntentRow& w : open) {
    if (StillRunning(w.owner)) continue;
    history::TRecord r;
    r.time = w.started.toLocalTime();
    r.meter = w.meter;
    r.kind = w.kind.isEmpty() ? w.block : w.kind;
    r.names = w.names;
    r.oldValues = w.before;
    r.newValues = w.values;
    r.ok = false;
    r.wrote = QStringLiteral("part");
    r.outcome = InterruptedText(w);
    QString why;
    // Told once: recorded, then marked; a record that cannot be kept leaves the intent
    // for the next start.
    if (!Save(&r, &why) || !MarkIntentReported(w.id, &why)) {
      if (error) *error = why;
      continue;
    }
    out.append({w, r.outcome});
  }
  return out;
}

}  // namespace dravo::records
