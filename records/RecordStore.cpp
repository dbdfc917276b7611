/*
 * Keeps records in a SQL database reached through one named Qt connection per object, with nearly
 * the same SQL for a SQLite file and a PostgreSQL server. Open goes before the queries: it
 * connects, then Migrate runs the schema steps the database lacks, while Connect only tells the
 * version it finds. Put writes records and can mark their ids as pending in the same transaction.
 * Pending reads the marked records in order of arrival, and DropPending takes the marks off.
 * Methods that can fail return false and put the reason in `error`.
 */
#include "RecordStore.h"

#include "KeyStore.h"
#include "StoreSql.h"

#include <QAtomicInteger>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace dravo::records {

namespace {

using sql::Array;
using sql::Json;
using sql::Text;
using sql::Why;

// Each step takes the schema one version up; step i leads to version i + 1.
QStringList Step(int from, TStoreUrl::TEngine engine) {
  const bool pg = engine == TStoreUrl::Postgres;
  // A step that has run on some store must stay as it is: Migrate never runs it there again, so an
  // edit would reach new stores only. The version row goes in as 0 because Migrate's UPDATE needs
  // a row to change; it sets 1 right after this step.
  if (from == 0)
    return {QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE records (id TEXT PRIMARY KEY, meter TEXT NOT NULL, time TEXT NOT NULL, "
                           "kind TEXT NOT NULL, names TEXT NOT NULL, old_values TEXT NOT NULL, "
                           "new_values TEXT NOT NULL, ok INTEGER NOT NULL, outcome TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX records_meter_time ON records (meter, time)"),
            QStringLiteral("INSERT INTO schema_version (version) VALUES (0)")};
  if (from == 1) {
    // Rows already in the table need a value for a new NOT NULL column, hence the defaults.
    QStringList s{QStringLiteral("ALTER TABLE records ADD COLUMN bench TEXT NOT NULL DEFAULT ''"),
                  QStringLiteral("ALTER TABLE records ADD COLUMN operator TEXT NOT NULL DEFAULT ''"),
                  QStringLiteral("CREATE TABLE pending (id TEXT PRIMARY KEY)"),
                  QStringLiteral("CREATE TABLE imports (bench TEXT PRIMARY KEY, time TEXT NOT NULL)")};
    // SQLite numbers its rows itself; the server needs a column that counts arrivals.
    if (pg) s << QStringLiteral("ALTER TABLE records ADD COLUMN seq BIGSERIAL");
    return s;
  }
  if (from == 2)
    return {QStringLiteral("CREATE TABLE sessions (id TEXT PRIMARY KEY, meter TEXT NOT NULL, "
                           "document_number TEXT NOT NULL, bench TEXT NOT NULL, opened TEXT NOT NULL, "
                           "updated TEXT NOT NULL, closed INTEGER NOT NULL, body TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX sessions_bench_closed ON sessions (bench, closed, updated)"),
            QStringLiteral("CREATE TABLE session_pending (id TEXT PRIMARY KEY)"),
            QStringLiteral("CREATE TABLE document_numbers (prefix TEXT NOT NULL, year INTEGER NOT NULL, "
                           "last_number INTEGER NOT NULL, PRIMARY KEY (prefix, year))")};
  // The order matters: the column first, then the marks, then the unique index, which could not be
  // built over unmarked duplicates. Of three sessions with one number, a opened at 09:00 and b and
  // c both at 10:00, a keeps clash 0 and b and c get 1.
  if (from == 3)
    return {QStringLiteral("ALTER TABLE records ADD COLUMN wrote TEXT NOT NULL DEFAULT ''"),
            // A number held twice before it was refused: the later rows give way, so that
            // a server holding such rows takes the unique index too.
            QStringLiteral("ALTER TABLE sessions ADD COLUMN clash INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("UPDATE sessions SET clash = 1 WHERE document_number <> '' AND EXISTS "
                           "(SELECT 1 FROM sessions e WHERE e.document_number = sessions.document_number AND "
                           "(e.opened < sessions.opened OR (e.opened = sessions.opened AND e.id < sessions.id)))"),
            QStringLiteral("CREATE UNIQUE INDEX sessions_number ON sessions (document_number) "
                           "WHERE clash = 0 AND document_number <> ''"),
            // The unique index serves no lookup that may meet a clash row.
            QStringLiteral("CREATE INDEX sessions_document_number ON sessions (document_number)"),
            QStringLiteral("CREATE INDEX sessions_opened ON sessions (opened)"),
            // Kept locally: this installation and its code. On the lab's server: the codes
            // of its benches.
            QStringLiteral("CREATE TABLE bench_info (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE benches (code TEXT PRIMARY KEY, installation TEXT NOT NULL, "
                           "host TEXT NOT NULL, registered TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE write_intents (id TEXT PRIMARY KEY, meter TEXT NOT NULL, port TEXT NOT NULL, "
                           "kind TEXT NOT NULL, block TEXT NOT NULL, names TEXT NOT NULL, "
                           "before_values TEXT NOT NULL, new_values TEXT NOT NULL, frames INTEGER NOT NULL, "
                           "started TEXT NOT NULL, ended TEXT NOT NULL DEFAULT '', state TEXT NOT NULL DEFAULT '', "
                           "delivered INTEGER NOT NULL DEFAULT 0, unsure INTEGER NOT NULL DEFAULT 0, "
                           "outcome TEXT NOT NULL DEFAULT '', reported INTEGER NOT NULL DEFAULT 0, "
                           "owner TEXT NOT NULL DEFAULT '')")};
  // Migrate records the new version even when a step is empty, so raising kSchemaVersion needs a
  // branch here as well.
  return {};
}

// Numbers the connections of the whole process, from any thread. Relaxed order is enough, as only
// the uniqueness of each number counts.
QAtomicInteger<quint64> gConnections;

}  // namespace

