// The certificate of a session as data, as CSV and as PDF text; the session kept as
// JSON and read back exactly.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Certificate.h"
#include "PdfWords.h"
#include "SessionFile.h"

using namespace dravo;
using namespace dravo::session;

namespace {

// One fixed session shared by the tests below: points before calibration out of tolerance, one
// adjustment, one recompute, then points after calibration within tolerance. Callers vary only the
// number of points after calibration, which sets how long the printed tables get.
TSession WholeSession(int asLeftPoints = 3) {
  TSession s;
  THeader& h = s.header;
  h.documentNumber = "BENCH1-2026-0007";
  h.operatorName = "Иванов И. И.";
  h.referenceName = "УПМ-2000";
  h.referenceCertificate = "С-ГЭ/12-2026";
  h.referenceCertificateDate = "01.02.2026";
  h.referenceUncertainty = 0.05;
  h.medium = "вода";
  h.mediumTemperature = 20.4;
  h.mediumPressure = 0.25;
  h.ambientTemperature = 21.5;
  h.model = "DRAVO-25";
  h.nameplateSerial = "250117";
  h.identity = "SIM-0001";
  h.started = QDateTime(QDate(2026, 12, 17), QTime(10, 0)).toMSecsSinceEpoch();
  // Points cycle through five references, one minute apart, and the meter is off from each by the
  // same fraction. With 0.008 the first point reads 1008 against 1000, an error of 0.8 % of qMax,
  // above the 0.25 allowed; with 0.001 it reads 1001, and 0.1 % is within it.
  const auto ver = [&](float off, int n) {
    TVerification v;
    v.qMax = 1000;
    v.reducedTolerance = 0.25;
    v.relativeTolerance = 0.5;
    const float refs[] = {1000, 500, 100, 50, 25};
    for (int i = 0; i < n; ++i) v.points.push_back({refs[i % 5], refs[i % 5] * (1 + off), h.started + i * 60000, 30, 3, "Q"});
    return v;
  };
  s.asFound = ver(0.008f, 3);
  s.adjustments.push_back({h.started + 600000, "rashod", {"Q Max", "Эталон 1"}, {1000, 980.5f}, {1000, 981.25f}, true, ""});
  // The third coefficient is looked for twice: as text with six significant digits in the table,
  // and as an exact float after the JSON round trip. Changing it here changes both tests.
  s.recomputes.push_back({h.started + 660000, {1.5f, -2.25e-3f, -4.05483e-8f, 1e-12f}, {1.5f, -2.2e-3f, -4.1e-8f, 2e-12f}, true});
  s.asLeft = ver(0.001f, asLeftPoints);
  return s;
}

// Flattens the fields and tables into one list of strings. The title, number, date, conclusion and
// signatures are not in it, so a test that needs them adds them itself.
QStringList AllCells(const certificate::TContents& c) {
  QStringList out;
  for (const auto& f : c.fields) out << f.first << f.second;
  for (const auto& t : c.tables) {
    out << t.title << t.headings;
    for (const QStringList& r : t.rows) out << r;
  }
  return out;
}

}  // namespace

// The conclusion follows the points after calibration: it is a pass although the first point
// before calibration failed. A wanted string may be a whole cell or only a part of one.
TEST(Certificate, HoldsTheSessionFromAsFoundToAsLeft) {
  const certificate::TContents c = certificate::Build(WholeSession(), u',');
  EXPECT_EQ(c.documentNumber, QStringLiteral("BENCH1-2026-0007"));
  const QStringList cells = AllCells(c);
  for (const char* want : {"DRAVO-25, заводской № 250117", "SIM-0001", "№ С-ГЭ/12-2026 от 01.02.2026", "0,050 %",
                           "20,4 °C", "0,250 МПа", "Иванов И. И.", "Поверка до калибровки", "Поверка после калибровки",
                           "Эталон, кг/ч", "Погрешн. привед., %", "Усреднение, с", "Повторов", "981,25", "-4,05483e-08",
                           "Результаты до и после калибровки", "Коэффициенты A–D до и после пересчета"})
    EXPECT_TRUE(cells.contains(QString::fromUtf8(want)) ||
                std::any_of(cells.begin(), cells.end(), [&](const QString& s) { return s.contains(QString::fromUtf8(want)); }))
        << want;
  // Side by side: before out of tolerance (0,8 %), after within (0,1 %).
  const auto& side = c.tables.back();
  // Asserted, not just expected, because the next check indexes the first row.
  ASSERT_EQ(side.rows.size(), 3);
  // (1008 − 1000) / 1000 gives 0,800 before and (1001 − 1000) / 1000 gives 0,100 after, in percent
  // of qMax; the decimal comma is the one passed to Build.
  EXPECT_EQ(side.rows[0], (QStringList{"1", "1000", "0,800", "не годен", "1000", "0,100", "годен"}));
  EXPECT_EQ(c.conclusion, QStringLiteral("Заключение: годен"));
  EXPECT_EQ(c.signatures, (QStringList{"Калибровку выполнил", "Проверил"}));
}

