// «Сеансы калибровки»: the sessions the records store keeps, found by meter and period,
// and a closed session's certificate produced again from its record, the same each time.
#include <QDateEdit>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <ctime>
#include <string_view>

#include "Certificate.h"
#include "FormSessions.h"
#include "KalibrFixture.h"
#include "PgTest.h"
#include "RecordStore.h"
#include "SessionFile.h"
#include "SessionRows.h"

using namespace dravo;
using dravo::test::KalibrFixture;
using dravo::test::TPgServer;

// Failures name the texts, not their bytes.
QT_BEGIN_NAMESPACE
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// gtest finds a printer by argument-dependent lookup, so these two sit in Qt's own namespace when
// Qt is built with one. An empty list and a list of one empty text both print as [].
void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

using test::ClosedSession;
using test::EastTime;
using test::SessionBody;
using test::SessionRow;
constexpr const char* kOther = test::kMeterB;
// Compared as text, not as pointers. The first and third rows the tests expect carry kSimSerial,
// so a change to either constant stops the build here instead of failing searches later.
static_assert(std::string_view(kSimSerial) == test::kMeterA, "the connected meter holds sessions");

// The text goes to standard output ("-"), where pdftotext ends each page with a form feed; callers
// count those as pages. A run that fails gives an empty text, so callers look for the program
// first.
QString PdfText(const QString& pdf) {
  QProcess p;
  p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A file that can't be opened reads as empty, so a missing file shows up as a mismatch with the
// expected bytes.
QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test starts with four sessions kept in the store and the window open, its first load
// finished. The window is looked up among the children of win.
struct SessionList : KalibrFixture {
  TForm_Sessions* w = nullptr;

  void SetUp() override {
    KalibrFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // code below would go on to use win.
    if (HasFatalFailure()) return;
    for (records::TSessionRow r : test::FourSessions()) {
      QString error;
      ASSERT_TRUE(test::Records().KeepSession(&r, &error)) << error.toStdString();
    }
    win->ToolButton_Sessions->click();
    w = win->findChild<TForm_Sessions*>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Wait([&] { return !w->Loading(); }));
  }
  // Searches as the operator would, through the fields and the button. Loading() has to be true by
  // the time click() returns, or the wait would end at once on the old rows. A timeout fails the
  // test but returns only from this helper.
  void Find(const QString& meter, QDate from, QDate to) {
    w->Edit_Sessions_Meter->setText(meter);
    w->Date_Sessions_From->setDate(from);
    w->Date_Sessions_To->setDate(to);
    w->Button_Sessions_Find->click();
    ASSERT_TRUE(Wait([&] { return !w->Loading(); }, 10000));
  }
  void FindAll() { Find({}, QDate(2026, 3, 1), QDate(2026, 3, 31)); }
  // A cell without an item reads "(none)", which keeps it apart from a cell that is there but
  // empty, like the operator of VM-2026-0004.
  QString Cell(int row, int column) const {
    const QTableWidgetItem* i = w->Table_Sessions->item(row, column);
    return i ? i->text() : QStringLiteral("(none)");
  }
  // In table order, so comparing the list checks the sorting as well as the content.
  QStringList Numbers() const {
    QStringList out;
    for (int r = 0; r < w->Table_Sessions->rowCount(); ++r) out << Cell(r, TForm_Sessions::kNumber);
    return out;
  }
  // An absent number gives index -1 and stops here, before selectRow.
  void Choose(const QString& number) {
    const int row = int(Numbers().indexOf(number));
    ASSERT_GE(row, 0) << number.toStdString();
    w->Table_Sessions->selectRow(row);
  }
};

}  // namespace

