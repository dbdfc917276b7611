// The picture run (`--snapshot`) keeps off what belongs to the bench: a real meter is
// only read, and the run's records, sessions, document numbers and settings live in a
// folder of its own that goes when the run ends.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "Port.h"

namespace dravo {

// The run's own folder. The program finds its data folder (records store, older
// history and session files, the verification grid) as AppDataLocation at each use,
// which follows the application's name, and its settings through AppSettings() in
// the default format. So a name of the run's own makes AppDataLocation a new, empty
// folder, and the settings become an INI file inside it (on Windows too, where the
// bench's are in the registry): nothing of the bench's is read or written, and no
// path has to be handed through every window.
// Made before anything reads settings or data; removed, with all in it, when destroyed,
// so it must outlive every user (the records' threads end with the application).
class TSnapshotHome {
 public:
  TSnapshotHome();
  ~TSnapshotHome();
  TSnapshotHome(const TSnapshotHome&) = delete;
  TSnapshotHome& operator=(const TSnapshotHome&) = delete;

  // Empty once the folder is there; otherwise why it is not, and nothing is changed
  // but the application's name.
  QString Error() const { return FError; }
  QString Path() const { return FPath; }

 private:
  QString FPath, FError;
  QStringList FMadeAbove;  // folders above it that it made, outermost first
};

// A real meter's port for the picture run: reads pass, a write frame (a table, the
// density, the flag, a command) is refused and counted. The steps leave writes out on
// a real meter; this makes a step that forgot fail instead of changing the meter.
class TReadOnlyPort : public TPort {
 public:
  explicit TReadOnlyPort(std::unique_ptr<TPort> port);

  bool open(const QString& name) override { return FPort->open(name); }
  void close() override { FPort->close(); }
  bool isOpen() const override { return FPort->isOpen(); }
  QString portName() const override { return FPort->portName(); }
  bool write(const QByteArray& frame) override;
  QByteArray readAll() override { return FPort->readAll(); }
  bool writePending() const override { return FPort->writePending(); }
  bool inputWaiting() const override { return FPort->inputWaiting(); }
  QString errorString() const override { return FPort->errorString(); }
  bool accessDenied() const override { return FPort->accessDenied(); }

  // Write frames refused so far.
  int Refused() const { return FRefused; }

 private:
  std::unique_ptr<TPort> FPort;
  int FRefused = 0;
};

}  // namespace dravo
