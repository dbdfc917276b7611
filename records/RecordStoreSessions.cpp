// The records store's sessions, document numbers and benches.
#include "RecordStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

#include "Session.h"
#include "StoreSql.h"

namespace dravo::records {

namespace {

using sql::Text;
using sql::Time;
using sql::Why;

// What a session is written with; what it is read with adds the store's own mark.
const char kSessionColumns[] = "id, meter, document_number, bench, opened, updated, closed, body";
// The mark comes last, at index 8 in FillSessions. PutSession writes with the shorter list, so the
// `clash` of the row passed in is ignored and replacing a session keeps the mark already stored.
const char kSessionRead[] = "id, meter, document_number, bench, opened, updated, closed, body, clash";

// The query has to select kSessionRead, and that order has to equal the member order of
// TSessionRow, since the row is built by position. Several neighbours are strings, so a swapped
// pair would still compile. Rows are appended to `out`.
void FillSessions(QSqlQuery& q, QList<TSessionRow>* out) {
  while (q.next())
    out->append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                 Time(q.value(4)), Time(q.value(5)), q.value(6).toInt() != 0, q.value(7).toString(),
                 q.value(8).toInt() != 0});
}

}  // namespace

// The row and its place on the pending list are committed together or not at all. True does not
// mean that the stored row changed: if the store has `updated` 10:05 and this one says 10:00, the
// WHERE fails, the newer row stays and the call still succeeds. Equal times change nothing either.
bool TRecordStore::PutSession(const TSessionRow& s, QString* error, bool pending, bool replace, bool* clash) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  // Cleared before the first return, so that true can only come from the refused insert below.
  if (clash) *clash = false;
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
                     // An older version arriving late (a resend, another program) never
                     // overwrites a newer one.
                     replace ? QStringLiteral("UPDATE SET meter = excluded.meter, document_number = excluded.document_number, "
                                              "bench = excluded.bench, opened = excluded.opened, updated = excluded.updated, "
                                              "closed = excluded.closed, body = excluded.body "
                                              "WHERE sessions.updated < excluded.updated")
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
  // The list holds ids only, and PendingSessions reads the session as it is by then. An id already
  // waiting is therefore left alone, however many changes follow.
  if (fine && pending) {
    p.prepare(QStringLiteral("INSERT INTO session_pending (id) VALUES (:id) ON CONFLICT (id) DO NOTHING"));
    p.bindValue(QStringLiteral(":id"), s.id);
    fine = p.exec();
  }
  if (fine && db.commit()) return true;
  // A repeated id is absorbed by ON CONFLICT (id), so a uniqueness error that still gets here is
  // about the document number.
  if (clash) *clash = sql::Unique(q.lastError());
  // The first failed step is reported: the session's insert, then the pending insert, then the
  // commit, whose error is kept by the connection. It is read before the rollback, which may set
  // an error of its own.
  if (error)
    *error = q.lastError().type() != QSqlError::NoError   ? Why(q.lastError())
             : p.lastError().type() != QSqlError::NoError ? Why(p.lastError())
                                                          : Why(db.lastError());
  db.rollback();
  return false;
}

// `where` is pasted into the SQL as it is, which lets callers add ORDER BY, LIMIT or FOR UPDATE;
// it has to be fixed text, with outside values going through `value`. No matching row is a success
// with `found` false and `out` untouched, while false means that the query failed.
bool TRecordStore::OneSession(const QString& where, const QString& key, const QString& value, TSessionRow* out,
                              bool* found, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT %1 FROM sessions WHERE %2").arg(QLatin1String(kSessionRead), where));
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

// Several sessions of one bench may be open at once; the sort on `updated` picks the one changed
// last.
bool TRecordStore::OpenSession(const QString& bench, TSessionRow* out, bool* found, QString* error) {
  return OneSession(QStringLiteral("bench = :bench AND closed = 0 ORDER BY updated DESC LIMIT 1"),
                    QStringLiteral(":bench"), bench, out, found, error);
}

bool TRecordStore::SessionById(const QString& id, TSessionRow* out, bool* found, QString* error) {
  return OneSession(QStringLiteral("id = :id"), QStringLiteral(":id"), id, out, found, error);
}

// Gives the sessions that have waited longest since their last change first. Reading removes
// nothing: each stays on the list until DropPendingSession is called for it. An id on the list
// with no session row is passed over.
bool TRecordStore::PendingSessions(int limit, QList<TSessionRow>* out, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT %1 FROM sessions WHERE id IN (SELECT id FROM session_pending) "
                             "ORDER BY updated LIMIT %2")
                  .arg(QLatin1String(kSessionRead))
                  .arg(limit))) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  FillSessions(q, out);
  return true;
}

