#include "MeterIo.h"

#include <cstring>

namespace dravo::config {

namespace {
const QString kLost = QStringLiteral("связь с прибором потеряна");
const QString kNoAnswer = QStringLiteral("прибор не ответил");

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TBlockRead::TBlockRead(TDM_1& dm, QObject* parent) : QObject(parent), FDm(dm) {
  FBackstop.setSingleShot(true);
  connect(&FBackstop, &QTimer::timeout, this, [this] { End(kNoAnswer); });
}

bool TBlockRead::Start(const std::vector<TBlock>& blocks, TDone done) {
  FDone = std::move(done);
  FRecords.assign(blocks.size(), TDecoded{});
  FLeft = blocks.size();
  const unsigned gen = ++FGen;
  TRequestSeq seq;
  for (const TBlock& b : blocks) seq.Read(b);
  QPointer<TBlockRead> self(this);
  TSendQueue::THooks h;
  h.onReply = [self, gen](size_t i, const TReply& r) {
    if (!self || self->FGen != gen) return;
    if (r.outcome == TReply::LinkLost) return self->End(kLost);
    if (!r.ok()) return self->End(kNoAnswer);
    self->FRecords[i] = r.record;
    if (--self->FLeft == 0) self->End({});
  };
  h.onFail = [self, gen](size_t) {
    if (self && self->FGen == gen) self->End(kLost);
  };
  h.onWritten = [self, gen, n = blocks.size()](size_t i) {
    if (self && self->FGen == gen && i + 1 == n) self->FBackstop.start(TCheckedWrite::kAnswerMs);
  };
  if (!FDm.SendTracked(std::move(seq), std::move(h), FDm.Connection().gen)) {
    ++FGen;
    return false;
  }
  return true;
}

void TBlockRead::End(const QString& error) {
  ++FGen;
  FBackstop.stop();
  if (auto done = std::move(FDone)) done(FRecords, error);
}

void ReadConfig(TDM_1& dm, QObject* owner, std::function<void(const TConfig&, const QString&)> done) {
  auto* read = new TBlockRead(dm, owner);
  std::vector<TBlock> blocks;
  for (int g = 0; g < kGroupCount; ++g) blocks.push_back(GroupBlock(g));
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
      size_t k = 0;
      for (size_t i = 0; i < regs.size(); ++i)
        if (regs[i].group == g) c.values[i] = (*v)[k++];
    }
    read->deleteLater();
    done(c, why);
  });
  if (!started) {
    read->deleteLater();
    done(TConfig{}, QStringLiteral("порт не открыт"));
  }
}

TCheckedWrite::TCheckedWrite(TDM_1& dm, QObject* parent) : QObject(parent), FDm(dm) {
  FBackstop.setSingleShot(true);
  connect(&FBackstop, &QTimer::timeout, this, [this] {
    End(false, FRes.sent.empty() ? QStringLiteral("прибор не ответил на чтение перед записью; ничего не записано")
                                 : QStringLiteral("прибор не ответил на чтение после записи"));
  });
}

TCheckedWrite::~TCheckedWrite() {
  // Going unfinished (its owner is destroyed): counted out without a signal.
  if (FRunning) FDm.DropWriteOp();
}

bool TCheckedWrite::Start(int group, const std::vector<std::optional<float>>& values, TDone done) {
  if (FRunning) return false;
  FGroup = group;
  FWanted = values;
  FDone = std::move(done);
  FRes = TResult{};
  FConn = FDm.Connection().gen;
  const unsigned gen = ++FGen;
  TRequestSeq seq;
  seq.Read(GroupBlock(group));
  QPointer<TCheckedWrite> self(this);
  TSendQueue::THooks h;
  h.onReply = [self, gen](size_t, const TReply& r) {
    if (self && self->FGen == gen) self->OnOld(r);
  };
  h.onFail = [self, gen](size_t) {
    if (self && self->FGen == gen) self->End(false, kLost + QStringLiteral("; ничего не записано"));
  };
  h.onWritten = [self, gen](size_t) {
    if (self && self->FGen == gen) self->FBackstop.start(kAnswerMs);
  };
  FRunning = true;
  FDm.BeginWriteOp();
  if (!FDm.SendTracked(std::move(seq), std::move(h), FConn)) {
    FRunning = false;
    ++FGen;
    FDm.EndWriteOp(false);
    return false;
  }
  return true;
}

