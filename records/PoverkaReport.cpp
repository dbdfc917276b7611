/*
 * Turns a verification report into a PDF and a CSV written as a pair, and keeps the grid as JSON
 * between sessions. Both formats take their content from the same helpers for fields, headings,
 * cells and the verdict, so they say the same. WriteReport builds both in memory before
 * WritePdfAndCsv touches the disk. SaveGrid and LoadGrid share one file and must agree on its keys
 * and shapes.
 */
#include "PoverkaReport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include "CsvText.h"
#include "History.h"
#include "PagedDoc.h"
#include "Verdict.h"

namespace dravo::report {

namespace {

QString PassText(const std::optional<bool>& p) {
  return p ? QString::fromStdString(VerdictWord(*p)) : QString();
}

// A line supplied with the report wins, for it can say why there is no verdict; the general
// wording is used only when it is empty.
QString VerdictLine(const TReport& r) {
  if (!r.verdictLine.isEmpty()) return r.verdictLine;
  return r.verdict ? QStringLiteral("Заключение: ") + PassText(r.verdict)
                   : QStringLiteral("Заключение: нет строк с погрешностями");
}

// Nine columns in the order of Cells; a column added to one must be added at the same place in the
// other.
const QStringList& Headings() {
  static const QStringList h = {QStringLiteral("№"), QStringLiteral("Эталон, кг/ч"), QStringLiteral("Прибор, кг/ч"),
                                QStringLiteral("Δt, нс"), QStringLiteral("Погрешн. абсолют., кг/ч"),
                                QStringLiteral("Погрешн. относит., %"), QStringLiteral("Погрешн. привед., %"),
                                QStringLiteral("Примечание"), QStringLiteral("Вывод")};
  return h;
}

// The date must stay first: PdfBytes prints the first field's value at the foot of the page.
QList<QPair<QString, QString>> Fields(const TReport& r) {
  return {{QStringLiteral("Дата"), r.time.toString(QStringLiteral("dd.MM.yyyy HH:mm"))},
          {QStringLiteral("Прибор"), r.meter},
          {QStringLiteral("Q Max (кг/ч)"), r.qMax},
          {QStringLiteral("Допуск привед. погрешности (%)"), r.tolerance}};
}

QStringList Cells(const TRow& w) {
  return {QString::number(w.n), w.et, w.pr, w.dt, w.abs, w.rel, w.red, w.note, PassText(w.pass)};
}

QString FileError(const QFileDevice& f) {
  return QStringLiteral("не удалось записать файл %1 (%2)").arg(QDir::toNativeSeparators(f.fileName()), f.errorString());
}

// QSaveFile writes to a scratch file and puts it in place on commit, so a failure at any of the
// three steps leaves an earlier file as it was.
bool Commit(QSaveFile& f, const QByteArray& data, QString* error) {
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
    if (error) *error = FileError(f);
    return false;
  }
  return true;
}

QByteArray CsvBytes(const TReport& r, QChar dec) {
  // The separator must differ from the decimal sign, or 12,5 would read as two fields.
  const QChar sep = dec == u',' ? u';' : u',';
  QStringList lines;
  const auto line = [&](const QStringList& cells) { lines << csv::Line(cells, sep); };
  line({QStringLiteral("Отчет о поверке")});
  for (const auto& f : Fields(r)) line({f.first, f.second});
  line(Headings());
  for (const TRow& w : r.rows) line(Cells(w));
  line({VerdictLine(r)});
  // The byte order mark lets a spreadsheet recognise UTF-8. The join puts breaks only between
  // lines, so the last one is ended separately.
  return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QByteArray PdfBytes(const TReport& r) {
  paged::TDocument d;
  d.title = QStringLiteral("Отчет о поверке");
  d.runningHead = d.title + QStringLiteral(", ") + r.meter;
  d.fields = Fields(r);
  d.footLeft = d.fields.front().second;
  paged::TTable t;
  t.title = QStringLiteral("Результаты поверки");
  t.headings = Headings();
  for (const TRow& w : r.rows) t.rows << Cells(w);
  d.tables << t;
  d.conclusion = VerdictLine(r);
  return paged::PdfBytes(d, d.title);
}

}  // namespace

QString ProposedStem(const TReport& r) {
  return QStringLiteral("Поверка_%1_%2")
      .arg(r.time.toString(QStringLiteral("yyyy-MM-dd_HHmm")), history::SafeFileStem(r.meter));
}

QString ReportStem(const QString& chosen) {
  // At most one ending goes, in either case: «a.PDF» becomes «a», «a.csv.pdf» becomes «a.csv». A
  // name that is nothing but the ending is kept, as the stem would be empty.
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
  // Returning before either commit drops both scratch files, and earlier reports of that name
  // remain.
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
  // A row without a basis is written as null, not left out, so that positions in this list still
  // match the rows.
  for (const auto& b : g.computed)
    computed.append(b ? QJsonValue(QJsonArray{double(b->et), double(b->pr), double(b->qmax)}) : QJsonValue());
  o[QStringLiteral("computed")] = computed;
  // QSaveFile does not create folders, and the data folder may not exist yet.
  QDir().mkpath(QFileInfo(GridFile()).path());
  QSaveFile f(GridFile());
  return Commit(f, QJsonDocument(o).toJson(QJsonDocument::Indented), error);
}

// A file that is absent, unreadable or not a JSON object gives nothing. A missing key just leaves
// its part empty, and list lengths are taken as found, so a caller must not assume that `computed`
// is as long as `rows`.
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
    // Exactly three numbers make a basis: [10, 10.2, 50] is one, while null or a shorter array
    // becomes an empty slot, which keeps later entries against their own rows.
    if (a.size() == 3 && a[0].isDouble() && a[1].isDouble() && a[2].isDouble())
      g.computed << TPoverkaBasis{float(a[0].toDouble()), float(a[1].toDouble()), float(a[2].toDouble())};
    else
      g.computed << std::nullopt;
  }
  return g;
}

}  // namespace dravo::report