// `updated` has to be the time in the row that was sent. If it was sent as of 10:00:00 and changed
// at 10:00:05 in the meantime, the times differ, nothing is deleted and the newer version goes out
// next time. That case also returns true.
bool TRecordStore::DropPendingSession(const QString& id, const QDateTime& updated, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  // A change kept while the send was under way has a later time: it stays to be sent.
  q.prepare(QStringLiteral("DELETE FROM session_pending WHERE id = :id AND "
                           "EXISTS (SELECT 1 FROM sessions WHERE sessions.id = :sid AND sessions.updated = :updated)"));
  q.bindValue(QStringLiteral(":id"), id);
  // The same id under a second name, so that each placeholder occurs once in the statement.
  q.bindValue(QStringLiteral(":sid"), id);
  q.bindValue(QStringLiteral(":updated"), TimeText(updated));
  if (q.exec()) return true;
  if (error) *error = Why(q.lastError());
  return false;
}

// The count is raised first and then read back inside the same transaction, so the number returned
// is the one this call made. With 7 stored and floor 0 the result is 8; with floor 12 it is 13;
// with no row yet and floor 0 it is 1. On PostgreSQL a plain BEGIN is enough, because the upsert
// locks the row until the commit. It starts its own transaction, so it cannot be called inside
// another on this connection. `number` counts only when true is returned.
bool TRecordStore::TakeNumber(const QString& prefix, int year, int floor, int* number, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  const bool pg = FUrl.engine == TStoreUrl::Postgres;
  // SQLite: the write lock from the start, so that a second taker waits instead of failing.
  if (!Exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
  QSqlQuery q(db);
  // The larger of two values is GREATEST in PostgreSQL, where MAX is only an aggregate; SQLite's
  // MAX takes two arguments.
  q.prepare(QStringLiteral("INSERT INTO document_numbers (prefix, year, last_number) VALUES (:prefix, :year, :next) "
                           "ON CONFLICT (prefix, year) DO UPDATE SET last_number = "
                           "%1(document_numbers.last_number + 1, excluded.last_number)")
                .arg(pg ? QStringLiteral("GREATEST") : QStringLiteral("MAX")));
  q.bindValue(QStringLiteral(":prefix"), prefix);
  q.bindValue(QStringLiteral(":year"), year);
  // A negative floor counts as 0, so the first number of a prefix and year is at least 1.
  q.bindValue(QStringLiteral(":next"), std::max(floor, 0) + 1);
  QSqlQuery r(db);
  r.prepare(QStringLiteral("SELECT last_number FROM document_numbers WHERE prefix = :prefix AND year = :year"));
  r.bindValue(QStringLiteral(":prefix"), prefix);
  r.bindValue(QStringLiteral(":year"), year);
  if (q.exec() && r.exec() && r.next()) {
    *number = r.value(0).toInt();
    // Ends the SELECT before the commit, since SQLite holds its read lock for as long as a
    // statement is still active.
    r.finish();
    if (Exec(QStringLiteral("COMMIT"), error)) return true;
  } else if (error) {
    *error = q.lastError().type() != QSqlError::NoError ? Why(q.lastError()) : Why(r.lastError());
  }
  r.finish();
  // Passes no error pointer, so the reason already in `error` is not overwritten.
  Exec(QStringLiteral("ROLLBACK"), nullptr);
  return false;
}

// Only looks and reserves nothing: another program may take the following number right after.
// TakeNumber is the way to get one.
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

// A single statement, so it needs no transaction of its own. It never lowers the count: with 7
// stored, 12 makes it 12 and the next TakeNumber with floor 0 gives 13, while 5 leaves it at 7.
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

// The rows come in no particular order and are added to whatever `out` already holds.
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

}  // namespace dravo::records

