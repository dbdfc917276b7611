// Every text whole, at any scale: each window filled with long numbers, negatives,
// exponents and long messages, and every label, edit, grid cell and header shows its
// whole text, or a hint holds it. The calibration window keeps its size while its live
// texts grow, and the windows fit the benches' small screens.
#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QScrollArea>
#include <QScrollBar>

#include "FormSession.h"
#include "SessionKeeper.h"
#include "SessionStrip.h"
#include <QPushButton>
#include <cstdio>
#include "DeviceOp.h"
#include "FormDialogAddRow.h"
#include "FormHistory.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "KalibrMath.h"
#include "FormShowCurve.h"
#include "KalibrFixture.h"
#include "WholeTexts.h"
#include "RashodAssist.h"
#include "SaveCheck.h"
#include "SteadyMark.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

using namespace dravo;

namespace {

using test::ExpectWhole;

// The meter holds long values of every kind: negatives, thousands, exponents.
struct WholeTexts : test::KalibrFixture {
  TTabTermo& Termo() const { return *win->TabSheet_Termo; }
  TTabZeroTemp& Zero() const { return *win->TabSheet_0_Termo; }
  TTabRashod& Flow() const { return *win->TabSheet_Rashod; }
  TTabPoverka& Check() const { return *win->TabSheet_Poverka; }

  void FillMeter() {
    sim::TSimDevice& d = sim->device();
    // The flow coefficients A–D, as a real calibration leaves them.
    const float kf[4] = {-12345.678f, 0.0123456789f, -4.05483042698052e-8f, 2.71828182e-12f};
    for (int i = 0; i < 4; ++i) {
      d.SetRFloat(36 + 2 * i, kf[i]);
      d.PinR(36 + 2 * i);
      d.PinR(37 + 2 * i);
    }
    // Both point pairs: temperatures, ADC codes, zero Δt.
    const float pts[8] = {-19.9876543f, 12345.678f, 59.9876543f, -12345.678f,
                          -20.123456f, -1234.56789f, 60.123456f, 1234.56789f};
    for (int i = 0; i < 8; ++i) d.SetRWFloat(RW_Termo_Adr + 2 * i, pts[i]);
    // The flow table: Q max, 13 references, 13 Δt.
    d.SetRWFloat(21, 12345.678f);
    for (int k = 0; k < 13; ++k) {
      d.SetRWFloat(23 + 2 * k, 12345.678f - 1000.5f * float(k));
      d.SetRWFloat(49 + 2 * k, -1234.5678f + 100.25f * float(k));
    }
  }
  void ReadEverything() {
    Termo().Button_read_Kf_termo->click();
    Zero().Button_read_0_Kf_termo->click();
    Flow().Button_read_Rashod_Kf->click();
    Termo().Button_Start_opros_ADC_Termo->click();
    Zero().Button_Start_opros_0_Termo->click();
    Flow().Button_Start_Rashod_kalibr->click();
    Check().Button3->click();
    ASSERT_TRUE(Wait([&] {
      return !Flow().Edit_Rashod_D->text().isEmpty() && !Flow().Edit_Q_Pribor[12]->text().isEmpty() &&
             !Termo().Edit_T_B->text().isEmpty() && !Zero().Edit_0_T_B->text().isEmpty() &&
             !Flow().Edit_Q_Kalibr_Ns->text().isEmpty() && !Zero().Edit_0_Termo_ns->text().isEmpty() &&
             !Termo().Edit_Termo_ADC->text().isEmpty() && !Check().Edit_Q_Poverka_Qm->text().isEmpty();
    }, 10000));
    ASSERT_TRUE(Drain());
  }
};

// A save that the meter did not take, as its tab tells it.
QString MismatchText() {
  QString s = QStringLiteral("Прибор хранит не то, что записано:");
  for (const char* n : {"T ~ 20 °C", "АЦП ~ 20 °C", "T ~ 60 °C", "АЦП ~ 60 °C"})
    s += QStringLiteral("\n  %1: записано -12345,6777, в приборе -12345,6787").arg(QString::fromUtf8(n));
  return s + QStringLiteral("\nВведенные значения остались в полях.");
}

TEST_F(WholeTexts, EveryWindowShowsItsTextsWhole) {
  FillMeter();
  TForm_Main main(*dm, [this] { return PortSearch(*dm, *en); });
  main.show();
  main.ToolButton_Port->click();
  TForm_Settings settings(*dm, test::Records());
  settings.show();
  ReadEverything();
  ASSERT_TRUE(Wait([&] { return !main.LE_Rashod_M->text().isEmpty() && !settings.LE_Plotnost->text().isEmpty(); }));

  // The longest outcomes a tab tells, and a long notice in every status bar.
  Termo().Op->ShowResult(MismatchText(), false);
  Zero().Op->ShowResult(QString::fromStdString(NoOldValuesMessage()), false);
  Flow().Op->ShowResult(QStringLiteral("Записано и проверено: прибор хранит новую таблицу расхода, 27 значений.\n") +
                            MismatchText(),
                        true);
  Flow().Assist->Edit_Etalon_Now->setText(QStringLiteral("-12345,678"));
  dm->USBWork.SetNotice(QStringLiteral("идет запись в прибор: программа закроется после ее окончания"));
  // A verification with long values, negatives and a verdict.
  TTabPoverka& p = Check();
  // The reference as the add-row dialog writes it, the float to ten decimals.
  const std::string etalon = PoverkaEtalonText(12345.678f, ",");
  const char* rows[][3] = {{etalon.c_str(), "12346,912", "Q Max, утро, установка №2"},
                           {"-1234,5678", "-1235,0001", "обратный поток"},
                           {"1000", "1001,2", "0,1 Q Max"}};
  p.Edit_Poverka_Q_Max->setText(QStringLiteral("12345,678"));
  for (int r = 0; r < 3; ++r) {
    p.SetCell(1, r + 1, QString::fromUtf8(rows[r][0]));
    p.SetCell(2, r + 1, QString::fromUtf8(rows[r][1]));
    p.SetCell(3, r + 1, QStringLiteral("-12345,678"));
    p.SetCell(7, r + 1, QString::fromUtf8(rows[r][2]));
  }
  p.BT_RecalcClick();
  // More rows, not yet computed: the verdict names each of them.
  for (int r = 4; r < TTabPoverka::kRowCount; ++r) {
    p.SetCell(1, r, QStringLiteral("-1234,5678"));
    p.SetCell(2, r, QStringLiteral("-1234,6789"));
  }
  win->RefreshStatusBar();
  ASSERT_TRUE(Wait([&] { return main.StatusBar1->Panel(0)->text().contains(QStringLiteral("идет запись")); }));

  for (int tab = 0; tab < win->PageControl1->count(); ++tab) {
    win->PageControl1->setCurrentIndex(tab);
    ExpectWhole(win, win->PageControl1->tabText(tab));
  }
  // Each outcome is on its tab whole, not its first line cut to the line's width.
  const std::pair<QLabel*, TDeviceOp*> results[] = {{Termo().Label_Termo_Result, Termo().Op},
                                                    {Zero().Label_0_T_Result, Zero().Op},
                                                    {win->TabSheet_0_Frq->Label_0_F_Result, Zero().Op},
                                                    {Flow().Label_Rashod_Result, Flow().Op}};
  for (const auto& [label, op] : results)
    EXPECT_TRUE(label->text().contains(op->ResultText())) << label->objectName().toStdString() << ": "
                                                          << label->text().toStdString();
  ExpectWhole(&main, QStringLiteral("main"));
  ExpectWhole(&settings, QStringLiteral("settings"));

  win->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabRashod);
  Flow().Button_Show_CurveClick();
  auto* curve = win->findChild<TForm_Show_Curve*>();
  ASSERT_TRUE(curve);
  ExpectWhole(curve, QStringLiteral("curve"));
  curve->close();

