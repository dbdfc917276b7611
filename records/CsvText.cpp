#include "CsvText.h"

#include <QRegularExpression>

namespace dravo::csv {

namespace {

bool PlainNumber(const QString& s) {
  static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+([.,][0-9]+)?%?$"));
  return number.match(s).hasMatch();
}

// A text starting with one of these is run as a formula by spreadsheets: a serial or a
// note such as "=HYPERLINK(...)" is kept as text by a leading apostrophe. Signed numbers
// stay numbers.
bool LooksLikeFormula(const QString& s) {
  static const QString starts = QStringLiteral("=+-@\t\r");
  return !s.isEmpty() && starts.contains(s.front()) && !PlainNumber(s);
}

}  // namespace

QString Field(QString s, QChar sep) {
  const bool formula = LooksLikeFormula(s);
  if (formula) s.prepend(u'\'');
  if (formula || s.contains(sep) || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r'))
    return u'"' + s.replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
  return s;
}

QString Line(const QStringList& cells, QChar sep) {
  QStringList out;
  out.reserve(cells.size());
  for (const QString& c : cells) out << Field(c, sep);
  return out.join(sep);
}

}  // namespace dravo::csv
