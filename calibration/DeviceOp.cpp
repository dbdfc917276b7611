#include "DeviceOp.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <cstring>

#include "History.h"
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

std::optional<float> Value(const QLineEdit* e) {
  const QVariant t = e->property(kDevText);
  if (t.isValid() && t.toString() == e->text()) {
    const uint32_t bits = e->property(kDevBits).toUInt();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  return ParseDecimal(e->text().toStdString());
}

}  // namespace entry

TDeviceOp::TDeviceOp(TDM_1& dm, QObject* parent) : QObject(parent), FDm(dm) {
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (FState != TState::Running) return;
    if (FSave) {
      PutTypedBack();
      Finish(false, QString::fromStdString(NoReadBackMessage()), true);
    } else {
      Finish(false, QStringLiteral("Прибор не ответил на чтение."), false);
    }
  });
}

TDeviceOp::~TDeviceOp() {
  if (Saving()) FDm.EndWriteOp(false);
}

QWidget* TDeviceOp::MessageParent() const {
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

bool TDeviceOp::Start(TRequestSeq seq, std::function<void(size_t)> lost) {
  FFrames = seq.size();
  FWritten = 0;
  const unsigned gen = ++FGen;
  QPointer<TDeviceOp> self(this);
  TSendQueue::THooks h;
  h.onWritten = [self, gen](size_t i) {
    if (!self || self->FGen != gen || self->FState != TState::Running) return;
    self->FWritten = i + 1;
    if (self->FWritten == self->FFrames) self->FTimer.start(kAnswerMs);
  };
  h.onFail = [self, gen, lost = std::move(lost)](size_t written) {
    if (!self || self->FGen != gen || self->FState != TState::Running) return;
    lost(written);
  };
  FState = TState::Running;
  SetButtons(false);
  if (!FDm.SendTracked(std::move(seq), std::move(h))) {
    FState = TState::Idle;
    SetButtons(true);
    return false;
  }
  return true;
}

bool TDeviceOp::StartRead(TRequestSeq seq, int answers) {
  if (Busy()) return false;
  FSave = false;
  FAnswersLeft = answers;
  return Start(std::move(seq), [this](size_t) {
    Finish(false, QStringLiteral("Чтение прервано: связь с прибором потеряна."), false);
  });
}

bool TDeviceOp::StartSave(TRequestSeq seq, const QList<QLineEdit*>& fields, std::vector<TSentValue> sent,
                          size_t checkRead, std::function<std::string(size_t)> lostText, const QString& okText) {
  if (Busy()) return false;
  FSave = true;
  FRecording = FKind;
  FKind.clear();
  FOld.clear();
  if (!FRecording.isEmpty()) {
    // The leading read of the old values is no frame of the table's own words.
    lostText = [f = std::move(lostText)](size_t written) { return f(written > 0 ? written - 1 : 0); };
  }
  FCheckRead = checkRead;
  FSent = std::move(sent);
  FOkText = okText;
  FTyped.clear();
  for (QLineEdit* e : fields) {
    FTyped.push_back({e, e->text(), e->property("deviceText"), e->property("deviceBits")});
    e->clear();  // the read-back refills them
  }
  FDm.BeginWriteOp();
  const bool ok = Start(std::move(seq), [this, lostText = std::move(lostText)](size_t written) {
    PutTypedBack();
    Finish(false, QString::fromStdString(lostText(written)), true);
  });
  if (!ok) {
    PutTypedBack();
    FSave = false;
    FDm.EndWriteOp(false);
  }
  return ok;
}

bool TDeviceOp::TakeOld(const float* held) {
  if (FState != TState::Running || !FSave || FRecording.isEmpty() || !FOld.empty() || FWritten == 0 ||
      FWritten > FCheckRead)
    return false;
  FOld.assign(held, held + FSent.size());
  return true;
}

QString TDeviceOp::WriteHistory(bool ok, const QString& outcome) {
  history::TRecord r;
  r.time = QDateTime::currentDateTime();
  r.meter = history::MeterOf(FDm);
  r.kind = FRecording;
  for (const TSentValue& v : FSent) {
    r.names << QString::fromStdString(v.name);
    r.newValues.push_back(v.sent);
  }
  r.oldValues = FOld;
  r.ok = ok;
  r.outcome = outcome;
  QString error;
  if (history::Append(r, &error)) return {};
  const QString text = QStringLiteral("История калибровок не записана: ") + error;
  FDm.USBWork.SetNotice(text);
  return text;
}

void TDeviceOp::Answered() {
  if (FState != TState::Running || FSave || FWritten == 0) return;
  if (--FAnswersLeft <= 0) Finish(true, QStringLiteral("Прочитано из прибора."), false);
}

void TDeviceOp::CheckReadBack(const float* held) {
  if (FState != TState::Running || !FSave || FWritten <= FCheckRead) return;
  const auto bad = CompareReadBack(FSent, held);
  if (bad.empty()) {
    Finish(true, FOkText, false);
    return;
  }
  PutTypedBack();
  Finish(false, QString::fromStdString(MismatchMessage(bad, FDm.DecimalSeparator().toStdString())), true);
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
  ++FGen;
  FTimer.stop();
  FTyped.clear();
  SetButtons(true);
  // A history that cannot be written is told, and the save stands as it ended.
  const QString historyError = save && !FRecording.isEmpty() ? WriteHistory(ok, text) : QString();
  FRecording.clear();
  ShowResult(historyError.isEmpty() ? text : text + u'\n' + historyError, ok);
  if (message && !ok) ui::ShowMessage(MessageParent(), text);
  if (save) FDm.EndWriteOp(ok);
  emit Ended(ok);
}

void TDeviceOp::ShowResult(const QString& text, bool ok) {
  FResult = text;
  // The first line on the tab (cut to its width), the whole text as its hint.
  const QString line = text.section(u'\n', 0, 0);
  const QString stamp = text.isEmpty() ? QString() : QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss  "));
  for (const auto& l : FLabels) {
    if (!l) continue;
    l->setText(text.isEmpty() ? QString() : l->fontMetrics().elidedText(stamp + line, Qt::ElideRight, l->width()));
    l->setToolTip(text);
    l->setStyleSheet(ok ? QStringLiteral("color: #1a7f37;") : QStringLiteral("color: #c62828;"));
  }
}

}  // namespace dravo