// UTC at a fixed width, so that comparing the texts compares the times; Page's ORDER BY relies on
// it. 14:05 in a UTC+3 zone is stored as 11:05:00.000Z.
QString TimeText(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")); }

// Registers and sets up the connection without opening it. Qt ties a connection to the thread that
// made it, so the object is to be used and destroyed on the thread that constructs it.
TRecordStore::TRecordStore(const TStoreUrl& url)
    : FUrl(url), FName(QStringLiteral("dravo-records-%1").arg(gConnections.fetchAndAddRelaxed(1))) {
  QSqlDatabase db =
      QSqlDatabase::addDatabase(url.engine == TStoreUrl::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), FName);
  if (url.engine == TStoreUrl::Sqlite) {
    db.setDatabaseName(url.path);
    // Two writers on one file wait for each other instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
  } else {
    // A host, port or user left unset falls to libpq's own defaults.
    if (!url.host.isEmpty()) db.setHostName(url.host);
    if (url.port > 0) db.setPort(url.port);
    db.setDatabaseName(url.database);
    if (!url.user.isEmpty()) db.setUserName(url.user);
    // Else the system's key store is asked when connecting, then libpq reads
    // ~/.pgpass or PGPASSFILE itself.
    if (!url.password.isEmpty()) db.setPassword(url.password);
    db.setConnectOptions(url.ConnectOptions());
  }
}

