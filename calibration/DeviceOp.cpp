/*
 * Runs one read or one checked save on the meter at a time, and keeps the exact floats behind the
 * entry fields. StartRead sends requests itself and counts their replies; StartSave refuses unfit
 * values first, then empties the fields and hands a plan to FSaver, whose result comes back
 * through Saved. Both end in Finish, which frees the buttons, writes a save's history, shows the
 * result and emits Ended last. FGen is raised at each start and in Finish, so callbacks of a read
 * that has ended can be told from those of the current one.
 */
#include "DeviceOp.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <cstring>

#include "History.h"
#include "RecordService.h"
#include "NumberText.h"
#include "Origin.h"
#include "UiKit.h"

namespace dravo {

namespace entry {

namespace {
const char* kDevText = "deviceText";
const char* kDevBits = "deviceBits";
}  // namespace

// The float's bits are kept beside the text because the text may be rounded. If 0.123456 is shown
// as "0.1235", Value still returns 0.123456 as long as the text stays the same.
void SetDeviceText(QLineEdit* e, const std::string& text, float value, const TConnection& from) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const QString t = QString::fromStdString(text);
  e->setText(t);
  e->setProperty(kDevText, t);
  e->setProperty(kDevBits, uint(bits));
  origin::Set(e, from);
}

std::optional<float> Shown(const QLineEdit* e) {
  const QVariant t = e->property(kDevText);
  // The comparison is by text alone: editing a field and then typing the same text again brings
  // the device's float back.
  if (!t.isValid() || t.toString() != e->text()) return std::nullopt;
  const uint32_t bits = e->property(kDevBits).toUInt();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

std::optional<float> Value(const QLineEdit* e) {
  if (const auto v = Shown(e)) return v;
  return ParseDecimal(e->text().toStdString());
}

// Dropping both properties makes Value parse the text from now on, even if it equals what the
// meter showed. The origin tag stays; Clear removes that too.
void SetTyped(QLineEdit* e, const QString& text) {
  e->setText(text);
  e->setProperty(kDevText, QVariant());
  e->setProperty(kDevBits, QVariant());
}

void Clear(QLineEdit* e) {
  SetTyped(e, {});
  origin::Clear(e);
}

}  // namespace entry

TDeviceOp::TDeviceOp(TDM_1& dm, records::TRecords& records, QObject* parent)
    : QObject(parent), FDm(dm), FRecords(records), FSaver(dm) {
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    // The timer ends reads only; a save has its own answer time in the plan given to FSaver.
    if (FState == TState::Running && !FSave) Finish(false, QStringLiteral("Прибор не ответил на чтение."), false);
  });
}

QWidget* TDeviceOp::MessageParent() const {
  if (FMsgParent) return FMsgParent;
  for (const auto& l : FLabels)
    if (l) return l->window();
  return nullptr;
}

void TDeviceOp::SetButtons(bool enabled) {
  for (const auto& b : FButtons) {
    if (!b) continue;
    // A disabled button passes its focus on, into an entry field where the next key
    // would land: take it off and give it back afterwards.
    if (!enabled && b->hasFocus()) {
      FFocused = b;
      b->clearFocus();
    }
    b->setEnabled(enabled);
  }
  if (enabled && FFocused) {
    // Focus goes back only if nothing, or just the window itself, holds it now, so an operator who
    // has moved to another field is not pulled away.
    if (!QApplication::focusWidget() || QApplication::focusWidget() == FFocused->window()) FFocused->setFocus();
    FFocused = nullptr;
  }
}

void TDeviceOp::BeginAsk() {
  FState = TState::Asking;
  SetButtons(false);
}

void TDeviceOp::EndAsk() {
  // An answer that comes when the state is no longer Asking must not free the buttons of a running
  // operation.
  if (FState != TState::Asking) return;
  FState = TState::Idle;
  SetButtons(true);
}

void TDeviceOp::AskFirst(QWidget* parent, const QString& text, std::function<void()> go) {
  BeginAsk();
  QPointer<TDeviceOp> self(this);
  ui::AskNo(
      parent, text,
      [self, go = std::move(go)] {
        if (!self) return;
        // The state returns to Idle before go runs, since go may itself start a read or a save.
        self->EndAsk();
        if (go) go();
      },
      [self] {
        if (self) self->EndAsk();
      });
}

