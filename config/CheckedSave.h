// One checked save of a block on the wire, for the windows and dravoctl alike: what
// the meter holds is read first (the "before"), the writes go out, the block is read
// back and compared with what was sent, bit for bit. Every answer is the one to its
// own read, and all of it belongs to the connection open at the start: when that
// ends, nothing more is sent and the save fails. It ends in one result; the caller
// gives the words for each ending.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "DM1.h"
#include "MeterValue.h"

namespace dravo {

class TCheckedSave : public QObject {
  Q_OBJECT
 public:
  enum class TEnd {
    Ok,
    LostBefore,      // the connection ended before anything was written
    NoBefore,        // the first read brought no values of the block: nothing written
    ShownOtherwise,  // the meter holds other values than the caller showed: nothing written
    LostWriting,     // a write failed or the connection ended while the sequence went out
    LostBeforeCheck, // the connection ended while the read-back was awaited
    NoReadBack,      // the read-back came without the block's values
    ReadBackLate,    // nothing told of the read-back within the backstop
    Mismatch,        // the meter holds other values than were sent
    NotKept,         // the write's intent could not be kept: nothing written
    Refused,         // a value to be sent may not go to the meter (NaN, out of range): nothing written
  };
  struct TResult {
    bool ok = false;
    TEnd end = TEnd::LostBefore;
    QString text;                // the caller's words for the ending
    std::vector<float> old;      // empty when the first read did not come
    std::vector<float> sent;     // empty when nothing was about to be written
    std::vector<float> held;     // the read-back's values, when they came
    std::vector<size_t> differ;  // ShownOtherwise: shown against old; Mismatch: sent against held
    size_t written = 0;          // LostWriting: frames of the sequence that went out
    size_t framesWritten = 0;    // write frames handed to the system
    size_t writeFrames = 0;
    // Of the write frames, those proved to have reached the meter: a later frame of the
    // save went out after them. With `unsure`, the next write frame was handed to the
    // system before the link broke and may or may not have reached the meter.
    size_t delivered = 0;
    bool unsure = false;
    QString notKept;  // NotKept: why
    QString refused;  // Refused: the values and why, in the operator's words
  };
  // How much of a save reached the meter: "none" (unchanged), "part", "all".
  static QString Wrote(const TResult& r);
  // The record's words for a save that did not write everything: «не записано, прибор
  // не изменен», «записано частично: блоки 1–3 из 7…»; empty otherwise.
  static QString WroteWords(const TResult& r);
  // What goes out once the meter's values are known.
  struct TWrite {
    TRequestSeq seq;  // the write frames (the first `writeFrames`), then reads
    size_t writeFrames = 0;
    size_t checkIndex = 0;  // the read whose record is compared with `sent`
    std::vector<float> sent;
  };
  struct TPlan {
    TBlock block{};
    size_t count = 0;  // values of the block
    // The values of a `block` record, in order; none for another record.
    std::function<std::optional<std::vector<float>>(const TDecoded&)> values;
    // The writes, given what the meter holds.
    std::function<TWrite(const std::vector<float>& old)> write;
    // Per value, what the caller showed as the meter's own (none: typed); a meter that
    // holds otherwise gets nothing written.
    std::vector<std::optional<float>> shown;
    std::function<QString(const TResult&)> words;
    // Answers to the sequence's other reads, also after the save ended.
    std::function<void(const TDecoded&)> onOther;
    // The read-back's record, before it is compared.
    std::function<void(const TDecoded&)> onReadBack;
    // A backstop after the last frame of each step: the link tells every outcome sooner.
    int answerMs = 3000;
    // For the link's journal: what is written (the history's kind) and the values' names.
    QString kind;
    QStringList names;
    // Per value, what it means (missing: only a number is asked of it).
    std::vector<TQuantity> quantities;
  };
  using TDone = std::function<void(const TResult&)>;

  explicit TCheckedSave(TDM_1& dm, QObject* parent = nullptr);
  ~TCheckedSave() override;

  // False (and `done` not called) when the first read could not be queued on the
  // connection open now.
  bool Start(TPlan plan, TDone done);
  bool Running() const { return FRunning; }
  // A save is one of the link's write operations until it is released: at the latest
  // after `done`; a caller whose own ending must come after it releases within `done`.
  void Release(bool ok);

 private:
  bool Send(TRequestSeq seq, TSendQueue::THooks hooks);
  void OnOld(const TReply& r);
  void OnCheck(const TReply& r);
  void End(TEnd end);

  TDM_1& FDm;
  TPlan FPlan;
  TDone FDone;
  TResult FRes;
  size_t FCheck = 0;
  uint64_t FConn = 0;
  unsigned FGen = 0;  // hooks of an ended save are ignored
  bool FRunning = false;
  bool FWriting = false;
  bool FCounted = false;  // holds one of the link's write operations
  bool FEndOk = false;
  QString FIntent;  // the journal's id of the write under way
  QTimer FBackstop;
};

// `hooks` that also start `timer` for `ms` once the last of `frames` went out, while
// `live` holds (the timer lives as long as that).
TSendQueue::THooks WithBackstop(TSendQueue::THooks hooks, size_t frames, QTimer* timer, int ms,
                                std::function<bool()> live);

}  // namespace dravo