// The inner block ends the life of the `db` handle before removeDatabase, which warns of a
// connection still in use while a handle to it exists. The `false` keeps the lookup from opening a
// closed connection.
TRecordStore::~TRecordStore() {
  {
    QSqlDatabase db = QSqlDatabase::database(FName, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(FName);
}

// Covers errors of the connection itself, such as opening or committing. A failed statement leaves
// its error in its own QSqlQuery.
QString TRecordStore::LastError() const { return Why(QSqlDatabase::database(FName, false).lastError()); }

// For statements without values or rows to read. Pass a null `error` where a failure is of no
// interest, or where it must not overwrite an earlier message.
bool TRecordStore::Exec(const QString& sql, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  if (q.exec(sql)) return true;
  if (error) *error = Why(q.lastError());
  return false;
}

bool TRecordStore::OpenDb(QSqlDatabase& db) {
  // A password given in the address wins, and the key store is not asked. Without one from either
  // place the connection is still tried.
  if (FUrl.engine == TStoreUrl::Postgres && FUrl.password.isEmpty()) {
    QString why;
    // The password goes to the connection only; FUrl stays without it, so each reopening asks the
    // key store again. The static flag limits the message to one per process, however many stores
    // are opened.
    if (const auto password = keys::Find(FUrl.Account(), &why)) db.setPassword(*password);
    else if (static QAtomicInt told; !why.isEmpty() && told.testAndSetRelaxed(0, 1))
      qInfo("records: no key store (%s); the password comes from ~/.pgpass", qPrintable(why));
  }
  return db.open();
}

// May be called again on an open store: the connecting is skipped, and Migrate returns at once
// when the version is already right.
bool TRecordStore::Open(QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  // The connection is invalid when Qt could not load the driver plugin, which is told apart here
  // from a database that does not open.
  if (!db.isValid()) {
    if (error) *error = QStringLiteral("нет драйвера Qt SQL для %1").arg(db.driverName());
    return false;
  }
  if (!db.isOpen() && !OpenDb(db)) {
    if (error) *error = Why(db.lastError());
    return false;
  }
  // WAL is the file's own mode once set. Setting it needs the file to itself: while
  // another connection (the sender opening a new store at the same moment) holds it,
  // SQLite refuses at once, without waiting; that one sets it, so this one goes on.
  if (FUrl.engine == TStoreUrl::Sqlite) Exec(QStringLiteral("PRAGMA journal_mode=WAL"), nullptr);
  return Migrate(error);
}

// Connects without creating or changing a table, so the caller can look at a database before
// deciding to migrate it. A version of 0 means that there is no schema yet.
bool TRecordStore::Connect(QString* error, int* version) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  if (!db.isValid() || (!db.isOpen() && !OpenDb(db))) {
    if (error) *error = Why(db.lastError());
    return false;
  }
  *version = db.tables().contains(QStringLiteral("schema_version")) ? Version() : 0;
  return true;
}

// Gives 0 also when the table has no row or the query fails.
int TRecordStore::Version() {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next()) return 0;
  return q.value(0).toInt();
}

// Brings the schema up to kSchemaVersion in one transaction. Both engines roll back CREATE and
// ALTER too, so a step that fails leaves the schema as it was before the call.
bool TRecordStore::Migrate(QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  const bool pg = FUrl.engine == TStoreUrl::Postgres;
  // The usual case ends here without taking a lock.
  if (db.tables().contains(QStringLiteral("schema_version")) && Version() == kSchemaVersion) return true;
  // One migration at a time, even when several benches start on an empty server at once.
  if (!Exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
  // Passes no `error`, so the message of the statement that failed survives. It returns false so
  // that callers can return its result directly.
  auto rollback = [&] {
    Exec(QStringLiteral("ROLLBACK"), nullptr);
    return false;
  };
  // BEGIN alone does not keep other PostgreSQL sessions out, while SQLite's BEGIN IMMEDIATE
  // already holds the write lock. This lock goes away by itself at COMMIT or ROLLBACK; each
  // program that migrates must use the same number.
  if (pg && !Exec(QStringLiteral("SELECT pg_advisory_xact_lock(7321)"), error)) return rollback();
  // Read again under the lock, since another program may have migrated while this one waited. If
  // it did, the loop below has nothing to run and an empty transaction is committed.
  int v = db.tables().contains(QStringLiteral("schema_version")) ? Version() : -1;
  // A newer schema is refused rather than written to with statements that do not know it.
  if (v > kSchemaVersion) {
    if (error)
      *error = QStringLiteral("база записей новее этой программы (версия схемы %1, программа знает %2)")
                   .arg(v)
                   .arg(kSchemaVersion);
    return rollback();
  }
  // A store at version 2 runs Step(2) and becomes 3, then Step(3) and becomes 4, and so on up to
  // kSchemaVersion. A database without the version table (-1) starts at step 0.
  for (int from = v < 0 ? 0 : v; from < kSchemaVersion; ++from) {
    for (const QString& sql : Step(from, FUrl.engine))
      if (!Exec(sql, error)) return rollback();
    if (!Exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(from + 1), error)) return rollback();
  }
  // A COMMIT that fails can leave the transaction open in SQLite, hence the rollback; its false is
  // then the result.
  return Exec(QStringLiteral("COMMIT"), error) || rollback();
}

