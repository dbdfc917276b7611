#include "DM1.h"

#include <QLocale>
#include <QMetaMethod>
#include <algorithm>
#include <exception>

#include "Decoder.h"
#include "QtSerialPort.h"

namespace dravo {

TDM_1* DM_1 = nullptr;

void TUSBWork::SetNotice(const QString& text, int forMs) {
  FNotice = text;
  FNoticeMs = forMs;
  FNoticeAge.start();
}

QString TUSBWork::Notice() const {
  if (FNotice.isEmpty() || !FNoticeAge.isValid() || FNoticeAge.elapsed() > FNoticeMs) return {};
  return FNotice;
}

QString TUSBWork::WithNotice(const QString& base) const {
  const QString n = Notice();
  if (n.isEmpty()) return base;
  if (base.trimmed().isEmpty()) return QStringLiteral("  ") + n;
  return base + QStringLiteral("  •  ") + n;
}

TDM_1::TDM_1(std::unique_ptr<TPort> port, QObject* parent) : QObject(parent), FQueue(this) {
  FDec = QLocale::system().decimalPoint().toStdString();
  FClock.start();
  FIdle.setSingleShot(true);
  FIdle.setTimerType(Qt::PreciseTimer);
  connect(&FIdle, &QTimer::timeout, this, [this] {
    // Bytes already received mean the line was not idle: this thread was late to read
    // them (a busy moment), and their readyRead is still to come. Give it a pass of
    // the event loop, for a while at most.
    if (FPort && FPort->inputWaiting() && FIdleDeferred < kIdleDeferMax) {
      ++FIdleDeferred;
      FIdle.start(1);
      return;
    }
    FIdleDeferred = 0;
    Settle(FAsm.Expire(double(FClock.elapsed())));
    ArmIdle();
  });
  FReplyTimer.setSingleShot(true);
  connect(&FReplyTimer, &QTimer::timeout, this, [this] {
    FAsm.ForgetStale(double(FClock.elapsed()));
    Settle({});
  });
  FAsm.SetMatching(true);
  FSilence.setSingleShot(true);
  FSilence.setInterval(kSilenceMs);
  connect(&FSilence, &QTimer::timeout, this, [this] { SetSilent(true); });
  FFreshTimer.setSingleShot(true);
  connect(&FFreshTimer, &QTimer::timeout, this, &TDM_1::RefreshFreshness);
  FUnansweredSince.fill(-1);
  FToldStale.fill(true);
  FQueue.SetPendingOut([this] { return FPort && FPort->writePending(); });
  FQueue.SetWriter([this](const Bytes& b, TReplyFn reply) {
    if (!PortOpen()) return false;
    // Awaited before the write: a port may answer inside it.
    const uint64_t id = NoteRequest(b);
    if (id && reply) FReplies.emplace(id, std::move(reply));
    ArmReplies();
    if (FPort->write(QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())))) return true;
    if (id) {
      FAsm.Retract(id);
      FReplies.erase(id);  // the sequence's onFail tells its sender
    }
    return false;
  });
  FQueue.SetGeneration([this] { return FConn.gen; });
  // The meter's answers carry no request number: two reads of one block in flight
  // could not be told apart if one answer is lost. A read whose sender awaits it is
  // the only one of its block on the wire, so its answer is its own.
  FQueue.SetMayWrite([this](const Bytes& b, bool tracked) {
    if (b.size() != 7 || b[1] == uint8_t(Fn::WriteRW)) return true;
    FAsm.ForgetStale(double(FClock.elapsed()));
    Settle({});
    const std::vector<uint64_t> awaited = FAsm.Awaited(BlockOfHeader(b.data()));
    if (awaited.empty()) return true;
    if (tracked) return false;
    for (uint64_t id : awaited)
      if (FReplies.count(id)) return false;
    return true;
  });
  FQueue.SetOnCounted([this] { USBWork.CntRxTx.IncTx(); });
  SetPort(port ? std::move(port) : std::make_unique<TQtSerialPort>());
  if (!DM_1) DM_1 = this;
}

TDM_1::~TDM_1() {
  if (DM_1 == this) DM_1 = nullptr;
  if (FPort) FPort->close();
}

void TDM_1::SetPort(std::unique_ptr<TPort> port) {
  if (FPort) {
    FPort->disconnect(this);
    FPort->close();
  }
  EndConnection();
  FPort = std::move(port);
  AttachPort();
}

