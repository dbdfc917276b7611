// The link module: owns the port, paces requests, assembles and decodes answers and
// hands each record to the one handler attached to its event.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "FrameAssembler.h"
#include "Port.h"
#include "ProtokolUSB.h"
#include "Records.h"
#include "RxTxCnt.h"
#include "SendQueue.h"
#include "WriteJournal.h"

namespace dravo {

class TDM_1;

// The link state every window shows.
struct TUSBWork {
  QString StatusString;       // text of the last port search; empty after a disconnect
  bool BtnConnectOn = false;  // the operator wants to be connected
  TRxTxCnt CntRxTx;
  // The meter on the open port: its USB serial number, else the port name. Kept after
  // a close, so that port recovery looks for the same meter first.
  QString MeterId;

  // A word for the operator (a command that could not be sent, a close that waits)
  // shown after the status text for a while, so the next port search does not wipe it.
  void SetNotice(const QString& text, int forMs = 10000);
  void ClearNotice() { FNotice.clear(); }
  QString Notice() const;
  // What every status panel shows: the status text and any fresh notice.
  QString StatusText() const { return WithNotice(StatusString); }
  // `base` followed by any fresh notice.
  QString WithNotice(const QString& base) const;

 private:
  QString FNotice;
  QElapsedTimer FNoticeAge;
  int FNoticeMs = 0;
};

// One opening of the port: what every write, record and report carries. A new
// opening (even of the same port) is a new generation; when the port closes or is
// lost the connection ends, and whatever of it is still queued or awaited fails.
struct TConnection {
  uint64_t gen = 0;  // 0: never connected
  QString meter;     // the meter's identity: its USB serial, else the port name
  QString port;
  bool open = false;
  // Known by its USB serial: a later connection with the same identity is the same
  // meter. A port name proves nothing of the meter behind it.
  bool BySerial() const { return !meter.isEmpty() && meter != port; }
};

using TMainFotmTextChangeEvent = std::function<void(TDM_1*, const TQ_main&)>;
using TSettingFotmTextChangeEvent = std::function<void(TDM_1*, const TQ_settings&)>;
using TKalibrTermoChangeEvent = std::function<void(TDM_1*, const TQ_kalibr_Termo&)>;
using TKalibrTermoADCChangeEvent = std::function<void(TDM_1*, const TQ_kalibr_Termo_ADC&)>;
using TKalibr0TermoChangeEvent = std::function<void(TDM_1*, const TQ_kalibr_0_Termo&)>;
using TKalibr0TermoNsChangeEvent = std::function<void(TDM_1*, const TQ_kalibr_Termo_ns&)>;
using TKalibrQKoeffEvent = std::function<void(TDM_1*, const TQ_Rashod_Kf&)>;
using TKalibrQNsEvent = std::function<void(TDM_1*, const TQ_kalibr_Rashod&)>;

class TDM_1 : public QObject {
  Q_OBJECT
 public:
  // Takes the port to use; without one, the real serial port.
  explicit TDM_1(std::unique_ptr<TPort> port = nullptr, QObject* parent = nullptr);
  ~TDM_1() override;

  TUSBWork USBWork;

  // Single-handler event slots: assigning replaces, assigning {} detaches.
  TMainFotmTextChangeEvent OnMainTextChange;
  TSettingFotmTextChangeEvent OnSettingTextChange;
  TKalibrTermoChangeEvent OnKalibrTermoChange;
  TKalibrTermoADCChangeEvent OnKalibrTermoADCChange;
  TKalibr0TermoChangeEvent OnKalibr0TermoChange;
  TKalibr0TermoNsChangeEvent OnKalibr0TermoNsChange;
  TKalibrQKoeffEvent OnKalibrQKoeff;
  TKalibrQNsEvent OnKalibrQNs;

  TPort* ApdComPort_Interface() const { return FPort.get(); }
  // Swaps the port (tests, simulated device). The old one is closed and destroyed.
  void SetPort(std::unique_ptr<TPort> port);

