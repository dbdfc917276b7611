// The words of a PDF as pdftotext places them (-bbox-layout), for checks of where text
// lands: inside the margins, no word cut across two lines, a phrase kept on one line.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <cmath>

namespace dravo::test {

struct TPdfWord {
  QString text;
  int page = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points from the page's top left
};

struct TPdfWords {
  double width = 0, height = 0;  // of the last page, points
  QList<TPdfWord> words;
};

inline bool HavePdfToText() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

inline TPdfWords ReadPdfWords(const QString& pdf) {
  QProcess p;
  p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
          {QStringLiteral("-bbox-layout"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(30000));
  TPdfWords out;
  QXmlStreamReader x(p.readAllStandardOutput());
  int page = 0;
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement) continue;
    const auto a = x.attributes();
    const auto num = [&](const char* name) { return a.value(QLatin1String(name)).toDouble(); };
    if (x.name() == QLatin1String("page")) {
      ++page;
      out.width = num("width");
      out.height = num("height");
    } else if (x.name() == QLatin1String("word")) {
      TPdfWord w{QString(), page, num("xMin"), num("yMin"), num("xMax"), num("yMax")};
      w.text = x.readElementText();
      out.words << w;
    }
  }
  EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
  return out;
}

// Every word at least `mm` from each edge of its page.
inline void ExpectWithinMargins(const TPdfWords& pdf, double mm) {
  const double m = mm / 25.4 * 72;
  ASSERT_FALSE(pdf.words.isEmpty());
  for (const TPdfWord& w : pdf.words)
    EXPECT_TRUE(w.xMin >= m && w.yMin >= m && w.xMax <= pdf.width - m && w.yMax <= pdf.height - m)
        << "«" << w.text.toStdString() << "» on page " << w.page << " at " << w.xMin << ',' << w.yMin << '-' << w.xMax
        << ',' << w.yMax << " pt";
}

// Every word of the PDF is a whole word of one of `texts`: a word cut across two lines
// («кг/» and «ч») is none.
inline void ExpectOnlyWholeWords(const TPdfWords& pdf, const QStringList& texts) {
  QSet<QString> known;
  for (const QString& t : texts)
    for (const QString& w : t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) known << w;
  for (const TPdfWord& w : pdf.words)
    EXPECT_TRUE(known.contains(w.text)) << "«" << w.text.toStdString() << "» on page " << w.page << " is no whole word";
}

// How often `first` is followed by `second` on the same line, close by.
inline int PairsOnOneLine(const TPdfWords& pdf, const QString& first, const QString& second) {
  int n = 0;
  for (int i = 0; i + 1 < pdf.words.size(); ++i) {
    const TPdfWord &a = pdf.words[i], &b = pdf.words[i + 1];
    const double h = a.yMax - a.yMin;
    n += a.text == first && b.text == second && a.page == b.page && std::abs(a.yMin - b.yMin) < h / 4 && b.xMin > a.xMax &&
         b.xMin - a.xMax < h;
  }
  return n;
}

}  // namespace dravo::test