// Hands a read of this operation's connection to the link; the backstop timer runs
// from its last frame on the wire.
bool TDeviceOp::Send(TRequestSeq seq, TSendQueue::THooks hooks) {
  QPointer<TDeviceOp> self(this);
  const unsigned gen = FGen;
  hooks = WithBackstop(std::move(hooks), seq.size(), &FTimer, kAnswerMs, [self, gen] { return self && self->Live(gen); });
  FTimer.stop();
  // The requests are tied to the connection noted when the read started, through its gen, not to
  // whichever is current at this moment.
  return FDm.SendTracked(std::move(seq), std::move(hooks), FConn.gen);
}

bool TDeviceOp::StartRead(TRequestSeq seq) {
  if (Busy()) return false;
  FConn = FDm.Connection();
  FSave = false;
  // Counts good replies still due. With three requests it goes 3, 2, 1, 0 and the third good reply
  // ends the read as a success; the first bad one ends it as a failure at once.
  FRepliesLeft = int(seq.size());
  const unsigned gen = ++FGen;
  QPointer<TDeviceOp> self(this);
  TDM_1* dm = &FDm;
  TSendQueue::THooks h;
  h.onReply = [self, gen, dm](size_t, const TReply& r) {
    if (r.ok()) dm->Deliver(r.record);  // the fields show it, also after the read ended
    if (!self || !self->Live(gen)) return;
    if (r.outcome == TReply::LinkLost) {
      self->Finish(false, QStringLiteral("Чтение прервано: связь с прибором потеряна."), false);
    } else if (!r.ok()) {
      self->Finish(false, QStringLiteral("Прибор не ответил на чтение."), false);
    } else if (--self->FRepliesLeft <= 0) {
      self->Finish(true, QStringLiteral("Прочитано из прибора."), false);
    }
  };
  h.onFail = [self, gen](size_t) {
    if (self && self->Live(gen))
      self->Finish(false, QStringLiteral("Чтение прервано: связь с прибором потеряна."), false);
  };
  // The state is set before sending, so a reply already finds the read running. If the send is not
  // taken, state and buttons are put back below without going through Finish.
  FState = TState::Running;
  SetButtons(false);
  if (!Send(std::move(seq), std::move(h))) {
    FState = TState::Idle;
    SetButtons(true);
    return false;
  }
  return true;
}

std::vector<TBoundValue> TDeviceOp::Bound(const std::vector<TSentValue>& sent) {
  std::vector<TBoundValue> b;
  for (const TSentValue& v : sent) b.push_back({v.name, v.sent, v.quantity});
  return b;
}

QString TDeviceOp::NotKeptText(const QString& why) {
  return QStringLiteral("Ничего не записано: запись в прибор не начата, потому что ее не удалось отметить в "
                        "хранилище записей (%1).")
      .arg(why);
}

QString TDeviceOp::OtherMeterText(const QString& recordMeter, const QString& meter) {
  return QStringLiteral("Не записано: значения прибора %1, а подключен прибор %2.\n"
                        "Значения одного прибора в другой не записываются.")
      .arg(recordMeter, meter);
}

// An empty string means the save may go ahead. Value limits are checked first. A save that names a
// meter, as one from a record does, is then judged by that identifier alone; otherwise the
// connection its values came from decides.
QString TDeviceOp::Refusal(const TSave& save) const {
  if (const auto bad = RefusedValues(Bound(save.sent)); !bad.empty())
    return QString::fromStdString(RefusedValuesMessage(bad, FDm.DecimalSeparator().toStdString()));
  const TConnection& now = FDm.Connection();
  if (!save.meter.isEmpty()) return save.meter != now.meter ? OtherMeterText(save.meter, now.meter) : QString();
  return origin::Refusal(save.from, now, save.fromWords, save.advice);
}

// Shows the refusal on the labels and in a message box, but leaves state and buttons alone, as
// nothing has started.
void TDeviceOp::Tell(const QString& refusal) {
  ShowResult(refusal, false);
  ui::ShowMessage(MessageParent(), refusal);
}

