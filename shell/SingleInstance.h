// One running copy per user: a lock file, and a local socket on which a second
// start asks the first to come forward. Both live in the user's own runtime folder,
// where no other user can create or hold them.
#pragma once

#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>

#include "InstanceChannel.h"

namespace dravo {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // `key` names the lock and the socket (tests pass their own); `dir` is where they
  // live, the user's runtime folder when empty.
  explicit TSingleInstance(const QString& key = QStringLiteral("DravoLink"), QObject* parent = nullptr,
                           const QString& dir = {});
  ~TSingleInstance() override;

  // Where the socket's code comes from (loaded on first use; null: not available).
  void SetChannel(std::function<const TInstanceChannel*()> channel) { FChannel = std::move(channel); }

  // True when this is the first copy. A lock that cannot be created or read makes this
  // the first copy too: a broken lock must never keep the program from starting.
  bool Acquire();
  // The first copy: listens for later starts (after the first paint: nothing on the
  // first screen waits for it). False when it cannot.
  bool Listen();
  // From a second copy: asks the first to come forward. True when it answered.
  bool AskFirstToRaise(int timeoutMs = 2000);

  QString LockPath() const;
  QString ServerName() const;
  // The user's runtime folder, where the lock and the socket live by default.
  static QString DefaultDir();

 signals:
  void RaiseRequested();

 private:
  QString FKey;
  QString FDir;
  std::unique_ptr<QLockFile> FLock;
  std::function<const TInstanceChannel*()> FChannel;
  QObject* FServer = nullptr;  // the channel's server lives under this
  qint64 FFirstPid = 0;  // the running copy, as its lock names it
};

}  // namespace dravo