// The column that grows with each arrival. It settles the order of records with equal times in
// Page and gives Pending its sequence.
QString TRecordStore::Order() const {
  return FUrl.engine == TStoreUrl::Postgres ? QStringLiteral("seq") : QStringLiteral("rowid");
}

// All or nothing: one bad record undoes the whole list. The record and its pending mark are
// committed together, so a crash cannot leave a saved record that nobody would send. An id already
// stored keeps its first row, which makes sending a batch twice harmless; with `pending` it is
// marked again all the same.
bool TRecordStore::Put(const QList<history::TRecord>& records, QString* error, bool pending) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  if (!db.transaction()) {
    if (error) *error = Why(db.lastError());
    return false;
  }
  QSqlQuery q(db), p(db);
  q.prepare(QStringLiteral(
      "INSERT INTO records (id, meter, time, kind, names, old_values, new_values, ok, outcome, bench, operator, wrote) "
      "VALUES (:id, :meter, :time, :kind, :names, :old, :new, :ok, :outcome, :bench, :operator, :wrote) "
      "ON CONFLICT (id) DO NOTHING"));
  if (pending) p.prepare(QStringLiteral("INSERT INTO pending (id) VALUES (:id) ON CONFLICT (id) DO NOTHING"));
  for (const history::TRecord& r : records) {
    // The three lists are taken from the record's JSON form, which Fill hands back to FromJson
    // when reading.
    const QJsonObject o = history::ToJson(r);
    q.bindValue(QStringLiteral(":id"), r.id);
    q.bindValue(QStringLiteral(":meter"), Text(r.meter));
    q.bindValue(QStringLiteral(":time"), TimeText(r.time));
    q.bindValue(QStringLiteral(":kind"), Text(r.kind));
    q.bindValue(QStringLiteral(":names"), Json(o.value(QStringLiteral("names")).toArray()));
    q.bindValue(QStringLiteral(":old"), Json(o.value(QStringLiteral("old")).toArray()));
    q.bindValue(QStringLiteral(":new"), Json(o.value(QStringLiteral("new")).toArray()));
    q.bindValue(QStringLiteral(":ok"), r.ok ? 1 : 0);
    q.bindValue(QStringLiteral(":outcome"), Text(r.outcome));
    q.bindValue(QStringLiteral(":bench"), Text(r.bench));
    q.bindValue(QStringLiteral(":operator"), Text(r.oper));
    q.bindValue(QStringLiteral(":wrote"), Text(r.wrote));
    // Checked before the insert because the database would not refuse it: SQLite even takes NULL
    // in a text primary key.
    bool fine = !r.id.isEmpty() && q.exec();
    if (fine && pending) {
      p.bindValue(QStringLiteral(":id"), r.id);
      fine = p.exec();
    }
    if (!fine) {
      // Picks the first cause that applies: the missing id, the insert, then the pending mark. The
      // text is taken before the rollback.
      if (error)
        *error = r.id.isEmpty()                              ? QStringLiteral("запись без id")
                 : q.lastError().type() != QSqlError::NoError ? Why(q.lastError())
                                                              : Why(p.lastError());
      db.rollback();
      return false;
    }
  }
  if (db.commit()) return true;
  if (error) *error = Why(db.lastError());
  db.rollback();
  return false;
}

