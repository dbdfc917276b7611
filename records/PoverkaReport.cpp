#include "PoverkaReport.h"

#include <QBuffer>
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

#include "CsvText.h"
#include "History.h"
#include "Verdict.h"

namespace dravo::report {

namespace {

QString PassText(const std::optional<bool>& p) {
  return p ? QString::fromStdString(VerdictWord(*p)) : QString();
}

QString VerdictLine(const TReport& r) {
  if (!r.verdictLine.isEmpty()) return r.verdictLine;
  return r.verdict ? QStringLiteral("Заключение: ") + PassText(r.verdict)
                   : QStringLiteral("Заключение: нет строк с погрешностями");
}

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

QString FileError(const QFileDevice& f) {
  return QStringLiteral("не удалось записать файл %1 (%2)").arg(QDir::toNativeSeparators(f.fileName()), f.errorString());
}

bool Commit(QSaveFile& f, const QByteArray& data, QString* error) {
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
    if (error) *error = FileError(f);
    return false;
  }
  return true;
}

QByteArray CsvBytes(const TReport& r, QChar dec) {
  const QChar sep = dec == u',' ? u';' : u',';
  QStringList lines;
  const auto line = [&](const QStringList& cells) { lines << csv::Line(cells, sep); };
  line({QStringLiteral("Отчет о поверке")});
  line({QStringLiteral("Дата"), r.time.toString(QStringLiteral("dd.MM.yyyy HH:mm"))});
  line({QStringLiteral("Прибор"), r.meter});
  line({QStringLiteral("Q Max (кг/ч)"), r.qMax});
  line({QStringLiteral("Допуск привед. погрешности (%)"), r.tolerance});
  line(Headings());
  for (const TRow& w : r.rows) line(Cells(w));
  line({VerdictLine(r)});
  return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QByteArray PdfBytes(const TReport& r) {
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

  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&out);  // the document is complete when the writer goes
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("Отчет о поверке"));
    QTextDocument doc;
    doc.setHtml(html);
    doc.setPageSize(QSizeF(pdf.width(), pdf.height()));
    QFont f = doc.defaultFont();
    f.setPixelSize(30);
    doc.setDefaultFont(f);
    doc.print(&pdf);
  }
  return bytes;
}

}  // namespace

QString ProposedStem(const TReport& r) {
  return QStringLiteral("Поверка_%1_%2")
      .arg(r.time.toString(QStringLiteral("yyyy-MM-dd_HHmm")), history::SafeFileStem(r.meter));
}

QString ReportStem(const QString& chosen) {
  for (const QLatin1String ext : {QLatin1String(".pdf"), QLatin1String(".csv")})
    if (chosen.endsWith(ext, Qt::CaseInsensitive) && chosen.size() > ext.size()) return chosen.chopped(ext.size());
  return chosen;
}

bool WritePdfAndCsv(const QString& stem, const QByteArray& pdfBytes, const QByteArray& csvBytes, QString* error) {
  // Both go to scratch files first; the second is committed only after the first, and a
  // failed second takes the first away again: never half a report.
  QSaveFile pdf(stem + QStringLiteral(".pdf"));
  QSaveFile csv(stem + QStringLiteral(".csv"));
  const auto put = [error](QSaveFile& f, const QByteArray& data) {
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size()) return true;
    if (error) *error = FileError(f);
    return false;
  };
  if (!put(pdf, pdfBytes) || !put(csv, csvBytes)) return false;
  if (!pdf.commit()) {
    if (error) *error = FileError(pdf);
    return false;
  }
  if (!csv.commit()) {
    if (error) *error = FileError(csv);
    QFile::remove(pdf.fileName());
    return false;
  }
  return true;
}

bool WriteReport(const QString& chosen, const TReport& r, QChar dec, QString* error) {
  return WritePdfAndCsv(ReportStem(chosen), PdfBytes(r), CsvBytes(r, dec), error);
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
  QJsonArray computed;
  for (const auto& b : g.computed)
    computed.append(b ? QJsonValue(QJsonArray{double(b->et), double(b->pr), double(b->qmax)}) : QJsonValue());
  o[QStringLiteral("computed")] = computed;
  QDir().mkpath(QFileInfo(GridFile()).path());
  QSaveFile f(GridFile());
  return Commit(f, QJsonDocument(o).toJson(QJsonDocument::Indented), error);
}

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
  for (const QJsonValue& c : d[QStringLiteral("computed")].toArray()) {
    const QJsonArray a = c.toArray();
    if (a.size() == 3 && a[0].isDouble() && a[1].isDouble() && a[2].isDouble())
      g.computed << TPoverkaBasis{float(a[0].toDouble()), float(a[1].toDouble()), float(a[2].toDouble())};
    else
      g.computed << std::nullopt;
  }
  return g;
}

}  // namespace dravo::report
