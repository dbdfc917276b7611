// A kept calibration session as the lists of sessions show it (the «Сеансы» window,
// dravoctl sessions): its row, and its body taken apart once. A body that does not read
// is shown as damaged and gives no certificate.
#pragma once

#include <QString>
#include <optional>

#include "RecordStore.h"
#include "Session.h"

namespace dravo::records {

struct TSessionView {
  TSessionRow row;
  std::optional<session::TSession> session;  // nothing: the body is damaged
  QString damage;                            // why the body does not read
  QString operatorName;
  // session::Conclude's text, or that the record is damaged.
  QString conclusion;
  // "pass", "fail", "withheld", "pending" or "damaged": for scripts.
  QString verdict;
};

TSessionView ViewOf(const TSessionRow& row);

// «открыт» / «закрыт».
QString StateText(const TSessionRow& row);
// The session's number as the operator reads it; a row without one is named by its id.
QString NumberText(const TSessionRow& row);
// Local time, to the minute.
QString LocalText(const QDateTime& t);
// What the operator is told about a damaged session: it gives no certificate.
QString DamageText(const TSessionView& v);

}  // namespace dravo::records
