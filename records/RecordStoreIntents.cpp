// The records store's write intents: a write to a meter kept before its first frame and
// its outcome after, so that one cut short by a crash is found on the next start.
#include "RecordStore.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cmath>

#include "StoreSql.h"

namespace dravo::records {

namespace {

using sql::Array;
using sql::Json;
using sql::Text;
using sql::Time;
using sql::Why;

// BeginIntent fills these columns and OpenIntents reads them back by position, so the VALUES list
// there and the indices 0 to 16 in the reading loop follow this order. A column added in the
// middle shifts every index after it.
const char kIntentColumns[] =
    "id, meter, port, kind, block, names, before_values, new_values, frames, started, ended, state, delivered, "
    "unsure, outcome, reported, owner";

// Each float becomes one JSON string in the order given, so position i in the stored text is
// position i in the vector. The overload below turns the text back.
QString Floats(const std::vector<float>& v) {
  QJsonArray a;
  for (const float x : v) a.append(history::KeptText(x));
  return Json(a);
}

// A value that is no number stays NaN, as the write had it; the column only ever holds
// what Floats wrote.
std::vector<float> Floats(const QString& text) {
  std::vector<float> out;
  for (const QJsonValue& v : Array(text)) {
    // Set before each read, so an element that gives no number still takes its place in the result
    // and the values after it do not move.
    float x = std::nanf("");
    history::ReadFloat(v.toString(), &x);
    out.push_back(x);
  }
  return out;
}

// The match is exact and case-sensitive: "part" passes, "Part" does not. EndIntent asks this
// before it touches the database.
bool KnownState(const QString& s) {
  for (const char* w : {"ok", "failed", "none", "part"})
    if (s == QLatin1String(w)) return true;
  return false;
}

// The ended time; empty while the write is not ended.
QString EndText(const QDateTime& t) { return t.isValid() ? TimeText(t) : QString(QLatin1String("")); }

}  // namespace

// One INSERT stores the whole row, the outcome fields included, as they stand in `w`. On false no
// row was written, so a crash during the write would leave nothing for OpenIntents to find.
bool TRecordStore::BeginIntent(const TIntentRow& w, QString* error) {
  if (w.id.isEmpty() || !w.started.isValid()) {
    if (error) *error = QStringLiteral("намерение записи без id или времени начала");
    return false;
  }
  // The `false` keeps Qt from opening the connection here. Connect or Open has to have succeeded
  // first; on a closed connection the exec fails and its error is returned.
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.prepare(QStringLiteral("INSERT INTO write_intents (%1) VALUES (:id, :meter, :port, :kind, :block, :names, "
                           ":before, :new, :frames, :started, :ended, :state, :delivered, :unsure, :outcome, :reported, :owner)")
                .arg(QLatin1String(kIntentColumns)));
  q.bindValue(QStringLiteral(":id"), w.id);
  q.bindValue(QStringLiteral(":meter"), Text(w.meter));
  q.bindValue(QStringLiteral(":port"), Text(w.port));
  q.bindValue(QStringLiteral(":kind"), Text(w.kind));
  q.bindValue(QStringLiteral(":block"), Text(w.block));
  q.bindValue(QStringLiteral(":names"), Json(QJsonArray::fromStringList(w.names)));
  q.bindValue(QStringLiteral(":before"), Floats(w.before));
  q.bindValue(QStringLiteral(":new"), Floats(w.values));
  q.bindValue(QStringLiteral(":frames"), w.frames);
  q.bindValue(QStringLiteral(":started"), TimeText(w.started));
  q.bindValue(QStringLiteral(":ended"), EndText(w.ended));
  q.bindValue(QStringLiteral(":state"), Text(w.state));
  q.bindValue(QStringLiteral(":delivered"), w.delivered);
  q.bindValue(QStringLiteral(":unsure"), w.unsure ? 1 : 0);
  q.bindValue(QStringLiteral(":outcome"), Text(w.outcome));
  q.bindValue(QStringLiteral(":reported"), w.reported ? 1 : 0);
  q.bindValue(QStringLiteral(":owner"), Text(w.owner));
  if (q.exec()) return true;
  if (error) *error = Why(q.lastError());
  return false;
}

// Rewrites only the outcome columns; the values before and after the write and the `reported` mark
// stay as BeginIntent left them. The row is chosen by id alone, so a second end for the same id
// replaces the first. With 2 of 5 frames known to have arrived, for example, the row would get
// state "part" and delivered 2.
bool TRecordStore::EndIntent(const QString& id, const QString& state, int delivered, bool unsure,
                             const QString& outcome, const QDateTime& ended, QString* error) {
  if (!KnownState(state) || !ended.isValid()) {
    if (error) *error = QStringLiteral("конец записи «%1» без времени или с неизвестным исходом «%2»").arg(id, state);
    return false;
  }
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.prepare(QStringLiteral("UPDATE write_intents SET ended = :ended, state = :state, delivered = :delivered, "
                           "unsure = :unsure, outcome = :outcome WHERE id = :id"));
  q.bindValue(QStringLiteral(":ended"), TimeText(ended));
  q.bindValue(QStringLiteral(":state"), state);
  q.bindValue(QStringLiteral(":delivered"), delivered);
  q.bindValue(QStringLiteral(":unsure"), unsure ? 1 : 0);
  q.bindValue(QStringLiteral(":outcome"), Text(outcome));
  q.bindValue(QStringLiteral(":id"), id);
  if (!q.exec()) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  // An UPDATE that matches no row is still a success in SQL, so the count is what reveals an
  // unknown id. Both engines count matched rows even when the values do not change, so repeating
  // the same end returns true.
  if (q.numRowsAffected() > 0) return true;
  if (error) *error = QStringLiteral("намерения записи «%1» в хранилище нет").arg(id);
  return false;
}

// Rows are appended to `out`, which is not cleared. The owner is not part of the condition, so a
// write that another running program has in progress is listed too; `owner` lets the caller tell
// them apart.
bool TRecordStore::OpenIntents(QList<TIntentRow>* out, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.setForwardOnly(true);
  // Sorting the text of `started` sorts by time, because TimeText writes it in a sortable form;
  // the id settles equal times.
  if (!q.exec(QStringLiteral("SELECT %1 FROM write_intents WHERE ended = '' AND reported = 0 ORDER BY started, id")
                  .arg(QLatin1String(kIntentColumns)))) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  while (q.next()) {
    TIntentRow w;
    w.id = q.value(0).toString();
    w.meter = q.value(1).toString();
    w.port = q.value(2).toString();
    w.kind = q.value(3).toString();
    w.block = q.value(4).toString();
    for (const QJsonValue& n : Array(q.value(5).toString())) w.names << n.toString();
    w.before = Floats(q.value(6).toString());
    w.values = Floats(q.value(7).toString());
    w.frames = q.value(8).toInt();
    w.started = Time(q.value(9));
    w.ended = Time(q.value(10));
    w.state = q.value(11).toString();
    w.delivered = q.value(12).toInt();
    w.unsure = q.value(13).toInt() != 0;
    w.outcome = q.value(14).toString();
    w.reported = q.value(15).toInt() != 0;
    w.owner = q.value(16).toString();
    out->append(w);
  }
  return true;
}

// Takes the write off the OpenIntents list without ending it: `ended` and `state` are untouched,
// so a late EndIntent can still record the outcome.
bool TRecordStore::MarkIntentReported(const QString& id, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  q.prepare(QStringLiteral("UPDATE write_intents SET reported = 1 WHERE id = :id"));
  q.bindValue(QStringLiteral(":id"), id);
  if (!q.exec()) {
    if (error) *error = Why(q.lastError());
    return false;
  }
  // Marking an already marked row still matches it and returns true; only an id with no row falls
  // through to the error.
  if (q.numRowsAffected() > 0) return true;
  if (error) *error = QStringLiteral("намерения записи «%1» в хранилище нет").arg(id);
  return false;
}

}  // namespace dravo::records