void TDM_1::AttachPort() {
  if (!FPort) return;
  connect(FPort.get(), &TPort::readyRead, this, &TDM_1::ApdComPort_InterfaceTriggerAvail);
  connect(FPort.get(), &TPort::handedOver, &FQueue, &TSendQueue::HandedOver);
  connect(FPort.get(), &TPort::lost, this, [this] {
    EndConnection();
    emit PortLost();
  });
}

bool TDM_1::OpenPort(const QString& name, const QString& meter) {
  if (!FPort) return false;
  FPort->close();
  EndConnection();
  if (!FPort->open(name)) return false;
  const QString before = FConn.meter;
  FConn = {FConn.gen + 1, meter.isEmpty() ? name : meter, name, true};
  // Meters of one batch can hold equal tables: the port's name alone would not show
  // that another one took it.
  if (!before.isEmpty() && before != FConn.meter)
    USBWork.SetNotice(QStringLiteral("Подключен другой прибор: %1 (был %2)").arg(FConn.meter, before), kMeterNoticeMs);
  USBWork.MeterId = FConn.meter;
  ResetFreshness();
  emit ConnectionChanged();
  return true;
}

void TDM_1::ClosePort() {
  if (FPort) FPort->close();
  EndConnection();
}

// Whatever the ended connection still had queued or awaited fails now, so that none
// of it reaches a meter opened later, and its senders learn it at once.
void TDM_1::EndConnection() {
  FAsm.Clear();
  FAsm.ClearExpected();
  FAsm.TakeMissed();
  if (!FConn.open || FEnding) return;
  FConn.open = false;
  FEnding = true;
  FQueue.EndConnection();
  std::map<uint64_t, TReplyFn> awaited;
  awaited.swap(FReplies);
  FReplyTimer.stop();
  TReply lost;
  lost.outcome = TReply::LinkLost;
  for (auto& [id, reply] : awaited) reply(lost);
  FEnding = false;
  ResetFreshness();
  emit ConnectionChanged();
}

// A read is about to go out: its answer is awaited from now on, and the silence clock
// runs from the first read that no answer has followed.
uint64_t TDM_1::NoteRequest(const Bytes& frame) {
  if (frame.size() != 7 || frame[1] == uint8_t(Fn::WriteRW)) return 0;
  const int block = BlockOfHeader(frame.data());
  const uint64_t id = FAsm.Expect(block, double(FClock.elapsed()));
  if (!FSilence.isActive() && !FSilent) FSilence.start();
  if (block >= 0 && FUnansweredSince[size_t(block)] < 0) {
    FUnansweredSince[size_t(block)] = double(FClock.elapsed());
    RefreshFreshness();
  }
  return id;
}

// What the windows were last told, so that a value and its mark never disagree.
bool TDM_1::BlockSilent(int block) const {
  return block >= 0 && block < kBlockCount && FToldSilent[size_t(block)];
}

bool TDM_1::Stale(int block) const { return block < 0 || block >= kBlockCount || FToldStale[size_t(block)]; }

// Tells the windows of any block whose freshness changed, and wakes up when the next
// awaited read will have waited kSilenceMs.
void TDM_1::RefreshFreshness() {
  bool changed = false;
  double next = -1;
  const double now = double(FClock.elapsed());
  for (size_t b = 0; b < size_t(kBlockCount); ++b) {
    const double since = FUnansweredSince[b];
    const bool silent = FConn.open && since >= 0 && now - since >= kSilenceMs;
    const bool stale = !FConn.open || !PortOpen() || FAnsweredGen[b] != FConn.gen || silent;
    if (stale != FToldStale[b] || silent != FToldSilent[b]) changed = true;
    FToldStale[b] = stale;
    FToldSilent[b] = silent;
    if (FConn.open && since >= 0 && !silent) {
      const double due = since + kSilenceMs;
      next = next < 0 ? due : std::min(next, due);
    }
  }
  if (next >= 0)
    FFreshTimer.start(std::max(1, int(next - double(FClock.elapsed())) + 1));
  else
    FFreshTimer.stop();
  if (changed) emit FreshnessChanged();
}

void TDM_1::ResetFreshness() {
  FUnansweredSince.fill(-1);
  RefreshFreshness();
}

