// Where a write to the meter keeps its intent before its first frame and its outcome
// after, so that a crash in between leaves a trace that the next start reports. The
// link holds one (set by the program's `main`); the checked save writes through it.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace dravo {

struct TWriteIntent {
  QString meter, port;
  QString kind;   // the history's kind ("rashod", "config" …); empty: the block's name
  QString block;  // the register block written
  QStringList names;
  std::vector<float> before, values;
  int frames = 0;  // write frames to go out
  QDateTime started;
};

// How a write ended, as far as the meter is concerned.
struct TWriteOutcome {
  QString state;  // "ok", "failed", "none" (nothing written), "part"
  int delivered = 0;
  bool unsure = false;
  QString text;
};

class TWriteJournal {
 public:
  virtual ~TWriteJournal() = default;
  // Keeps the intent; false with `error` when it cannot be kept: then nothing is sent.
  virtual bool BeginWrite(const TWriteIntent& intent, QString* id, QString* error) = 0;
  virtual void EndWrite(const QString& id, const TWriteOutcome& outcome) = 0;
};

}  // namespace dravo
