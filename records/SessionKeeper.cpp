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
  connect(&history::Notifier(), &history::TNotifier::Recorded, this, &TSessionKeeper::OnRecorded);
}

QString TSessionKeeper::DefaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sessions");
}

QString TSessionKeeper::OpenFile() const { return FFolder + QStringLiteral("/open.json"); }

QString TSessionKeeper::TakeOlderFile() {
  const QString path = OpenFile();
  if (!QFile::exists(path)) return {};
  QString error;
  const auto s = sessionfile::Load(path, &error);
  if (!s) return error;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("не удалось прочитать файл %1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString());
  const QString id = QUuid::createUuidV5(kFileSpace, f.readAll()).toString(QUuid::WithoutBraces);
  f.close();
  // A file taken before but not moved aside then must not undo what was kept since.
  if (!Keep(*s, id, &error, false)) return error;
  const QString aside = path + QStringLiteral(".taken");
  QFile::remove(aside);
  if (!QFile::rename(path, aside) && !QFile::remove(path))
    return QStringLiteral("сеанс из файла %1 взят в хранилище записей, но файл не удалось убрать")
        .arg(QDir::toNativeSeparators(path));
  return {};
}

QString TSessionKeeper::Resume() {
  const QString older = TakeOlderFile();
  records::TSessionRow row;
  bool found = false;
  QString error;
  if (!FRecords.OpenSession(&row, &found, &error)) return error;
  if (!found) return older;
  auto s = sessionfile::FromJson(QJsonDocument::fromJson(row.body.toUtf8()).object(), &error);
  if (!s) return QStringLiteral("сеанс № %1 в хранилище записей поврежден (%2)").arg(row.documentNumber, error);
  FSession = std::move(s);
  FId = row.id;
  FUpdated = row.updated;
  FKeepError.clear();
  emit Changed();
  return older;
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
  if (FUpdated.isValid() && row.updated <= FUpdated) row.updated = FUpdated.addMSecs(1);
  row.closed = s.closed;
  row.body = QString::fromUtf8(QJsonDocument(sessionfile::ToJson(s)).toJson(QJsonDocument::Compact));
  if (!FRecords.KeepSession(&row, error, replace)) return false;
  FUpdated = row.updated;
  return true;
}

bool TSessionKeeper::Start(const session::THeader& header, QString* error) {
  session::TSession s;
  s.header = header;
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!Keep(s, id, error)) return false;
  FSession = std::move(s);
  FId = id;
  FKeepError.clear();
  emit Changed();
  return true;
}

bool TSessionKeeper::Apply(const std::function<void(session::TSession&)>& change, QString* error) {
  if (!FSession) {
    if (error) *error = QStringLiteral("сеанс калибровки не начат");
    return false;
  }
  // Made on a copy and taken only once it is kept.
  session::TSession next = *FSession;
  change(next);
  if (!Keep(next, FId, error)) return false;
  FSession = std::move(next);
  emit Changed();
  return true;
}

bool TSessionKeeper::SetAsFound(const session::TVerification& v, QString* error) {
  return Apply([&](session::TSession& s) { s.asFound = v; }, error);
}

bool TSessionKeeper::SetAsLeft(const session::TVerification& v, QString* error) {
  return Apply([&](session::TSession& s) { s.asLeft = v; }, error);
}

bool TSessionKeeper::AddRecompute(const session::TRecompute& r, QString* error) {
  return Apply([&](session::TSession& s) { s.recomputes.push_back(r); }, error);
}

void TSessionKeeper::OnRecorded(const history::TRecord& r) {
  if (!FSession || r.meter.toStdString() != FSession->header.identity) return;
  session::TAdjustment a;
  a.time = r.time.toMSecsSinceEpoch();
  a.kind = r.kind.toStdString();
  for (const QString& n : r.names) a.names.push_back(n.toStdString());
  a.before = r.oldValues;
  a.after = r.newValues;
  a.ok = r.ok;
  a.outcome = r.outcome.toStdString();
  // The save was made: it stays in the session even when it cannot be kept now, and is
  // kept with the next change that can.
  FSession->adjustments.push_back(std::move(a));
  QString error;
  FKeepError = Keep(*FSession, FId, &error) ? QString() : error;
  emit Changed();
}

bool TSessionKeeper::Close(QString* error) {
  if (!FSession) return true;
  session::TSession s = *FSession;
  s.closed = true;
  if (!Keep(s, FId, error)) return false;
  FSession.reset();
  FId.clear();
  emit Changed();
  return true;
}

}  // namespace dravo
