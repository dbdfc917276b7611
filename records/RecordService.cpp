#include "RecordService.h"

#include "Session.h"

#include <QtGlobal>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <memory>

#include "AppSettings.h"
#include "ServerWords.h"

namespace dravo::records {

namespace {

// Ids of imported records: the same line of the same file is the same record.
const QUuid kImportSpace(QStringLiteral("{3f1c2b0e-8d4a-4c61-9a57-2e6b1d0f7a93}"));

QString OsUser() {
  for (const char* v : {"USER", "USERNAME", "LOGNAME"}) {
    const QString u = qEnvironmentVariable(v);
    if (!u.isEmpty()) return u;
  }
  return {};
}

QSettings Settings() { return AppSettings(); }

constexpr int kBatch = 200;
constexpr int kRetryMs = 5000;

// The count of numbers a bench gives on its own, per prefix and code: '/' is never in a
// prefix, so it is no server's count.
QString OwnCount(const QString& prefix, const QString& code) { return prefix + u'/' + code; }
bool IsOwnCount(const QString& prefix) { return prefix.contains(u'/'); }

}  // namespace

TImport ImportFolder(TRecordStore& store, const QString& folder, const QString& bench, const QString& oper) {
  TImport out;
  QList<history::TRecord> all;
  const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
  for (const QFileInfo& fi : files) {
    QFile f(fi.filePath());
    const QString where = QDir::toNativeSeparators(fi.filePath());
    if (!f.open(QIODevice::ReadOnly)) {
      out.skipped << QStringLiteral("%1: %2").arg(where, f.errorString());
      continue;
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      if (line.isEmpty()) continue;
      history::TRecord r;
      QString why;
      if (!history::ParseLine(line, &r)) why = QStringLiteral("строка не разобрана");
      else if (!r.damage.isEmpty()) why = r.damage;
      else if (!r.time.isValid()) why = QStringLiteral("нет времени записи");
      if (!why.isEmpty()) {
        out.skipped << QStringLiteral("%1:%2: %3").arg(where).arg(i + 1).arg(why);
        continue;
      }
      r.id = QUuid::createUuidV5(kImportSpace, fi.fileName().toUtf8() + ':' + QByteArray::number(i) + ':' + line)
                 .toString(QUuid::WithoutBraces);
      r.bench = bench;
      r.oper = oper;
      all << r;
    }
  }
  if (!all.isEmpty() && !store.Put(all, &out.error, true)) return out;
  out.imported = int(all.size());
  return out;
}

TRecords::TRecords(QString localPath, QString historyFolder, QObject* parent)
    : QObject(parent),
      FLocal(std::move(localPath)),
      FHistory(std::move(historyFolder)),
      FBench(QSysInfo::machineHostName()),
      FOperator(OsUser()),
      FStop(std::make_shared<QAtomicInt>(0)),
      FRetry(new QTimer(this)) {
  FPool.setMaxThreadCount(1);
  FReads.setMaxThreadCount(2);
  FRetry->setSingleShot(true);
  connect(FRetry, &QTimer::timeout, this, &TRecords::Send);
}

TRecords::~TRecords() { Shutdown(); }

void TRecords::LoadChoice() {
  if (!SetServer(SavedServer(), nullptr)) SetServer(QString(), nullptr);
  SetOperator(SavedOperator());
}

void TRecords::Shutdown() {
  FDown = true;
  FStop->storeRelaxed(1);
  FRetry->stop();
  FPool.waitForDone();
  FReads.waitForDone();
  FUiStore.reset();
  FSending = FAgain = false;
}

int TRecords::PendingCount() {
  QString why;
  TRecordStore* local = Local(&why);
  int n = 0;
  if (!local || !local->PendingCount(&n, &why)) return -1;
  return n;
}

bool TRecords::SendAndWait(int ms) {
  if (FServer.isEmpty()) return true;
  QElapsedTimer t;
  t.start();
  Send();
  // Each pass ends on the event loop (Sending); a save made meanwhile asks for another.
  while (t.elapsed() < ms) {
    if (!FSending && !FAgain) {
      if (FAway || PendingCount() != 0) break;
      return true;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (FSending) QThread::msleep(5);
  }
  return !FAway && !FSending && PendingCount() == 0;
}

QString TRecords::LocalPath() const {
  if (!FLocal.isEmpty()) return FLocal;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/records.sqlite");
}

void TRecords::SetOperator(const QString& o) { FOperator = o.trimmed().isEmpty() ? OsUser() : o.trimmed(); }

bool TRecords::SetServer(const QString& url, QString* error) {
  if (url.trimmed().isEmpty()) {
    FServer.clear();
    FAway = false;
    FRetry->stop();
    return true;
  }
  TStoreUrl u;
  if (!TStoreUrl::Parse(url, &u, error)) return false;
  if (u.engine != TStoreUrl::Postgres) {
    if (error) *error = QStringLiteral("Сервером записей может быть только PostgreSQL (postgresql://…).");
    return false;
  }
  if (!u.password.isEmpty()) {
    if (error) *error = PasswordRefusal();
    return false;
  }
  FServer = u.Shown();
  FAway = false;
  Send();
  return true;
}

bool TRecords::OpenLocal(TRecordStore& local, QString* error, QString* note) {
  QDir().mkpath(QFileInfo(LocalPath()).absolutePath());
  if (!local.Open(error)) return false;
  bool done = false;
  if (!local.Imported(FBench, &done, error)) return false;
  if (done) return true;
  const TImport imp = ImportFolder(local, FHistory.isEmpty() ? history::Folder() : FHistory, FBench, QString());
  if (!imp.error.isEmpty()) {
    if (error) *error = QStringLiteral("импорт файлов истории: ") + imp.error;
    return false;
  }
  if (!local.MarkImported(FBench, error)) return false;
  if (!imp.skipped.isEmpty()) {
    for (const QString& s : imp.skipped) qWarning("records: import skipped %s", qPrintable(s));
    const QString text = QStringLiteral("Из файлов истории перенесено записей: %1, пропущено строк: %2 (%3)")
                             .arg(imp.imported)
                             .arg(imp.skipped.size())
                             .arg(imp.skipped.front());
    if (note) *note = text;
    emit Notice(text);
  }
  return true;
}

bool TRecords::Save(history::TRecord* r, QString* error) {
  if (r->id.isEmpty()) r->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (r->bench.isEmpty()) r->bench = FBench;
  if (r->oper.isEmpty()) r->oper = FOperator;
  // The save happened whether or not it can be kept: a calibration session records it.
  emit Recorded(*r);
  {
    QString why;
    TRecordStore* local = Local(&why);
    if (!local || !local->Put({*r}, &why, true)) {
      FUiStore.reset();
      if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(LocalPath()), why);
      return false;
    }
  }
  Send();
  emit Appended(r->meter);
  return true;
}

namespace {
// Which file `path` is now; empty when there is none.
QString FileId(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
#else
  // An open database file cannot be removed or replaced on Windows.
  return QFileInfo::exists(path) ? path : QString();
#endif
}
}  // namespace

TRecordStore* TRecords::Local(QString* why) {
  // One connection for the saves, kept open: a new one per save costs the window's
  // thread a driver set-up, an open and a schema check each time. Made anew when the
  // store's place changed (or the last use failed).
  // A file removed or replaced meanwhile is not written through the old handle (the
  // records would go where nobody reads them): the connection is made again.
  if (FDown) {
    if (why) *why = QStringLiteral("хранилище записей уже закрыто: программа завершается");
    return nullptr;
  }
  const QString path = LocalPath();
  const QString id = FileId(path);
  if (FUiStore && FUiPath == path && FUiId == id && !id.isEmpty()) return FUiStore.get();
  FUiStore.reset();
  auto store = std::make_unique<TRecordStore>(TStoreUrl::Local(path));
  if (!OpenLocal(*store, why)) return nullptr;
  FUiStore = std::move(store);
  FUiPath = path;
  FUiId = FileId(path);
  return FUiStore.get();
}

bool TRecords::KeepSession(TSessionRow* s, QString* error, bool replace) {
  if (s->bench.isEmpty()) s->bench = FBench;
  {
    QString why;
    TRecordStore* local = Local(&why);
    if (!local || !local->PutSession(*s, &why, true, replace)) {
      FUiStore.reset();
      if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(LocalPath()), why);
      return false;
    }
  }
  Send();
  return true;
}

