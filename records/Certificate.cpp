/*
 * Turns a calibration session into a certificate and puts it out as PDF and CSV. Build does all
 * the formatting: it renders numbers, times and verdicts to text in a TContents, using the decimal
 * sign it is given. Paint and Write pass that text through Document to the page layout, while
 * CsvBytes writes the same tables as lines, so both forms show the same values. Point verdicts
 * come from Judge and the conclusion from Conclude; nothing is judged here.
 */
#include "Certificate.h"

#include <QDateTime>
#include <cmath>

#include "CsvText.h"
#include "History.h"
#include "PoverkaReport.h"

namespace dravo::certificate {

namespace {

using namespace session;

// The 'f' format has no thousands separators, so the only point to replace is the decimal one.
// Num(2.5, 3, ',') gives "2,500".
QString Num(double v, int decimals, QChar dec) {
  return QString::number(v, 'f', decimals).replace(u'.', dec);
}

// A coefficient or a written value: the shortest text of the same float.
QString Exact(float v, QChar dec) { return history::FloatText(v).replace(u'.', dec); }

// The unit goes with the number only, so a missing value is a bare dash.
QString Opt(const std::optional<double>& v, int decimals, QChar dec, const QString& unit) {
  return v ? Num(*v, decimals, dec) + unit : QStringLiteral("—");
}

QString Local(TTimeMs ms, const char* format) {
  // The time zone of the machine decides the text: the same session can show another hour, or even
  // another date, on a computer set to a different zone.
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QString::fromLatin1(format));
}

// Three outcomes: passed, failed and not judged. The last is a dash, so that a missing verdict is
// not read as a failure.
QString PassWord(const std::optional<bool>& p) {
  return p ? (*p ? QStringLiteral("годен") : QStringLiteral("не годен")) : QStringLiteral("—");
}

QString S(const std::string& s) { return QString::fromStdString(s); }

QString KindTitle(const std::string& kind) { return history::KindTitle(S(kind)); }

TTable VerificationTable(const QString& title, const TVerification& v, QChar dec) {
  TTable t;
  // All three values go into one arg call, so a percent sign inside an inserted text is not taken
  // for a place marker. In "%%3" the first sign is printed and %3 follows it. With no relative
  // tolerance the third text is empty and the title ends after the reduced one.
  t.title = title + QStringLiteral(": Q Max %1 кг/ч, допуск привед. погрешности ±%2 %%3")
                        .arg(Exact(v.qMax, dec), Num(v.reducedTolerance, 3, dec),
                             v.relativeTolerance
                                 ? QStringLiteral(", относит. ±%1 %").arg(Num(*v.relativeTolerance, 3, dec))
                                 : QString());
  t.headings = {QStringLiteral("№"), QStringLiteral("Время"), QStringLiteral("Эталон, кг/ч"),
                QStringLiteral("Прибор, кг/ч"), QStringLiteral("Погрешн. абсолют., кг/ч"),
                QStringLiteral("Погрешн. относит., %"), QStringLiteral("Погрешн. привед., %"),
                QStringLiteral("Усреднение, с"), QStringLiteral("Повторов"), QStringLiteral("Примечание"),
                QStringLiteral("Вывод")};
  // The judged points are read by the same index as the measured ones, so Judge must return one
  // result per point, in the same order.
  const std::vector<TJudgedPoint> js = Judge(v);
  for (size_t i = 0; i < v.points.size(); ++i) {
    const TPoint& p = v.points[i];
    const TJudgedPoint& j = js[i];
    // A row typed by hand has no time and no averaging of its own.
    t.rows << QStringList{QString::number(i + 1), p.time > 0 ? Local(p.time, "HH:mm:ss") : QStringLiteral("—"),
                          Exact(p.reference, dec), Exact(p.meter, dec), Num(j.absolute, 3, dec),
                          j.relative ? Num(*j.relative, 3, dec) : QStringLiteral("—"), Num(j.reduced, 3, dec),
                          p.averagingS > 0 ? Num(p.averagingS, 1, dec) : QStringLiteral("—"),
                          QString::number(p.repeats), S(p.note),
                          j.reducedPass ? PassWord(j.pass) : QStringLiteral("—")};
  }
  return t;
}

// The as-found and as-left results, point by point, side by side.
TTable SideBySide(const TSession& s, QChar dec) {
  TTable t;
  t.title = QStringLiteral("Результаты до и после калибровки");
  t.headings = {QStringLiteral("№"), QStringLiteral("Эталон до, кг/ч"), QStringLiteral("Погрешн. привед. до, %"),
                QStringLiteral("Вывод до"), QStringLiteral("Эталон после, кг/ч"),
                QStringLiteral("Погрешн. привед. после, %"), QStringLiteral("Вывод после")};
  // Stands for a stage that was not done: it has no points, so its cells turn into dashes. It is
  // declared before `a` and `b` because they may refer to it.
  const TVerification none;
  const TVerification& a = s.asFound ? *s.asFound : none;
  const TVerification& b = s.asLeft ? *s.asLeft : none;
  const auto ja = Judge(a), jb = Judge(b);
  // The longer side sets the number of rows. With 3 points before and 5 after there are 5 rows,
  // and the last two have dashes on the left. Points are paired by position, not by reference
  // flow.
  const size_t n = std::max(a.points.size(), b.points.size());
  for (size_t i = 0; i < n; ++i) {
    QStringList row{QString::number(i + 1)};
    for (const auto* side : {&a, &b}) {
      // Picks the results that belong to this side. They are indexed only after the check against
      // the side's own number of points.
      const auto& js = side == &a ? ja : jb;
      if (i < side->points.size())
        row << Exact(side->points[i].reference, dec) << Num(js[i].reduced, 3, dec)
            << (js[i].reducedPass ? PassWord(js[i].pass) : QStringLiteral("—"));
      else
        row << QStringLiteral("—") << QStringLiteral("—") << QStringLiteral("—");
    }
    t.rows << row;
  }
  return t;
}

}  // namespace

