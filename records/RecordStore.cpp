#include "RecordStore.h"

#include "KeyStore.h"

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

// A null QString binds as NULL; the columns hold texts, maybe empty.
QString Text(const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; }

QString Json(const QJsonArray& a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }
QJsonArray Array(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

QString Why(const QSqlError& e) {
  QString t = e.text().trimmed();
  return t.isEmpty() ? QStringLiteral("неизвестная ошибка базы данных") : t;
}

// Each step takes the schema one version up; step i leads to version i + 1.
QStringList Step(int from, TStoreUrl::TEngine engine) {
  const bool pg = engine == TStoreUrl::Postgres;
  if (from == 0)
    return {QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE records (id TEXT PRIMARY KEY, meter TEXT NOT NULL, time TEXT NOT NULL, "
                           "kind TEXT NOT NULL, names TEXT NOT NULL, old_values TEXT NOT NULL, "
                           "new_values TEXT NOT NULL, ok INTEGER NOT NULL, outcome TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX records_meter_time ON records (meter, time)"),
            QStringLiteral("INSERT INTO schema_version (version) VALUES (0)")};
  if (from == 1) {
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
  return {};
}

QAtomicInteger<quint64> gConnections;

}  // namespace

QString TimeText(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")); }

TRecordStore::TRecordStore(const TStoreUrl& url)
    : FUrl(url), FName(QStringLiteral("dravo-records-%1").arg(gConnections.fetchAndAddRelaxed(1))) {
  QSqlDatabase db =
      QSqlDatabase::addDatabase(url.engine == TStoreUrl::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), FName);
  if (url.engine == TStoreUrl::Sqlite) {
    db.setDatabaseName(url.path);
    // Two writers on one file wait for each other instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
  } else {
    if (!url.host.isEmpty()) db.setHostName(url.host);
    if (url.port > 0) db.setPort(url.port);
    db.setDatabaseName(url.database);
    if (!url.user.isEmpty()) db.setUserName(url.user);
    // Else the system's key store is asked when connecting, then libpq reads
    // ~/.pgpass or PGPASSFILE itself.
    if (!url.password.isEmpty()) db.setPassword(url.password);
    db.setConnectOptions(url.options);
  }
}

TRecordStore::~TRecordStore() {
  {
    QSqlDatabase db = QSqlDatabase::database(FName, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(FName);
}

QString TRecordStore::LastError() const { return Why(QSqlDatabase::database(FName, false).lastError()); }

bool TRecordStore::Exec(const QString& sql, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  if (q.exec(sql)) return true;
  if (error) *error = Why(q.lastError());
  return false;
}

bool TRecordStore::OpenDb(QSqlDatabase& db) {
  if (FUrl.engine == TStoreUrl::Postgres && FUrl.password.isEmpty()) {
    QString why;
    if (const auto password = keys::Find(FUrl.Account(), &why)) db.setPassword(*password);
    else if (static QAtomicInt told; !why.isEmpty() && told.testAndSetRelaxed(0, 1))
      qInfo("records: no key store (%s); the password comes from ~/.pgpass", qPrintable(why));
  }
  return db.open();
}

bool TRecordStore::Open(QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  if (!db.isValid()) {
    if (error) *error = QStringLiteral("нет драйвера Qt SQL для %1").arg(db.driverName());
    return false;
  }
  if (!db.isOpen() && !OpenDb(db)) {
    if (error) *error = Why(db.lastError());
    return false;
  }
  if (FUrl.engine == TStoreUrl::Sqlite && !Exec(QStringLiteral("PRAGMA journal_mode=WAL"), error)) return false;
  return Migrate(error);
}

bool TRecordStore::Connect(QString* error, int* version) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  if (!db.isValid() || (!db.isOpen() && !OpenDb(db))) {
    if (error) *error = Why(db.lastError());
    return false;
  }
  *version = db.tables().contains(QStringLiteral("schema_version")) ? Version() : 0;
  return true;
}

int TRecordStore::Version() {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next()) return 0;
  return q.value(0).toInt();
}

bool TRecordStore::Migrate(QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  const bool pg = FUrl.engine == TStoreUrl::Postgres;
  if (db.tables().contains(QStringLiteral("schema_version")) && Version() == kSchemaVersion) return true;
  // One migration at a time, even when several benches start on an empty server at once.
  if (!Exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
  auto rollback = [&] {
    Exec(QStringLiteral("ROLLBACK"), nullptr);
    return false;
  };
  if (pg && !Exec(QStringLiteral("SELECT pg_advisory_xact_lock(7321)"), error)) return rollback();
  int v = db.tables().contains(QStringLiteral("schema_version")) ? Version() : -1;
  if (v > kSchemaVersion) {
    if (error)
      *error = QStringLiteral("база записей новее этой программы (версия схемы %1, программа знает %2)")
                   .arg(v)
                   .arg(kSchemaVersion);
    return rollback();
  }
  for (int from = v < 0 ? 0 : v; from < kSchemaVersion; ++from) {
    for (const QString& sql : Step(from, FUrl.engine))
      if (!Exec(sql, error)) return rollback();
    if (!Exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(from + 1), error)) return rollback();
  }
  return Exec(QStringLiteral("COMMIT"), error) || rollback();
}

QString TRecordStore::Order() const {
  return FUrl.engine == TStoreUrl::Postgres ? QStringLiteral("seq") : QStringLiteral("rowid");
}

bool TRecordStore::Put(const QList<history::TRecord>& records, QString* error, bool pending) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  if (!db.transaction()) {
    if (error) *error = Why(db.lastError());
    return false;
  }
  QSqlQuery q(db), p(db);
  q.prepare(QStringLiteral(
      "INSERT INTO records (id, meter, time, kind, names, old_values, new_values, ok, outcome, bench, operator) "
      "VALUES (:id, :meter, :time, :kind, :names, :old, :new, :ok, :outcome, :bench, :operator) "
      "ON CONFLICT (id) DO NOTHING"));
  if (pending) p.prepare(QStringLiteral("INSERT INTO pending (id) VALUES (:id) ON CONFLICT (id) DO NOTHING"));
  for (const history::TRecord& r : records) {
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
    bool fine = !r.id.isEmpty() && q.exec();
    if (fine && pending) {
      p.bindValue(QStringLiteral(":id"), r.id);
      fine = p.exec();
    }
    if (!fine) {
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
    r.time = r.time.toLocalTime();
    r.id = q.value(0).toString();
    r.bench = q.value(9).toString();
    r.oper = q.value(10).toString();
    out->append(r);
  }
  return true;
}

const char kColumns[] = "id, meter, time, kind, names, old_values, new_values, ok, outcome, bench, operator";

}  // namespace