TEST(Certificate, AFailedSaveIsShownAndWithholdsTheConclusion) {
  TSession s = WholeSession();
  // The points after calibration still pass, so the conclusion can be withheld only because of
  // this save's `false`. Its reason must also reach a table cell.
  s.adjustments.push_back({s.header.started + 700000, "zero", {"A"}, {1}, {2}, false, "прибор хранит не то, что записано"});
  const certificate::TContents c = certificate::Build(s, u',');
  EXPECT_TRUE(c.conclusion.startsWith(QStringLiteral("Заключение не выдано")));
  EXPECT_TRUE(AllCells(c).contains(QStringLiteral("НЕ ПРОШЛА: прибор хранит не то, что записано")));
}

TEST(Certificate, PdfHasTheNumberAndSheetOnEveryPageAndCsvTheSameTables) {
  QTemporaryDir dir;
  // Enough points for more than one page.
  const certificate::TContents c = certificate::Build(WholeSession(60), u',');
  QString error;
  // The path carries no extension: one call leaves a .csv and a .pdf under the same stem, which is
  // made from the document number.
  ASSERT_TRUE(certificate::Write(dir.filePath(certificate::ProposedStem(c)), c, u',', &error)) << error.toStdString();
  const QString stem = dir.filePath(QStringLiteral("Сертификат_BENCH1-2026-0007"));
  QFile csv(stem + QStringLiteral(".csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QByteArray bytes = csv.readAll();
  // The UTF-8 byte order mark, by which spreadsheets recognise the encoding of Cyrillic text.
  // Columns are parted by semicolons, since the comma is already the decimal mark.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.contains(QStringLiteral("Эталон, кг/ч;Прибор, кг/ч").toUtf8()));
  EXPECT_TRUE(bytes.contains(QStringLiteral("Заключение: годен").toUtf8()));

  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  // The CSV checks have already run at this point, so without the tool only the PDF half is left
  // out.
  if (tool.isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; ./dev test installs it";
  QProcess p;
  p.start(tool, {QStringLiteral("-layout"), stem + QStringLiteral(".pdf"), QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  // pdftotext ends each page with a form feed. The empty part after the last one is dropped, or n
  // would be one too high and the sheet totals below would not match.
  const QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f', Qt::SkipEmptyParts);
  ASSERT_GE(pages.size(), 2);
  const int n = int(pages.size());
  for (int i = 0; i < n; ++i) {
    if (pages[i].trimmed().isEmpty()) continue;
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(pages[i].contains(QStringLiteral("BENCH1-2026-0007")));
    EXPECT_TRUE(pages[i].contains(QStringLiteral("Лист %1 из %2").arg(i + 1).arg(n))) << pages[i].toStdString();
  }
  EXPECT_TRUE(pages.last().contains(QStringLiteral("Проверил")));
  EXPECT_TRUE(pages.last().contains(QStringLiteral("Заключение: годен")));
}

TEST(Certificate, PdfKeepsItsMarginsAndEveryWordWhole) {
  if (!test::HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; ./dev test installs it";
  QTemporaryDir dir;
  TSession s = WholeSession(40);
  // A long note in a table cell is a likely place for a word to be cut or to run past the margin.
  s.asFound->points[1].note = "после замены фильтра, повтор по просьбе заказчика";
  const certificate::TContents c = certificate::Build(s, u',');
  QString error;
  ASSERT_TRUE(certificate::Write(dir.filePath(QStringLiteral("c.pdf")), c, u',', &error)) << error.toStdString();
  const test::TPdfWords pdf = test::ReadPdfWords(dir.filePath(QStringLiteral("c.pdf")));
  test::ExpectWithinMargins(pdf, 15);

  // The whole vocabulary the pages may show: a word in the PDF that is not found here counts as a
  // broken one. Text newly printed on the page has to be added here too.
  QStringList texts = AllCells(c);
  // Fields are printed as "name: value", so the colon clings to the last word of the name and the
  // bare cells would not match it.
  for (const auto& f : c.fields) texts << f.first + QStringLiteral(": ") + f.second;
  texts << c.title << c.documentNumber << QStringLiteral("№ от Лист из") << c.date << c.conclusion << c.signatures
        << QStringLiteral("____________________ /____________________/ «___» ____________ 20___ г.");
  // Sheet numbers are words as well; the page of the last word serves as the page count.
  for (int i = 1; i <= pdf.words.last().page; ++i) texts << QString::number(i);
  test::ExpectOnlyWholeWords(pdf, texts);

  // Counts the cells that are exactly "не годен", then expects as many such pairs standing on one
  // line of the PDF; a cell broken between the two words would lower the second count. The assert
  // that some exist keeps the comparison from passing as zero against zero.
  int notPassed = 0;
  for (const auto& t : c.tables)
    for (const QStringList& r : t.rows) notPassed += int(r.count(QStringLiteral("не годен")));
  ASSERT_GT(notPassed, 0);
  EXPECT_EQ(test::PairsOnOneLine(pdf, QStringLiteral("не"), QStringLiteral("годен")), notPassed);

  // Every measured column names its unit.
  const auto& side = c.tables.back().headings;
  for (const char* h : {"Эталон до, кг/ч", "Погрешн. привед. до, %", "Эталон после, кг/ч", "Погрешн. привед. после, %"})
    EXPECT_TRUE(side.contains(QString::fromUtf8(h))) << h;
  for (const char* h : {"Эталон, кг/ч", "Прибор, кг/ч", "Погрешн. абсолют., кг/ч", "Погрешн. относит., %", "Усреднение, с"})
    EXPECT_TRUE(c.tables.front().headings.contains(QString::fromUtf8(h))) << h;
}

TEST(PagedDoc, BreaksOnlyBetweenWordsAndKeepsAParticleWithTheNext) {
  struct Case {
    const char* text;
    QStringList pieces;
  };
  // A number holds to its unit ("1000 кг/ч,") but not to another number ("30,0" and "1000"). A
  // short word holds to the next ("из 3") unless a comma ends it ("до,") or nothing follows (the
  // last "не"). Extra spaces leave no empty pieces.
  const Case cases[] = {{"не годен", {"не годен"}},
                        {"Эталон до, кг/ч", {"Эталон", "до,", "кг/ч"}},
                        {"годен (1 из 3 точек в допуске)", {"годен", "(1", "из 3", "точек", "в допуске)"}},
                        {"  Δt,   нс ", {"Δt,", "нс"}},
                        {"№ 5 не", {"№ 5", "не"}},
                        {"Q Max 1000 кг/ч, допуск ±0,250 %", {"Q Max", "1000 кг/ч,", "допуск", "±0,250 %"}},
                        {"30,0 1000 250117", {"30,0", "1000", "250117"}}};
  for (const Case& k : cases) EXPECT_EQ(paged::Unbreakable(QString::fromUtf8(k.text)), k.pieces) << k.text;
}

TEST(SessionFile, KeepsEveryValueExactlyAndRefusesABadOne) {
  QTemporaryDir dir;
  const TSession s = WholeSession();
  QString error;
  const QString path = dir.filePath(QStringLiteral("session.json"));
  ASSERT_TRUE(sessionfile::Save(s, path, &error)) << error.toStdString();
  const auto back = sessionfile::Load(path, &error);
  ASSERT_TRUE(back) << error.toStdString();
  // Equal JSON alone is not enough: a digit lost by ToJson would be missing on both sides. The two
  // float comparisons that follow catch that.
  EXPECT_EQ(sessionfile::ToJson(*back), sessionfile::ToJson(s));
  EXPECT_EQ(back->recomputes[0].before[2], -4.05483e-8f);
  EXPECT_EQ(back->asLeft->points[1].meter, s.asLeft->points[1].meter);

  QJsonObject bad = sessionfile::ToJson(s);
  // toObject returns a copy, so the changed part has to be put back into `bad`, or FromJson would
  // still see the good value.
  QJsonObject left = bad["asLeft"].toObject();
  // A number with a letter after it must be refused, not read as far as it goes, and the error
  // must name the key.
  left["qMax"] = QStringLiteral("1000,5x");
  bad["asLeft"] = left;
  EXPECT_FALSE(sessionfile::FromJson(bad, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("qMax"))) << error.toStdString();
  EXPECT_FALSE(sessionfile::Load(dir.filePath(QStringLiteral("none.json")), &error)) << "no file: no session";
}

int main(int argc, char** argv) {
  // Has to come before the application object, which loads its platform plugin when constructed;
  // "offscreen" lets the pages be laid out with no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
