// One running copy per user: a lock file, and a local socket on which a second
// start asks the first to come forward.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

namespace dravo {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // `key` names the lock and the socket (tests pass their own).
  explicit TSingleInstance(const QString& key = QStringLiteral("DravoLink"), QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when this is the first copy; it then listens for later starts.
  bool Acquire();
  // From a second copy: asks the first to come forward. True when it answered.
  bool AskFirstToRaise(int timeoutMs = 2000);

 signals:
  void RaiseRequested();

 private:
  QString FKey;
  std::unique_ptr<QLockFile> FLock;
  QLocalServer FServer;
};

}  // namespace dravo
