// The open calibration session: started from the calibration window, followed by every
// checked save of its meter (through the history's notifier), kept in a file after each
// change so that a crash or a restart resumes it, and archived when closed.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "History.h"
#include "Session.h"

namespace dravo {

class TSessionKeeper : public QObject {
  Q_OBJECT
 public:
  // `folder`: where the open session and the closed ones are kept.
  explicit TSessionKeeper(const QString& folder, QObject* parent = nullptr);
  // AppDataLocation/sessions.
  static QString DefaultFolder();

  // Takes up the session an earlier run left open. Empty, or why the file could not be
  // read (the file is then left as it is, for the operator to look at).
  QString Resume();

  bool IsOpen() const { return FSession.has_value(); }
  const session::TSession& Session() const { return *FSession; }

  // Each returns false with `error` set when the session cannot be kept on disk; the
  // change is then not made.
  bool Start(const session::THeader& header, QString* error);
  bool SetAsFound(const session::TVerification& v, QString* error);
  bool SetAsLeft(const session::TVerification& v, QString* error);
  bool AddRecompute(const session::TRecompute& r, QString* error);
  // Ends the session: kept as sessions/NUMBER.json, the open file removed.
  bool Close(QString* error);

  // Why the last save of an adjustment to disk failed; empty when it did not.
  QString KeepError() const { return FKeepError; }

 signals:
  void Changed();

 private:
  bool Apply(const std::function<void(session::TSession&)>& change, QString* error);
  void OnRecorded(const history::TRecord& r);
  bool Keep(const session::TSession& s, QString* error);
  QString OpenFile() const;

  QString FFolder;
  std::optional<session::TSession> FSession;
  QString FKeepError;
};

}  // namespace dravo
