#include "SendQueue.h"

namespace dravo {

TSendQueue::TSendQueue(QObject* parent) : QObject(parent) {
  FGap.setSingleShot(true);
  FGap.setTimerType(Qt::PreciseTimer);
  connect(&FGap, &QTimer::timeout, this, &TSendQueue::GapTimeout);
}

void TSendQueue::Enqueue(TRequestSeq seq, std::function<void()> onFail, const QString& tag) {
  if (seq.empty()) return;
  if (!tag.isEmpty()) {
    for (TItem& it : FItems) {
      if (it.tag == tag && it.next == 0) {
        it.seq = std::move(seq);
        it.onFail = std::move(onFail);
        return;
      }
    }
  }
  FItems.push_back(TItem{std::move(seq), std::move(onFail), tag, 0});
  if (!FGap.isActive()) Pump();
}

// The pause counts from the moment the operating system has the bytes, and runs past
// the frame's own time on the wire, so the line is quiet for the whole pause.
void TSendQueue::StartPause(size_t frameBytes, int pauseMs) {
  FPauseMs = pauseMs + WireMs(frameBytes);
  FAwaitHandover = FPendingOut && FPendingOut();
  FGap.start(FAwaitHandover ? kHandoverWaitMs : FPauseMs);
}

void TSendQueue::HandedOver() {
  if (!FAwaitHandover || (FPendingOut && FPendingOut())) return;
  FAwaitHandover = false;
  FGap.start(FPauseMs);
}

void TSendQueue::GapTimeout() {
  if (FAwaitHandover) {  // no word from the port: count the pause from now
    FAwaitHandover = false;
    FGap.start(FPauseMs);
    return;
  }
  Pump();
}

void TSendQueue::Clear() {
  // A sequence half written stays dropped; the quiet time after its last frame holds.
  FItems.clear();
}

void TSendQueue::Pump() {
  if (FPumping) return;  // an onFail that enqueues must not re-enter
  FPumping = true;
  while (!FItems.empty() && !FGap.isActive()) {
    TItem& it = FItems.front();
    const TRequest& r = it.seq.requests()[it.next];
    const bool ok = FWriter && FWriter(r.frame);
    if (!ok) {
      auto onFail = std::move(it.onFail);
      FItems.pop_front();
      if (onFail) onFail();
      continue;
    }
    ++FWritten;
    if (r.countTx && FOnCounted) FOnCounted();
    const int pause = r.pauseAfterMs;
    const QByteArray written(reinterpret_cast<const char*>(r.frame.data()), int(r.frame.size()));
    if (++it.next >= it.seq.size()) FItems.pop_front();
    StartPause(size_t(written.size()), pause);
    emit FrameWritten(written);
  }
  FPumping = false;
}

}  // namespace dravo