// Returns true when the values were refused, after telling the operator; the caller should then
// stop.
bool TDeviceOp::Refuse(const std::vector<TConnection>& from, const QString& fromWords, const QString& advice) {
  const QString why = origin::Refusal(from, FDm.Connection(), fromWords, advice);
  if (!why.isEmpty()) Tell(why);
  return !why.isEmpty();
}

bool TDeviceOp::StartSave(TSave save) {
  if (Busy()) return false;
  FConn = FDm.Connection();
  // Refused before the first read: nothing went out, so no history record either.
  if (const QString why = Refusal(save); !why.isEmpty()) {
    Tell(why);
    return false;
  }
  if (!FConn.open) return false;
  FSave = true;
  FPlan = std::move(save);
  // What the last save left behind is dropped, because WriteHistory reads these members whatever
  // way the new save ends.
  FOld.clear();
  FWrote.clear();
  FWroteWords.clear();
  FTyped.clear();
  for (QLineEdit* e : FPlan.fields) {
    // Text, device properties and origin are remembered before the clear, so that PutTypedBack can
    // restore a field fully, exact float included.
    FTyped.push_back({e, e->text(), e->property("deviceText"), e->property("deviceBits"), origin::Of(e)});
    e->clear();  // the read-back refills them
  }
  ++FGen;
  FState = TState::Running;
  SetButtons(false);
  // The saver did not take the plan, so the typed values return to their fields here; Saved will
  // not do it.
  if (!FSaver.Start(WirePlan(), [this](const TCheckedSave::TResult& r) { Saved(r); })) {
    FState = TState::Idle;
    PutTypedBack();
    FTyped.clear();
    FSave = false;
    SetButtons(true);
    return false;
  }
  return true;
}

TCheckedSave::TPlan TDeviceOp::WirePlan() {
  TCheckedSave::TPlan p;
  p.block = FPlan.block;
  p.count = FPlan.sent.size();
  p.values = FPlan.values;
  p.shown = FPlan.shown;
  TCheckedSave::TWrite w;
  w.seq = FPlan.after;
  w.writeFrames = FPlan.writeFrames;
  w.checkIndex = FPlan.checkIndex;
  for (const TSentValue& v : FPlan.sent) w.sent.push_back(v.sent);
  // The frames are fixed before the save begins, so the old values passed in are not used; w is
  // copied into the callback.
  p.write = [w](const std::vector<float>&) { return w; };
  p.words = [this](const TCheckedSave::TResult& r) { return Words(r); };
  TDM_1* dm = &FDm;
  p.onOther = [dm](const TDecoded& d) { dm->Deliver(d); };  // the coefficients that go with the points
  p.onReadBack = [this](const TDecoded& d) {
    // Raised just for this Deliver, so a handler running inside the call can tell the save's own
    // read-back from other records.
    FOwnRecord = true;
    FDm.Deliver(d);  // the fields show what the meter now holds
    FOwnRecord = false;
  };
  p.answerMs = kAnswerMs;
  p.kind = FPlan.kind;
  for (const TSentValue& v : FPlan.sent) {
    p.names << QString::fromStdString(v.name);
    p.quantities.push_back(v.quantity);
  }
  return p;
}

QString TDeviceOp::Words(const TCheckedSave::TResult& r) const {
  using E = TCheckedSave::TEnd;
  const std::string dec = FDm.DecimalSeparator().toStdString();
  // The switch has no default: Mismatch leaves it for the return at the end, and a newly added
  // ending without its own case would get the mismatch wording as well.
  switch (r.end) {
    case E::Ok:
      return FPlan.okText;
    case E::LostBefore:
      return QString::fromStdString(FPlan.lostText(0, false));
    case E::NoBefore:
      return QString::fromStdString(NoOldValuesMessage());
    case E::ShownOtherwise: {
      std::vector<TMismatch> differ;
      // Each index in r.differ points into the sent, shown and old values alike, so the three must
      // keep the same order, and shown[i] must hold a value.
      for (size_t i : r.differ) differ.push_back({FPlan.sent[i].name, *FPlan.shown[i], r.old[i]});
      return QString::fromStdString(HeldOtherwiseMessage(differ, dec));
    }
    case E::LostWriting:
    case E::LostBeforeCheck:
      return QString::fromStdString(FPlan.lostText(r.delivered, r.unsure));
    case E::NoReadBack:
    case E::ReadBackLate:
      return QString::fromStdString(NoReadBackMessage());
    case E::NotKept:
      return NotKeptText(r.notKept);
    case E::Refused:
      return r.refused;
    case E::Mismatch:
      break;
  }
  return FPlan.mismatchText ? FPlan.mismatchText(r.held)
                            : QString::fromStdString(MismatchMessage(CompareReadBack(FPlan.sent, r.held.data()), dec));
}

