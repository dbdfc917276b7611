/*
 * Holds the open calibration session in memory and keeps it in step with its row in the records
 * store. Start makes the row; later changes go through Apply, which edits the session as stored
 * and takes the result into memory only after the store has it. A timer and the store's Recorded
 * signal run Follow, which picks up what another program did to the row. Adjustments that could
 * not be kept wait in FUnkept and are added again whenever the session is rebuilt from the row.
 * FUpdated is the stamp of the version held here, by which a foreign change is noticed.
 */
#include "SessionKeeper.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUuid>
#include <functional>

#include "RecordService.h"
#include "SessionFile.h"

namespace dravo {

namespace {

// Ids of sessions taken from an older build's file: the same file is the same session.
const QUuid kFileSpace(QStringLiteral("{9b2e4d71-5c3a-4f08-b6e1-0d7a2c8f4e15}"));

}  // namespace

TSessionKeeper::TSessionKeeper(records::TRecords& records, const QString& folder, QObject* parent)
    : QObject(parent), FRecords(records), FFolder(folder) {
  connect(&FRecords, &records::TRecords::Recorded, this, &TSessionKeeper::OnRecorded);
  // The timer is only set up here; Start and Take set it running once there is a session to
  // follow.
  FFollow.setInterval(2000);
  connect(&FFollow, &QTimer::timeout, this, &TSessionKeeper::Follow);
}

QString TSessionKeeper::DefaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sessions");
}

QString TSessionKeeper::OpenFile() const { return FFolder + QStringLiteral("/open.json"); }

