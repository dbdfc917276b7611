#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>

namespace dravo {

namespace {
QString UserTag() {
  QString u = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME", QStringLiteral("user")));
  u.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
  return u;
}
}  // namespace

TSingleInstance::TSingleInstance(const QString& key, QObject* parent)
    : QObject(parent), FKey(key + QLatin1Char('-') + UserTag()) {
  connect(&FServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = FServer.nextPendingConnection()) {
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (s->readAll().contains("raise")) emit RaiseRequested();
        s->write("ok");
        s->flush();
        s->disconnectFromServer();
      });
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

TSingleInstance::~TSingleInstance() {
  FServer.close();
  if (FLock) FLock->unlock();
}

bool TSingleInstance::Acquire() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  FLock = std::make_unique<QLockFile>(dir + QLatin1Char('/') + FKey + QStringLiteral(".lock"));
  // A lock left by a killed copy is stale: QLockFile sees that its process is gone.
  FLock->setStaleLockTime(0);
  if (!FLock->tryLock(100)) {
    FLock.reset();
    return false;
  }
  QLocalServer::removeServer(FKey);  // a socket left by a killed copy
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  FServer.listen(FKey);
  return true;
}

bool TSingleInstance::AskFirstToRaise(int timeoutMs) {
  // This runs in a second copy that shows no window and exits right after.
  QLocalSocket s;
  s.connectToServer(FKey);
  if (!s.waitForConnected(timeoutMs)) return false;
  s.write("raise\n");
  s.flush();
  if (!s.waitForBytesWritten(timeoutMs)) return false;
  return s.waitForReadyRead(timeoutMs);
}

}  // namespace dravo
