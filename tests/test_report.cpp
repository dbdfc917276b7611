// The verification report and the kept verification grid, in the files the program
// writes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "KalibrFixture.h"
#include "PdfWords.h"
#include "PoverkaReport.h"
#include "TabPoverka.h"

namespace dravo::test {
namespace {

// Drives the verification tab of a real window and checks what comes out of it: pass marks and
// verdict in the grid, the saved CSV and PDF, and the contents after the window is reopened. Each
// test starts with Fill, which enters Q Max and three points and recalculates, then sets a
// tolerance that decides which points pass. P() looks the tab up through win on every call, so it
// still works after a test has closed and opened the window. The PDF checks come last in their
// tests because they skip when pdftotext is absent.
struct Report : KalibrFixture {
  TTabPoverka& P() const { return *win->TabSheet_Poverka; }
  void Fill() {
    P().Edit_Poverka_Q_Max->setText(QStringLiteral("1000"));
    const char* rows[][3] = {{"100", "100,2", "полный"}, {"500", "503", "половина"}, {"50", "50,1", ""}};
    // Grid row 0 is the header, so point r goes to row r + 1. Columns 1, 2 and 7 are the
    // reference, the meter and the note; the error columns are left to the recalculation.
    for (int r = 0; r < 3; ++r) {
      P().SetCell(1, r + 1, QString::fromUtf8(rows[r][0]));
      P().SetCell(2, r + 1, QString::fromUtf8(rows[r][1]));
      P().SetCell(7, r + 1, QString::fromUtf8(rows[r][2]));
    }
    P().BT_RecalcClick();
  }
};

TEST_F(Report, RowsAreJudgedAgainstTheTolerance) {
  Fill();
  // Reduced errors: 0,02 %, 0,3 %, 0,01 %.
  struct Case {
    const char* tol;
    bool pass[3];
    const char* verdict;
  };
  // Row 2 tells the rules apart: 503 against 500 is 0,6 % of the reading but 0,3 % of Q Max 1000,
  // so passing at 0,5 proves the reduced error is judged. The last case puts it exactly on the
  // limit, which still passes, and uses a point as decimal separator.
  const Case cases[] = {{"0,5", {true, true, true}, "Заключение: годен (3 из 3 точек в допуске)"},
                        {"0,1", {true, false, true}, "Заключение: не годен (2 из 3 точек в допуске)"},
                        {"0.3", {true, true, true}, "Заключение: годен (3 из 3 точек в допуске)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tol);
    // Changing the text is enough to judge again; no second recalculation is clicked.
    P().Edit_Poverka_Tolerance->setText(QString::fromUtf8(c.tol));
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(P().StringGrid1->item(r + 1, 6)->data(TTabPoverka::kPassRole), QVariant(c.pass[r])) << r;
    // Row 4 was never filled, so it must hold no mark at all, which is different from a false one.
    EXPECT_FALSE(P().StringGrid1->item(4, 6)->data(TTabPoverka::kPassRole).isValid());
    EXPECT_EQ(P().Label_Poverka_Verdict->text(), QString::fromUtf8(c.verdict));
  }
  // Row 1 passed in the last case, so an invalid mark here shows that an unreadable tolerance
  // clears earlier results.
  P().Edit_Poverka_Tolerance->setText(QStringLiteral("abc"));
  EXPECT_EQ(P().Label_Poverka_Verdict->text(), QStringLiteral("Допуск не является числом"));
  EXPECT_FALSE(P().StringGrid1->item(1, 6)->data(TTabPoverka::kPassRole).isValid());
}

TEST_F(Report, CsvAndPdfCarryTheRowsAndTheVerdict) {
  dm->USBWork.MeterId = QString::fromLatin1(kSimSerial);
  Fill();
  P().Edit_Poverka_Tolerance->setText(QStringLiteral("0,1"));
  QTemporaryDir dir;
  const QString pdf = dir.filePath(report::ProposedStem(P().Report()) + ".pdf");
  EXPECT_TRUE(pdf.contains(QStringLiteral("SIM-0001")));
  EXPECT_TRUE(pdf.contains(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
  QString error;
  ASSERT_TRUE(P().SaveReportTo(pdf, &error)) << error.toStdString();

  // The one save call writes both files; the CSV shares the PDF's path up to the four characters
  // of the extension.
  QFile csv(pdf.chopped(4) + ".csv");
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QByteArray bytes = csv.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  QList<QStringList> lines;
  // The three BOM bytes are dropped first, or they would stick to the first field. Plain splitting
  // works only while no field holds a semicolon or a line break.
  for (const QString& l : QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    lines << l.split(u';');
  // A missing line gives an empty list, and value() on it gives an empty string, so the comparison
  // fails instead of indexing out of range.
  auto find = [&](const QString& first) -> QStringList {
    for (const QStringList& l : lines)
      if (l.value(0) == first) return l;
    return {};
  };
  EXPECT_EQ(find(QStringLiteral("Прибор")).value(1), QStringLiteral("SIM-0001"));
  EXPECT_EQ(find(QStringLiteral("Q Max (кг/ч)")).value(1), QStringLiteral("1000"));
  EXPECT_EQ(find(QStringLiteral("Допуск привед. погрешности (%)")).value(1), QStringLiteral("0,1"));
  const QStringList row2 = find(QStringLiteral("2"));
  // Must be an ASSERT, since the lines below index up to row2[8].
  ASSERT_EQ(row2.size(), 9);
  EXPECT_EQ(row2[1], QStringLiteral("500"));
  EXPECT_EQ(row2[6], P().Cell(6, 2));
  EXPECT_EQ(row2[7], QStringLiteral("половина"));
  EXPECT_EQ(row2[8], QStringLiteral("не годен"));
  EXPECT_EQ(find(QStringLiteral("1")).value(8), QStringLiteral("годен"));
  EXPECT_TRUE(find(QStringLiteral("4")).isEmpty()) << "empty rows stay out";
  EXPECT_EQ(lines.last().value(0), QStringLiteral("Заключение: не годен"));

  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; ./dev test installs it";
  QProcess p;
  p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  for (const QString& want : {QStringLiteral("Отчет о поверке"), QStringLiteral("SIM-0001"), P().Cell(6, 2),
                              QStringLiteral("половина"), QStringLiteral("Заключение: не годен")})
    EXPECT_TRUE(text.contains(want)) << want.toStdString() << "\n" << text.toStdString();
}

TEST_F(Report, PdfKeepsItsMarginsUnitsAndEveryWordWhole) {
  dm->USBWork.MeterId = QString::fromLatin1(kSimSerial);
  Fill();
  // Replaces the short note of row 2 with one long enough to strain its column, where a word might
  // be cut.
  P().SetCell(7, 2, QStringLiteral("после замены фильтра, повтор по просьбе заказчика"));
  P().Edit_Poverka_Tolerance->setText(QStringLiteral("0,1"));
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
  QString error;
  ASSERT_TRUE(P().SaveReportTo(pdf, &error)) << error.toStdString();

  QFile csv(dir.filePath(QStringLiteral("r.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  QList<QStringList> lines;
  for (const QString& l : QString::fromUtf8(csv.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    lines << l.split(u';');
  const QStringList headings = {"№", "Эталон, кг/ч", "Прибор, кг/ч", "Δt, нс", "Погрешн. абсолют., кг/ч",
                                "Погрешн. относит., %", "Погрешн. привед., %", "Примечание", "Вывод"};
  EXPECT_TRUE(lines.contains(headings));

  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; ./dev test installs it";
  const TPdfWords words = ReadPdfWords(pdf);
  ExpectWithinMargins(words, 15);
  // The PDF says what the CSV says, a field as «name: value», and the page's own words.
  QStringList texts{QStringLiteral("Результаты поверки Лист 1 из"), QStringLiteral("Отчет о поверке, SIM-0001")};
  for (const QStringList& l : lines) texts << l << l.join(QStringLiteral(": "));
  ExpectOnlyWholeWords(words, texts);
  // At 0,1 only row 2 fails; rows 1 and 3 print the second word alone and add no pair.
  EXPECT_EQ(PairsOnOneLine(words, QStringLiteral("не"), QStringLiteral("годен")), 2) << "row 2 and the conclusion";
}

TEST_F(Report, TheGridIsKeptAcrossAReopening) {
  Fill();
  P().Edit_Poverka_Tolerance->setText(QStringLiteral("0,25"));
  // Copied as text before closing, because the grid they come from belongs to the old window.
  QStringList cells;
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c < TTabPoverka::kColCount; ++c) cells << P().Cell(c, r);
  CloseWindow();
  OpenWindow();
  QStringList again;
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c < TTabPoverka::kColCount; ++c) again << P().Cell(c, r);
  EXPECT_EQ(again, cells);
  EXPECT_EQ(P().Edit_Poverka_Q_Max->text(), QStringLiteral("1000"));
  EXPECT_EQ(P().Edit_Poverka_Tolerance->text(), QStringLiteral("0,25"));
  // 0,25 lies between row 1's 0,02 % and row 2's 0,3 %, so the reopened tab must have judged the
  // points with the restored tolerance, without a click.
  EXPECT_EQ(P().Label_Poverka_Verdict->text(), QStringLiteral("Заключение: не годен (2 из 3 точек в допуске)"));
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