bool TRecords::OpenSession(TSessionRow* out, bool* found, QString* error) {
  // No store yet: nothing to resume, and the store is not made (nor the history files
  // imported) on the way.
  *found = false;
  if (!QFileInfo::exists(LocalPath())) return true;
  TRecordStore local(TStoreUrl::Local(LocalPath()));
  QString why;
  if (OpenLocal(local, &why) && local.OpenSession(FBench, out, found, &why)) return true;
  if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(LocalPath()), why);
  return false;
}

bool TRecords::SessionById(const QString& id, TSessionRow* out, bool* found, QString* error) {
  QString why;
  TRecordStore* local = Local(&why);
  if (local && local->SessionById(id, out, found, &why)) return true;
  FUiStore.reset();
  if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(LocalPath()), why);
  return false;
}

bool TRecords::ChangeSession(const QString& id, const std::function<bool(TSessionRow*)>& change, bool* found,
                             QString* error) {
  QString why;
  TRecordStore* local = Local(&why);
  if (!local || !local->ChangeSession(id, change, found, &why)) {
    FUiStore.reset();
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(LocalPath()), why);
    return false;
  }
  if (*found) Send();
  return true;
}

QFuture<TNumber> TRecords::Number(const QString& prefix, int year, int floor, bool take) {
  auto promise = std::make_shared<QPromise<TNumber>>();
  QFuture<TNumber> future = promise->future();
  promise->start();
  const QString server = FServer, path = LocalPath(), host = FBench;
  FReads.start([this, promise, server, path, host, prefix, year, floor, take] {
    TNumber out;
    QString why;
    TRecordStore local(TStoreUrl::Local(path));
    int here = 0;
    TBenchInfo bench;
    if (!OpenLocal(local, &why) || !local.LastNumber(prefix, year, &here, &why) || !local.BenchInfo(&bench, &why)) {
      out.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
    } else {
      const int past = std::max(here, floor);
      bool done = false;
      if (!server.isEmpty()) {
        TStoreUrl u;
        TStoreUrl::Parse(server, &u, nullptr);
        TRecordStore s(u);
        int there = 0;
        // While another bench holds this one's code the server gives it no number (the
        // operator is told once and picks another code).
        if (s.Open(&why) && CodeRefused(local, s, server, host, &out.refused, &why) && out.refused.isEmpty()) {
          if (take) done = s.TakeNumber(prefix, year, past, &out.number, &why);
          else if ((done = s.LastNumber(prefix, year, &there, &why))) out.number = std::max(there, past) + 1;
        }
        if (!done && out.refused.isEmpty()) out.away = why;
        // What the server gave is not given again here while it is away.
        if (done && take && !local.RaiseNumber(prefix, year, out.number, &why)) {
          out.number = 0;
          out.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        }
      }
      if (!done) {
        // Counted here, the number carries the bench's code: no other bench nor the
        // server can give it. It still goes past this computer's count, for the order.
        out.local = true;
        out.code = bench.code;
        const QString own = OwnCount(prefix, bench.code);
        int mine = 0;
        // The older count passed in is read until the first take: from then on it is
        // kept here, so that the server passes it too.
        const bool fine = take ? (past <= here || local.RaiseNumber(prefix, year, past, &why)) &&
                                     local.TakeNumber(own, year, past, &out.number, &why)
                               : local.LastNumber(own, year, &mine, &why);
        if (!fine) out.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        else if (!take) out.number = std::max(mine, past) + 1;
      }
    }
    if (out.error.isEmpty() && out.number > 0)
      out.text = QString::fromStdString(
          session::DocumentNumber(prefix.toStdString(), year, out.number, out.code.toStdString()));
    promise->addResult(out);
    promise->finish();
  });
  return future;
}