// Tables follow the order of the work: the check before, the writes, the recomputed coefficients,
// the check after, then the comparison. A stage the session does not have leaves out its table,
// but the header fields are listed in any case, with a dash for an absent optional number.
TContents Build(const TSession& s, QChar dec) {
  const THeader& h = s.header;
  TContents c;
  c.title = QStringLiteral("Сертификат о калибровке");
  c.documentNumber = S(h.documentNumber);
  c.date = Local(h.started, "dd.MM.yyyy");
  c.fields = {
      {QStringLiteral("Прибор"), QStringLiteral("%1, заводской № %2").arg(S(h.model), S(h.nameplateSerial))},
      {QStringLiteral("Идентификатор прибора в программе"), S(h.identity)},
      {QStringLiteral("Эталонная установка"), S(h.referenceName)},
      {QStringLiteral("Свидетельство эталона"),
       QStringLiteral("№ %1 от %2").arg(S(h.referenceCertificate), S(h.referenceCertificateDate))},
      {QStringLiteral("Расширенная неопределенность эталона"), Opt(h.referenceUncertainty, 3, dec, QStringLiteral(" %"))},
      {QStringLiteral("Среда"), S(h.medium)},
      {QStringLiteral("Температура среды"), Opt(h.mediumTemperature, 1, dec, QStringLiteral(" °C"))},
      {QStringLiteral("Давление среды"), Opt(h.mediumPressure, 3, dec, QStringLiteral(" МПа"))},
      {QStringLiteral("Температура окружающего воздуха"), Opt(h.ambientTemperature, 1, dec, QStringLiteral(" °C"))},
      {QStringLiteral("Начало калибровки"), Local(h.started, "dd.MM.yyyy HH:mm")},
      {QStringLiteral("Калибровку выполнил"), S(h.operatorName)},
  };
  if (s.asFound) c.tables << VerificationTable(QStringLiteral("Поверка до калибровки"), *s.asFound, dec);
  if (!s.adjustments.empty()) {
    TTable t;
    t.title = QStringLiteral("Записи в прибор");
    t.headings = {QStringLiteral("Время"), QStringLiteral("Что записано"), QStringLiteral("Величина"),
                  QStringLiteral("Было в приборе"), QStringLiteral("Записано"), QStringLiteral("Проверка")};
    for (const TAdjustment& a : s.adjustments) {
      // The values the save changed; the ones written back as they were are counted.
      QList<QStringList> rows;
      int same = 0;
      for (size_t i = 0; i < a.after.size(); ++i) {
        // `before` may be shorter than `after`. A value with no earlier reading is always shown,
        // with a dash in the "before" column.
        const bool known = i < a.before.size();
        // Values are compared as the text that would be printed, so no row shows two equal
        // numbers. With before {1.5, 2} and after {1.5, 2.25, 3}, the first is counted, the other
        // two get rows, and the closing line says 1 of 3 unchanged.
        if (known && history::FloatText(a.before[i]) == history::FloatText(a.after[i])) {
          ++same;
          continue;
        }
        rows << QStringList{QString(), QString(), i < a.names.size() ? S(a.names[i]) : QString::number(i + 1),
                            known ? Exact(a.before[i], dec) : QStringLiteral("—"), Exact(a.after[i], dec), QString()};
      }
      if (same > 0)
        rows << QStringList{QString(), QString(), QStringLiteral("без изменений: %1 из %2").arg(same).arg(a.after.size()),
                            QString(), QString(), QString()};
      // A write with no values still needs one row to carry its time, kind and outcome, and
      // rows[0] below must exist.
      if (rows.isEmpty()) rows << QStringList{QString(), QString(), QString(), QString(), QString(), QString()};
      // Time, kind and check are filled in once, on the first row of the write, whichever row that
      // turned out to be: a changed value or the count of unchanged ones.
      rows[0][0] = Local(a.time, "HH:mm:ss");
      rows[0][1] = KindTitle(a.kind);
      rows[0][5] = a.ok ? QStringLiteral("прочитано обратно, совпадает") : QStringLiteral("НЕ ПРОШЛА: ") + S(a.outcome);
      t.rows << rows;
    }
    c.tables << t;
  }
  if (!s.recomputes.empty()) {
    TTable t;
    t.title = QStringLiteral("Коэффициенты A–D до и после пересчета");
    t.headings = {QStringLiteral("Время"), QStringLiteral("Коэффициент"), QStringLiteral("До"),
                  QStringLiteral("После"), QStringLiteral("Проверка")};
    // Each recompute takes four rows, one per coefficient, with the time and the outcome on the
    // first. A list shorter than four is filled up with dashes.
    const char* names[] = {"A", "B", "C", "D"};
    for (const TRecompute& r : s.recomputes)
      for (int i = 0; i < 4; ++i)
        t.rows << QStringList{i == 0 ? Local(r.time, "HH:mm:ss") : QString(), QString::fromLatin1(names[i]),
                              size_t(i) < r.before.size() ? Exact(r.before[size_t(i)], dec) : QStringLiteral("—"),
                              size_t(i) < r.after.size() ? Exact(r.after[size_t(i)], dec) : QStringLiteral("—"),
                              i == 0 ? (r.ok ? QStringLiteral("выполнен") : QStringLiteral("НЕ ВЫПОЛНЕН")) : QString()};
    c.tables << t;
  }
  if (s.asLeft) c.tables << VerificationTable(QStringLiteral("Поверка после калибровки"), *s.asLeft, dec);
  // One finished stage is enough for the comparison; the other side is then all dashes.
  if (s.asFound || s.asLeft) c.tables << SideBySide(s, dec);
  c.conclusion = S(Conclude(s).text);
  c.signatures = {QStringLiteral("Калибровку выполнил"), QStringLiteral("Проверил")};
  return c;
}

