// The calibration records in a database through Qt SQL: a SQLite file or a PostgreSQL
// server. One object is one connection and belongs to the thread that made it. Opening
// creates the tables in an empty database and brings an older one up to date.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "History.h"
#include "StoreUrl.h"

class QSqlDatabase;

namespace dravo::records {

// The schema this build writes; an older database is migrated when opened.
inline constexpr int kSchemaVersion = 3;

// A calibration session as the store keeps it: its own id, what it is found by, and the
// session itself as JSON text (exact floats).
struct TSessionRow {
  QString id, meter, documentNumber, bench;
  QDateTime opened, updated;
  bool closed = false;
  QString body;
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

  // Writes the session in one transaction; a row with its id is replaced (without
  // `replace`: kept as it is). With `pending` it is also put on the list of sessions
  // still to be sent elsewhere.
  bool PutSession(const TSessionRow& s, QString* error, bool pending = false, bool replace = true);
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

  TStoreUrl FUrl;
  QString FName;  // the Qt SQL connection name
};

// The time as the store keeps it: UTC with milliseconds, so that the text sorts as the time.
QString TimeText(const QDateTime& t);

}  // namespace dravo::records