QFuture<TPage> TRecords::Read(const QString& meter, int offset, int limit) {
  auto promise = std::make_shared<QPromise<TPage>>();
  QFuture<TPage> future = promise->future();
  promise->start();
  const QString server = FServer;
  FReads.start([this, promise, server, meter, offset, limit] {
    TPage page;
    bool done = false;
    if (!server.isEmpty()) {
      TStoreUrl u;
      TStoreUrl::Parse(server, &u, nullptr);
      TRecordStore s(u);
      QString why;
      done = s.Open(&why) && s.Page(meter, offset, limit, &page.records, &why);
      if (!done) {
        page.records.clear();
        page.note = QStringLiteral("Сервер записей недоступен: %1. Показаны записи этого компьютера.")
                        .arg(WithDetail(ServerWords(why)));
      }
    }
    if (!done) {
      TRecordStore local(TStoreUrl::Local(LocalPath()));
      QString why, note;
      if (!OpenLocal(local, &why, &note) || !local.Page(meter, offset, limit, &page.records, &why))
        page.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(LocalPath()), why);
      if (!note.isEmpty()) page.note = page.note.isEmpty() ? note : page.note + u'\n' + note;
    }
    promise->addResult(page);
    promise->finish();
  });
  return future;
}

void TRecords::Prepare() {
  if (FDown) return;
  FPool.start([this] {
    TRecordStore local(TStoreUrl::Local(LocalPath()));
    QString why;
    if (!OpenLocal(local, &why)) emit Notice(QStringLiteral("Хранилище записей не открывается: %1").arg(why));
  });
  Send();
}