void TCheckedWrite::OnOld(const TReply& r) {
  FBackstop.stop();
  if (r.outcome == TReply::LinkLost) return End(false, kLost + QStringLiteral("; ничего не записано"));
  const auto old = r.ok() ? GroupValues(FGroup, r.record) : std::nullopt;
  if (!old || old->size() != FWanted.size())
    return End(false, QStringLiteral("прибор не ответил на чтение перед записью; ничего не записано"));
  FRes.old = *old;
  FRes.sent.clear();
  for (size_t i = 0; i < old->size(); ++i) FRes.sent.push_back(FWanted[i] ? *FWanted[i] : (*old)[i]);
  TRequestSeq seq;
  AppendGroupWrite(FGroup, FRes.sent, seq);
  FRes.writeFrames = seq.size();
  seq.Read(GroupBlock(FGroup));
  const size_t check = seq.size() - 1;
  const unsigned gen = FGen;
  QPointer<TCheckedWrite> self(this);
  TSendQueue::THooks h;
  h.onWritten = [self, gen, check](size_t i) {
    if (!self || self->FGen != gen) return;
    if (i < check) self->FRes.framesWritten = i + 1;
    else self->FBackstop.start(kAnswerMs);
  };
  h.onReply = [self, gen](size_t, const TReply& r) {
    if (self && self->FGen == gen) self->OnCheck(r);
  };
  h.onFail = [self, gen](size_t written) {
    if (!self || self->FGen != gen) return;
    self->FRes.framesWritten = std::min(written, self->FRes.writeFrames);
    self->End(false, kLost + QStringLiteral(" после %1 из %2 кадров записи")
                                 .arg(self->FRes.framesWritten)
                                 .arg(self->FRes.writeFrames));
  };
  // The connection may have ended since the first read: then nothing is written.
  if (!FDm.SendTracked(std::move(seq), std::move(h), FConn))
    End(false, kLost + QStringLiteral("; ничего не записано"));
}

void TCheckedWrite::OnCheck(const TReply& r) {
  FBackstop.stop();
  if (r.outcome == TReply::LinkLost)
    return End(false, kLost + QStringLiteral(" до проверки: записанное не проверено"));
  const auto held = r.ok() ? GroupValues(FGroup, r.record) : std::nullopt;
  if (!held || held->size() != FRes.sent.size())
    return End(false, QStringLiteral("прибор не ответил на чтение после записи: записанное не проверено"));
  QStringList bad;
  const auto& regs = Registers();
  size_t k = 0;
  for (size_t i = 0; i < regs.size(); ++i) {
    if (regs[i].group != FGroup) continue;
    if (!SameBits((*held)[k], FRes.sent[k]))
      bad << QStringLiteral("%1: записано %2, прибор хранит %3")
                 .arg(regs[i].name, ValueText(int(i), FRes.sent[k]), ValueText(int(i), (*held)[k]));
    ++k;
  }
  if (!bad.isEmpty()) return End(false, QStringLiteral("прибор хранит не то, что записано: ") + bad.join(QStringLiteral("; ")));
  End(true, QStringLiteral("записано и проверено"));
}

void TCheckedWrite::End(bool ok, const QString& text) {
  if (!FRunning) return;
  FRunning = false;
  ++FGen;
  FBackstop.stop();
  FRes.ok = ok;
  FRes.text = text;
  FDm.EndWriteOp(ok);
  if (auto done = std::move(FDone)) done(FRes);
}

}  // namespace dravo::config
