#include "SessionKeeper.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <functional>

#include "SessionFile.h"

namespace dravo {

TSessionKeeper::TSessionKeeper(const QString& folder, QObject* parent) : QObject(parent), FFolder(folder) {
  connect(&history::Notifier(), &history::TNotifier::Recorded, this, &TSessionKeeper::OnRecorded);
}

QString TSessionKeeper::DefaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sessions");
}

QString TSessionKeeper::OpenFile() const { return FFolder + QStringLiteral("/open.json"); }

QString TSessionKeeper::Resume() {
  QString error;
  auto s = sessionfile::Load(OpenFile(), &error);
  if (s && !s->closed) {
    FSession = std::move(s);
    emit Changed();
  }
  return error;
}

bool TSessionKeeper::Keep(const session::TSession& s, QString* error) {
  return sessionfile::Save(s, OpenFile(), error);
}

bool TSessionKeeper::Start(const session::THeader& header, QString* error) {
  session::TSession s;
  s.header = header;
  if (!Keep(s, error)) return false;
  FSession = std::move(s);
  FKeepError.clear();
  emit Changed();
  return true;
}

bool TSessionKeeper::Apply(const std::function<void(session::TSession&)>& change, QString* error) {
  if (!FSession) {
    if (error) *error = QStringLiteral("сеанс калибровки не начат");
    return false;
  }
  // Made on a copy and taken only once it is on disk.
  session::TSession next = *FSession;
  change(next);
  if (!Keep(next, error)) return false;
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
  // The save was made: it stays in the session even when its file cannot be written now,
  // and goes to disk with the next change that can.
  FSession->adjustments.push_back(std::move(a));
  QString error;
  FKeepError = Keep(*FSession, &error) ? QString() : error;
  emit Changed();
}

bool TSessionKeeper::Close(QString* error) {
  if (!FSession) return true;
  session::TSession s = *FSession;
  s.closed = true;
  const QString number = history::SafeFileStem(QString::fromStdString(s.header.documentNumber));
  if (!sessionfile::Save(s, FFolder + QLatin1Char('/') + number + QStringLiteral(".json"), error)) return false;
  QFile::remove(OpenFile());
  FSession.reset();
  emit Changed();
  return true;
}

}  // namespace dravo