TEST_F(SessionList, OneWindowListingEverySessionNewestFirst) {
  win->ToolButton_Sessions->click();
  EXPECT_EQ(win->findChildren<TForm_Sessions*>().size(), 1) << "a second click brings the same window forward";
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Сеансы калибровки"));
  EXPECT_EQ(win->ToolButton_Sessions->toolTip(), QStringLiteral("Сеансы"));
  EXPECT_EQ(w->Edit_Sessions_Meter->text(), QString::fromLatin1(kSimSerial)) << "the connected meter's first";

  FindAll();
  // The damaged session loses only its operator and result: number, meter, times, bench and state
  // are fields of the row, outside the body. The open session's result is asked of
  // session::Conclude, so its wording isn't repeated here.
  const QStringList want[] = {
      {"VM-2026-0004", kOther, "20.03.2026 09:00", "20.03.2026 11:00", "", "СТЕНД-2", "запись сеанса повреждена", "закрыт"},
      {"VM-2026-0003", kSimSerial, "11.03.2026 00:01", "11.03.2026 08:00", "Петров П. П.", "СТЕНД-2",
       QString::fromStdString(session::Conclude(SessionBody("x", "x", std::nullopt)).text), "открыт"},
      {"VM-2026-0002", kOther, "10.03.2026 23:59", "11.03.2026 00:30", "Петров П. П.", "СТЕНД-1", "Заключение: не годен",
       "закрыт"},
      {"VM-2026-0001", kSimSerial, "02.03.2026 10:00", "02.03.2026 12:30", "Петров П. П.", "СТЕНД-1", "Заключение: годен",
       "закрыт"},
  };
  ASSERT_EQ(w->Table_Sessions->rowCount(), 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < TForm_Sessions::kColumns; ++c)
      EXPECT_EQ(Cell(r, c), want[r][c]) << "row " << r << " column " << c;
  EXPECT_EQ(w->Label_Sessions_Note->text(), QStringLiteral("Найдено сеансов: 4."));
}

