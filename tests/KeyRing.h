// A real key store for the tests: a private D-Bus session with GNOME Keyring's secret
// service on it, its keyrings in a scratch folder, unlocked with a throwaway password.
// The process's DBUS_SESSION_BUS_ADDRESS points at it, so the program's key store calls
// go there and never to the user's own keyring.
#pragma once

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace dravo::test {

class TKeyRing {
 public:
  // The one key ring of this program, started if needed; nullptr with `why` when it
  // cannot be (no dbus-daemon or gnome-keyring-daemon: ./dev test installs them).
  static TKeyRing* Get(QString* why) {
    static std::unique_ptr<TKeyRing> ring;
    static QString failed;
    if (!ring && failed.isEmpty()) {
      auto r = std::unique_ptr<TKeyRing>(new TKeyRing);
      if (r->Init(&failed)) ring = std::move(r);
    }
    if (why) *why = failed;
    return ring.get();
  }
  ~TKeyRing() {
    // The keyring daemon leaves when its bus goes.
    FBus.terminate();
    FBus.waitForFinished(5000);
  }

 private:
  TKeyRing() : FDir(QDir::tempPath() + QStringLiteral("/dravo-keys-XXXXXX")) {}

  bool Init(QString* why) {
    const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (bus.isEmpty() || keyring.isEmpty()) {
      *why = QStringLiteral("no dbus-daemon or gnome-keyring-daemon; ./dev test installs them");
      return false;
    }
    FBus.start(bus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QString address;
    while (address.isEmpty() && FBus.waitForReadyRead(10000)) {
      if (FBus.canReadLine()) address = QString::fromLocal8Bit(FBus.readLine()).trimmed();
    }
    if (address.isEmpty()) {
      *why = QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(FBus.readAllStandardError());
      return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
    const QString home = FDir.path();
    QDir(home).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.remove(QStringLiteral("DISPLAY"));
    // Unlocking with a password makes (and opens) the default "login" collection; the
    // daemon forks and this process returns once it serves the bus.
    QProcess unlock;
    unlock.setProcessEnvironment(env);
    unlock.start(keyring, {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    unlock.write("dravo-test");
    unlock.closeWriteChannel();
    if (!unlock.waitForFinished(20000) || unlock.exitCode() != 0) {
      *why = QStringLiteral("gnome-keyring-daemon --unlock failed: ") + QString::fromLocal8Bit(unlock.readAllStandardError());
      return false;
    }
    return true;
  }

  QTemporaryDir FDir;
  QProcess FBus;
};

}  // namespace dravo::test