namespace {

// Reads columns by position, so the numbers here must follow kColumns. Rows are added to `out`,
// which is not cleared first.
bool Fill(QSqlQuery& q, QList<history::TRecord>* out) {
  while (q.next()) {
    QJsonObject o;
    o[QStringLiteral("meter")] = q.value(1).toString();
    o[QStringLiteral("time")] = q.value(2).toString();
    o[QStringLiteral("kind")] = q.value(3).toString();
    o[QStringLiteral("names")] = Array(q.value(4).toString());
    o[QStringLiteral("old")] = Array(q.value(5).toString());
    o[QStringLiteral("new")] = Array(q.value(6).toString());
    o[QStringLiteral("ok")] = q.value(7).toInt() != 0;
    o[QStringLiteral("outcome")] = q.value(8).toString();
    history::TRecord r;
    history::FromJson(o, &r);
    // Stored in UTC, handed out in the computer's local time.
    r.time = r.time.toLocalTime();
    // These four do not go through the JSON object, so they are set after FromJson has filled the
    // rest.
    r.id = q.value(0).toString();
    r.bench = q.value(9).toString();
    r.oper = q.value(10).toString();
    r.wrote = q.value(11).toString();
    out->append(r);
  }
  return true;
}

// Shared by Page and Pending. A new column goes at the end, with its index added in Fill, or the
// existing indexes shift.
const char kColumns[] = "id, meter, time, kind, names, old_values, new_values, ok, outcome, bench, operator, wrote";

}  // namespace

// Offset 50 with limit 50 gives the 51st to the 100th newest record. A record saved between two
// calls moves the rest down by one, so the last row of one page can come again as the first of the
// next.
bool TRecordStore::Page(const QString& meter, int offset, int limit, QList<history::TRecord>* out, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  // Fill walks the rows once, so Qt need not keep those already read. It has to be set before
  // exec.
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT %1 FROM records WHERE meter = :meter ORDER BY time DESC, %2 DESC LIMIT %3 OFFSET %4")
                .arg(QLatin1String(kColumns), Order())
                .arg(limit)
                .arg(offset));
  q.bindValue(QStringLiteral(":meter"), meter);
  if (!q.exec()) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  return Fill(q, out);
}

// Removes nothing: a record comes back at each call until DropPending is given its id. The oldest
// arrivals come first, so repeated batches work through the queue in order.
bool TRecordStore::Pending(int limit, QList<history::TRecord>* out, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT %1 FROM records WHERE id IN (SELECT id FROM pending) ORDER BY %2 LIMIT %3")
                  .arg(QLatin1String(kColumns), Order())
                  .arg(limit))) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  return Fill(q, out);
}

// Deletes only the marks; the records stay. An id without a mark is no error. When a delete fails,
// the marks dropped before it come back, and those records will be listed again.
bool TRecordStore::DropPending(const QStringList& ids, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  if (!db.transaction()) {
    if (error) *error = Why(db.lastError());
    return false;
  }
  QSqlQuery q(db);
  q.prepare(QStringLiteral("DELETE FROM pending WHERE id = :id"));
  for (const QString& id : ids) {
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec()) {
      if (error) *error = Why(q.lastError());
      db.rollback();
      return false;
    }
  }
  if (db.commit()) return true;
  if (error) *error = Why(db.lastError());
  return false;
}

// `yes` is set only when the query ran, so look at the result before reading it.
bool TRecordStore::Imported(const QString& bench, bool* yes, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.prepare(QStringLiteral("SELECT 1 FROM imports WHERE bench = :bench"));
  q.bindValue(QStringLiteral(":bench"), bench);
  if (!q.exec()) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  *yes = q.next();
  return true;
}

// Marking the same bench again succeeds and keeps the time of the first import.
bool TRecordStore::MarkImported(const QString& bench, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.prepare(QStringLiteral("INSERT INTO imports (bench, time) VALUES (:bench, :time) ON CONFLICT (bench) DO NOTHING"));
  q.bindValue(QStringLiteral(":bench"), bench);
  q.bindValue(QStringLiteral(":time"), TimeText(QDateTime::currentDateTime()));
  if (q.exec()) return true;
  if (error) *error = Why(q.lastError());
  return false;
}

}  // namespace dravo::records
