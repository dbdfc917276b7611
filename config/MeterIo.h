// Reads and checked writes of whole blocks, for callers without windows (dravoctl)
// and for windows alike: every answer is the one to its own read, on the connection
// open at the start; each step ends in a callback on the event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "CheckedSave.h"
#include "ConfigFile.h"
#include "DM1.h"

namespace dravo::config {

// Reads `blocks` in one sequence; `done` gets one record per block, or an error text.
class TBlockRead : public QObject {
  Q_OBJECT
 public:
  using TDone = std::function<void(const std::vector<TDecoded>& records, const QString& error)>;
  explicit TBlockRead(TDM_1& dm, QObject* parent = nullptr);
  // False (and `done` not called) when the port is not open.
  bool Start(const std::vector<TBlock>& blocks, TDone done);

 private:
  void End(const QString& error);
  TDM_1& FDm;
  TDone FDone;
  std::vector<TDecoded> FRecords;
  size_t FLeft = 0;
  unsigned FGen = 0;
  QTimer FBackstop;
};

// Reads every group into a configuration; `done` gets it, or an error text.
void ReadConfig(TDM_1& dm, QObject* owner, std::function<void(const TConfig&, const QString& error)> done);

// One group written and checked: the meter's values are read first (kept as the
// "before", and the base for registers the caller leaves unset), then the writes go
// out and the block is read back and compared with what was sent, bit for bit.
class TCheckedWrite : public TCheckedSave {
 public:
  static constexpr int kAnswerMs = 5000;  // backstop beyond the link's own timeout

  explicit TCheckedWrite(TDM_1& dm, QObject* parent = nullptr) : TCheckedSave(dm, parent), FDec(dm.DecimalSeparator()) {}
  // `values`: the group's registers in order; unset ones keep the meter's value.
  bool Start(int group, const std::vector<std::optional<float>>& values, TDone done);
  // The words of each ending, as dravoctl and the import report say them.
  static QString Words(int group, const TResult& r);

 private:
  QString FDec;  // for the names of the flow points
};

}  // namespace dravo::config
