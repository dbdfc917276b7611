// One read or save of a device table, from the click to its check. Its buttons rest
// while it runs, so a double click cannot send a second save; a save is checked
// against its read-back value by value; when the link breaks or the read-back does
// not come, the operator is told and the typed entries are put back.
#pragma once

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CheckedSave.h"
#include "DM1.h"
#include "SaveCheck.h"

class QLineEdit;

namespace dravo {

namespace records {
class TRecords;
}

// Entry fields that a record filled remember the meter's own float behind their
// (rounded) text, so that a field the operator never touched writes back exactly
// what the meter holds, and the connection the record came on (Origin.h).
namespace entry {
void SetDeviceText(QLineEdit* e, const std::string& text, float value, const TConnection& from);
// The device's float while the text is still the one the record put there; else
// the text parsed as a decimal entry ("." or ","); nothing when it is no number.
std::optional<float> Value(const QLineEdit* e);
// The meter's float behind an untouched field; nothing once the text was changed.
std::optional<float> Shown(const QLineEdit* e);
// A value that did not come from the meter (a restore, a mirror): the field forgets
// the meter's float behind its earlier text, and keeps the origin it had.
void SetTyped(QLineEdit* e, const QString& text);
// Emptied for a read: neither text nor origin is left of the meter.
void Clear(QLineEdit* e);
}  // namespace entry

class TDeviceOp : public QObject {
  Q_OBJECT
 public:
  // A backstop: the link tells every read's outcome well within this time after the
  // last frame went out.
  static constexpr int kAnswerMs = 3000;

  // `records`: where each save's record goes.
  TDeviceOp(TDM_1& dm, records::TRecords& records, QObject* parent);

  void AddButton(QWidget* b) { FButtons << b; }
  void AddResultLabel(QLabel* l) { FLabels << l; }
  // Where messages go when there is no result line.
  void SetMessageParent(QWidget* w) { FMsgParent = w; }
  QWidget* MessageParent() const;
  // The record being handed to the event slot is this operation's own read-back:
  // a window that leaves records alone while a write runs takes this one.
  bool OwnRecord() const { return FOwnRecord; }

  // Anything under way: a question to the operator, a sequence, a check.
  bool Busy() const { return FState != TState::Idle; }
  // A save is on the wire or waiting for its check.
  bool Saving() const { return FState == TState::Running && FSave; }
  // The operator is asked before a save: the buttons rest meanwhile.
  void BeginAsk();
  void EndAsk();
  // Asks `text` with Да and Нет (Нет the default) while the buttons rest; `go` runs on Да
  // if the op is still there. `parent` owns the question.
  void AskFirst(QWidget* parent, const QString& text, std::function<void()> go);

  // A read: each answer goes to its event slot (the fields show it); the read ends
  // when every read of `seq` has its outcome.
  bool StartRead(TRequestSeq seq);

  // One checked save. First a read of `block`: what the meter holds now, kept for the
  // history and compared with what the untouched fields showed (`shown`); when they
  // differ nothing is written. Then `after`: the write frames (the first
  // `writeFrames`) and reads, of which the one at `checkIndex` reads `block` back and
  // is compared with `sent`, bit for bit. Every answer is the one to its own read,
  // and all of it belongs to the connection open at the start: when that ends,
  // nothing more is sent and the save fails. The fields are emptied for the
  // read-back; their texts (and meter values) come back on any failure.
  struct TSave {
    TBlock block{};
    TRequestSeq after;
    size_t writeFrames = 0;
    size_t checkIndex = 0;
    QList<QLineEdit*> fields;
    std::vector<TSentValue> sent;
    std::vector<std::optional<float>> shown;  // per sent value; empty: typed by the operator
    // The values of a `block` record, one per sent value, in order; none for another record.
    std::function<std::optional<std::vector<float>>(const TDecoded&)> values;
    // The link broke: `delivered` write frames reached the meter, and with `unsure` the
    // next one may have.
    std::function<std::string(size_t delivered, bool unsure)> lostText;
    QString okText;
    // Words a read-back that differs (`held`: the block's values); default: value by value.
    std::function<QString(const std::vector<float>& held)> mismatchText;
    QString kind;  // the history record's kind; empty: none
    // A restore: the meter the values belong to. Written into no other meter.
    QString meter;
    // Otherwise: the connections the values came from (Origin.h), and how a refusal
    // names them and what it asks the operator to do.
    std::vector<TConnection> from;
    QString fromWords = FieldsWords();
    QString advice = ReadAdvice();
  };
  // False when nothing was queued; a save of another meter's values is refused, and
  // said so, before its first read.
  bool StartSave(TSave save);
  // Why `save` would be refused on the connection open now; empty when it may go.
  QString Refusal(const TSave& save) const;
  // Values from `from` that may not go over the connection open now: the operator is
  // told why (result line and message box), and true.
  bool Refuse(const std::vector<TConnection>& from, const QString& fromWords = FieldsWords(),
              const QString& advice = ReadAdvice());
  static QString FieldsWords() { return QStringLiteral("поля заполнены значениями"); }
  static QString ReadAdvice() { return QStringLiteral("Нажмите «Прочитать»."); }

  // The sent values as the value check takes them.
  static std::vector<TBoundValue> Bound(const std::vector<TSentValue>& sent);
  // Why nothing was written when the write's intent could not be kept.
  static QString NotKeptText(const QString& why);
  // Why values of `recordMeter` are not written into the connected `meter`.
  static QString OtherMeterText(const QString& recordMeter, const QString& meter);

  // The connection the last operation ran on.
  const TConnection& Connection() const { return FConn; }

  void ShowResult(const QString& text, bool ok);
  QString ResultText() const { return FResult; }

 signals:
  void Ended(bool ok);

 private:
  enum class TState { Idle, Asking, Running };
  bool Send(TRequestSeq seq, TSendQueue::THooks hooks);
  TCheckedSave::TPlan WirePlan();
  QString Words(const TCheckedSave::TResult& r) const;
  void Saved(const TCheckedSave::TResult& r);
  void Fail(const QString& text);
  void Finish(bool ok, const QString& text, bool message);
  void PutTypedBack();
  void SetButtons(bool enabled);
  QString WriteHistory(bool ok, const QString& outcome);
  bool Live(unsigned gen) const { return FGen == gen && FState == TState::Running; }

  struct TSaved {
    QPointer<QLineEdit> e;
    QString text;
    QVariant devText, devBits;
    TConnection from;
  };
  void Tell(const QString& refusal);

  TDM_1& FDm;
  records::TRecords& FRecords;
  QList<QPointer<QWidget>> FButtons;
  QPointer<QWidget> FFocused;  // the button that had the focus when they came to rest
  QList<QPointer<QLabel>> FLabels;
  QPointer<QWidget> FMsgParent;
  bool FOwnRecord = false;
  TState FState = TState::Idle;
  bool FSave = false;
  TSave FPlan;
  TConnection FConn;
  TCheckedSave FSaver;  // the save's wire steps and its check
  int FRepliesLeft = 0;
  unsigned FGen = 0;  // hooks of an ended operation are ignored
  QTimer FTimer;
  std::vector<TSaved> FTyped;
  QString FResult;
  std::vector<float> FOld;
  QString FWrote, FWroteWords;  // how much of the last save reached the meter
};

}  // namespace dravo