// Returns a message for the operator, or an empty string when there was no file or it was taken
// and put away. The file is parsed first, so a damaged one stays where it is and makes no row.
QString TSessionKeeper::TakeOlderFile() {
  const QString path = OpenFile();
  if (!QFile::exists(path)) return {};
  QString error;
  const auto s = sessionfile::Load(path, &error);
  if (!s) return error;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("не удалось прочитать файл %1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString());
  // A name-based id is a hash of the bytes, so taking an unchanged file again leads to the same
  // row instead of a second session; one changed byte would give another id.
  const QString id = QUuid::createUuidV5(kFileSpace, f.readAll()).toString(QUuid::WithoutBraces);
  f.close();
  // A file taken before but not moved aside then must not undo what was kept since.
  if (!Keep(*s, id, &error, false)) return error;
  const QString aside = path + QStringLiteral(".taken");
  // QFile::rename does not overwrite, so an earlier file set aside would make the next line fail.
  QFile::remove(aside);
  // The store has the session by now, so deleting the file is the fallback; the message comes only
  // when both ways fail.
  if (!QFile::rename(path, aside) && !QFile::remove(path))
    return QStringLiteral("сеанс из файла %1 взят в хранилище записей, но файл не удалось убрать")
        .arg(QDir::toNativeSeparators(path));
  return {};
}

// Trouble with the older file does not stop the session in the store from being resumed; its
// message is returned at the end. An error of the store itself takes its place.
QString TSessionKeeper::Resume() {
  const QString older = TakeOlderFile();
  records::TSessionRow row;
  bool found = false;
  QString error;
  if (!FRecords.OpenSession(&row, &found, &error)) return error;
  if (!found) return older;
  if (!Take(row, &error)) return error;
  FKeepError.clear();
  emit Changed();
  return older;
}

// Members change only after the body has parsed, so on failure the session held so far stays with
// its old stamp.
bool TSessionKeeper::Take(const records::TSessionRow& row, QString* error) {
  QString why;
  auto s = sessionfile::FromJson(QJsonDocument::fromJson(row.body.toUtf8()).object(), &why);
  if (!s) {
    if (error) *error = QStringLiteral("сеанс № %1 в хранилище записей поврежден (%2)").arg(row.documentNumber, why);
    return false;
  }
  // The stored row does not have these yet. FUnkept is not cleared, because they are still not
  // kept.
  for (const session::TAdjustment& a : FUnkept) s->adjustments.push_back(a);
  FSession = std::move(s);
  FId = row.id;
  FUpdated = row.updated;
  FFollow.start();
  return true;
}

bool TSessionKeeper::Follows(const QString& meter) const {
  return FSession && meter.toStdString() == FSession->header.identity;
}

void TSessionKeeper::Follow() {
  if (FId.isEmpty()) return;
  records::TSessionRow row;
  bool found = false;
  QString error;
  // Any stamp other than ours means a foreign change, even an earlier one. Errors are dropped,
  // since the timer asks again two seconds later.
  if (!FRecords.SessionById(FId, &row, &found, &error) || !found || row.updated == FUpdated) return;
  // Closed by another program: the session is let go here, along with adjustments still waiting.
  if (row.closed) {
    FSession.reset();
    FId.clear();
    FUnkept.clear();
    FFollow.stop();
  } else if (!Take(row, &error)) {
    // Take left FUpdated as it was, so the next tick sees the difference and tries again.
    return;
  }
  emit Changed();
}

QString TSessionKeeper::Body(const session::TSession& s) const {
  return QString::fromUtf8(QJsonDocument(sessionfile::ToJson(s)).toJson(QJsonDocument::Compact));
}

bool TSessionKeeper::Keep(const session::TSession& s, const QString& id, QString* error, bool replace) {
  records::TSessionRow row;
  row.id = id;
  row.meter = QString::fromStdString(s.header.identity);
  row.documentNumber = QString::fromStdString(s.header.documentNumber);
  row.opened = QDateTime::fromMSecsSinceEpoch(s.header.started, QTimeZone::utc());
  // Later than the last keep even when the clock is not: the sender tells versions apart
  // by it.
  row.updated = QDateTime::currentDateTimeUtc();
  // If the last keep was at 12:00:05.000 and the clock now says 11:59:00, the row gets
  // 12:00:05.001.
  if (FUpdated.isValid() && row.updated <= FUpdated) row.updated = FUpdated.addMSecs(1);
  row.closed = s.closed;
  row.body = Body(s);
  if (!FRecords.KeepSession(&row, error, replace)) return false;
  // Moved on only after the store has the row; it then equals the stored stamp, and Follow does
  // not take our own keep for a foreign change.
  FUpdated = row.updated;
  return true;
}

bool TSessionKeeper::Start(const session::THeader& header, QString* error) {
  session::TSession s;
  s.header = header;
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // The previous session's stamp must not push the new row's time forward.
  FUpdated = QDateTime();
  if (!Keep(s, id, error)) return false;
  FSession = std::move(s);
  FId = id;
  FUnkept.clear();
  FKeepError.clear();
  FFollow.start();
  emit Changed();
  return true;
}

// Runs `change` on the session parsed from the stored row, not on FSession, so what another
// program kept since the last Follow is not overwritten. `change` may refuse by returning false
// with a reason. True means the change is both stored and taken here.
bool TSessionKeeper::Apply(const std::function<bool(session::TSession&, QString*)>& change, QString* error) {
  if (!FSession) {
    if (error) *error = QStringLiteral("сеанс калибровки не начат");
    return false;
  }
  // Made on the row as stored, and taken here only once it is kept.
  std::optional<session::TSession> next;
  QDateTime updated;
  QString why;
  bool closedElsewhere = false, found = false;
  const bool kept = FRecords.ChangeSession(
      FId,
      [&](records::TSessionRow* row) {
        auto s = sessionfile::FromJson(QJsonDocument::fromJson(row->body.toUtf8()).object(), &why);
        if (!s) {
          why = QStringLiteral("сеанс № %1 в хранилище записей поврежден (%2)").arg(row->documentNumber, why);
          return false;
        }
        if (s->closed) {
          why = QStringLiteral("сеанс № %1 уже закрыт").arg(row->documentNumber);
          closedElsewhere = true;
          return false;
        }
        // Added before `change` runs, so waiting adjustments come ahead of the new one, in the
        // order they were made, and `change` sees them.
        for (const session::TAdjustment& a : FUnkept) s->adjustments.push_back(a);
        if (!change(*s, &why)) return false;
        // Later than any version before it even when the clock is not: the server keeps
        // the newest by it.
        QDateTime t = QDateTime::currentDateTimeUtc();
        // Both stamps count, one after the other: with the clock at .400, the row at .500 and
        // FUpdated at .700 of the same second, t becomes .501 and then .701.
        for (const QDateTime& before : {row->updated, FUpdated})
          if (before.isValid() && t <= before) t = before.addMSecs(1);
        row->updated = updated = t;
        row->closed = s->closed;
        row->body = Body(*s);
        next = std::move(s);
        return true;
      },
      &found, error);
  // FSession and FUnkept are untouched, so OnRecorded can still set its adjustment aside.
  if (!kept) return false;
  // The row is closed or gone, so nothing can be kept in it any more. Callers recognize this case
  // by false together with an empty FSession.
  if (closedElsewhere || !found) {
    if (error) *error = found ? why : QStringLiteral("сеанс калибровки не найден в хранилище записей");
    FSession.reset();
    FId.clear();
    FUnkept.clear();
    FFollow.stop();
    emit Changed();
    return false;
  }
  // The callback refused or the body did not parse; the session here stays open as it was.
  if (!next) {
    if (error) *error = why;
    return false;
  }
  // These are part of the stored row now; left in the list, they would be added a second time by
  // the next Take or Apply.
  FUnkept.clear();
  FUpdated = updated;
  if (next->closed) {
    FSession.reset();
    FId.clear();
    FFollow.stop();
  } else {
    FSession = std::move(next);
  }
  emit Changed();
  return true;
}

bool TSessionKeeper::SetAsFound(const session::TVerification& v, QString* error) {
  return Apply(
      [&](session::TSession& s, QString* why) {
        // Asked of the session as stored, so the answer does not rest on a copy here that may be
        // behind. `true` stands for as found; SetAsLeft passes false.
        if (session::TakeVerification(s, true, v, QDateTime::currentMSecsSinceEpoch())) return true;
        *why = QString::fromStdString(session::AsFoundLock(s));
        return false;
      },
      error);
}

bool TSessionKeeper::SetAsLeft(const session::TVerification& v, QString* error) {
  return Apply(
      [&](session::TSession& s, QString*) {
        return session::TakeVerification(s, false, v, QDateTime::currentMSecsSinceEpoch());
      },
      error);
}

bool TSessionKeeper::AddRecompute(const session::TRecompute& r, QString* error) {
  return Apply(
      [&](session::TSession& s, QString*) {
        s.recomputes.push_back(r);
        return true;
      },
      error);
}

void TSessionKeeper::OnRecorded(const history::TRecord& r) {
  // Catch up first, so that a session another program has closed is dropped before the meter is
  // compared.
  Follow();
  if (!Follows(r.meter)) return;
  session::TAdjustment a;
  a.time = r.time.toMSecsSinceEpoch();
  a.kind = r.kind.toStdString();
  for (const QString& n : r.names) a.names.push_back(n.toStdString());
  a.before = r.oldValues;
  a.after = r.newValues;
  a.ok = r.ok;
  a.outcome = r.outcome.toStdString();
  a.wrote = r.wrote.toStdString();
  QString error;
  if (Apply(
          [&](session::TSession& s, QString*) {
            s.adjustments.push_back(a);
            return true;
          },
          &error)) {
    FKeepError.clear();
    return;
  }
  if (!FSession) return;  // closed meanwhile
  // The write was made: it stays in the session even when it cannot be kept now, and is
  // kept with the next change that can.
  FUnkept.push_back(a);
  // The copy in FUnkept is what later gets kept; this one only shows the adjustment until the
  // session is rebuilt from the row. It comes second because it moves `a` away.
  FSession->adjustments.push_back(std::move(a));
  FKeepError = error;
  emit Changed();
}

// With no session open there is nothing to do, and that counts as success. Otherwise the flag set
// here makes Apply store the row as closed and then clear the session and stop the timer.
bool TSessionKeeper::Close(QString* error) {
  if (!FSession) return true;
  const bool closed = Apply(
      [](session::TSession& s, QString*) {
        s.closed = true;
        return true;
      },
      error);
  return closed || !FSession;  // closed by another program meanwhile
}

}  // namespace dravo