QString TDM_1::StatusText(const std::vector<TBlock>& blocks) const {
  bool silent = FSilent;
  for (const TBlock& b : blocks) silent = silent || BlockSilent(IndexOfBlock(b));
  return USBWork.WithNotice(silent && PortOpen() ? SilenceText() : USBWork.StatusString);
}

// The reply timer runs while a sender awaits a read, until that read's time is up.
void TDM_1::ArmReplies() {
  const double due = FAsm.NextDeadlineMs();
  if (FReplies.empty() || due < 0) {
    FReplyTimer.stop();
    return;
  }
  FReplyTimer.start(std::max(1, int(due - double(FClock.elapsed())) + 1));
}

// Frames decoded go to their reads' senders or event slots; reads passed over or out
// of time are told so.
void TDM_1::Settle(const std::vector<Bytes>& frames) {
  const std::vector<uint64_t> ids = FAsm.AnsweredIds();
  const std::vector<uint64_t> missed = FAsm.TakeMissed();
  ReportDropped();
  // Missed reads are older than any answer in this batch: they are told first.
  for (uint64_t id : missed) {
    auto it = FReplies.find(id);
    if (it == FReplies.end()) continue;
    TReplyFn f = std::move(it->second);
    FReplies.erase(it);
    f(TReply{});
  }
  for (size_t i = 0; i < frames.size(); ++i) Dispatch(frames[i], i < ids.size() ? ids[i] : 0);
  ArmReplies();
}

void TDM_1::SetSilent(bool silent) {
  if (!silent) FSilence.stop();
  if (FSilent == silent) return;
  FSilent = silent;
  emit SilenceChanged(silent);
}

const QString& TDM_1::SilenceText() {
  static const QString t = QStringLiteral("  Прибор не отвечает!");
  return t;
}

QString TDM_1::StatusText() const {
  return USBWork.WithNotice(FSilent && PortOpen() ? SilenceText() : USBWork.StatusString);
}

void TDM_1::Send(TRequestSeq seq, std::function<void()> onFail, const QString& tag) {
  FQueue.Enqueue(std::move(seq), std::move(onFail), tag);
}

void TDM_1::GuardedSend(TRequestSeq seq, const QString& tag, std::function<void()> onFail) {
  TSendQueue::THooks h;
  if (onFail) h.onFail = [f = std::move(onFail)](size_t) { f(); };
  GuardedSend(std::move(seq), tag, std::move(h));
}

void TDM_1::GuardedSend(TRequestSeq seq, const QString& tag, TSendQueue::THooks hooks) {
  if (!PortOpen()) {
    RunPortRecovery();
    return;
  }
  if (seq.empty()) return;
  auto fail = std::move(hooks.onFail);
  hooks.onFail = [this, fail = std::move(fail)](size_t written) {
    if (fail) fail(written);
    if (!FEnding) RunPortRecovery();
  };
  FQueue.Enqueue(std::move(seq), std::move(hooks), tag);
}

bool TDM_1::SendTracked(TRequestSeq seq, TSendQueue::THooks hooks, uint64_t gen) {
  if (!PortOpen() || !FConn.open || seq.empty() || (gen && gen != FConn.gen)) return false;
  GuardedSend(std::move(seq), {}, std::move(hooks));
  return true;
}

bool TDM_1::EnsurePort() {
  if (!PortOpen()) RunPortRecovery();
  return PortOpen();
}

bool TDM_1::OperatorSend(TRequestSeq seq, const QString& what, TSendQueue::THooks hooks) {
  if (!EnsurePort()) {
    USBWork.SetNotice(what + QStringLiteral(": не отправлено, прибор не найден"));
    return false;
  }
  auto fail = std::move(hooks.onFail);
  hooks.onFail = [this, what, fail = std::move(fail)](size_t written) {
    USBWork.SetNotice(what + QStringLiteral(": не отправлено, связь с прибором потеряна"));
    if (fail) fail(written);
  };
  return SendTracked(std::move(seq), std::move(hooks));
}

void TDM_1::EndWriteOp(bool ok) {
  if (FWriteOps > 0) --FWriteOps;
  emit WriteOpEnded(ok);
}

