/*
 * Carries a save through the event loop as a chain of callbacks: Start queues the first read,
 * OnOld checks the answer, journals the intent and sends the writes, OnCheck compares the
 * read-back, and End reports. A save that has started reaches End once, unless the object is
 * destroyed first. FGen changes at the start and the end of a save, which silences callbacks still
 * on their way. FBackstop ends a step that stays without an answer, and FCounted pairs each
 * BeginWriteOp with one count-out.
 */
#include "CheckedSave.h"

#include <QPointer>
#include <QDateTime>
#include <algorithm>
#include <utility>

#include "SaveCheck.h"

namespace dravo {

TCheckedSave::TCheckedSave(TDM_1& dm, QObject* parent) : QObject(parent), FDm(dm) {
  FBackstop.setSingleShot(true);
  // FWriting tells which step ran out of time: before the writes nothing has changed, after them
  // the meter's state is unknown.
  connect(&FBackstop, &QTimer::timeout, this, [this] { End(FWriting ? TEnd::ReadBackLate : TEnd::NoBefore); });
}

TCheckedSave::~TCheckedSave() {
  // Going unfinished (its owner is destroyed): counted out without a signal.
  if (FCounted) FDm.DropWriteOp();
}

void TCheckedSave::Release(bool ok) {
  if (!FCounted) return;
  // Cleared before the call, so that a nested Release cannot count the same save out twice. This
  // also lets both `done` and End call it.
  FCounted = false;
  FDm.EndWriteOp(ok);
}

TSendQueue::THooks WithBackstop(TSendQueue::THooks hooks, size_t frames, QTimer* timer, int ms,
                                std::function<bool()> live) {
  auto written = std::move(hooks.onWritten);
  hooks.onWritten = [frames, timer, ms, live = std::move(live), written = std::move(written)](size_t i) {
    // Asked before anything else is touched: the timer and the wrapped hook both belong to a save
    // that may be gone.
    if (!live()) return;
    if (written) written(i);
    // `i` counts from zero: with 3 frames the timer starts at i == 2, so time spent sending is not
    // taken from the wait for the answer.
    if (i + 1 == frames) timer->start(ms);
  };
  return hooks;
}

// Hands one step to the link on the save's connection.
bool TCheckedSave::Send(TRequestSeq seq, TSendQueue::THooks hooks) {
  QPointer<TCheckedSave> self(this);
  const unsigned gen = FGen;
  hooks = WithBackstop(std::move(hooks), seq.size(), &FBackstop, FPlan.answerMs,
                       [self, gen] { return self && self->FGen == gen && self->FRunning; });
  // The previous step's wait must not run out while this step's frames are still queued.
  FBackstop.stop();
  return FDm.SendTracked(std::move(seq), std::move(hooks), FConn);
}

bool TCheckedSave::Start(TPlan plan, TDone done) {
  if (FRunning) return false;
  // Within `done` the earlier save is no longer running but still counted. It is released with its
  // own result before FCounted is set again for this one.
  Release(FEndOk);  // an earlier save's done started this one
  FPlan = std::move(plan);
  FDone = std::move(done);
  FRes = TResult{};
  FWriting = false;
  FConn = FDm.Connection().gen;
  const unsigned gen = ++FGen;
  QPointer<TCheckedSave> self(this);
  TSendQueue::THooks h;
  h.onReply = [self, gen](size_t, const TReply& r) {
    if (self && self->FGen == gen) self->OnOld(r);
  };
  h.onFail = [self, gen](size_t) {
    if (self && self->FGen == gen) self->End(TEnd::LostBefore);
  };
  TRequestSeq seq;
  seq.Read(FPlan.block);
  // Set before Send, because the hooks count as live only while FRunning holds.
  FRunning = true;
  FCounted = true;
  FDm.BeginWriteOp();
  if (!Send(std::move(seq), std::move(h))) {
    FRunning = false;
    // Nothing was queued, so End and `done` are bypassed; the new generation silences the hooks
    // made above.
    ++FGen;
    Release(false);
    return false;
  }
  return true;
}

void TCheckedSave::OnOld(const TReply& r) {
  FBackstop.stop();
  if (r.outcome == TReply::LinkLost) return End(TEnd::LostBefore);
  const auto old = r.ok() ? FPlan.values(r.record) : std::nullopt;
  // A short record is no "before" either: with count 7, six values end the save with nothing
  // written.
  if (!old || old->size() != FPlan.count) return End(TEnd::NoBefore);
  FRes.old = *old;
  // A value shown as the meter's that it no longer holds (a corrupted answer, another
  // hand on the meter) is not written back.
  for (size_t i = 0; i < FRes.old.size() && i < FPlan.shown.size(); ++i)
    if (FPlan.shown[i] && !SameBits(*FPlan.shown[i], FRes.old[i])) FRes.differ.push_back(i);
  if (!FRes.differ.empty()) return End(TEnd::ShownOtherwise);

  // Built from the values just read, not from those shown, so whatever the caller leaves unchanged
  // goes back as the meter holds it now.
  TWrite w = FPlan.write(FRes.old);
  FRes.sent = std::move(w.sent);
  FRes.writeFrames = w.writeFrames;
  FCheck = w.checkIndex;
  // The last guard of every path: values that are no number, or none of their kind,
  // never reach the meter, also where the caller filled them from what it holds.
  std::vector<TBoundValue> bound;
  // A value without a name is called by its place from 1, so the third becomes "3"; one without a
  // quantity is checked as Any.
  for (size_t i = 0; i < FRes.sent.size(); ++i)
    bound.push_back({i < size_t(FPlan.names.size()) ? FPlan.names[int(i)].toStdString() : std::to_string(i + 1),
                     FRes.sent[i], i < FPlan.quantities.size() ? FPlan.quantities[i] : TQuantity::Any});
  if (const auto bad = RefusedValues(bound); !bad.empty()) {
    FRes.refused = QString::fromStdString(RefusedValuesMessage(bad, FDm.DecimalSeparator().toStdString()));
    return End(TEnd::Refused);
  }
  // The intent is kept before the first frame: a crash after it leaves a trace.
  if (TWriteJournal* j = FDm.Journal) {
    TWriteIntent in;
    in.meter = FDm.Connection().meter;
    in.port = FDm.Connection().port;
    in.kind = FPlan.kind;
    in.block = QString::fromLatin1(FPlan.block.name);
    in.names = FPlan.names;
    in.before = FRes.old;
    in.values = FRes.sent;
    in.frames = int(FRes.writeFrames);
    in.started = QDateTime::currentDateTime();
    QString why;
    // A non-empty FIntent makes End close the journal's entry. It is cleared on failure, as there
    // is then no entry to close.
    if (!j->BeginWrite(in, &FIntent, &why)) {
      FRes.notKept = why;
      FIntent.clear();
      return End(TEnd::NotKept);
    }
  }
  FWriting = true;
  const unsigned gen = FGen;
  QPointer<TCheckedSave> self(this);
  TSendQueue::THooks h;
  // `self` needs no check here: the wrapper from WithBackstop has asked whether the save is live
  // just before. Reads at the end of the sequence are not counted.
  h.onWritten = [self](size_t i) {
    if (i < self->FRes.writeFrames) self->FRes.framesWritten = i + 1;
  };
  // `check` and `other` are copies, so answers to the other reads still reach the caller after the
  // save has ended or this object is gone.
  h.onReply = [self, gen, check = FCheck, other = FPlan.onOther](size_t i, const TReply& r) {
    if (i != check) {
      if (r.ok() && other) other(r.record);
      return;
    }
    if (self && self->FGen == gen) self->OnCheck(r);
  };
  h.onFail = [self, gen](size_t written) {
    if (!self || self->FGen != gen) return;
    self->FRes.written = written;
    // `written` counts the reads behind the write frames too, hence the cap.
    self->FRes.framesWritten = std::min(written, self->FRes.writeFrames);
    self->End(TEnd::LostWriting);
  };
  // The connection may have ended since the first read: then nothing is written.
  if (!Send(std::move(w.seq), std::move(h))) End(TEnd::LostBefore);
}

void TCheckedSave::OnCheck(const TReply& r) {
  FBackstop.stop();
  if (r.outcome == TReply::LinkLost) return End(TEnd::LostBeforeCheck);
  if (!r.ok()) return End(TEnd::NoReadBack);
  if (FPlan.onReadBack) {
    const unsigned gen = FGen;
    QPointer<TCheckedSave> self(this);
    FPlan.onReadBack(r.record);
    // The caller's function may have destroyed this object or started another save; neither may be
    // touched with the old answer.
    if (!self || FGen != gen) return;
  }
  const auto held = FPlan.values(r.record);
  if (!held || held->size() != FRes.sent.size()) return End(TEnd::NoReadBack);
  FRes.held = *held;
  // `differ` is still empty here, since OnOld goes on to write only when it found no difference.
  // All places are gathered, not just the first.
  for (size_t i = 0; i < FRes.sent.size(); ++i)
    if (!SameBits(FRes.sent[i], FRes.held[i])) FRes.differ.push_back(i);
  End(FRes.differ.empty() ? TEnd::Ok : TEnd::Mismatch);
}

void TCheckedSave::End(TEnd end) {
  // The first ending wins; a later failure or timeout of the same save changes nothing.
  if (!FRunning) return;
  FRunning = false;
  FWriting = false;
  ++FGen;
  FBackstop.stop();
  FRes.end = end;
  FRes.ok = end == TEnd::Ok;
  // A frame is known to have left only once the port took the next one, a pause later;
  // the last one handed over before a break may have been lost with the cable.
  const bool none =
      end == TEnd::LostBefore || end == TEnd::NoBefore || end == TEnd::ShownOtherwise || end == TEnd::NotKept ||
      end == TEnd::Refused;
  // With 3 write frames and a break after 2 were handed over, delivered is 1 and unsure is true.
  // Once the read-back had its turn, handed is 4: all 3 are delivered and nothing is unsure.
  const size_t handed = end == TEnd::LostWriting ? FRes.written : none ? 0 : FRes.writeFrames + 1;
  FRes.delivered = std::min(FRes.writeFrames, handed > 0 ? handed - 1 : 0);
  FRes.unsure = handed > 0 && handed <= FRes.writeFrames;
  if (FPlan.words) FRes.text = FPlan.words(FRes);
  if (!FIntent.isEmpty() && FDm.Journal) {
    const QString wrote = Wrote(FRes);
    // The exchange empties FIntent, so an entry is closed once. Writes that all arrived without
    // the save succeeding, as after a mismatch, are recorded as "failed" and not as "all".
    FDm.Journal->EndWrite(std::exchange(FIntent, QString()),
                          {FRes.ok ? QStringLiteral("ok") : wrote == QLatin1String("all") ? QStringLiteral("failed") : wrote,
                           int(FRes.delivered), FRes.unsure, FRes.text});
  }
  FEndOk = FRes.ok;
  // A copy, because `done` may start the next save, which resets FRes, or destroy this object.
  const TResult r = FRes;
  QPointer<TCheckedSave> self(this);
  if (auto done = std::move(FDone)) done(r);
  // Skipped when `done` destroyed this object or started a new save, whose count must stay.
  if (self && !self->FRunning) self->Release(r.ok);
}

QString TCheckedSave::Wrote(const TResult& r) {
  if (r.ok) return QStringLiteral("all");
  if (r.delivered == 0 && !r.unsure) return QStringLiteral("none");
  return r.delivered >= r.writeFrames ? QStringLiteral("all") : QStringLiteral("part");
}

QString TCheckedSave::WroteWords(const TResult& r) {
  const QString w = Wrote(r);
  if (w == QLatin1String("none")) return QStringLiteral("не записано, прибор не изменен");
  if (w != QLatin1String("part")) return {};
  const size_t n = r.writeFrames, d = r.delivered;
  // With a single frame, "part" can only mean that it was handed over without proof of arrival.
  if (n <= 1) return QStringLiteral("записано частично: запись могла дойти до прибора");
  QString text = d == 0   ? QStringLiteral("записано частично: блок 1 из %1 мог дойти до прибора").arg(n)
                 : d == 1 ? QStringLiteral("записано частично: блок 1 из %1").arg(n)
                          : QStringLiteral("записано частично: блоки 1–%1 из %2").arg(d).arg(n);
  // With 7 frames, 3 delivered and unsure set, the text names blocks 1–3 of 7 and adds block 4 as
  // possible. With none delivered, block 1 has already been named so.
  if (d > 0 && r.unsure) text += QStringLiteral(", блок %1 мог дойти до прибора").arg(d + 1);
  return text;
}

}  // namespace dravo