bool TRecordStore::Page(const QString& meter, int offset, int limit, QList<history::TRecord>* out, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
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

namespace dravo::records {

namespace {

const char kSessionColumns[] = "id, meter, document_number, bench, opened, updated, closed, body";

QDateTime Time(const QVariant& v) { return QDateTime::fromString(v.toString(), Qt::ISODateWithMs); }

void FillSessions(QSqlQuery& q, QList<TSessionRow>* out) {
  while (q.next())
    out->append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                 Time(q.value(4)), Time(q.value(5)), q.value(6).toInt() != 0, q.value(7).toString()});
}

}  // namespace

bool TRecordStore::PutSession(const TSessionRow& s, QString* error, bool pending, bool replace) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  if (s.id.isEmpty()) {
    if (error) *error = QStringLiteral("сеанс без id");
    return false;
  }
  if (!db.transaction()) {
    if (error) *error = Why(db.lastError());
    return false;
  }
  QSqlQuery q(db);
  q.prepare(QStringLiteral(
      "INSERT INTO sessions (%1) VALUES (:id, :meter, :number, :bench, :opened, :updated, :closed, :body) "
      "ON CONFLICT (id) DO %2")
                .arg(QLatin1String(kSessionColumns),
                     replace ? QStringLiteral("UPDATE SET meter = excluded.meter, document_number = excluded.document_number, "
                                              "bench = excluded.bench, opened = excluded.opened, updated = excluded.updated, "
                                              "closed = excluded.closed, body = excluded.body")
                             : QStringLiteral("NOTHING")));
  q.bindValue(QStringLiteral(":id"), s.id);
  q.bindValue(QStringLiteral(":meter"), Text(s.meter));
  q.bindValue(QStringLiteral(":number"), Text(s.documentNumber));
  q.bindValue(QStringLiteral(":bench"), Text(s.bench));
  q.bindValue(QStringLiteral(":opened"), TimeText(s.opened));
  q.bindValue(QStringLiteral(":updated"), TimeText(s.updated));
  q.bindValue(QStringLiteral(":closed"), s.closed ? 1 : 0);
  q.bindValue(QStringLiteral(":body"), Text(s.body));
  bool fine = q.exec();
  QSqlQuery p(db);
  if (fine && pending) {
    p.prepare(QStringLiteral("INSERT INTO session_pending (id) VALUES (:id) ON CONFLICT (id) DO NOTHING"));
    p.bindValue(QStringLiteral(":id"), s.id);
    fine = p.exec();
  }
  if (fine && db.commit()) return true;
  if (error)
    *error = q.lastError().type() != QSqlError::NoError   ? Why(q.lastError())
             : p.lastError().type() != QSqlError::NoError ? Why(p.lastError())
                                                          : Why(db.lastError());
  db.rollback();
  return false;
}

