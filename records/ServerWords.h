// The operator's words for a records server that could not be reached or refused: the
// driver's own text (libpq's, in English, often two lines) becomes a short Russian
// reason, and stays at hand, on one line, as the detail.
#pragma once

#include <QString>

namespace dravo::records {

struct TServerWords {
  QString reason;  // «сервер не принимает подключения»; the text itself when it is ours
  QString detail;  // the driver's text on one line; empty when the text was ours
};
TServerWords ServerWords(const QString& driverText);

// «причина (ответ сервера: …)», or the reason alone.
QString WithDetail(const TServerWords& w);

}  // namespace dravo::records