TEST_F(SessionList, FindsByTheExactMeterAndTheLocalDaysOfThePeriod) {
  // A session belongs to the day it was opened. VM-2026-0002 opened on the 10th at 23:59 and ended
  // on the 11th at 00:30, so "one day", the 11th, leaves it out. VM-2026-0003 opened on the 11th
  // at 00:01, still the 10th in UTC, so counting UTC days would move it into "to the 10th".
  const struct {
    const char* what;
    QString meter;
    QDate from, to;
    QStringList numbers;
  } cases[] = {
      {"every meter", {}, QDate(2026, 3, 1), QDate(2026, 3, 31), {"VM-2026-0004", "VM-2026-0003", "VM-2026-0002", "VM-2026-0001"}},
      {"one meter", QString::fromLatin1(kSimSerial), QDate(2026, 3, 1), QDate(2026, 3, 31), {"VM-2026-0003", "VM-2026-0001"}},
      {"the other meter, spaces around", QStringLiteral(" DRV-77 "), QDate(2026, 3, 1), QDate(2026, 3, 31),
       {"VM-2026-0004", "VM-2026-0002"}},
      {"part of a name is no meter", QStringLiteral("SIM"), QDate(2026, 3, 1), QDate(2026, 3, 31), {}},
      {"to the 10th takes its last minute", {}, QDate(2026, 3, 1), QDate(2026, 3, 10), {"VM-2026-0002", "VM-2026-0001"}},
      {"one day", {}, QDate(2026, 3, 11), QDate(2026, 3, 11), {"VM-2026-0003"}},
      {"a meter within a period", QString::fromLatin1(kOther), QDate(2026, 3, 11), QDate(2026, 3, 31), {"VM-2026-0004"}},
      {"nothing then", {}, QDate(2026, 3, 21), QDate(2026, 12, 31), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Find(c.meter, c.from, c.to);
    EXPECT_EQ(Numbers(), c.numbers);
    if (c.numbers.isEmpty()) {
      EXPECT_EQ(w->Label_Sessions_Note->text(), QStringLiteral("Сеансов не найдено."));
    }
    // Nothing is chosen by hand, so the button follows the first row found: off for the damaged
    // VM-2026-0004, on for VM-2026-0003 although it is open. The emptiness check also guards
    // numbers[0].
    EXPECT_EQ(w->Button_Sessions_Certificate->isEnabled(), !c.numbers.isEmpty() && c.numbers[0] != "VM-2026-0004");
  }
  // A period that ends before it begins is said, not searched.
  Find({}, QDate(2026, 3, 31), QDate(2026, 3, 1));
  EXPECT_TRUE(Numbers().isEmpty());
  // The note tells this apart from a search that found nothing, as both leave the table empty.
  EXPECT_TRUE(w->Label_Sessions_Note->text().contains(QStringLiteral("позже его конца")))
      << w->Label_Sessions_Note->text().toStdString();
}

// Produced from the record, twice, and once more through the file dialog: the same CSV
// bytes as the session's own certificate, the same PDF text and pages.
TEST_F(SessionList, AClosedSessionsCertificateIsTheSameEachTime) {
  FindAll();
  Choose(QStringLiteral("VM-2026-0001"));
  EXPECT_TRUE(w->Label_Sessions_Result->text().isEmpty()) << w->Label_Sessions_Result->text().toStdString();
  ASSERT_TRUE(w->Button_Sessions_Certificate->isEnabled());
  QTemporaryDir dir;
  ASSERT_TRUE(w->SaveCertificateTo(dir.filePath(QStringLiteral("one.pdf"))));
  // Without the last four characters, ".pdf", the path fits both files written, the PDF and the
  // CSV beside it.
  EXPECT_TRUE(w->Label_Sessions_Result->text().contains(dir.filePath(QStringLiteral("one.pdf")).chopped(4)));
  ASSERT_TRUE(w->SaveCertificateTo(dir.filePath(QStringLiteral("two.pdf"))));
  w->Button_Sessions_Certificate->click();
  auto* dlg = w->findChild<QFileDialog*>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->selectedFiles().value(0).endsWith(QStringLiteral("Сертификат_VM-2026-0001.pdf")))
      << dlg->selectedFiles().value(0).toStdString();
  // A new search meanwhile does not change whose certificate the dialog gives.
  Find(QString::fromLatin1(kOther), QDate(2026, 3, 1), QDate(2026, 3, 31));
  // The dialog's file name box, as the operator types into it.
  auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  // "fileNameEdit" is the object name inside Qt's own file dialog; a native dialog would have no
  // such child.
  ASSERT_NE(name, nullptr);
  name->setText(dir.filePath(QStringLiteral("three.pdf")));
  // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the file
  // dialog's own version still runs.
  static_cast<QDialog*>(dlg)->accept();

  // Built straight from the session, past the store and the window, so equal bytes show that the
  // record kept everything the certificate needs.
  const QByteArray own = certificate::CsvBytes(certificate::Build(ClosedSession(), u','), u',');
  for (const char* name : {"one", "two", "three"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("%1.csv").arg(QLatin1String(name)))), own);
  }
  // The skip leaves the test at once, so the CSV checks, which need no outside program, come
  // before it.
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; ./dev test installs it";
  const QString first = PdfText(dir.filePath(QStringLiteral("one.pdf")));
  EXPECT_GE(first.count(u'\f'), 2) << "pages";
  EXPECT_TRUE(first.contains(QStringLiteral("Заключение: годен")));
  EXPECT_TRUE(first.contains(QStringLiteral("Петров П. П.")));
  for (const char* name : {"two", "three"}) {
    SCOPED_TRACE(name);
    const QString again = PdfText(dir.filePath(QStringLiteral("%1.pdf").arg(QLatin1String(name))));
    EXPECT_EQ(again.count(u'\f'), first.count(u'\f'));
    // Text is compared, not PDF bytes, because a PDF can carry the time it was made.
    EXPECT_EQ(again, first);
  }
}

TEST_F(SessionList, PrintPreviewShowsTheCertificatesPages) {
  FindAll();
  Choose(QStringLiteral("VM-2026-0001"));
  QTemporaryDir dir;
  ASSERT_TRUE(w->SaveCertificateTo(dir.filePath(QStringLiteral("c.pdf"))));
  w->Button_Sessions_Print->click();
  auto* dlg = w->findChild<QPrintPreviewDialog*>();
  ASSERT_NE(dlg, nullptr);
  auto* preview = dlg->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(preview, nullptr);
  // Has the pages painted now, as pageCount() is read right after.
  preview->updatePreview();
  QCoreApplication::processEvents();
  if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
    EXPECT_EQ(preview->pageCount(), PdfText(dir.filePath(QStringLiteral("c.pdf"))).count(u'\f'));
  }
  EXPECT_GE(preview->pageCount(), 2);
  dlg->reject();
}

