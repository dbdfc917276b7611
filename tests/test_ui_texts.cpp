// Russian on every screen: Qt's own texts, window titles with nothing appended, labels
// shown whole, messages naming the columns as the screen heads them, and the curve's
// axes numbered with the window's decimal separator and fitted to the data.
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QValueAxis>

#include "FormSettings.h"
#include "FormShowCurve.h"
#include "KalibrFixture.h"
#include "RashodMath.h"
#include "UiKit.h"

using namespace dravo;

namespace {

using UiTexts = test::KalibrFixture;

// Qt marks the shortcut letter with "&", so a button's text may be "&Нет"; without the mark it
// compares equal to the plain word.
QString NoMnemonic(QString s) { return s.remove(QLatin1Char('&')); }

TEST_F(UiTexts, QtsOwnTextsAreRussian) {
  // A missing translation would fail every check below, so the test stops here and names the
  // package to install.
  ASSERT_TRUE(ui::SetUpApplication(*qApp)) << "qtbase_ru.qm not found (Debian: qt6-translations-l10n)";
  QMessageBox box(QMessageBox::Warning, ui::AppTitle(), QStringLiteral("?"), QMessageBox::No | QMessageBox::Ok);
  EXPECT_EQ(NoMnemonic(box.button(QMessageBox::No)->text()), QStringLiteral("Нет"));

  QLineEdit edit;
  edit.setText(QStringLiteral("1,5"));
  // createStandardContextMenu leaves the menu to its caller, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  // An action's text may carry its key after a tab, as in "Копировать\tCtrl+C". Only the part
  // before the tab is kept, or "Ctrl" would trip the search for Latin words below.
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << NoMnemonic(a->text()).section(QLatin1Char('\t'), 0, 0);
  EXPECT_TRUE(texts.contains(QStringLiteral("Копировать"))) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Вставить"))) << texts.join(" | ").toStdString();
  for (const QString& t : texts)
    EXPECT_FALSE(t.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")))) << t.toStdString();
}

TEST_F(UiTexts, NoDisplayNameForQtToAppendToTitles) {
  ui::SetUpApplication(*qApp);
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("dravolink"));
  // Without a display name of its own, Qt reports the application name, and appends
  // nothing to a window title.
  const QString name = QCoreApplication::applicationName();
  // The name is global to the process, so it is put back two lines on. The check between is an
  // EXPECT, which lets a failure still reach that line.
  QCoreApplication::setApplicationName(QStringLiteral("probe"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
  QCoreApplication::setApplicationName(name);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("Калибровка"));
  TForm_Settings settings(*dm, test::Records());
  EXPECT_EQ(settings.windowTitle(), QStringLiteral("Настройка прибора"));
}

TEST_F(UiTexts, EveryEditLabelIsShownWhole) {
  TForm_Settings settings(*dm, test::Records());
  settings.show();
  for (QWidget* w : {static_cast<QWidget*>(win), static_cast<QWidget*>(&settings)}) {
    for (int tab = 0; tab < win->PageControl1->count(); ++tab) {
      win->PageControl1->setCurrentIndex(tab);
      // The layout settles only once its events are handled; widths read earlier could be stale.
      QCoreApplication::processEvents();
      for (QLabel* l : w->findChildren<QLabel*>(QRegularExpression(QStringLiteral("\\.EditLabel$")))) {
        // Labels on the other tabs are hidden, which is why each tab is made current in turn.
        if (!l->isVisible()) continue;
        SCOPED_TRACE(l->objectName().toStdString());
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
        const QRect inParent = l->geometry();
        // QRect::right() is the last column inside the rectangle, so in a parent 200 wide a label
        // may reach 199.
        EXPECT_LE(inParent.right(), l->parentWidget()->width() - 1) << l->text().toStdString();
      }
    }
  }
  // Should the labels' names change, the search above would find none and pass; this lookup by
  // full name fails then.
  const QLabel* time = win->findChild<QLabel*>(QStringLiteral("Edit_Q_Kalibr_time.EditLabel"));
  ASSERT_TRUE(time);
  EXPECT_EQ(time->text(), QStringLiteral("время усреднения (сек)"));
}

TEST_F(UiTexts, FlowMessagesNameTheColumnsByTheirHeadings) {
  // A label that is not found yields a placeholder no message contains, so the check fails with
  // its name instead of crashing on null.
  const auto text = [&](const char* name) {
    const QLabel* l = win->findChild<QLabel*>(QLatin1String(name));
    return l ? l->text().toStdString() : std::string("(no ") + name + ")";
  };
  EXPECT_NE(RashodBadFieldMessage({TRashodColumn::Etalon, 2}, "-75%", "x").find("\"" + text("Label_Q_Etalon") + "\""),
            std::string::npos);
  EXPECT_NE(RashodBadFieldMessage({TRashodColumn::Pribor, 2}, "-75%", "x").find("\"" + text("Label_Q_Pribor") + "\""),
            std::string::npos);
  EXPECT_NE(RashodBadFieldMessage({TRashodColumn::QMax}, "", "x").find("\"" + text("Edit_Q_Max.EditLabel") + "\""),
            std::string::npos);
}

TEST_F(UiTexts, CurveAxesFitTheDataWithTheWindowsSeparator) {
  TFormCurveCreateData d;
  d.B = 400;
  d.Qmax = 1000;
  // Thirteen even steps: k = 0 gives -2.5 and -1000, k = 6 gives 0 and 0, k = 12 gives 2.5 and
  // 1000. These ends are the limits the axes are checked against.
  for (int k = 0; k < 13; ++k) {
    d.Pr[k] = -2.5f + 5.0f * k / 12;  // a span of 5 ns: fractional ticks
    d.Et[k] = 400 * d.Pr[k];
  }
  auto* w = new TForm_Show_Curve(win);
  w->Initialize(d);
  w->show();
  // The axis labels are read from the scene later, so the window must really be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QCoreApplication::processEvents();

  QChart* chart = w->Chart_Curve->chart();
  const struct {
    Qt::Orientation o;
    double lo, hi;
  } axes[] = {{Qt::Horizontal, -2.5, 2.5}, {Qt::Vertical, -1000, 1000}};
  // Each axis must cover its data yet span at most a quarter more: 6.25 for the horizontal 5, 2500
  // for the vertical 2000.
  for (const auto& a : axes) {
    const auto* axis = qobject_cast<QValueAxis*>(chart->axes(a.o).value(0));
    ASSERT_TRUE(axis);
    SCOPED_TRACE(testing::Message() << axis->min() << " … " << axis->max());
    EXPECT_LE(axis->min(), a.lo);
    EXPECT_GE(axis->max(), a.hi);
    // The points fill the plot: a little air, never a range rounded out to twice the data.
    EXPECT_LE(axis->max() - axis->min(), 1.25 * (a.hi - a.lo));
  }

  QStringList labels;
  for (QGraphicsItem* item : w->Chart_Curve->scene()->items())
    if (auto* t = dynamic_cast<QGraphicsTextItem*>(item); t && t->isVisible()) labels << t->toPlainText();
  // Counts labels such as "-2,5". Without a minimum, a chart showing whole numbers only, or no
  // labels at all, would pass the search for points.
  int decimals = 0;
  for (const QString& l : labels) {
    EXPECT_FALSE(l.contains(QLatin1Char('.'))) << l.toStdString();
    if (l.contains(QRegularExpression(QStringLiteral("^-?\\d+,\\d+$")))) ++decimals;
  }
  EXPECT_GE(decimals, 4) << labels.join(" | ").toStdString();
  w->close();
}

}  // namespace

// The tests use qApp and build widgets, which Qt allows only while a QApplication exists, so the
// program has its own main.
int main(int argc, char** argv) { return test::RunWidgetTests(argc, argv); }