  // A save on record, then the history of it.
  Termo().Edit_T_20->setText(QStringLiteral("-19,5"));
  Termo().Button_save_Kf_termo->click();
  ASSERT_TRUE(Wait([&] { return !Termo().Op->Busy(); }, 10000));
  win->ToolButton_HistoryClick();
  auto* history = win->findChild<TForm_History*>();
  ASSERT_TRUE(history);
  ASSERT_TRUE(Wait([&] { return !history->Loading() && history->List_Records->count() > 0; }));
  history->List_Records->setCurrentRow(0);
  ExpectWhole(history, QStringLiteral("history"));

  TForm_dialog_add_row add(win);
  add.show();
  add.LE_Etalon->setText(QStringLiteral("-12345,678"));
  add.LE_Comment->setText(QStringLiteral("Q Max, утро"));
  ExpectWhole(&add, QStringLiteral("add row"));
}


// Every float the live blocks carry, pinned so that the meter's model leaves them.
void PinLive(sim::TSimDevice& d, float v) {
  for (int r = 2; r <= 48; r += 2) {
    if (r == 20) continue;  // the AGC word
    d.SetRFloat(r, v);
    d.PinR(r);
    d.PinR(r + 1);
  }
}

TEST_F(WholeTexts, CalibrationWindowKeepsItsSizeWhileLiveTextsGrow) {
  PinLive(sim->device(), 0);
  Termo().Button_Start_opros_ADC_Termo->click();
  Zero().Button_Start_opros_0_Termo->click();
  Flow().Button_Start_Rashod_kalibr->click();
  Flow().Button14->click();
  Check().Button3->click();
  ASSERT_TRUE(Wait([&] { return !Flow().Edit_Q_Kalibr_Ns->text().isEmpty() && !Zero().Edit_0_Termo_ns->text().isEmpty(); }));
  QCoreApplication::processEvents();
  const QSize before = win->size();
  const QString zero = Flow().Edit_Q_Kalibr_Ns->text();
  // From nothing to absurd, the steadiness texts with them.
  for (const float v : {1234.5678f, -98765.4321f, 2.4e26f, -2.4e26f}) {
    PinLive(sim->device(), v);
    const QString was = Flow().Edit_Q_Kalibr_Ns->text();
    ASSERT_TRUE(Wait([&] { return Flow().Edit_Q_Kalibr_Ns->text() != was; })) << v;
    for (int tab = 0; tab < win->PageControl1->count(); ++tab) {
      win->PageControl1->setCurrentIndex(tab);
      QCoreApplication::processEvents();
      const std::string at = std::to_string(v) + " on " + win->PageControl1->tabText(tab).toStdString();
      EXPECT_EQ(win->width(), before.width()) << at;
      EXPECT_EQ(win->height(), before.height()) << at;
    }
  }
  EXPECT_NE(Flow().Edit_Q_Kalibr_Ns->text(), zero);
}

