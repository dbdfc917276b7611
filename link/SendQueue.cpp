#include "SendQueue.h"

namespace dravo {

TSendQueue::TSendQueue(QObject* parent) : QObject(parent) {
  FGap.setSingleShot(true);
  FGap.setTimerType(Qt::PreciseTimer);
  connect(&FGap, &QTimer::timeout, this, &TSendQueue::GapTimeout);
}

void TSendQueue::Enqueue(TRequestSeq seq, std::function<void()> onFail, const QString& tag) {
  THooks h;
  if (onFail) h.onFail = [f = std::move(onFail)](size_t) { f(); };
  Enqueue(std::move(seq), std::move(h), tag);
}

void TSendQueue::Enqueue(TRequestSeq seq, THooks hooks, const QString& tag) {
  if (seq.empty()) return;
  if (!tag.isEmpty()) {
    for (TItem& it : FItems) {
      if (it.tag == tag && it.next == 0) {
        it.seq = std::move(seq);
        it.hooks = std::move(hooks);
        it.gen = Gen();
        it.id = FNextItem++;
        return;
      }
    }
  }
  FItems.push_back(TItem{std::move(seq), std::move(hooks), tag, 0, Gen(), FNextItem++});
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

void TSendQueue::EndConnection() {
  std::deque<TItem> ended;
  ended.swap(FItems);
  for (TItem& it : ended)
    if (it.hooks.onFail) it.hooks.onFail(it.next);
}

bool TSendQueue::WritesPending() const {
  for (const TItem& it : FItems)
    for (size_t i = it.next; i < it.seq.size(); ++i)
      if (!it.seq.requests()[i].countTx) return true;
  return false;
}

void TSendQueue::Pump() {
  if (FPumping) return;  // an onFail that enqueues must not re-enter
  FPumping = true;
  while (!FItems.empty() && !FGap.isActive()) {
    if (FMayWrite && FItems.front().gen == Gen()) {
      const TItem& front = FItems.front();
      const uint64_t id = front.id;
      const Bytes frame = front.seq.requests()[front.next].frame;
      if (!FMayWrite(frame, bool(front.hooks.onReply))) {
        FGap.start(kHoldRetryMs);
        break;
      }
      // Answers settled on the way may have changed the queue: look again.
      if (FItems.empty() || FItems.front().id != id || FGap.isActive()) continue;
    }
    TItem& it = FItems.front();
    const TRequest& r = it.seq.requests()[it.next];
    TReplyFn reply;
    if (it.hooks.onReply && r.countTx) reply = [f = it.hooks.onReply, i = it.next](const TReply& rep) { f(i, rep); };
    // Nothing of an ended connection goes out on a later one.
    const bool ok = it.gen == Gen() && FWriter && FWriter(r.frame, std::move(reply));
    if (!ok) {
      auto onFail = std::move(it.hooks.onFail);
      const size_t done = it.next;
      FItems.pop_front();
      if (onFail) onFail(done);
      continue;
    }
    ++FWritten;
    if (r.countTx && FOnCounted) FOnCounted();
    const int pause = r.pauseAfterMs;
    const QByteArray written(reinterpret_cast<const char*>(r.frame.data()), int(r.frame.size()));
    const size_t index = it.next;
    auto onWritten = it.hooks.onWritten;
    if (++it.next >= it.seq.size()) FItems.pop_front();
    StartPause(size_t(written.size()), pause);
    emit FrameWritten(written);
    if (onWritten) onWritten(index);
  }
  FPumping = false;
}

}  // namespace dravo
