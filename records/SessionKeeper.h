// The bench's open calibration session: started from the calibration window, followed
// by every write to its meter that this program records (whichever window made it), kept
// in the records store after each change so that a crash or a restart resumes it, and
// marked closed (kept) when it ends. The store holds the session, not this object: a
// change is made on the row as stored (another program of the bench, dravoctl, may have
// changed it), and the keeper follows such changes.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "History.h"
#include "Session.h"

namespace dravo {

namespace records {
class TRecords;
struct TSessionRow;
}  // namespace records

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
  // Whether writes to `meter` enter the open session.
  bool Follows(const QString& meter) const;

  // Each returns false with `error` set when the session cannot be kept; the change is
  // then not made.
  bool Start(const session::THeader& header, QString* error);
  // A verification taken again keeps the earlier one as superseded; an as-found after
  // the session's first write is refused (session::AsFoundLock).
  bool SetAsFound(const session::TVerification& v, QString* error);
  bool SetAsLeft(const session::TVerification& v, QString* error);
  bool AddRecompute(const session::TRecompute& r, QString* error);
  // Ends the session: kept in the store, marked closed.
  bool Close(QString* error);

  // Why the last keeping of an adjustment failed; empty when it did not.
  QString KeepError() const { return FKeepError; }

  // Reads the session again when another program changed or closed it (also on a
  // timer while one is open).
  void Follow();

 signals:
  void Changed();

 private:
  bool Apply(const std::function<bool(session::TSession&, QString*)>& change, QString* error);
  void OnRecorded(const history::TRecord& r);
  bool Take(const records::TSessionRow& row, QString* error);
  QString Body(const session::TSession& s) const;
  bool Keep(const session::TSession& s, const QString& id, QString* error, bool replace = true);
  QString TakeOlderFile();
  QString OpenFile() const;

  records::TRecords& FRecords;
  QString FFolder;
  std::optional<session::TSession> FSession;
  QString FId;
  QDateTime FUpdated;  // of the row as last read or kept
  QString FKeepError;
  // Writes made while the store could not keep them: kept with the next change that can.
  std::vector<session::TAdjustment> FUnkept;
  QTimer FFollow;
};

}  // namespace dravo
