#include "SingleInstance.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace dravo {

#ifdef Q_OS_WIN
namespace {
QString UserTag() {
  QString u = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME", QStringLiteral("user")));
  u.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
  return u;
}
}  // namespace
#endif

TSingleInstance::TSingleInstance(const QString& key, QObject* parent, const QString& dir)
    : QObject(parent), FKey(key), FDir(dir.isEmpty() ? DefaultDir() : dir) {}

TSingleInstance::~TSingleInstance() {
  delete FServer;  // stops listening before the lock goes
  if (FLock) FLock->unlock();
}

QString TSingleInstance::DefaultDir() {
  // Per user and closed to others (Qt makes it 0700 where it creates it).
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString TSingleInstance::LockPath() const { return FDir + QLatin1Char('/') + FKey + QStringLiteral(".lock"); }

QString TSingleInstance::ServerName() const {
#ifdef Q_OS_WIN
  // A named pipe: no folder; the user's name keeps users apart, and the server admits
  // only its own user.
  return FKey + QLatin1Char('-') + UserTag();
#else
  return FDir + QLatin1Char('/') + FKey + QStringLiteral(".socket");
#endif
}

bool TSingleInstance::Acquire() {
  if (FDir.isEmpty()) return true;  // no folder of our own: nothing to lock with
  FLock = std::make_unique<QLockFile>(LockPath());
  // A lock left by a killed copy is stale: QLockFile sees that its process is gone.
  FLock->setStaleLockTime(0);
  if (!FLock->tryLock(100)) {
    const bool held = FLock->error() == QLockFile::LockFailedError;
    qint64 pid = 0;
    QString host, app;
    const bool readable = held && FLock->getLockInfo(&pid, &host, &app);
    FLock.reset();
    if (held && readable) {
      FFirstPid = pid;
      return false;
    }
    // Could not be created, or holds no readable owner: run, as the first copy.
    return true;
  }
  return true;
}

bool TSingleInstance::Listen() {
  const TInstanceChannel* channel = FChannel ? FChannel() : nullptr;
  if (!channel || FServer || !FLock) return false;
  FServer = new QObject(this);
  return channel->listen(ServerName(), FServer, [this] { emit RaiseRequested(); });
}

bool TSingleInstance::AskFirstToRaise(int timeoutMs) {
  // This runs in a second copy that shows no window and exits right after.
#ifdef Q_OS_WIN
  // Windows lets a process take the foreground only when the one in front allows it.
  if (FFirstPid > 0) AllowSetForegroundWindow(DWORD(FFirstPid));
#endif
  const TInstanceChannel* channel = FChannel ? FChannel() : nullptr;
  return channel && channel->askToRaise(ServerName(), timeoutMs);
}

}  // namespace dravo