namespace dravo::records {

bool TRecordStore::Sessions(const TSessionFilter& f, QList<TSessionRow>* out, QString* error) {
  // Each condition added here has its bindValue below under the same test. The two have to change
  // together, or a placeholder is left unbound or a value has no place to go.
  QStringList where;
  if (!f.meter.isEmpty()) where << QStringLiteral("meter = :meter");
  // The operator's dates are local days; the store keeps UTC texts that sort as the time.
  if (f.from.isValid()) where << QStringLiteral("opened >= :from");
  if (f.to.isValid()) where << QStringLiteral("opened < :to");
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.setForwardOnly(true);
  // The id settles sessions opened at the same moment, so the order, and what the limit cuts off,
  // is the same on every call.
  q.prepare(QStringLiteral("SELECT %1 FROM sessions %2 ORDER BY opened DESC, id DESC LIMIT :limit")
                .arg(QLatin1String(kSessionRead),
                     where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND "))));
  if (!f.meter.isEmpty()) q.bindValue(QStringLiteral(":meter"), f.meter);
  if (f.from.isValid()) q.bindValue(QStringLiteral(":from"), TimeText(f.from.startOfDay()));
  // The bound is the start of the following local day and is itself excluded, so the whole last
  // day counts to its final millisecond, even when a clock change makes it 23 or 25 hours long.
  // With both dates on 3 March, the list covers exactly that day.
  if (f.to.isValid()) q.bindValue(QStringLiteral(":to"), TimeText(f.to.addDays(1).startOfDay()));
  // SQLite takes a negative LIMIT as no limit and PostgreSQL rejects it; here it gives an empty
  // list on both.
  q.bindValue(QStringLiteral(":limit"), std::max(f.limit, 0));
  if (!q.exec()) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  FillSessions(q, out);
  return true;
}

// Unmarked rows sort before marked ones, so the holder wins even over an older session: with a
// marked one opened in January and an unmarked one in February, February's is returned. Among
// marked ones alone the earliest opened is taken.
bool TRecordStore::SessionByNumber(const QString& number, TSessionRow* out, bool* found, QString* error) {
  return OneSession(QStringLiteral("document_number = :number ORDER BY clash, opened, id LIMIT 1"),
                    QStringLiteral(":number"), number, out, found, error);
}

// The code is judged as given, neither trimmed nor put in capitals first. The rule itself is in
// session::IsBenchCode; only the empty code has its own wording.
QString BenchCodeRefusal(const QString& code) {
  if (code.isEmpty()) return QStringLiteral("Код стенда не задан: нужно от 1 до 8 латинских букв A–Z и цифр.");
  if (!session::IsBenchCode(code.toStdString()))
    return QStringLiteral("Код стенда «%1» не подходит: нужно от 1 до 8 латинских букв A–Z и цифр, "
                          "хотя бы одна буква.")
        .arg(code);
  return {};
}

namespace {

// These texts are the row keys in bench_info. Under a changed key BenchInfo would find nothing in
// an existing store and make a new installation id or code.
const QString kInstallation = QStringLiteral("installation");
const QString kBenchCode = QStringLiteral("bench_code");

// Four hex digits of the installation's id; one of them a letter, as every code has.
QString DefaultCode(const QString& installation) {
  // An id starting 9f3c gives 9F3C. One shorter than four characters is filled up with A.
  QString code = QString(installation).remove(u'-').left(4).toUpper();
  while (code.size() < 4) code += u'A';
  bool letter = false;
  for (const QChar c : code) letter = letter || c.isLetter();
  // Reached only when all four are digits. The first becomes a letter from A to F by its
  // remainder: 7204 gives 7 % 6 = 1, so B204.
  if (!letter) code[0] = QChar(u'A' + (code[0].unicode() - u'0') % 6);
  return code;
}

}  // namespace

// The installation comes first because the default code is derived from it. Each value is read
// before anything is inserted, so later calls usually write nothing.
bool TRecordStore::BenchInfo(TBenchInfo* out, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  // A missing key is a success with an empty value, which the steps below take as the sign to make
  // one; false is kept for a failed query.
  const auto get = [&](const QString& key, QString* value) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM bench_info WHERE key = :key"));
    q.bindValue(QStringLiteral(":key"), key);
    if (!q.exec()) {
      if (error) *error = Why(q.lastError());
      return false;
    }
    *value = q.next() ? q.value(0).toString() : QString();
    return true;
  };
  // Made once: a second program making them at the same moment keeps the first one's.
  const auto make = [&](const QString& key, const QString& value, QString* kept) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO bench_info (key, value) VALUES (:key, :value) ON CONFLICT (key) DO NOTHING"));
    q.bindValue(QStringLiteral(":key"), key);
    q.bindValue(QStringLiteral(":value"), value);
    if (!q.exec()) {
      if (error) *error = Why(q.lastError());
      return false;
    }
    // Reads the stored value instead of trusting the one just offered, because the insert does
    // nothing when another program was first.
    return get(key, kept);
  };
  if (!get(kInstallation, &out->installation)) return false;
  if (out->installation.isEmpty() &&
      !make(kInstallation, QUuid::createUuid().toString(QUuid::WithoutBraces), &out->installation))
    return false;
  if (!get(kBenchCode, &out->code)) return false;
  // The code is built from the installation as read back, so two programs racing here derive the
  // same one.
  if (out->code.isEmpty() && !make(kBenchCode, DefaultCode(out->installation), &out->code)) return false;
  return true;
}

// Replaces the code in this store only; claiming it on a lab's server is a separate call to
// RegisterBench. A refused code leaves the stored one in place.
bool TRecordStore::SetBenchCode(const QString& code, QString* error) {
  const QString refusal = BenchCodeRefusal(code);
  if (!refusal.isEmpty()) {
    if (error) *error = refusal;
    return false;
  }
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.prepare(QStringLiteral("INSERT INTO bench_info (key, value) VALUES (:key, :value) "
                           "ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
  q.bindValue(QStringLiteral(":key"), kBenchCode);
  q.bindValue(QStringLiteral(":value"), code);
  if (q.exec()) return true;
  if (error) *error = Why(q.lastError());
  return false;
}

// Insert, then read who holds the code; the answer comes from the row, not from whether the insert
// took effect. Calling again for the same installation is therefore harmless and gives `ours`
// true, but the host and time stay those of the first registration.
bool TRecordStore::RegisterBench(const QString& code, const QString& installation, const QString& host, bool* ours,
                                 QString* holder, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  QSqlQuery q(db);
  // The first installation to name a code keeps it.
  q.prepare(QStringLiteral("INSERT INTO benches (code, installation, host, registered) "
                           "VALUES (:code, :installation, :host, :registered) ON CONFLICT (code) DO NOTHING"));
  q.bindValue(QStringLiteral(":code"), code);
  q.bindValue(QStringLiteral(":installation"), installation);
  q.bindValue(QStringLiteral(":host"), Text(host));
  q.bindValue(QStringLiteral(":registered"), TimeText(QDateTime::currentDateTime()));
  QSqlQuery r(db);
  r.prepare(QStringLiteral("SELECT installation, host FROM benches WHERE code = :code"));
  r.bindValue(QStringLiteral(":code"), code);
  // The last case, both statements fine but no row to read, has no SQL error to show and gets its
  // own message.
  if (!q.exec() || !r.exec() || !r.next()) {
    if (error)
      *error = q.lastError().type() != QSqlError::NoError   ? Why(q.lastError())
               : r.lastError().type() != QSqlError::NoError ? Why(r.lastError())
                                                            : QStringLiteral("код стенда %1 не записан").arg(code);
    return false;
  }
  *ours = r.value(0).toString() == installation;
  // Filled in either case, so when `ours` is true it is the host this installation first
  // registered with.
  if (holder) *holder = r.value(1).toString();
  return true;
}

// Both lists are counted in one statement, so the sum belongs to a single moment.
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

// `change` runs inside the transaction: it must not start another on this connection, and on
// SQLite other writers wait while it runs. It also has to move `updated` forward itself, since
// DropPendingSession recognises a later change by that time alone. A missing row returns false
// with `error` untouched, whereas `change` declining returns true, so callers should look at
// `found` as well.
bool TRecordStore::ChangeSession(const QString& id, const std::function<bool(TSessionRow*)>& change, bool* found,
                                 QString* error) {
  const bool pg = FUrl.engine == TStoreUrl::Postgres;
  *found = false;
  // SQLite: the write lock before the read, so that a second program's change waits
  // for this one and then reads it.
  if (!Exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
  // Returns false so that a failing step can undo the transaction and leave in one statement.
  auto rollback = [this] {
    Exec(QStringLiteral("ROLLBACK"), nullptr);
    return false;
  };
  TSessionRow row;
  // PostgreSQL's BEGIN locks nothing, so FOR UPDATE holds the row until the commit and a second
  // program waits there. SQLite has no such clause and already has the write lock.
  if (!OneSession(pg ? QStringLiteral("id = :id FOR UPDATE") : QStringLiteral("id = :id"), QStringLiteral(":id"), id,
                  &row, found, error))
    return rollback();
  if (!*found || !change(&row)) {
    rollback();
    return *found;
  }
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  QSqlQuery q(db);
  // The bench and the clash mark are not among the columns written, so what `change` does to those
  // two fields is dropped.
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
  // If the commit fails the transaction may still be open; rolling it back lets the next BEGIN on
  // this connection work.
  return Exec(QStringLiteral("COMMIT"), error) || rollback();
}

}  // namespace dravo::records
