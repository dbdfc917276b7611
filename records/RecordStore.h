// The calibration records in a database through Qt SQL: a SQLite file or a PostgreSQL
// server. One object is one connection and belongs to the thread that made it. Opening
// creates the tables in an empty database and brings an older one up to date.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "History.h"
#include "StoreUrl.h"

class QSqlDatabase;

namespace dravo::records {

// The schema this build writes; an older database is migrated when opened.
inline constexpr int kSchemaVersion = 4;

// A calibration session as the store keeps it: its own id, what it is found by, and the
// session itself as JSON text (exact floats).
struct TSessionRow {
  QString id, meter, documentNumber, bench;
  QDateTime opened, updated;
  bool closed = false;
  QString body;
  // Its number was already another session's when the numbers became unique (kept as
  // it was, and not counted as the number's holder).
  bool clash = false;
};

// Which sessions a list shows: one meter's (empty: all), opened between two local dates
// (inclusive; an invalid date: no bound), at most `limit`, newest first.
struct TSessionFilter {
  QString meter;
  QDate from, to;
  int limit = 1000;
};

// A write to a meter as kept before its first frame, and its outcome after. The values
// are the meter's before the write and the ones being written.
struct TIntentRow {
  QString id, meter, port, kind, block;
  QStringList names;
  std::vector<float> before, values;
  int frames = 0;  // write frames the write sends
  QDateTime started, ended;  // ended invalid: not ended (yet)
  QString state;             // "ok", "failed", "none" (nothing written), "part" (some frames reached the meter)
  int delivered = 0;         // write frames known to have reached the meter
  bool unsure = false;       // the last frame may or may not have reached it
  QString outcome;
  bool reported = false;     // a write left without an end was told to the operator
  QString owner;             // the writing program: "host:pid"
};

// This store's installation (a random id made once) and its bench code.
struct TBenchInfo {
  QString installation, code;
};

class TRecordStore {
 public:
  explicit TRecordStore(const TStoreUrl& url);
  ~TRecordStore();
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // Connects and migrates; false with `error` when the database cannot be reached or
  // is of a newer version than this build knows.
  bool Open(QString* error);
  // Connects only and reads the schema version (0 in an empty database).
  bool Connect(QString* error, int* version);
  int Version();

  // Writes the records in one transaction. A record whose id the store already holds is
  // kept as it is (a resend is harmless). With `pending` the ids are also put on the
  // list of records still to be sent elsewhere.
  bool Put(const QList<history::TRecord>& records, QString* error, bool pending = false);
  // The meter's records, newest first (by time, then by the order they were written).
  bool Page(const QString& meter, int offset, int limit, QList<history::TRecord>* out, QString* error);
  // Records still to be sent, oldest first, and their removal once sent.
  bool Pending(int limit, QList<history::TRecord>* out, QString* error);
  bool DropPending(const QStringList& ids, QString* error);
  // Whether the history files of `bench` were imported, and the mark that they were.
  bool Imported(const QString& bench, bool* yes, QString* error);
  bool MarkImported(const QString& bench, QString* error);

  // Writes the session in one transaction; a row with its id is replaced when it is
  // older (without `replace`: kept as it is). With `pending` it is also put on the list
  // of sessions still to be sent elsewhere. A number another session holds is refused:
  // false with `clash` true.
  bool PutSession(const TSessionRow& s, QString* error, bool pending = false, bool replace = true,
                  bool* clash = nullptr);
  // The bench's open session last changed; `found` false when there is none.
  bool OpenSession(const QString& bench, TSessionRow* out, bool* found, QString* error);
  bool SessionById(const QString& id, TSessionRow* out, bool* found, QString* error);
  // Sessions still to be sent, and the mark that one was sent as it was at `updated`
  // (a later change stays pending).
  bool PendingSessions(int limit, QList<TSessionRow>* out, QString* error);
  bool DropPendingSession(const QString& id, const QDateTime& updated, QString* error);

  // Document numbers, counted per prefix and year. Take gives out the next one in one
  // transaction: one past both the last given here and `floor` (a number given
  // elsewhere), so two takers at once get different numbers.
  bool TakeNumber(const QString& prefix, int year, int floor, int* number, QString* error);
  // The last number given (0: none yet).
  bool LastNumber(const QString& prefix, int year, int* last, QString* error);
  // Notes that `number` was given elsewhere: the count here is raised to it.
  bool RaiseNumber(const QString& prefix, int year, int number, QString* error);
  // Every count: prefix, year and the last number given.
  struct TCount {
    QString prefix;
    int year = 0, last = 0;
  };
  bool Counts(QList<TCount>* out, QString* error);

  // The sessions `f` asks for, newest opened first; every bench's that the store holds.
  bool Sessions(const TSessionFilter& f, QList<TSessionRow>* out, QString* error);
  // The session holding `number` (a clash only when no other holds it).
  bool SessionByNumber(const QString& number, TSessionRow* out, bool* found, QString* error);

  // This store's installation and bench code, made on the first ask (two programs asking
  // at once get the same).
  bool BenchInfo(TBenchInfo* out, QString* error);
  // A code checked by the caller (session::IsBenchCode).
  bool SetBenchCode(const QString& code, QString* error);
  // On a lab's server: registers `code` for `installation` unless another installation
  // holds it. `ours` false then, with `holder` the host that holds it.
  bool RegisterBench(const QString& code, const QString& installation, const QString& host, bool* ours,
                     QString* holder, QString* error);

  // Write intents: one begun (its id new), its end, those begun and never ended nor told
  // yet (oldest first), and the mark that one was told.
  bool BeginIntent(const TIntentRow& w, QString* error);
  bool EndIntent(const QString& id, const QString& state, int delivered, bool unsure, const QString& outcome,
                 const QDateTime& ended, QString* error);
  bool OpenIntents(QList<TIntentRow>* out, QString* error);
  bool MarkIntentReported(const QString& id, QString* error);

  QString LastError() const;

  // Records and sessions still to be sent.
  bool PendingCount(int* n, QString* error);
  // Changes a session in one write transaction: the row as stored now is handed to
  // `change`, and what it leaves is written back (and put on the list to send). Two
  // programs changing one session each build on the other's change. `found` false
  // (and nothing written) when there is no such row; `change` returning false writes
  // nothing either.
  bool ChangeSession(const QString& id, const std::function<bool(TSessionRow*)>& change, bool* found,
                     QString* error);

 private:
  bool Exec(const QString& sql, QString* error);
  // The first session row of `where` (its one parameter `key` bound to `value`).
  bool OneSession(const QString& where, const QString& key, const QString& value, TSessionRow* out, bool* found,
                  QString* error);
  // Opens the connection with the key store's password for the server, if it keeps one.
  bool OpenDb(QSqlDatabase& db);
  bool Migrate(QString* error);
  QString Order() const;
  bool Pg() const { return FUrl.engine == TStoreUrl::Postgres; }

  TStoreUrl FUrl;
  QString FName;  // the Qt SQL connection name
};

// The time as the store keeps it: UTC with milliseconds, so that the text sorts as the time.
QString TimeText(const QDateTime& t);

// Why `code` cannot be a bench code (in the operator's words); empty when it can.
QString BenchCodeRefusal(const QString& code);

}  // namespace dravo::records
