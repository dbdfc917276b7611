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
#include "UiKit.h"

namespace dravo {

namespace entry {

namespace {
const char* kDevText = "deviceText";
const char* kDevBits = "deviceBits";
}  // namespace

void SetDeviceText(QLineEdit* e, const std::string& text, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const QString t = QString::fromStdString(text);
  e->setText(t);
  e->setProperty(kDevText, t);
  e->setProperty(kDevBits, uint(bits));
}

std::optional<float> Shown(const QLineEdit* e) {
  const QVariant t = e->property(kDevText);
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

void SetTyped(QLineEdit* e, const QString& text) {
  e->setText(text);
  e->setProperty(kDevText, QVariant());
  e->setProperty(kDevBits, QVariant());
}

}  // namespace entry

TDeviceOp::TDeviceOp(TDM_1& dm, QObject* parent) : QObject(parent), FDm(dm) {
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (FState != TState::Running) return;
    if (!FSave) Finish(false, QStringLiteral("Прибор не ответил на чтение."), false);
    else if (FWriting) Fail(QString::fromStdString(NoReadBackMessage()));
    else Fail(QString::fromStdString(NoOldValuesMessage()));
  });
}

TDeviceOp::~TDeviceOp() {
  if (Saving()) FDm.DropWriteOp();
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
    if (!QApplication::focusWidget() || QApplication::focusWidget() == FFocused->window()) FFocused->setFocus();
    FFocused = nullptr;
  }
}

void TDeviceOp::BeginAsk() {
  FState = TState::Asking;
  SetButtons(false);
}

void TDeviceOp::EndAsk() {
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
        self->EndAsk();
        if (go) go();
      },
      [self] {
        if (self) self->EndAsk();
      });
}

// Hands a sequence of this operation's connection to the link; the backstop timer runs
// from its last frame on the wire.
bool TDeviceOp::Send(TRequestSeq seq, TSendQueue::THooks hooks) {
  const size_t frames = seq.size();
  const unsigned gen = FGen;
  QPointer<TDeviceOp> self(this);
  auto written = std::move(hooks.onWritten);
  hooks.onWritten = [self, gen, frames, written = std::move(written)](size_t i) {
    if (!self || !self->Live(gen)) return;
    if (written) written(i);
    if (i + 1 == frames) self->FTimer.start(kAnswerMs);
  };
  FTimer.stop();
  return FDm.SendTracked(std::move(seq), std::move(hooks), FConn.gen);
}

bool TDeviceOp::StartRead(TRequestSeq seq) {
  if (Busy()) return false;
  FConn = FDm.Connection();
  FSave = false;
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
  FState = TState::Running;
  SetButtons(false);
  if (!Send(std::move(seq), std::move(h))) {
    FState = TState::Idle;
    SetButtons(true);
    return false;
  }
  return true;
}

QString TDeviceOp::OtherMeterText(const QString& recordMeter, const QString& meter) {
  return QStringLiteral("Не записано: значения прибора %1, а подключен прибор %2.\n"
                        "Значения одного прибора в другой не записываются.")
      .arg(recordMeter, meter);
}

bool TDeviceOp::StartSave(TSave save) {
  if (Busy()) return false;
  FConn = FDm.Connection();
  if (!FConn.open) return false;
  if (!save.meter.isEmpty() && save.meter != FConn.meter) {
    const QString text = OtherMeterText(save.meter, FConn.meter);
    ShowResult(text, false);
    ui::ShowMessage(MessageParent(), text);
    return false;
  }
  FSave = true;
  FPlan = std::move(save);
  FOld.clear();
  FWriting = false;
  FTyped.clear();
  for (QLineEdit* e : FPlan.fields) {
    FTyped.push_back({e, e->text(), e->property("deviceText"), e->property("deviceBits")});
    e->clear();  // the read-back refills them
  }
  const unsigned gen = ++FGen;
  QPointer<TDeviceOp> self(this);
  TRequestSeq s;
  s.Read(FPlan.block);
  TSendQueue::THooks h;
  h.onReply = [self, gen](size_t, const TReply& r) {
    if (self && self->Live(gen)) self->OnOld(r);
  };
  h.onFail = [self, gen](size_t) {
    if (self && self->Live(gen)) self->Fail(QString::fromStdString(self->FPlan.lostText(0)));
  };
  FDm.BeginWriteOp();
  FState = TState::Running;
  SetButtons(false);
  if (!Send(std::move(s), std::move(h))) {
    FState = TState::Idle;
    PutTypedBack();
    FTyped.clear();
    FSave = false;
    SetButtons(true);
    FDm.EndWriteOp(false);
    return false;
  }
  return true;
}