// What the meter held before is kept for the history, whatever the ending.
void TDeviceOp::Saved(const TCheckedSave::TResult& r) {
  // These are filled before Finish, because the history record written there takes them from the
  // members.
  FOld = r.old;
  FWrote = TCheckedSave::Wrote(r);
  FWroteWords = TCheckedSave::WroteWords(r);
  if (r.ok) Finish(true, r.text, false);
  else Fail(r.text);
}

void TDeviceOp::Fail(const QString& text) {
  // Must come before Finish, which empties FTyped; the other way round the operator's entries
  // would be lost.
  PutTypedBack();
  Finish(false, text, true);
}

// Returns an empty string when the record was saved, otherwise the text of the failure, which is
// also set as a notice on the USB side.
QString TDeviceOp::WriteHistory(bool ok, const QString& outcome) {
  history::TRecord r;
  r.time = QDateTime::currentDateTime();
  r.meter = FConn.meter;  // the meter the save ran on, whatever is connected now
  r.kind = FPlan.kind;
  for (const TSentValue& v : FPlan.sent) {
    r.names << QString::fromStdString(v.name);
    r.newValues.push_back(v.sent);
  }
  r.oldValues = FOld;
  r.ok = ok;
  // How much reached the meter, in the record's first words: a failure that changed
  // nothing is not one that left the meter half written.
  r.wrote = FWrote;
  // With words "W" and outcome "O" the record reads "W. O"; without such words the outcome stands
  // alone.
  r.outcome = FWroteWords.isEmpty() ? outcome : FWroteWords + QStringLiteral(". ") + outcome;
  QString error;
  if (FRecords.Save(&r, &error)) return {};
  const QString text = QStringLiteral("История калибровок не записана: ") + error;
  FDm.USBWork.SetNotice(text);
  return text;
}

void TDeviceOp::PutTypedBack() {
  for (const TSaved& s : FTyped) {
    if (!s.e) continue;
    s.e->setText(s.text);
    s.e->setProperty("deviceText", s.devText);
    s.e->setProperty("deviceBits", s.devBits);
    // A zero gen is taken as "no origin", so the tag is removed instead of being set to an empty
    // connection.
    if (s.from.gen) origin::Set(s.e, s.from);
    else origin::Clear(s.e);
  }
}

void TDeviceOp::Finish(bool ok, const QString& text, bool message) {
  // Copied because FSave is reset before the history and release steps that depend on it.
  const bool save = FSave;
  FState = TState::Idle;
  FSave = false;
  ++FGen;
  FTimer.stop();
  FTyped.clear();
  SetButtons(true);
  // A history that cannot be written is told, and the save stands as it ended.
  const QString historyError = save && !FPlan.kind.isEmpty() ? WriteHistory(ok, text) : QString();
  ShowResult(historyError.isEmpty() ? text : text + u'\n' + historyError, ok);
  // The box carries the save's own text; a history failure appears on the labels only.
  if (message && !ok) ui::ShowMessage(MessageParent(), text);
  if (save) FSaver.Release(ok);
  // Comes last: a slot may start the next operation from here, and a new save would overwrite
  // FPlan and the results used above.
  emit Ended(ok);
}

void TDeviceOp::ShowResult(const QString& text, bool ok) {
  // The result is kept without the time; only the labels get the stamp, as in "14:05:09  text".
  // Empty text gets no stamp, so it blanks the labels.
  FResult = text;
  // The whole text on the tab (its line wraps and scrolls), and as its hint.
  const QString stamp = text.isEmpty() ? QString() : QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss  "));
  for (const auto& l : FLabels) {
    if (!l) continue;
    l->setText(stamp + text);
    l->setToolTip(text);
    l->setStyleSheet(ok ? QStringLiteral("color: #1a7f37;") : QStringLiteral("color: #c62828;"));
  }
}

}  // namespace dravo
