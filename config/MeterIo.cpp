/*
 * Reads groups of registers from the meter, writes one group with a check, and words each ending
 * for the operator. TBlockRead sends its reads as one tracked sequence and reports when the last
 * answer is in or the first failure comes. ReadConfig runs it over all groups and spreads the
 * records over the register table. TCheckedWrite describes a save as a TPlan, hands it to
 * TCheckedSave::Start, and Words phrases the TResult. Throughout, a group's values stand in the
 * order of Registers().
 */
#include "MeterIo.h"

#include <algorithm>

#include "NumberText.h"

namespace dravo::config {

namespace {
const QString kLost = QStringLiteral("связь с прибором потеряна");
const QString kNoAnswer = QStringLiteral("прибор не ответил");
}  // namespace

TBlockRead::TBlockRead(TDM_1& dm, QObject* parent) : QObject(parent), FDm(dm) {
  FBackstop.setSingleShot(true);
  connect(&FBackstop, &QTimer::timeout, this, [this] { End(kNoAnswer); });
}

// An empty `blocks` also gives false, since SendTracked refuses an empty sequence.
bool TBlockRead::Start(const std::vector<TBlock>& blocks, TDone done) {
  FDone = std::move(done);
  FRecords.assign(blocks.size(), TDecoded{});
  FLeft = blocks.size();
  // The hooks carry this number; Start and End both raise FGen, so answers to an earlier or
  // finished read are ignored.
  const unsigned gen = ++FGen;
  TRequestSeq seq;
  for (const TBlock& b : blocks) seq.Read(b);
  // The queue may hold the hooks longer than this object lives.
  QPointer<TBlockRead> self(this);
  TSendQueue::THooks h;
  h.onReply = [self, gen](size_t i, const TReply& r) {
    if (!self || self->FGen != gen) return;
    if (r.outcome == TReply::LinkLost) return self->End(kLost);
    if (!r.ok()) return self->End(kNoAnswer);
    // One frame goes out per block, so the frame's index is also the block's.
    self->FRecords[i] = r.record;
    if (--self->FLeft == 0) self->End({});
  };
  h.onFail = [self, gen](size_t) {
    if (self && self->FGen == gen) self->End(kLost);
  };
  h.onWritten = [self, gen, n = blocks.size()](size_t i) {
    // Counted from the last frame written, so time spent waiting in the queue does not use up the
    // backstop.
    if (self && self->FGen == gen && i + 1 == n) self->FBackstop.start(TCheckedWrite::kAnswerMs);
  };
  if (!FDm.SendTracked(std::move(seq), std::move(h), FDm.Connection().gen)) {
    ++FGen;
    return false;
  }
  return true;
}

void TBlockRead::End(const QString& error) {
  // Raised before `done` runs: a lost link can reach both onFail and onReply, and only the first
  // may report.
  ++FGen;
  FBackstop.stop();
  // Moved to a local so that `done` may call Start again without replacing the function being run.
  // The records are FRecords itself, which such a Start overwrites.
  if (auto done = std::move(FDone)) done(FRecords, error);
}

void ReadConfig(TDM_1& dm, QObject* owner, std::function<void(const TConfig&, const QString&)> done) {
  auto* read = new TBlockRead(dm, owner);
  std::vector<TBlock> blocks;
  for (int g = 0; g < kGroupCount; ++g) blocks.push_back(GroupBlock(g));
  // A copy, so the result names the meter that was read even if the connection changes meanwhile.
  const TConnection conn = dm.Connection();
  const bool started = read->Start(blocks, [read, conn, done](const std::vector<TDecoded>& recs, const QString& error) {
    TConfig c;
    c.meter = conn.meter;
    c.port = conn.port;
    QString why = error;
    const auto& regs = Registers();
    for (int g = 0; g < kGroupCount && why.isEmpty(); ++g) {
      const auto v = GroupValues(g, recs[size_t(g)]);
      if (!v) {
        why = kNoAnswer;
        break;
      }
      // k counts within the group, i over all registers: with groups 0, 1, 0 in the table, group
      // 0's two values land in places 0 and 2.
      size_t k = 0;
      for (size_t i = 0; i < regs.size(); ++i)
        if (regs[i].group == g) c.values[i] = (*v)[k++];
    }
    // Not deleted at once: this runs inside End, and `recs` belongs to `read`.
    read->deleteLater();
    done(c, why);
  });
  if (!started) {
    read->deleteLater();
    done(TConfig{}, QStringLiteral("порт не открыт"));
  }
}

namespace {

// A group's values in a whole configuration's places.
TValues AllValues(int group, const std::vector<std::optional<float>>& v) {
  TValues all(Registers().size());
  size_t k = 0;
  for (size_t i = 0; i < all.size() && k < v.size(); ++i)
    if (Registers()[i].group == group) all[i] = v[k++];
  return all;
}

}  // namespace

bool TCheckedWrite::Start(int group, const std::vector<std::optional<float>>& values, TDone done) {
  TPlan p;
  p.block = GroupBlock(group);
  p.count = values.size();
  p.values = [group](const TDecoded& d) { return GroupValues(group, d); };
  p.write = [group, values](const std::vector<float>& old) {
    TWrite w;
    // An unset value is sent back as just read. `values` needs an entry for each of `old`.
    for (size_t i = 0; i < old.size(); ++i) w.sent.push_back(values[i] ? *values[i] : old[i]);
    AppendGroupWrite(group, w.sent, w.seq);
    w.writeFrames = w.seq.size();
    // Taken before the read is added, so it is that read's index: after 3 write frames (0 to 2)
    // the check is frame 3.
    w.checkIndex = w.seq.size();
    w.seq.Read(GroupBlock(group));
    return w;
  };
  p.words = [group](const TResult& r) { return Words(group, r); };
  p.answerMs = kAnswerMs;
  p.kind = QStringLiteral("config");
  // Named as the windows name them: the history and any message show these names.
  const TValues all = AllValues(group, values);
  const auto& regs = Registers();
  for (size_t i = 0; i < regs.size(); ++i)
    if (regs[i].group == group) {
      p.names << FieldName(int(i), all, FDec);
      p.quantities.push_back(QuantityOfRegister(regs[i].name.toStdString()));
    }
  // The import goes on from `done`: the write is counted out before it.
  return TCheckedSave::Start(std::move(p), [this, done = std::move(done)](const TResult& r) {
    Release(r.ok);
    if (done) done(r);
  });
}

QString TCheckedWrite::Words(int group, const TResult& r) {
  const QString nothing = QStringLiteral("; ничего не записано");
  switch (r.end) {
    case TEnd::Ok:
      return QStringLiteral("записано и проверено");
    case TEnd::LostBefore:
      return kLost + nothing;
    case TEnd::NoBefore:
      return QStringLiteral("прибор не ответил на чтение перед записью") + nothing;
    case TEnd::ShownOtherwise:  // nothing is shown to the meter here
      return QStringLiteral("прибор хранит не то, что было прочитано") + nothing;
    case TEnd::LostWriting:
      if (!r.unsure)
        return kLost + QStringLiteral(" после %1 из %2 записи")
                           .arg(r.delivered)
                           .arg(QString::fromStdString(CountText(r.writeFrames, "кадра", "кадров", "кадров")));
      // When unsure, the frame after the delivered ones is in doubt: 2 of 5 delivered names frame
      // 3, and none delivered names frame 1.
      if (r.delivered == 0)
        return kLost + QStringLiteral(" во время записи: кадр 1 из %1 мог не дойти до прибора").arg(r.writeFrames);
      return kLost + QStringLiteral(" во время записи: записано кадров %1 из %2, кадр %3 мог не дойти до прибора")
          .arg(r.delivered)
          .arg(r.writeFrames)
          .arg(r.delivered + 1);
    case TEnd::LostBeforeCheck:
      return kLost + QStringLiteral(" до проверки: записанное не проверено");
    case TEnd::NoReadBack:
      return QStringLiteral("прибор не ответил на чтение после записи: записанное не проверено");
    case TEnd::ReadBackLate:
      return QStringLiteral("прибор не ответил на чтение после записи");
    case TEnd::NotKept:
      return QStringLiteral("запись не отмечена в хранилище записей (%1)").arg(r.notKept) + nothing;
    case TEnd::Refused:
      return r.refused;
    case TEnd::Mismatch:
      // Goes on below to list the registers that differ.
      break;
  }
  QStringList bad;
  const auto& regs = Registers();
  const TValues all = AllValues(group, std::vector<std::optional<float>>(r.sent.begin(), r.sent.end()));
  size_t k = 0;
  for (size_t i = 0; i < regs.size(); ++i) {
    if (regs[i].group != group) continue;
    if (std::find(r.differ.begin(), r.differ.end(), k) != r.differ.end())
      bad << QStringLiteral("%1: записано %2, прибор хранит %3")
                 .arg(FileFieldName(int(i), all, QStringLiteral(".")), ValueText(int(i), r.sent[k]),
                      ValueText(int(i), r.held[k]));
    // Counts matching registers too, as `differ`, `sent` and `held` are indexed within the group.
    ++k;
  }
  return QStringLiteral("прибор хранит не то, что записано: ") + bad.join(QStringLiteral("; "));
}

}  // namespace dravo::config