bool TRecordStore::OneSession(const QString& where, const QString& key, const QString& value, TSessionRow* out,
                              bool* found, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT %1 FROM sessions WHERE %2").arg(QLatin1String(kSessionColumns), where));
  q.bindValue(key, value);
  if (!q.exec()) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  QList<TSessionRow> rows;
  FillSessions(q, &rows);
  *found = !rows.isEmpty();
  if (*found) *out = rows.front();
  return true;
}

bool TRecordStore::OpenSession(const QString& bench, TSessionRow* out, bool* found, QString* error) {
  return OneSession(QStringLiteral("bench = :bench AND closed = 0 ORDER BY updated DESC LIMIT 1"),
                    QStringLiteral(":bench"), bench, out, found, error);
}

bool TRecordStore::SessionById(const QString& id, TSessionRow* out, bool* found, QString* error) {
  return OneSession(QStringLiteral("id = :id"), QStringLiteral(":id"), id, out, found, error);
}

bool TRecordStore::PendingSessions(int limit, QList<TSessionRow>* out, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT %1 FROM sessions WHERE id IN (SELECT id FROM session_pending) "
                             "ORDER BY updated LIMIT %2")
                  .arg(QLatin1String(kSessionColumns))
                  .arg(limit))) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  FillSessions(q, out);
  return true;
}

bool TRecordStore::DropPendingSession(const QString& id, const QDateTime& updated, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  // A change kept while the send was under way has a later time: it stays to be sent.
  q.prepare(QStringLiteral("DELETE FROM session_pending WHERE id = :id AND "
                           "EXISTS (SELECT 1 FROM sessions WHERE sessions.id = :sid AND sessions.updated = :updated)"));
  q.bindValue(QStringLiteral(":id"), id);
  q.bindValue(QStringLiteral(":sid"), id);
  q.bindValue(QStringLiteral(":updated"), TimeText(updated));
  if (q.exec()) return true;
  if (error) *error = Why(q.lastError());
  return false;
}