  // Opens the port on `name` and starts a connection to the meter known as `meter`
  // (empty: the port name); the assembler starts clean. False on failure.
  bool OpenPort(const QString& name, const QString& meter = {});
  // How long the status panels say that another meter took the port.
  static constexpr int kMeterNoticeMs = 60000;
  // Closes the port and ends its connection.
  void ClosePort();
  const TConnection& Connection() const { return FConn; }
  // True while the connection of generation `gen` is the open one.
  bool Current(uint64_t gen) const { return FConn.open && FConn.gen == gen && PortOpen(); }
  bool PortOpen() const { return FPort && FPort->isOpen(); }

  // Hands one handler's requests to the paced queue. When a write of it fails (port
  // closed or gone) the rest is dropped and `onFail` (the window's port recovery)
  // runs once. `tag` lets a poll replace its own copy still waiting.
  void Send(TRequestSeq seq, std::function<void()> onFail = {}, const QString& tag = {});
  TSendQueue& Queue() { return FQueue; }
  // How every window sends: with the port closed, port recovery and nothing sent;
  // when a write fails, the rest is dropped, `onFail` runs (a sender that cleared its
  // fields puts them back) and then port recovery. No message. `onFail` may outlive
  // the window that gave it: guard what it captures.
  void GuardedSend(TRequestSeq seq, const QString& tag = {}, std::function<void()> onFail = {});
  // The same, for a sender that follows its frames onto the wire.
  void GuardedSend(TRequestSeq seq, const QString& tag, TSendQueue::THooks hooks);

  // A sequence whose sender follows it frame by frame (a save and its check). The
  // port must be open, and with `gen` set, on that connection; false (nothing
  // queued) otherwise. When a write fails, hooks.onFail learns how many frames went
  // out, then port recovery runs; when the connection ends first, onFail learns it
  // at once and nothing more of the sequence is sent.
  bool SendTracked(TRequestSeq seq, TSendQueue::THooks hooks, uint64_t gen = 0);
  // Hands a record to the event slot of its kind, as an answer to a poll is handed
  // (a sender that took the answer to its own read shows it this way).
  void Deliver(const TDecoded& record);
  // Answers that their senders kept for themselves, not handed to a slot (what the
  // meter held before a save).
  uint64_t KeptBySenders() const { return FKept; }
  // Port recovery when the port is closed; true when the port is open after it.
  bool EnsurePort();
  // An operator's command or write: with the port closed, port recovery first and
  // the sequence is sent when it opened the port. Whatever keeps it from the wire is
  // said in the status panels, naming `what`. False when it was not queued.
  bool OperatorSend(TRequestSeq seq, const QString& what, TSendQueue::THooks hooks = {});

  // Checked writes in progress (from the click to the check of the read-back). A
  // window that closes or disconnects waits while WriteBusy().
  void BeginWriteOp() { ++FWriteOps; }
  void EndWriteOp(bool ok);
  // A write operation destroyed unfinished (its window is going): counted out without a
  // signal, which could reach a window half destroyed.
  void DropWriteOp() {
    if (FWriteOps > 0) --FWriteOps;
  }
  bool WriteBusy() const { return FWriteOps > 0 || FQueue.WritesPending(); }
  // As GuardedSend, for a sender that recovers the port only in some states (the main
  // window: only while connected): `mayRecover` is asked at the moment of failure. It
  // must not capture a window that can go before the link.
  void GuardedSendWhile(TRequestSeq seq, const QString& tag, std::function<bool()> mayRecover);

  // The data-available handler: reads what arrived, decodes every whole frame.
  void ApdComPort_InterfaceTriggerAvail();

  // Port recovery as the program defines it (close, search, keep the status text).
  // Installed at start-up; every window calls RunPortRecovery when its send fails
  // or its tick finds the port closed.
  std::function<void()> PortRecovery;
  // Where writes keep their intent and outcome (WriteJournal.h); none: not kept.
  TWriteJournal* Journal = nullptr;
  void RunPortRecovery() {
    if (PortRecovery) PortRecovery();
    else ClosePort();
  }