void TRecords::Send() {
  if (FServer.isEmpty() || FDown) return;
  if (FSending) {
    FAgain = true;
    return;
  }
  FSending = true;
  FRetry->stop();
  const QString server = FServer, path = LocalPath(), host = FBench;
  FPool.start([this, server, path, host, stop = FStop] {
    int sent = 0;
    QString away;
    {
      TStoreUrl u;
      TStoreUrl::Parse(server, &u, nullptr);
      TRecordStore local(TStoreUrl::Local(path));
      QString why;
      if (!OpenLocal(local, &why)) away = why;
      TRecordStore s(u);
      if (away.isEmpty() && !s.Open(&why)) away = why;
      while (away.isEmpty() && !stop->loadRelaxed()) {
        QList<history::TRecord> batch;
        if (!local.Pending(kBatch, &batch, &why)) away = why;
        if (batch.isEmpty()) break;
        QStringList ids;
        for (const history::TRecord& r : batch) ids << r.id;
        // The server keeps a record it already has; a batch sent twice lands once.
        if (!s.Put(batch, &why)) away = why;
        else if (!local.DropPending(ids, &why)) away = why;
        else sent += int(batch.size());
      }
      // The bench's code is registered on first contact; one another bench holds is told.
      QString refused;
      if (away.isEmpty() && !CodeRefused(local, s, server, host, &refused, &why)) away = why;
      // Numbers this bench gave while the server was away count there too (those with
      // its code are its own and stay here).
      QList<TRecordStore::TCount> counts;
      if (away.isEmpty() && !local.Counts(&counts, &why)) away = why;
      for (const TRecordStore::TCount& c : counts)
        if (away.isEmpty() && !IsOwnCount(c.prefix) && !s.RaiseNumber(c.prefix, c.year, c.last, &why)) away = why;
      // Sessions: the row as it is now replaces the server's; a change kept meanwhile
      // stays pending and goes on the next pass. A session whose number the server holds
      // for another is told and stays here; the rest go on.
      QSet<QString> clashed;
      for (int pass = 0; pass < 3 && away.isEmpty() && !stop->loadRelaxed(); ++pass) {
        QList<TSessionRow> batch;
        if (!local.PendingSessions(kBatch + int(clashed.size()), &batch, &why)) away = why;
        bool any = false;
        for (const TSessionRow& row : batch) {
          if (clashed.contains(row.id)) continue;
          any = true;
          bool clash = false;
          if (s.PutSession(row, &why, false, true, &clash)) {
            if (local.DropPendingSession(row.id, row.updated, &why)) continue;
          } else if (clash) {
            clashed.insert(row.id);
            TellOnce(QStringLiteral("clash %1 %2").arg(server, row.id),
                     QStringLiteral("Сеанс № %1 не принят сервером записей: этот номер уже у другого сеанса.")
                         .arg(row.documentNumber));
            continue;
          }
          away = why;
          break;
        }
        if (!any) break;
      }
    }
    if (stop->loadRelaxed()) return;  // shut down: nobody waits for the news
    QMetaObject::invokeMethod(this, [this, sent, away] { Sending(sent, away); }, Qt::QueuedConnection);
  });
}

void TRecords::Sending(int sent, const QString& away) {
  FSending = false;
  if (!away.isEmpty()) {
    FAgain = false;
    if (!FAway)
    {
      const TServerWords w = ServerWords(away);
      emit Notice(QStringLiteral("Сервер записей недоступен: %1. Записи сохраняются на этом компьютере и будут "
                                 "отправлены, когда он ответит.%2")
                      .arg(w.reason, w.detail.isEmpty() ? QString() : QStringLiteral(" Ответ сервера: ") + w.detail));
    }
    FAway = true;
    if (!FServer.isEmpty()) FRetry->start(kRetryMs);
  } else if (FAway) {
    FAway = false;
    emit Notice(QStringLiteral("Сервер записей снова доступен: отправлено записей: %1.").arg(sent));
  }
  if (sent) emit Sent(sent);
  if (FAgain) {
    FAgain = false;
    Send();
  }
}

QString SavedServer() { return Settings().value(QStringLiteral("Records/Server")).toString(); }

void SaveServer(const QString& url) {
  // The settings hold an address as it is shown: never with a password.
  const QString t = url.trimmed();
  TStoreUrl u;
  Settings().setValue(QStringLiteral("Records/Server"),
                      t.isEmpty() ? QString() : TStoreUrl::Parse(t, &u, nullptr) ? u.Shown() : HidePassword(t));
}

QString SavedOperator() { return Settings().value(QStringLiteral("Records/Operator")).toString(); }

void SaveOperator(const QString& name) { Settings().setValue(QStringLiteral("Records/Operator"), name.trimmed()); }

}  // namespace dravo::records