void TDM_1::GuardedSendWhile(TRequestSeq seq, const QString& tag, std::function<bool()> mayRecover) {
  const auto recover = [this, mayRecover] {
    if (FEnding) return;
    if (!mayRecover || mayRecover()) RunPortRecovery();
  };
  if (!PortOpen()) {
    recover();
    return;
  }
  if (!seq.empty()) Send(std::move(seq), recover, tag);
}

void TDM_1::ApdComPort_InterfaceTriggerAvail() {
  if (!FPort) return;
  const QByteArray data = FPort->readAll();
  FIdleDeferred = 0;
  // Only the idle timer gives a partial frame up, once it has seen no byte waiting:
  // bytes read late (this thread was busy) may have come in time.
  Settle(FAsm.Feed(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()),
                   double(FClock.elapsed()), false));
  ArmIdle();
}

void TDM_1::ReportDropped() {
  const Bytes d = FAsm.TakeSkipped();
  if (!d.empty()) emit BytesDropped(QByteArray(reinterpret_cast<const char*>(d.data()), int(d.size())));
}

void TDM_1::ArmIdle() {
  if (FAsm.HasPartial())
    FIdle.start(int(FAsm.IdleMs()) + 1);
  else
    FIdle.stop();
}

namespace {

template <class H, class R>
void Call(TDM_1* self, const H& handler, const R& rec) {
  if (handler) handler(self, rec);
}

}  // namespace

void TDM_1::Dispatch(const Bytes& frame, uint64_t read) {
  TReplyFn reply;
  if (auto it = FReplies.find(read); read && it != FReplies.end()) {
    reply = std::move(it->second);
    FReplies.erase(it);
  }
  TDecoded d = DecodeFrame(frame.data(), frame.size(), FDec);
  if (std::holds_alternative<std::monostate>(d)) {
    if (reply) reply(TReply{});
    return;
  }
  USBWork.CntRxTx.IncRx();
  SetSilent(false);
  if (const int b = BlockOfHeader(frame.data()); b >= 0 && FConn.open) {
    FUnansweredSince[size_t(b)] = -1;
    FAnsweredGen[size_t(b)] = FConn.gen;
    RefreshFreshness();
  }
  static const QMetaMethod accepted = QMetaMethod::fromSignal(&TDM_1::FrameAccepted);
  if (isSignalConnected(accepted))
    emit FrameAccepted(QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size())));
  const int block = MatchShape(frame.data(), frame.size());
  emit FrameDecoded(block);
  emit FrameReceived(QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size())), block);
  // The frame is already taken off the stream, so a failing handler cannot leave
  // bytes behind that would spoil the next frames.
  try {
    if (reply) {
      TReply r;
      r.outcome = TReply::Answered;
      r.record = std::move(d);
      const uint64_t delivered = FDelivered;
      reply(r);
      if (FDelivered == delivered) ++FKept;
    } else {
      Deliver(d);
    }
  } catch (const std::exception& e) {
    emit HandlerFault(QString::fromUtf8(e.what()));
  } catch (...) {
    emit HandlerFault(QStringLiteral("Неизвестная ошибка"));
  }
}

void TDM_1::Deliver(const TDecoded& d) {
  ++FDelivered;
  std::visit(
        [this](const auto& q) {
          using T = std::decay_t<decltype(q)>;
          if constexpr (std::is_same_v<T, TQ_main>) Call(this, OnMainTextChange, q);
          else if constexpr (std::is_same_v<T, TQ_settings>) Call(this, OnSettingTextChange, q);
          else if constexpr (std::is_same_v<T, TQ_kalibr_Termo>) Call(this, OnKalibrTermoChange, q);
          else if constexpr (std::is_same_v<T, TQ_kalibr_Termo_ADC>) Call(this, OnKalibrTermoADCChange, q);
          else if constexpr (std::is_same_v<T, TQ_kalibr_0_Termo>) Call(this, OnKalibr0TermoChange, q);
          else if constexpr (std::is_same_v<T, TQ_kalibr_Termo_ns>) Call(this, OnKalibr0TermoNsChange, q);
          else if constexpr (std::is_same_v<T, TQ_Rashod_Kf>) Call(this, OnKalibrQKoeff, q);
          else if constexpr (std::is_same_v<T, TQ_kalibr_Rashod>) Call(this, OnKalibrQNs, q);
        },
        d);
}

}  // namespace dravo
