// dravoctl's commands, each run on the event loop; the program ends through Done.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "ConfigFile.h"
#include "CtlArgs.h"

namespace dravo {
struct TBench;
class TDM_1;
class TPortEnumerator;
namespace config {
class TLiveLogger;
class TConfigImport;
}

namespace ctl {

class TCtl : public QObject {
  Q_OBJECT
 public:
  // `bench`: the bench's records and open session, owned by the caller.
  TCtl(TArgs args, TBench& bench, QObject* parent = nullptr);
  ~TCtl() override;
  // Starts the command; the exit status comes through `done`.
  void Run(std::function<void(int status)> done);
  // Ctrl+C or a termination request: a log closes its file and ends.
  void Interrupt();

  static QString Program();

 private:
  void Finish(int status);
  // `status` -1: this command's failure, 2 for diff (whose 1 says "they differ"), else 1.
  void Fail(const QString& text, int status = -1);
  bool Connect(const QString& decimal);
  void Ports();
  void Read();
  void Export();
  void Import();
  void ImportBlocks();
  void Diff();
  void DiffSide(int side);
  void Log();
  // The records store's sessions, and a session's certificate (CtlSessions.cpp).
  void Sessions();
  void Certificate();

  TArgs FArgs;
  TBench& FBench;
  std::function<void(int)> FDone;
  std::unique_ptr<TPortEnumerator> FEn;
  std::unique_ptr<TDM_1> FDm;
  QString FChosen;
  // import
  config::TConfig FFile;
  config::TConfigImport* FImport = nullptr;
  // diff
  config::TValues FSide[2];
  // log
  config::TLiveLogger* FLogger = nullptr;
  bool FInterrupted = false;
};

}  // namespace ctl
}  // namespace dravo