  // The locale's decimal separator for every display text (default: the system's).
  void SetDecimalSeparator(const QString& sep) { FDec = sep.toStdString(); }
  QString DecimalSeparator() const { return QString::fromStdString(FDec); }
  const TFrameAssembler& Assembler() const { return FAsm; }

  // Reads went out and nothing was decoded for kSilenceMs: the meter does not answer.
  // Cleared by the next decoded answer.
  static constexpr int kSilenceMs = 1000;
  bool Silent() const { return FSilent; }
  // What every status panel shows: the port search's text, or, while the port is open
  // and the meter silent, that the meter does not answer.
  QString StatusText() const;
  static const QString& SilenceText();

  // Whether the values of a block (index into kBlocks) are current. Stale while no
  // connection is open, until the block's first answer on this connection, and while
  // a read of it has gone unanswered for kSilenceMs; fresh again with its next answer.
  // Each window judges its own blocks: answers to other reads say nothing of them.
  bool Stale(int block) const;
  bool Stale(const TBlock& b) const { return Stale(IndexOfBlock(b)); }
  // A read of the block has gone unanswered for kSilenceMs on the open connection.
  bool BlockSilent(int block) const;
  // The status text of a window whose values come from `blocks`: that the meter does
  // not answer while any of them is silent (or the whole link is).
  QString StatusText(const std::vector<TBlock>& blocks) const;

 signals:
  // A window's handler failed; the application shows its text in its error report.
  void HandlerFault(const QString& message);
  // The port went away under us; the windows' next tick recovers.
  void PortLost();
  // Each recognised frame, before its handler runs (logs, benchmarks).
  void FrameDecoded(int block);
  // The bytes of each recognised frame, and bytes skipped as garbage (traffic log).
  void FrameReceived(const QByteArray& frame, int block);
  void BytesDropped(const QByteArray& bytes);
  // A checked write ended; `ok` false when its check failed or the link broke.
  void WriteOpEnded(bool ok);
  // The bytes of each recognised frame, when someone listens (soak tests).
  void FrameAccepted(const QByteArray& frame);
  // The meter stopped answering (true) or answered again (false).
  void SilenceChanged(bool silent);
  // A connection began or ended (see Connection()). A connection whose meter differs
  // from the previous one's also leaves a notice for the status panels.
  void ConnectionChanged();
  // Some block turned stale or fresh (see Stale()).
  void FreshnessChanged();

 private:
  void Dispatch(const Bytes& frame, uint64_t read);
  void Settle(const std::vector<Bytes>& frames);
  void EndConnection();
  void ArmReplies();
  void AttachPort();
  void ArmIdle();
  uint64_t NoteRequest(const Bytes& frame);
  void SetSilent(bool silent);
  void ReportDropped();
  void RefreshFreshness();
  void ResetFreshness();

  std::unique_ptr<TPort> FPort;
  TSendQueue FQueue;
  TFrameAssembler FAsm;
  QTimer FIdle;
  static constexpr int kIdleDeferMax = 200;  // passes of about 1 ms
  int FIdleDeferred = 0;
  QElapsedTimer FClock;
  std::string FDec;
  int FWriteOps = 0;
  QTimer FSilence;
  bool FSilent = false;
  TConnection FConn;
  bool FEnding = false;                  // a connection is ending: no recovery from its failures
  std::map<uint64_t, TReplyFn> FReplies;  // reads whose sender awaits their outcome, by read id
  QTimer FReplyTimer;                    // gives up reads no byte came for
  uint64_t FDelivered = 0, FKept = 0;
  // Per block: the connection its last answer came on (0 none), when the oldest read
  // of it since that answer went out (-1 none), and whether it was last told stale.
  std::array<uint64_t, kBlockCount> FAnsweredGen{};
  std::array<double, kBlockCount> FUnansweredSince{};
  std::array<bool, kBlockCount> FToldStale{};
  std::array<bool, kBlockCount> FToldSilent{};
  QTimer FFreshTimer;  // the next moment a block's read has waited kSilenceMs
};

// The one link module of the program, made at start-up before any window.
extern TDM_1* DM_1;

}  // namespace dravo
