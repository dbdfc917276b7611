// TRecords: the bench code and its place on the lab's server, the write intents, and
// the lists of sessions.
#include "RecordService.h"
#include "ServerWords.h"

#include <QDir>
#include <QPromise>
#include <QThread>
#include <QUuid>
#include <functional>
#include <memory>

namespace dravo::records {

// Runs `f` on the shared connection that Local keeps open. When opening or `f` fails, the
// connection is dropped, so the next call starts with a new one. That connection has no lock, so
// call this on the object's own thread, not from a pool job.
template <class F>
bool TRecords::OnLocal(F f, QString* error) {
  QString why;
  TRecordStore* local = Local(&why);
  if (local && f(*local, &why)) return true;
  FUiStore.reset();
  if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(LocalPath()), why);
  return false;
}

// Pool jobs call this too, so it first moves to the object's thread; the set of told keys is
// touched only there and needs no lock. The key decides what counts as a repeat, not the text, and
// holds while the object lives.
void TRecords::TellOnce(const QString& key, const QString& text) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, key, text] { TellOnce(key, text); }, Qt::QueuedConnection);
    return;
  }
  if (FTold.contains(key)) return;
  FTold.insert(key);
  emit Notice(text);
}

QString TRecords::BenchCode() {
  TBenchInfo info;
  return OnLocal([&](TRecordStore& s, QString* why) { return s.BenchInfo(&info, why); }, nullptr) ? info.code
                                                                                                  : QString();
}

bool TRecords::SetBenchCode(const QString& code, QString* error) {
  // The tidied form is both checked and stored: " ab1 " is kept as "AB1".
  const QString c = code.trimmed().toUpper();
  const QString refusal = BenchCodeRefusal(c);
  if (!refusal.isEmpty()) {
    if (error) *error = refusal;
    return false;
  }
  if (!OnLocal([&](TRecordStore& s, QString* why) { return s.SetBenchCode(c, why); }, error)) return false;
  // The server learns the new code now: a code another bench holds is told at once.
  Send();
  return true;
}

// The result says whether the question could be put, `refused` what the answer was, so callers
// must look at both. False means a store failed, with `why`; true with an empty `refused` means
// the code is this bench's; true with text means another bench holds it. The stores are passed in
// because pool jobs run this on connections of their own.
bool TRecords::CodeRefused(TRecordStore& local, TRecordStore& s, const QString& server, const QString& host,
                           QString* refused, QString* why) {
  TBenchInfo info;
  bool ours = false;
  QString holder;
  if (!local.BenchInfo(&info, why) || !s.RegisterBench(info.code, info.installation, host, &ours, &holder, why))
    return false;
  refused->clear();
  if (ours) return true;
  *refused = QStringLiteral("Код стенда %1 уже занят другим стендом (%2) на сервере записей").arg(info.code, holder);
  // Server and code are both in the key, so a new code or another server is told again.
  TellOnce(QStringLiteral("code %1 %2").arg(server, info.code),
           *refused + QStringLiteral(": выберите другой код в «Хранилище записей»."));
  return true;
}

// The id and start time are filled into the caller's row, which then has the id that EndIntent
// needs; values already set are kept. Intents are written here without a call to Send.
bool TRecords::BeginIntent(TIntentRow* w, QString* error) {
  if (w->id.isEmpty()) w->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!w->started.isValid()) w->started = QDateTime::currentDateTimeUtc();
  return OnLocal([&](TRecordStore& s, QString* why) { return s.BeginIntent(*w, why); }, error);
}

bool TRecords::EndIntent(const QString& id, const QString& state, int delivered, bool unsure, const QString& outcome,
                         const QDateTime& ended, QString* error) {
  return OnLocal(
      [&](TRecordStore& s, QString* why) { return s.EndIntent(id, state, delivered, unsure, outcome, ended, why); },
      error);
}

bool TRecords::OpenIntents(QList<TIntentRow>* out, QString* error) {
  return OnLocal([&](TRecordStore& s, QString* why) { return s.OpenIntents(out, why); }, error);
}

bool TRecords::MarkIntentReported(const QString& id, QString* error) {
  return OnLocal([&](TRecordStore& s, QString* why) { return s.MarkIntentReported(id, why); }, error);
}

namespace {

using TListRead = std::function<bool(TRecordStore&, QList<TSessionRow>*, QString*)>;

// As TRecords::Read: the server's rows when it answers, else this computer's. With
// `alsoHere` the local store is asked too when the server has none (a session not sent yet).
QFuture<TSessionList> List(TRecords* rec, QThreadPool& pool, const QString& server, const TListRead& read,
                           bool alsoHere) {
  // A QPromise cannot be copied, so the job shares it by pointer. Server and path are taken as
  // they are at the call; a later change of server does not reach a job already queued.
  auto promise = std::make_shared<QPromise<TSessionList>>();
  QFuture<TSessionList> future = promise->future();
  promise->start();
  const QString path = rec->LocalPath();
  pool.start([rec, promise, server, path, read, alsoHere] {
    TSessionList list;
    bool done = false;
    if (!server.isEmpty()) {
      TStoreUrl u;
      TStoreUrl::Parse(server, &u, nullptr);
      TRecordStore s(u);
      QString why;
      done = s.Open(&why) && read(s, &list.rows, &why);
      if (!done) {
        // Rows read before the failure must go, or they would mix with this computer's.
        list.rows.clear();
        list.note = QStringLiteral("Сервер записей недоступен: %1. Показаны сеансы этого компьютера.")
                        .arg(WithDetail(ServerWords(why)));
      }
      // No match is not a failure of the server, so no note is set; the local store is simply
      // asked next.
      if (done && alsoHere && list.rows.isEmpty()) done = false;
    }
    if (!done) {
      TRecordStore local(TStoreUrl::Local(path));
      QString why, note;
      if (!rec->OpenLocal(local, &why, &note) || !read(local, &list.rows, &why))
        list.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
      if (!note.isEmpty()) list.note = list.note.isEmpty() ? note : list.note + u'\n' + note;
    }
    // Reached on failure as well, with the error inside the list, so whoever waits on the future
    // gets an answer.
    promise->addResult(list);
    promise->finish();
  });
  return future;
}

}  // namespace

// An empty list from the server stands: this computer is asked only when there is no server or it
// failed.
QFuture<TSessionList> TRecords::Sessions(const TSessionFilter& f) {
  return List(
      this, FReads, FServer, [f](TRecordStore& s, QList<TSessionRow>* rows, QString* why) { return s.Sessions(f, rows, why); },
      false);
}

QFuture<TSessionList> TRecords::SessionByNumber(const QString& number) {
  return List(
      this, FReads, FServer,
      [number](TRecordStore& s, QList<TSessionRow>* rows, QString* why) {
        TSessionRow row;
        bool found = false;
        // Only a failed read returns false. A number not found is a success without rows, which is
        // what sends List on to the local store.
        if (!s.SessionByNumber(number, &row, &found, why)) return false;
        if (found) rows->append(row);
        return true;
      },
      true);
}

}  // namespace dravo::records
