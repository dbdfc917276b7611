#include "Certificate.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

#include "CsvText.h"
#include "History.h"
#include "PoverkaReport.h"

namespace dravo::certificate {

namespace {

using namespace session;

QString Num(double v, int decimals, QChar dec) {
  return QString::number(v, 'f', decimals).replace(u'.', dec);
}

// A coefficient or a written value: the shortest text of the same float.
QString Exact(float v, QChar dec) { return history::FloatText(v).replace(u'.', dec); }

QString Opt(const std::optional<double>& v, int decimals, QChar dec, const QString& unit) {
  return v ? Num(*v, decimals, dec) + unit : QStringLiteral("—");
}

QString Local(TTimeMs ms, const char* format) {
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QString::fromLatin1(format));
}

QString PassWord(const std::optional<bool>& p) {
  return p ? (*p ? QStringLiteral("годен") : QStringLiteral("не годен")) : QStringLiteral("—");
}

QString S(const std::string& s) { return QString::fromStdString(s); }

QString KindTitle(const std::string& kind) { return history::KindTitle(S(kind)); }

TTable VerificationTable(const QString& title, const TVerification& v, QChar dec) {
  TTable t;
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
  const TVerification none;
  const TVerification& a = s.asFound ? *s.asFound : none;
  const TVerification& b = s.asLeft ? *s.asLeft : none;
  const auto ja = Judge(a), jb = Judge(b);
  const size_t n = std::max(a.points.size(), b.points.size());
  for (size_t i = 0; i < n; ++i) {
    QStringList row{QString::number(i + 1)};
    for (const auto* side : {&a, &b}) {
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
        const bool known = i < a.before.size();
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
      if (rows.isEmpty()) rows << QStringList{QString(), QString(), QString(), QString(), QString(), QString()};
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
  if (s.asFound || s.asLeft) c.tables << SideBySide(s, dec);
  c.conclusion = S(Conclude(s).text);
  c.signatures = {QStringLiteral("Калибровку выполнил"), QStringLiteral("Проверил")};
  return c;
}

namespace {

// One pass of the layout; with `painter` null it only counts pages.
class TLayout {
 public:
  TLayout(const TContents& c, QPagedPaintDevice* dev, QPainter* painter, int pages)
      : C(c), Dev(dev), P(painter), Pages(pages) {
    const double dpmm = dev->logicalDpiX() / 25.4;
    Margin = 18 * dpmm;
    W = dev->width() - 2 * Margin;
    Bottom = dev->height() - Margin - 8 * dpmm;  // the footer's line
    Body.setPixelSize(int(std::lround(9.0 / 72 * dev->logicalDpiY())));
    Small = Body;
    Small.setPixelSize(int(std::lround(7.5 / 72 * dev->logicalDpiY())));
    Bold = Body;
    Bold.setBold(true);
    Title = Bold;
    Title.setPixelSize(int(std::lround(14.0 / 72 * dev->logicalDpiY())));
  }

  int Run() {
    StartPage();
    Text(C.title + QStringLiteral(" № ") + C.documentNumber, Title);
    Y += Gap();
    for (const auto& f : C.fields) Text(f.first + QStringLiteral(": ") + f.second, Body);
    for (const TTable& t : C.tables) Table(t);
    Y += Gap();
    Text(C.conclusion, Bold);
    Y += 2 * Gap();
    for (const QString& s : C.signatures)
      Text(s + QStringLiteral("  ____________________  /____________________/   «___» ____________ 20___ г."), Body, 3);
    return Page;
  }

 private:
  double Gap() const { return QFontMetricsF(Body, Dev).height() * 0.6; }

  void StartPage() {
    if (Page > 0 && P) Dev->newPage();
    ++Page;
    Y = Margin;
    if (!P) return;
    P->setFont(Small);
    const QRectF head(Margin, Margin - QFontMetricsF(Small, Dev).height() * 1.5, W, QFontMetricsF(Small, Dev).height());
    P->drawText(head, Qt::AlignRight, C.title + QStringLiteral(" № ") + C.documentNumber);
    const QRectF foot(Margin, Bottom + QFontMetricsF(Small, Dev).height(), W, QFontMetricsF(Small, Dev).height());
    P->drawText(foot, Qt::AlignLeft, QStringLiteral("№ ") + C.documentNumber + QStringLiteral(" от ") + C.date);
    P->drawText(foot, Qt::AlignRight, QStringLiteral("Лист %1 из %2").arg(Page).arg(Pages));
  }

  void Need(double h) {
    if (Y + h > Bottom) StartPage();
  }

  void Text(const QString& s, const QFont& f, int extraLines = 0) {
    const QFontMetricsF m(f, Dev);
    const QRectF r = m.boundingRect(QRectF(0, 0, W, 1e6), Qt::TextWordWrap, s);
    Need(r.height() + extraLines * m.height());
    Y += extraLines * m.height();
    if (P) {
      P->setFont(f);
      P->drawText(QRectF(Margin, Y, W, r.height()), Qt::TextWordWrap, s);
    }
    Y += r.height();
  }

  // Column widths from the widest word and the whole text of each column, fitted to
  // the page; cells wrap. The heading row is repeated on each new page.
  void Table(const TTable& t) {
    const QFontMetricsF m(Small, Dev), mb(BoldSmall(), Dev);
    const int n = int(t.headings.size());
    std::vector<double> minW(size_t(n), 0), want(size_t(n), 0);
    const double pad = m.height() * 0.3;
    auto measure = [&](const QStringList& row, const QFontMetricsF& fm) {
      for (int i = 0; i < n && i < row.size(); ++i) {
        for (const QString& word : row[i].split(u' ')) minW[size_t(i)] = std::max(minW[size_t(i)], fm.horizontalAdvance(word) + 2 * pad);
        want[size_t(i)] = std::max(want[size_t(i)], fm.horizontalAdvance(row[i]) + 2 * pad);
      }
    };
    measure(t.headings, mb);
    for (const QStringList& r : t.rows) measure(r, m);
    double sumMin = 0, sumWant = 0;
    for (int i = 0; i < n; ++i) sumMin += minW[size_t(i)], sumWant += want[size_t(i)];
    std::vector<double> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      w[size_t(i)] = sumWant <= W ? want[size_t(i)] * W / sumWant
                                  : minW[size_t(i)] + (want[size_t(i)] - minW[size_t(i)]) * std::max(0.0, W - sumMin) /
                                                          std::max(1.0, sumWant - sumMin);
    auto rowHeight = [&](const QStringList& row, const QFontMetricsF& fm) {
      double h = fm.height();
      for (int i = 0; i < n && i < row.size(); ++i)
        h = std::max(h, fm.boundingRect(QRectF(0, 0, w[size_t(i)] - 2 * pad, 1e6), Qt::TextWordWrap, row[i]).height());
      return h + 2 * pad;
    };
    auto drawRow = [&](const QStringList& row, const QFont& f, double h) {
      if (P) {
        P->setFont(f);
        double x = Margin;
        for (int i = 0; i < n; ++i) {
          const QRectF cell(x, Y, w[size_t(i)], h);
          P->drawRect(cell);
          if (i < row.size()) P->drawText(cell.adjusted(pad, pad, -pad, -pad), Qt::TextWordWrap, row[i]);
          x += w[size_t(i)];
        }
      }
      Y += h;
    };
    Y += Gap();
    const double hh = rowHeight(t.headings, mb);
    const double first = t.rows.isEmpty() ? 0 : rowHeight(t.rows.front(), m);
    Text(t.title, Bold);  // kept with the heading row and the first row
    if (Y + hh + first > Bottom) {
      StartPage();
      Text(t.title, Bold);
    }
    drawRow(t.headings, BoldSmall(), hh);
    for (const QStringList& r : t.rows) {
      const double h = rowHeight(r, m);
      if (Y + h > Bottom) {
        StartPage();
        drawRow(t.headings, BoldSmall(), hh);
      }
      drawRow(r, Small, h);
    }
  }

  QFont BoldSmall() const {
    QFont f = Small;
    f.setBold(true);
    return f;
  }

  const TContents& C;
  QPagedPaintDevice* Dev;
  QPainter* P;
  int Pages;
  int Page = 0;
  double Margin = 0, W = 0, Bottom = 0, Y = 0;
  QFont Body, Small, Bold, Title;
};

}  // namespace

int Paint(const TContents& c, QPagedPaintDevice* device) {
  const int pages = TLayout(c, device, nullptr, 0).Run();  // count first: «Лист N из M»
  QPainter p(device);
  return TLayout(c, device, &p, pages).Run();
}

QString ProposedStem(const TContents& c) {
  return QStringLiteral("Сертификат_") + history::SafeFileStem(c.documentNumber);
}

namespace {

QByteArray PdfBytes(const TContents& c) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&out);  // the document is complete when the writer goes
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));  // the layout keeps its own 18 mm
    pdf.setResolution(300);
    pdf.setTitle(c.title + QStringLiteral(" № ") + c.documentNumber);
    Paint(c, &pdf);
  }
  return bytes;
}

}  // namespace

bool Write(const QString& chosen, const TContents& c, QChar dec, QString* error) {
  return report::WritePdfAndCsv(report::ReportStem(chosen), PdfBytes(c), CsvBytes(c, dec), error);
}

QByteArray CsvBytes(const TContents& c, QChar dec) {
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
  return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

}  // namespace dravo::certificate
