#include "SnapshotGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>
#include <cstdio>

#include "ProtokolUSB.h"

namespace dravo {

TSnapshotHome::TSnapshotHome() {
  QCoreApplication::setApplicationName(QCoreApplication::applicationName() + QStringLiteral("-snapshot-") +
                                       QUuid::createUuid().toString(QUuid::Id128).left(12));
  const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (path.isEmpty()) {
    FError = QStringLiteral("no folder for the program's data on this computer");
    return;
  }
  // A folder that is there already is someone else's: never used, never removed.
  if (QFileInfo::exists(path)) {
    FError = QStringLiteral("its own folder %1 is there already").arg(QDir::toNativeSeparators(path));
    return;
  }
  // Folders above it that this makes (a user's first data folder) go with it.
  for (QString up = QFileInfo(path).absolutePath(); !QFileInfo::exists(up); up = QFileInfo(up).absolutePath())
    FMadeAbove.prepend(up);
  if (!QDir().mkpath(path)) {
    FError = QStringLiteral("cannot make a folder of its own, %1").arg(QDir::toNativeSeparators(path));
    return;
  }
  FPath = path;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path + QStringLiteral("/settings"));
  // The system-wide fallbacks too: a records server set for every user is not this run's.
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, path + QStringLiteral("/settings-system"));
}

TSnapshotHome::~TSnapshotHome() {
  if (FPath.isEmpty()) return;
  if (!QDir(FPath).removeRecursively()) {
    std::fprintf(stderr, "dravolink: the snapshot's own folder %s was not removed entirely\n",
                 qPrintable(QDir::toNativeSeparators(FPath)));
    return;
  }
  // Innermost first; one that something else has filled meanwhile stays.
  for (auto it = FMadeAbove.crbegin(); it != FMadeAbove.crend(); ++it)
    if (!QDir().rmdir(*it)) break;
}

TReadOnlyPort::TReadOnlyPort(std::unique_ptr<TPort> port) : FPort(std::move(port)) {
  connect(FPort.get(), &TPort::readyRead, this, &TPort::readyRead);
  connect(FPort.get(), &TPort::lost, this, &TPort::lost);
  connect(FPort.get(), &TPort::handedOver, this, &TPort::handedOver);
}

bool TReadOnlyPort::write(const QByteArray& frame) {
  if (frame.size() < 2 || uchar(frame[1]) != uchar(Fn::WriteRW)) return FPort->write(frame);
  ++FRefused;
  return false;
}

}  // namespace dravo