TEST_F(SessionList, ADamagedSessionSaysSoAndOffersNothing) {
  FindAll();
  Choose(QStringLiteral("VM-2026-0004"));
  EXPECT_FALSE(w->Button_Sessions_Certificate->isEnabled());
  EXPECT_FALSE(w->Button_Sessions_Print->isEnabled());
  EXPECT_TRUE(w->Label_Sessions_Result->text().contains(QStringLiteral("VM-2026-0004")));
  EXPECT_TRUE(w->Label_Sessions_Result->text().contains(QStringLiteral("повреждена")));
  QTemporaryDir dir;
  // Called directly, past the disabled button: the method itself must refuse and leave no file
  // behind.
  EXPECT_FALSE(w->SaveCertificateTo(dir.filePath(QStringLiteral("d.pdf"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("d.pdf"))));
  w->Button_Sessions_Certificate->click();
  w->Button_Sessions_Print->click();
  // click() does nothing on a disabled button. Asking for QDialog covers both the file dialog and
  // the print preview, which derive from it.
  EXPECT_EQ(w->findChild<QDialog*>(), nullptr);

  // An open one gives its certificate as it stands, and says it is open.
  Choose(QStringLiteral("VM-2026-0003"));
  EXPECT_TRUE(w->Button_Sessions_Certificate->isEnabled());
  EXPECT_TRUE(w->Label_Sessions_Result->text().contains(QStringLiteral("еще не закрыт")));
}

// With the lab's server chosen: every bench's sessions from there; with it away, this
// computer's and a note that says so.
TEST_F(SessionList, TheServersSessionsOrThisComputersWithANote) {
  // Records() outlives this test, so the destructor takes the server off again however the test
  // ends, a failed ASSERT included.
  struct TNoServer {
    ~TNoServer() { test::Records().SetServer({}, nullptr); }
  } reset;
  QString why;
  // A host that starts with a slash is a socket directory; this one doesn't exist, so connecting
  // fails without a network wait. SetServer still accepts the address, and only the search meets
  // the failure.
  ASSERT_TRUE(test::Records().SetServer(QStringLiteral("postgresql:///dravo?host=/nonexistent&user=dravo"), &why));
  FindAll();
  EXPECT_EQ(Numbers().size(), 4);
  EXPECT_TRUE(w->Label_Sessions_Note->text().contains(QStringLiteral("Сервер записей недоступен")))
      << w->Label_Sessions_Note->text().toStdString();

  DRAVO_NEED_PG(pg);
  const QString url = test::NewDatabase(*pg);
  {
    // Written through a store of its own, straight to the server. This computer has no session
    // opened on 5 March, so finding these two proves where the list came from.
    records::TStoreUrl u;
    ASSERT_TRUE(records::TStoreUrl::Parse(url, &u, &why));
    records::TRecordStore server(u);
    ASSERT_TRUE(server.Open(&why)) << why.toStdString();
    for (const auto& [number, bench] : {std::pair{"VM-2026-0101", "СТЕНД-7"}, std::pair{"VM-2026-0102", "СТЕНД-8"}})
      ASSERT_TRUE(server.PutSession(
          SessionRow(SessionBody(number, kSimSerial, 0.001f), bench, EastTime(3, 5, 9, 0), EastTime(3, 5, 10, 0), true), &why))
          << why.toStdString();
  }
  ASSERT_TRUE(test::Records().SetServer(url, &why)) << why.toStdString();
  Find(QString::fromLatin1(kSimSerial), QDate(2026, 3, 5), QDate(2026, 3, 5));
  // Both were opened at the same minute, so the opening time can't order them; the higher number
  // is expected first.
  EXPECT_EQ(Numbers(), (QStringList{"VM-2026-0102", "VM-2026-0101"}));
  QStringList benches;
  for (int r = 0; r < 2; ++r) benches << Cell(r, TForm_Sessions::kBench);
  EXPECT_EQ(benches, (QStringList{"СТЕНД-8", "СТЕНД-7"}));
  EXPECT_FALSE(w->Label_Sessions_Note->text().contains(QStringLiteral("недоступен")));
}

int main(int argc, char** argv) {
  // Far east of UTC: a local day is not a UTC day, so the period's days must be local.
  qputenv("TZ", test::kSessionZone);
  // Makes the C library read the new TZ, before RunWidgetTests starts anything that converts
  // times.
  tzset();
  ::testing::AddGlobalTestEnvironment(new test::TPgEnvironment);
  return dravo::test::RunWidgetTests(argc, argv);
}
