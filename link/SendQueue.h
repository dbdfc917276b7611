// Paces request sequences onto the wire with timers: one frame at a time, at least
// 50 ms of quiet after each, longer where a sequence asks for it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

#include "Decoder.h"
#include "ProtokolUSB.h"

namespace dravo {

// What became of one read: its answer (the decoded record), no answer (a newer
// answer passed it over, or it was awaited too long), or the connection ended first.
struct TReply {
  enum TOutcome { Answered, NoAnswer, LinkLost };
  TOutcome outcome = NoAnswer;
  TDecoded record;
  bool ok() const { return outcome == Answered; }
};
using TReplyFn = std::function<void(const TReply&)>;

class TSendQueue : public QObject {
  Q_OBJECT
 public:
  // Writes one frame; a read's outcome goes to `reply` when it is set.
  using TWriter = std::function<bool(const Bytes&, TReplyFn reply)>;
  explicit TSendQueue(QObject* parent = nullptr);

  // Writes one frame; false when the port is closed or the write failed.
  void SetWriter(TWriter w) { FWriter = std::move(w); }
  // Called when a counted (read) request has been written.
  void SetOnCounted(std::function<void()> f) { FOnCounted = std::move(f); }
  // True while the port still holds written bytes that the operating system has not
  // taken yet; the pause after a frame starts only once they are handed over.
  void SetPendingOut(std::function<bool()> f) { FPendingOut = std::move(f); }
  // The port handed its bytes to the operating system (a slot for its signal).
  void HandedOver();

  // Time a frame of `bytes` takes on the wire at 19200 baud, ten bits a byte, rounded up,
  // and the two 1 ms USB frames the bytes may wait for after the operating system has
  // them.
  static constexpr int kUsbFramesMs = 2;
  static int WireMs(size_t bytes) { return int((bytes * 10 * 1000 + 19199) / 19200) + kUsbFramesMs; }
  // A handover that never comes (a stuck driver) holds the queue no longer than this.
  static constexpr int kHandoverWaitMs = 1000;

  // What a sender learns of its sequence on the way.
  struct THooks {
    // A write failed: the rest is dropped; `written` frames of the sequence went out.
    std::function<void(size_t written)> onFail;
    // Frame `index` of the sequence went out (handed to the port).
    std::function<void(size_t index)> onWritten;
    // The outcome of the read at `index`. When set, the reads of the sequence answer
    // here and not in the link's event slots.
    std::function<void(size_t index, const TReply& reply)> onReply;
  };
  // Asked before each frame: false holds the queue a moment (a read whose answer could
  // not be told from an older one's). `tracked`: its sender awaits the answer.
  void SetMayWrite(std::function<bool(const Bytes&, bool tracked)> f) { FMayWrite = std::move(f); }
  static constexpr int kHoldRetryMs = 5;
  // The connection a sequence belongs to: stamped when it is queued; a sequence of
  // an ended connection is failed, never written on a later one.
  void SetGeneration(std::function<uint64_t()> f) { FGeneration = std::move(f); }
  // The connection ended: every sequence is dropped, each learning through onFail
  // how many of its frames went out.
  void EndConnection();

  // Queues one handler's sequence. When a write of it fails, the rest of it is dropped
  // and `onFail` runs once. A sequence with a non-empty `tag` replaces a waiting one of
  // the same tag, so a slow link never piles up polls.
  void Enqueue(TRequestSeq seq, std::function<void()> onFail = {}, const QString& tag = {});
  void Enqueue(TRequestSeq seq, THooks hooks, const QString& tag = {});
  // Drops everything not yet written (no onFail).
  void Clear();

  int Waiting() const { return int(FItems.size()); }
  bool Idle() const { return FItems.empty() && !FGap.isActive(); }
  // A write frame is queued and not yet on the wire.
  bool WritesPending() const;
  qint64 FramesWritten() const { return FWritten; }

 signals:
  void FrameWritten(const QByteArray& frame);

 private:
  struct TItem {
    TRequestSeq seq;
    THooks hooks;
    QString tag;
    size_t next = 0;  // index of the next request to write
    uint64_t gen = 0;
    uint64_t id = 0;  // changes when the item's frames change
  };
  uint64_t FNextItem = 1;
  uint64_t Gen() const { return FGeneration ? FGeneration() : 0; }
  std::function<uint64_t()> FGeneration;
  std::function<bool(const Bytes&, bool)> FMayWrite;
  void Pump();
  void StartPause(size_t frameBytes, int pauseMs);
  void GapTimeout();

  std::deque<TItem> FItems;
  TWriter FWriter;
  std::function<void()> FOnCounted;
  QTimer FGap;
  bool FPumping = false;
  qint64 FWritten = 0;
  std::function<bool()> FPendingOut;
  bool FAwaitHandover = false;  // the gap timer guards a handover, not the pause
  int FPauseMs = 0;             // quiet time still owed after the frame on the wire
};

}  // namespace dravo