bool TRecordStore::TakeNumber(const QString& prefix, int year, int floor, int* number, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  const bool pg = FUrl.engine == TStoreUrl::Postgres;
  // SQLite: the write lock from the start, so that a second taker waits instead of failing.
  if (!Exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
  QSqlQuery q(db);
  q.prepare(QStringLiteral("INSERT INTO document_numbers (prefix, year, last_number) VALUES (:prefix, :year, :next) "
                           "ON CONFLICT (prefix, year) DO UPDATE SET last_number = "
                           "%1(document_numbers.last_number + 1, excluded.last_number)")
                .arg(pg ? QStringLiteral("GREATEST") : QStringLiteral("MAX")));
  q.bindValue(QStringLiteral(":prefix"), prefix);
  q.bindValue(QStringLiteral(":year"), year);
  q.bindValue(QStringLiteral(":next"), std::max(floor, 0) + 1);
  QSqlQuery r(db);
  r.prepare(QStringLiteral("SELECT last_number FROM document_numbers WHERE prefix = :prefix AND year = :year"));
  r.bindValue(QStringLiteral(":prefix"), prefix);
  r.bindValue(QStringLiteral(":year"), year);
  if (q.exec() && r.exec() && r.next()) {
    *number = r.value(0).toInt();
    r.finish();
    if (Exec(QStringLiteral("COMMIT"), error)) return true;
  } else if (error) {
    *error = q.lastError().type() != QSqlError::NoError ? Why(q.lastError()) : Why(r.lastError());
  }
  r.finish();
  Exec(QStringLiteral("ROLLBACK"), nullptr);
  return false;
}

bool TRecordStore::LastNumber(const QString& prefix, int year, int* last, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.prepare(QStringLiteral("SELECT last_number FROM document_numbers WHERE prefix = :prefix AND year = :year"));
  q.bindValue(QStringLiteral(":prefix"), prefix);
  q.bindValue(QStringLiteral(":year"), year);
  if (!q.exec()) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  *last = q.next() ? q.value(0).toInt() : 0;
  return true;
}

bool TRecordStore::RaiseNumber(const QString& prefix, int year, int number, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.prepare(QStringLiteral("INSERT INTO document_numbers (prefix, year, last_number) VALUES (:prefix, :year, :n) "
                           "ON CONFLICT (prefix, year) DO UPDATE SET last_number = "
                           "%1(document_numbers.last_number, excluded.last_number)")
                .arg(FUrl.engine == TStoreUrl::Postgres ? QStringLiteral("GREATEST") : QStringLiteral("MAX")));
  q.bindValue(QStringLiteral(":prefix"), prefix);
  q.bindValue(QStringLiteral(":year"), year);
  q.bindValue(QStringLiteral(":n"), number);
  if (q.exec()) return true;
  if (error) *error = Why(q.lastError());
  return false;
}

bool TRecordStore::Counts(QList<TCount>* out, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT prefix, year, last_number FROM document_numbers"))) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  while (q.next()) out->append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt()});
  return true;
}

bool TRecordStore::PendingCount(int* n, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  if (!q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM pending) + (SELECT COUNT(*) FROM session_pending)")) ||
      !q.next()) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  *n = q.value(0).toInt();
  return true;
}

bool TRecordStore::ChangeSession(const QString& id, const std::function<bool(TSessionRow*)>& change, bool* found,
                                 QString* error) {
  const bool pg = FUrl.engine == TStoreUrl::Postgres;
  *found = false;
  // SQLite: the write lock before the read, so that a second program's change waits
  // for this one and then reads it.
  if (!Exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
  auto rollback = [this] {
    Exec(QStringLiteral("ROLLBACK"), nullptr);
    return false;
  };
  TSessionRow row;
  if (!OneSession(pg ? QStringLiteral("id = :id FOR UPDATE") : QStringLiteral("id = :id"), QStringLiteral(":id"), id,
                  &row, found, error))
    return rollback();
  if (!*found || !change(&row)) {
    rollback();
    return *found;
  }
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  QSqlQuery q(db);
  q.prepare(QStringLiteral("UPDATE sessions SET meter = :meter, document_number = :number, opened = :opened, "
                           "updated = :updated, closed = :closed, body = :body WHERE id = :id"));
  q.bindValue(QStringLiteral(":meter"), Text(row.meter));
  q.bindValue(QStringLiteral(":number"), Text(row.documentNumber));
  q.bindValue(QStringLiteral(":opened"), TimeText(row.opened));
  q.bindValue(QStringLiteral(":updated"), TimeText(row.updated));
  q.bindValue(QStringLiteral(":closed"), row.closed ? 1 : 0);
  q.bindValue(QStringLiteral(":body"), Text(row.body));
  q.bindValue(QStringLiteral(":id"), id);
  QSqlQuery p(db);
  p.prepare(QStringLiteral("INSERT INTO session_pending (id) VALUES (:id) ON CONFLICT (id) DO NOTHING"));
  p.bindValue(QStringLiteral(":id"), id);
  if (!q.exec() || !p.exec()) {
    if (error) *error = q.lastError().type() != QSqlError::NoError ? Why(q.lastError()) : Why(p.lastError());
    return rollback();
  }
  return Exec(QStringLiteral("COMMIT"), error) || rollback();
}

}  // namespace dravo::records
