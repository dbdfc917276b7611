// The CSV text every file of the program writes (reports, certificates, the live
// readings log): one field and one line, with the guard against spreadsheet formulas.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace dravo::csv {

// One field: quoted when it holds the separator, a quote or a line break; a text a
// spreadsheet would run as a formula is kept as text.
QString Field(QString s, QChar sep);

// The cells as fields joined by `sep`, without a line ending.
QString Line(const QStringList& cells, QChar sep);

}  // namespace dravo::csv