namespace {

// Maps the contents to the page layout without changing any text. The number appears in the title,
// which also serves as the running head, and again in the foot with the date.
paged::TDocument Document(const TContents& c) {
  paged::TDocument d;
  d.title = c.title + QStringLiteral(" № ") + c.documentNumber;
  d.runningHead = d.title;
  d.footLeft = QStringLiteral("№ ") + c.documentNumber + QStringLiteral(" от ") + c.date;
  d.fields = c.fields;
  d.tables = c.tables;
  d.conclusion = c.conclusion;
  d.signatures = c.signatures;
  return d;
}

}  // namespace

int Paint(const TContents& c, QPagedPaintDevice* device) { return paged::Paint(Document(c), device); }

QString ProposedStem(const TContents& c) {
  return QStringLiteral("Сертификат_") + history::SafeFileStem(c.documentNumber);
}

// The chosen name is reduced to a stem for the pair of files. Both are made from the same
// contents, and `dec` must be the sign Build was given, because it selects the CSV separator.
bool Write(const QString& chosen, const TContents& c, QChar dec, QString* error) {
  return report::WritePdfAndCsv(report::ReportStem(chosen),
                                paged::PdfBytes(Document(c), c.title + QStringLiteral(" № ") + c.documentNumber),
                                CsvBytes(c, dec), error);
}

// Rows differ in length: fields have two cells, tables as many as their headings. An empty line
// parts the header, each table and the conclusion.
QByteArray CsvBytes(const TContents& c, QChar dec) {
  // With a decimal comma the cells are parted by semicolons, so "2,500" stays one cell; with a
  // point, by commas.
  const QChar sep = dec == u',' ? u';' : u',';
  QStringList lines;
  const auto line = [&](const QStringList& cells) { lines << csv::Line(cells, sep); };
  line({c.title, c.documentNumber});
  line({QStringLiteral("Дата"), c.date});
  for (const auto& f : c.fields) line({f.first, f.second});
  for (const TTable& t : c.tables) {
    line({});
    line({t.title});
    line(t.headings);
    for (const QStringList& r : t.rows) line(r);
  }
  line({});
  line({c.conclusion});
  // The three leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
  // the encoding of the Cyrillic text. The last line ends with a line break as well.
  return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

}  // namespace dravo::certificate
