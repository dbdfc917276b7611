/*
 * Passes one short request between two processes over a local socket. The asking side writes it
 * and waits for a reply; the listening side runs its callback, then answers and hangs up.
 */
#include "InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace dravo {

namespace {

bool Listen(const QString& name, QObject* owner, std::function<void()> raise) {
  auto* server = new QLocalServer(owner);
  QObject::connect(server, &QLocalServer::newConnection, server, [server, raise] {
    while (QLocalSocket* s = server->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::readyRead, s, [s, raise] {
        if (s->readAll().contains("raise")) raise();
        // The reply goes out whatever was received; only the callback depends on the text.
        s->write("ok");
        s->flush();
        s->disconnectFromServer();
      });
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
  QLocalServer::removeServer(name);  // a socket left by a killed copy
  server->setSocketOptions(QLocalServer::UserAccessOption);
  return server->listen(name);
}

bool AskToRaise(const QString& name, int timeoutMs) {
  // Each of the three waits gets the full timeout: with 500 ms the call can block for about 1.5 s.
  QLocalSocket s;
  s.connectToServer(name);
  if (!s.waitForConnected(timeoutMs)) return false;
  s.write("raise\n");
  s.flush();
  if (!s.waitForBytesWritten(timeoutMs)) return false;
  return s.waitForReadyRead(timeoutMs);
}

}  // namespace

const TInstanceChannel& LinkedInstanceChannel() {
  static const TInstanceChannel channel{&Listen, &AskToRaise};
  return channel;
}

}  // namespace dravo

extern "C" Q_DECL_EXPORT const dravo::TInstanceChannel* dravo_instance_entry() {
  return &dravo::LinkedInstanceChannel();
}
