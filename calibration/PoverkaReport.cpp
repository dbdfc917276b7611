/*
 * Writes a verification report as CSV or PDF and keeps the verification grid between runs as a
 * JSON file in the application data folder. Both report writers take their columns from Headings
 * and Cells and their last line from VerdictLine, so the two formats show the same table. Every
 * write goes through QSaveFile, which replaces the target only on a successful commit.
 */
#include "PoverkaReport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextDocument>

#include "History.h"
#include "Verdict.h"

namespace dravo::report {

namespace {

// A row without a verdict gives an empty cell, not a failed one.
QString PassText(const std::optional<bool>& p) {
  return p ? QString::fromStdString(VerdictWord(*p)) : QString();
}

QString VerdictLine(const TReport& r) {
  return r.verdict ? QStringLiteral("Заключение: ") + PassText(r.verdict)
                   : QStringLiteral("Заключение: нет строк с погрешностями");
}

// Quotes a field only when it holds the separator, a quote or a line break, and doubles inner
// quotes: a"b becomes "a""b".
QString CsvField(QString s, QChar sep) {
  if (s.contains(sep) || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r'))
    return u'"' + s.replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
  return s;
}

// The order must match Cells, since headings and cells are paired by position alone.
const QStringList& Headings() {
  static const QStringList h = {QStringLiteral("№"), QStringLiteral("Эталон"), QStringLiteral("Прибор"),
                                QStringLiteral("Δt"), QStringLiteral("Погрешн. абсолют."),
                                QStringLiteral("Погрешн. относит. %"), QStringLiteral("Погрешн. привед. %"),
                                QStringLiteral("Примечание"), QStringLiteral("Вывод")};
  return h;
}

QStringList Cells(const TRow& w) {
  return {QString::number(w.n), w.et, w.pr, w.dt, w.abs, w.rel, w.red, w.note, PassText(w.pass)};
}

// Stops at the first step that fails and reports the file's own error text. Leaving without a
// commit discards the temporary file, so an existing file at the path stays as it was.
bool Commit(QSaveFile& f, const QByteArray& data, QString* error) {
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(f.fileName()), f.errorString());
    return false;
  }
  return true;
}

}  // namespace

QString ProposedStem(const TReport& r) {
  // The time goes down to the minute, so two reports of one meter within a minute get the same
  // stem.
  return QStringLiteral("Поверка_%1_%2")
      .arg(r.time.toString(QStringLiteral("yyyy-MM-dd_HHmm")), history::SafeFileStem(r.meter));
}

bool WriteCsv(const QString& path, const TReport& r, QChar dec, QString* error) {
  // With a decimal comma the separator is a semicolon, so a number such as 12,5 needs no quotes.
  const QChar sep = dec == u',' ? u';' : u',';
  QStringList lines;
  const auto line = [&](const QStringList& cells) {
    QStringList out;
    for (const QString& c : cells) out << CsvField(c, sep);
    lines << out.join(sep);
  };
  line({QStringLiteral("Отчет о поверке")});
  line({QStringLiteral("Дата"), r.time.toString(QStringLiteral("dd.MM.yyyy HH:mm"))});
  line({QStringLiteral("Прибор"), r.meter});
  line({QStringLiteral("Q Max (кг/ч)"), r.qMax});
  line({QStringLiteral("Допуск привед. погрешности (%)"), r.tolerance});
  line(Headings());
  for (const TRow& w : r.rows) line(Cells(w));
  line({VerdictLine(r)});
  QSaveFile f(path);
  // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of the Cyrillic
  // text.
  return Commit(f, QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n", error);
}

bool WritePdf(const QString& path, const TReport& r, QString* error) {
  QString html = QStringLiteral("<h2>Отчет о поверке</h2><p>Дата: %1<br>Прибор: %2<br>Q Max (кг/ч): %3<br>"
                                "Допуск приведенной погрешности: %4 %</p>")
                     .arg(r.time.toString(QStringLiteral("dd.MM.yyyy HH:mm")), r.meter.toHtmlEscaped(),
                          r.qMax.toHtmlEscaped(), r.tolerance.toHtmlEscaped());
  html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>");
  for (const QString& h : Headings()) html += QStringLiteral("<th>%1</th>").arg(h.toHtmlEscaped());
  html += QStringLiteral("</tr>");
  for (const TRow& w : r.rows) {
    html += QStringLiteral("<tr>");
    for (const QString& c : Cells(w)) html += QStringLiteral("<td>%1</td>").arg(c.toHtmlEscaped());
    html += QStringLiteral("</tr>");
  }
  html += QStringLiteral("</table><p><b>%1</b></p>").arg(VerdictLine(r).toHtmlEscaped());

  // Written to a scratch file first: a failed report never leaves half a file behind.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), out.errorString());
    return false;
  }
  {
    // The writer lives in its own block so that it is finished with the file before the commit
    // below.
    QPdfWriter pdf(&out);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("Отчет о поверке"));
    QTextDocument doc;
    doc.setHtml(html);
    doc.setPageSize(QSizeF(pdf.width(), pdf.height()));
    QFont f = doc.defaultFont();
    // The page size is in device pixels, so the font is too: 30 px at 300 dpi is 0.1 inch, or 7.2
    // pt.
    f.setPixelSize(30);
    doc.setDefaultFont(f);
    doc.print(&pdf);
  }
  // Printing returns no status; a write error during it makes this commit fail.
  if (!out.commit()) {
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), out.errorString());
    return false;
  }
  return true;
}

QString GridFile() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/poverka.json");
}

bool SaveGrid(const TGridStore& g, QString* error) {
  QJsonArray rows;
  for (const QStringList& r : g.rows) rows.append(QJsonArray::fromStringList(r));
  QJsonObject o;
  o[QStringLiteral("qMax")] = g.qMax;
  o[QStringLiteral("tolerance")] = g.tolerance;
  o[QStringLiteral("rows")] = rows;
  o[QStringLiteral("meters")] = QJsonArray::fromStringList(g.meters);
  // QSaveFile does not create folders; if this fails, opening the file in Commit reports it.
  QDir().mkpath(QFileInfo(GridFile()).path());
  QSaveFile f(GridFile());
  return Commit(f, QJsonDocument(o).toJson(QJsonDocument::Indented), error);
}

// A missing file or one that is not a JSON object gives nullopt. Missing keys and values that are
// not strings load as empty, and rows keep their stored length, so callers must not assume a full
// row.
std::optional<TGridStore> LoadGrid() {
  QFile f(GridFile());
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonDocument d = QJsonDocument::fromJson(f.readAll());
  if (!d.isObject()) return std::nullopt;
  TGridStore g;
  g.qMax = d[QStringLiteral("qMax")].toString();
  g.tolerance = d[QStringLiteral("tolerance")].toString();
  for (const QJsonValue& r : d[QStringLiteral("rows")].toArray()) {
    QStringList cells;
    for (const QJsonValue& c : r.toArray()) cells << c.toString();
    g.rows << cells;
  }
  for (const QJsonValue& m : d[QStringLiteral("meters")].toArray()) g.meters << m.toString();
  return g;
}

}  // namespace dravo::report
