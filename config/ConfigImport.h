// A configuration written into the meter block by block: each block read, written,
// read back and compared before the next; the first failure stops the rest. An
// interruption is taken between blocks, never halfway through one.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <vector>

#include "ConfigFile.h"
#include "History.h"
#include "MeterIo.h"

namespace dravo::config {

class TConfigImport : public QObject {
  Q_OBJECT
 public:
  explicit TConfigImport(TDM_1& dm, QObject* parent = nullptr);

  // One line per block as it ends: `ok` false for the one that failed.
  std::function<void(const QString& line, bool ok)> onBlock;
  // The end: `ok` when every block of the file was written and checked.
  std::function<void(bool ok)> onDone;

  void Start(const TConfig& file);
  // Stops before the next block.
  void Interrupt() { FInterrupted = true; }
  bool Running() const { return FRunning; }

  // What the import did, for the history: per register written (or tried), its name,
  // what the meter held before and what was sent.
  const QStringList& Names() const { return FNames; }
  const std::vector<float>& Old() const { return FOld; }
  const std::vector<float>& New() const { return FNew; }
  const QStringList& Report() const { return FReport; }
  // The whole import as one record of the meter's calibration history.
  history::TRecord Record(const QString& meter, bool ok) const;

  // "RW_Termo (Termo_Temp_20, …)": a block as the lines name it.
  static QString BlockTitle(int group);

 private:
  void Next(int group);
  void End(bool ok);
  TDM_1& FDm;
  TConfig FFile;
  QStringList FNames, FReport;
  std::vector<float> FOld, FNew;
  bool FRunning = false, FInterrupted = false;
  int FBlocksWritten = 0;  // blocks of which anything reached the meter
};

}  // namespace dravo::config
