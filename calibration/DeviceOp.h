// One read or save of a device table, from the click to its check. Its buttons rest
// while it runs, so a double click cannot send a second save; a save is checked
// against its read-back value by value; when the link breaks or the read-back does
// not come, the operator is told and the typed entries are put back.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "DM1.h"
#include "SaveCheck.h"

class QLabel;
class QLineEdit;

namespace dravo {

// Entry fields that a record filled remember the meter's own float behind their
// (rounded) text, so that a field the operator never touched writes back exactly
// what the meter holds.
namespace entry {
void SetDeviceText(QLineEdit* e, const std::string& text, float value);
// The device's float while the text is still the one the record put there; else
// the text parsed as a decimal entry ("." or ","); nothing when it is no number.
std::optional<float> Value(const QLineEdit* e);
}  // namespace entry

class TDeviceOp : public QObject {
  Q_OBJECT
 public:
  static constexpr int kAnswerMs = 3000;  // read-back or answer this long after the last frame

  TDeviceOp(TDM_1& dm, QObject* parent);
  ~TDeviceOp() override;

  void AddButton(QWidget* b) { FButtons << b; }
  void AddResultLabel(QLabel* l) { FLabels << l; }
  QWidget* MessageParent() const;

  // Anything under way: a question to the operator, a sequence, a check.
  bool Busy() const { return FState != TState::Idle; }
  // A save is on the wire or waiting for its check.
  bool Saving() const { return FState == TState::Running && FSave; }
  // The operator is asked before a save: the buttons rest meanwhile.
  void BeginAsk();
  void EndAsk();

  // A read: `answers` records end it. `lost`/`timeout` texts go to the result line.
  bool StartRead(TRequestSeq seq, int answers);
  // A save of `fields` (in the order their values were written) whose `sent` values
  // are checked by the read at index `checkRead` of `seq`. The fields are emptied for
  // the read-back; their texts (and device values) come back on any failure.
  // `lostText` words a broken link after n frames.
  bool StartSave(TRequestSeq seq, const QList<QLineEdit*>& fields, std::vector<TSentValue> sent,
                 size_t checkRead, std::function<std::string(size_t)> lostText, const QString& okText);

  // The next save keeps a history record of `kind`: its sequence begins with a read of
  // the block it writes (what the meter held before), all else shifted by one frame.
  void RecordAs(const QString& kind) { FKind = kind; }
  // During a recorded save, the answer to that first read: kept as the old values
  // (one per sent value) and true; the caller leaves its fields alone. False otherwise.
  bool TakeOld(const float* held);

  // A record the read awaited came; a read ends with its last.
  void Answered();
  // The save's read-back (one value per sent value): the check ends the save. A record
  // that comes before the checking read has gone out answers something older and is
  // not taken.
  void CheckReadBack(const float* held);

  void ShowResult(const QString& text, bool ok);
  QString ResultText() const { return FResult; }

 signals:
  void Ended(bool ok);

 private:
  enum class TState { Idle, Asking, Running };
  bool Start(TRequestSeq seq, std::function<void(size_t)> lost);
  void Finish(bool ok, const QString& text, bool message);
  void PutTypedBack();
  void SetButtons(bool enabled);
  QString WriteHistory(bool ok, const QString& outcome);

  struct TSaved {
    QPointer<QLineEdit> e;
    QString text;
    QVariant devText, devBits;
  };

  TDM_1& FDm;
  QList<QPointer<QWidget>> FButtons;
  QPointer<QWidget> FFocused;  // the button that had the focus when they came to rest
  QList<QPointer<QLabel>> FLabels;
  TState FState = TState::Idle;
  bool FSave = false;
  size_t FFrames = 0, FWritten = 0, FCheckRead = 0;
  int FAnswersLeft = 0;
  unsigned FGen = 0;  // hooks of an ended sequence are ignored
  QTimer FTimer;
  std::vector<TSentValue> FSent;
  std::vector<TSaved> FTyped;
  QString FOkText, FResult;
  QString FKind, FRecording;  // asked for the next save; the save under way
  std::vector<float> FOld;
};

}  // namespace dravo