// What the meter held before the save: kept for the history, and compared with what
// the fields the operator did not touch showed. A field that shows a value the meter
// no longer holds (a corrupted answer, another hand on the meter) is not written back.
void TDeviceOp::OnOld(const TReply& r) {
  if (r.outcome == TReply::LinkLost) {
    Fail(QString::fromStdString(FPlan.lostText(0)));
    return;
  }
  const auto old = r.ok() ? FPlan.values(r.record) : std::nullopt;
  if (!old || old->size() != FPlan.sent.size()) {
    Fail(QString::fromStdString(NoOldValuesMessage()));
    return;
  }
  FOld = *old;
  std::vector<TMismatch> differ;
  for (size_t i = 0; i < FOld.size(); ++i) {
    const auto& shown = i < FPlan.shown.size() ? FPlan.shown[i] : std::nullopt;
    if (shown && !SameBits(*shown, FOld[i])) differ.push_back({FPlan.sent[i].name, *shown, FOld[i]});
  }
  if (!differ.empty()) {
    Fail(QString::fromStdString(HeldOtherwiseMessage(differ, FDm.DecimalSeparator().toStdString())));
    return;
  }
  WriteAndCheck();
}

void TDeviceOp::WriteAndCheck() {
  const unsigned gen = FGen;
  QPointer<TDeviceOp> self(this);
  TDM_1* dm = &FDm;
  const size_t check = FPlan.checkIndex;
  FWriting = true;
  TSendQueue::THooks h;
  h.onReply = [self, gen, dm, check](size_t i, const TReply& r) {
    if (i != check) {
      if (r.ok()) dm->Deliver(r.record);  // the coefficients that go with the points
      return;
    }
    if (self && self->Live(gen)) self->OnCheck(r);
  };
  h.onFail = [self, gen](size_t written) {
    if (self && self->Live(gen)) self->Fail(QString::fromStdString(self->FPlan.lostText(written)));
  };
  // The connection may have ended since the first read: then nothing is written.
  if (!Send(FPlan.after, std::move(h))) Fail(QString::fromStdString(FPlan.lostText(0)));
}

void TDeviceOp::OnCheck(const TReply& r) {
  if (r.outcome == TReply::LinkLost) {
    Fail(QString::fromStdString(FPlan.lostText(FPlan.writeFrames)));
    return;
  }
  if (!r.ok()) {
    Fail(QString::fromStdString(NoReadBackMessage()));
    return;
  }
  FOwnRecord = true;
  FDm.Deliver(r.record);  // the fields show what the meter now holds
  FOwnRecord = false;
  const auto held = FPlan.values(r.record);
  if (!held || held->size() != FPlan.sent.size()) {
    Fail(QString::fromStdString(NoReadBackMessage()));
    return;
  }
  const auto bad = CompareReadBack(FPlan.sent, held->data());
  if (bad.empty()) {
    Finish(true, FPlan.okText, false);
    return;
  }
  Fail(FPlan.mismatchText ? FPlan.mismatchText(*held)
                         : QString::fromStdString(MismatchMessage(bad, FDm.DecimalSeparator().toStdString())));
}

void TDeviceOp::Fail(const QString& text) {
  PutTypedBack();
  Finish(false, text, true);
}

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
  r.outcome = outcome;
  QString error;
  if (records::Service().Save(&r, &error)) return {};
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
  }
}

void TDeviceOp::Finish(bool ok, const QString& text, bool message) {
  const bool save = FSave;
  FState = TState::Idle;
  FSave = false;
  FWriting = false;
  ++FGen;
  FTimer.stop();
  FTyped.clear();
  SetButtons(true);
  // A history that cannot be written is told, and the save stands as it ended.
  const QString historyError = save && !FPlan.kind.isEmpty() ? WriteHistory(ok, text) : QString();
  ShowResult(historyError.isEmpty() ? text : text + u'\n' + historyError, ok);
  if (message && !ok) ui::ShowMessage(MessageParent(), text);
  if (save) FDm.EndWriteOp(ok);
  emit Ended(ok);
}

void TDeviceOp::ShowResult(const QString& text, bool ok) {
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
