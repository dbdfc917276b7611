// The open calibration session: started from the calibration window, followed by every
// checked save of its meter (through the history's notifier), kept in the records store
// after each change so that a crash or a restart resumes it, and marked closed (kept)
// when it ends.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "History.h"
#include "Session.h"

namespace dravo {

namespace records {
class TRecords;
}

class TSessionKeeper : public QObject {
  Q_OBJECT
 public:
  // `folder`: where an older build kept its open session (open.json), taken into the
  // store once.
  TSessionKeeper(records::TRecords& records, const QString& folder, QObject* parent = nullptr);
  // AppDataLocation/sessions.
  static QString DefaultFolder();

  // Takes up the session an earlier run left open. Empty, or why it could not be read
  // (an older file is then left as it is, for the operator to look at).
  QString Resume();

  bool IsOpen() const { return FSession.has_value(); }
  const session::TSession& Session() const { return *FSession; }
  // The session's id in the store; empty when none is open.
  QString Id() const { return FId; }

  // Each returns false with `error` set when the session cannot be kept; the change is
  // then not made.
  bool Start(const session::THeader& header, QString* error);
  bool SetAsFound(const session::TVerification& v, QString* error);
  bool SetAsLeft(const session::TVerification& v, QString* error);
  bool AddRecompute(const session::TRecompute& r, QString* error);
  // Ends the session: kept in the store, marked closed.
  bool Close(QString* error);

  // Why the last keeping of an adjustment failed; empty when it did not.
  QString KeepError() const { return FKeepError; }

 signals:
  void Changed();

 private:
  bool Apply(const std::function<void(session::TSession&)>& change, QString* error);
  void OnRecorded(const history::TRecord& r);
  bool Keep(const session::TSession& s, const QString& id, QString* error, bool replace = true);
  QString TakeOlderFile();
  QString OpenFile() const;

  records::TRecords& FRecords;
  QString FFolder;
  std::optional<session::TSession> FSession;
  QString FId;
  QDateTime FUpdated;  // of the last keep: each later one is later still
  QString FKeepError;
};

}  // namespace dravo