// A bench's small screens: 1024 × 768 for the calibration window, 1280 × 800 for the
// others, with room left for a title bar and a task bar.
TEST_F(WholeTexts, WindowsFitSmallScreens) {
  constexpr int kChrome = 70;
  TForm_Main main(*dm, [this] { return PortSearch(*dm, *en); });
  TForm_Settings settings(*dm, test::Records());
  TForm_History history(*win, win);
  TForm_Show_Curve curve(win);
  struct { QWidget* w; QSize screen; } cases[] = {
      {win, {1024, 768}}, {&main, {1280, 800}}, {&settings, {1280, 800}}, {&history, {1280, 800}}, {&curve, {1280, 800}}};
  for (const auto& c : cases) {
    c.w->show();
    QCoreApplication::processEvents();
    const QSize min = c.w->minimumSizeHint().expandedTo(c.w->minimumSize());
    EXPECT_LE(min.width(), c.screen.width()) << c.w->objectName().toStdString();
    EXPECT_LE(min.height() + kChrome, c.screen.height()) << c.w->objectName().toStdString();
    c.w->hide();
  }
  // At its designed size no tab needs scrolling.
  win->show();
  win->resize(1020, 742);
  auto* box = win->findChild<QScrollArea*>();
  ASSERT_TRUE(box);
  for (int tab = 0; tab < win->PageControl1->count(); ++tab) {
    win->PageControl1->setCurrentIndex(tab);
    QCoreApplication::processEvents();
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible()) << tab;
    EXPECT_FALSE(box->verticalScrollBar()->isVisible()) << tab;
    for (QTableWidget* t : win->PageControl1->currentWidget()->findChildren<QTableWidget*>())
      EXPECT_FALSE(t->horizontalScrollBar()->isVisible()) << t->objectName().toStdString();
  }
}

// With a session open its strip joins the window: at 1x on a 1280 × 800 screen (a title
// and a task bar left aside) every control of every tab is still in sight, no scrolling.
TEST_F(WholeTexts, TheCalibrationWindowWithASessionFitsABenchScreen) {
  constexpr int kChrome = 70;
  StartSession();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Wait([&] { return win->Panel_Session->isVisible(); }));
  win->resize(1280, 800 - kChrome);
  QCoreApplication::processEvents();
  EXPECT_TRUE(win->Panel_Session->Side()) << "beside the tabs, taking no height from them";
  for (QPushButton* b : win->Panel_Session->findChildren<QPushButton*>())
    EXPECT_TRUE(win->rect().contains(QRect(b->mapTo(win, QPoint(0, 0)), b->size()))) << b->objectName().toStdString();
  auto* box = win->findChild<QScrollArea*>(QStringLiteral("ScrollBox_Tabs"));
  ASSERT_TRUE(box);
  for (int tab = 0; tab < win->PageControl1->count(); ++tab) {
    win->PageControl1->setCurrentIndex(tab);
    QCoreApplication::processEvents();
    const std::string at = win->PageControl1->tabText(tab).toStdString();
    EXPECT_FALSE(box->verticalScrollBar()->isVisible()) << at;
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible()) << at;
  }
}

}  // namespace

int main(int argc, char** argv) { return test::RunWidgetTests(argc, argv); }
