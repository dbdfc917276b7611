// The verification tab, its add-row dialog and the curve window, on the simulated meter.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>
#include <utility>

#include "FormDialogAddRow.h"
#include "FormShowCurve.h"
#include "KalibrFixture.h"
#include "LiveChart.h"
#include "PoverkaReport.h"
#include "ProtokolUSB.h"
#include "TabPoverka.h"

namespace dravo::test {
namespace {

// The helpers reach the tab through win, which the base fixture supplies. The window's message
// boxes and dialogs do not block, so a test clicks a button, gets control back at once and then
// looks at what was opened.
struct PoverkaTest : KalibrFixture {
  TTabPoverka* tab() const { return win->TabSheet_Poverka; }
  // Expected texts are written with ","; the window uses the locale's separator.
  QString D(QString s) const { return s.replace(QLatin1Char(','), win->Dec()); }
  // The column comes first here, then the row, the reverse of QTableWidget::item(row, column),
  // which some tests below also call. Row 0 holds the headers and column 0 the row numbers, so
  // data sits in columns 1 to 7 of rows 1 to 15.
  QString Cell(int c, int r) const { return tab()->Cell(c, r); }

  // Answers the open message box (No or OK) and waits until it is gone.
  void Answer(QMessageBox::StandardButton b) {
    // A failed ASSERT in this helper returns from the helper alone. The calling test goes on with
    // its next line.
    QMessageBox* box = Message();
    ASSERT_TRUE(box);
    box->button(b)->click();
    // An answered box may still exist until its deferred deletion is handled. Sending those events
    // now lets the next Message() see either nothing or a newly opened box, never the answered
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(Message());
  }
  // With no box open this gives a null string, which compares equal to "". Tables below can
  // therefore write "" for the case where no message is expected.
  QString MessageText() const {
    QMessageBox* box = Message();
    return box ? box->text() : QString();
  }
  // This searches the window's children and finds a dialog even after it was closed, as long as
  // the object exists. Call Gone() before checking that a dialog went away.
  TForm_dialog_add_row* Dialog() const { return win->findChild<TForm_dialog_add_row*>(); }
  // Carries out pending deletions for all objects (the null receiver). A test does not return to
  // the event loop by itself, so without this call closed windows would linger.
  void Gone() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// Builds 13 points on the line y = 2x, with x running evenly from -100 to 100, so the expected
// deviation of each point is known in advance. Point 13 alone is lifted off the line.
TFormCurveCreateData LineData() {
  TFormCurveCreateData d;
  d.B = 2;
  d.Qmax = 1000;
  for (int k = 0; k < 13; ++k) {
    // k = 0 gives -100, k = 6 gives 0 and k = 12 gives 100. The float literal keeps the division
    // from truncating to whole numbers.
    d.Pr[k] = -100 + 200.0f * k / 12;
    d.Et[k] = 2 * d.Pr[k];
  }
  // The line gives 200 at x = 100 and the point becomes 210. The difference of 10 is 1 % of the
  // Qmax of 1000.
  d.Et[12] += 10;  // 1 % above the polynomial
  return d;
}

// The same structure is changed between the two Initialize calls. A window that kept a reference
// to it instead of its own copy would show the second data set in both windows.
TEST_F(PoverkaTest, CurveWindowsAreIndependentSnapshots) {
  TFormCurveCreateData d = LineData();
  // QPointer turns null when the window is destroyed, so the end of the test can tell a deleted
  // window from one that is merely hidden.
  QPointer<TForm_Show_Curve> w1 = new TForm_Show_Curve(win);
  w1->Initialize(d);
  w1->show();
  // Zero leaves no base for a percentage, so the second window has to label its marks in flow
  // units.
  d.Qmax = 0;
  // The range now runs the other way; point 13 lies 10 kg/h above the polynomial.
  d.Pr[0] = 100;
  // Only the two end points are swapped and the eleven between them still ascend. The input is
  // therefore neither sorted nor simply reversed, and the window has to order the points itself.
  d.Et[0] = 200;
  d.Pr[12] = -100;
  d.Et[12] = -190;
  QPointer<TForm_Show_Curve> w2 = new TForm_Show_Curve(win);
  w2->Initialize(d);
  w2->show();

  EXPECT_EQ(w1->windowTitle(), QStringLiteral("График"));
  EXPECT_TRUE(w1->isWindow());
  EXPECT_EQ(w1->size(), QSize(881, 548));
  EXPECT_EQ(w1->Chart_Curve->objectName(), QStringLiteral("Chart_Curve"));
  EXPECT_EQ(w1->Chart_Curve->chart()->legend()->alignment(), Qt::AlignTop);
  EXPECT_EQ(w1->Series1->name(), QStringLiteral("полином"));
  EXPECT_EQ(w1->Series2->name(), QStringLiteral("исходные точки"));
  EXPECT_FALSE(w1->Series1->pointsVisible());
  EXPECT_TRUE(w1->Series2->pointsVisible());

  // Both data sets cover -100 to 100 with the same coefficients, so the polynomial must come out
  // the same: 101 samples, rising in x, even where the points arrived in another order.
  for (TForm_Show_Curve* w : {w1.data(), w2.data()}) {
    ASSERT_EQ(w->Series1->count(), 101);
    ASSERT_EQ(w->Series2->count(), 13);
    EXPECT_EQ(w->Series1->at(0), QPointF(-100, -200));
    EXPECT_EQ(w->Series1->at(100), QPointF(100, 200));
    // The curve's x must strictly rise, while the measured points may share an x, hence the weaker
    // comparison on the next line.
    for (int i = 1; i < 101; ++i) EXPECT_LT(w->Series1->at(i - 1).x(), w->Series1->at(i).x());
    for (int i = 1; i < 13; ++i) EXPECT_LE(w->Series2->at(i - 1).x(), w->Series2->at(i).x());
    ASSERT_EQ(w->Marks().size(), 13);
    for (const QGraphicsSimpleTextItem* m : w->Marks()) EXPECT_TRUE(m->isVisible());
  }
  // Twelve points lie on the polynomial and give zero. The last one gives (210 - 200) / 1000 = 1
  // %.
  QStringList want1(13, D("0,000%"));
  want1[12] = D("1,000%");
  EXPECT_EQ(w1->MarkTexts(), want1);
  // Without Q Max the marks give the deviation in kg/h, sorted with their points.
  EXPECT_EQ(w2->MarkTexts().first(), D("10,000 кг/ч"));
  EXPECT_EQ(w2->MarkTexts().last(), D("0,000 кг/ч"));
  EXPECT_EQ(w2->MarkTexts().count(D("0,000 кг/ч")), 12);

  // Closing must destroy the first window, not just hide it, and must leave the second window and
  // its data alone.
  w1->close();
  Gone();
  EXPECT_TRUE(w1.isNull());
  ASSERT_FALSE(w2.isNull());
  EXPECT_EQ(w2->Series2->count(), 13);
  EXPECT_EQ(w2->Data().Qmax, 0);
}

TEST_F(PoverkaTest, GridGeometryHeadersAndSelectionRule) {
  QTableWidget* g = tab()->StringGrid1;
  EXPECT_EQ(g->objectName(), QStringLiteral("StringGrid1"));
  ASSERT_EQ(g->columnCount(), 8);
  ASSERT_EQ(g->rowCount(), 16);
  // At least the designed widths; the value columns hold a large flow whole.
  const int widths[8] = {30, 50, 50, 50, 66, 66, 66, 100};
  for (int c = 0; c < 8; ++c) EXPECT_GE(g->columnWidth(c), widths[c]) << c;
  // Room is needed for a sign, five digits, the separator and three decimals in the grid's own
  // font, plus 4 pixels. The designed width alone need not be enough with another font.
  for (int c = 1; c < 4; ++c) EXPECT_GT(g->columnWidth(c), g->fontMetrics().horizontalAdvance("-12345,678") + 4) << c;
  EXPECT_GE(g->rowHeight(0), 30);
  for (int r = 1; r < 16; ++r) EXPECT_EQ(g->rowHeight(r), 17) << r;
  // The "\r" breaks a header into two lines inside the grid. The clipboard copy must turn it into
  // a space, as ClipboardCopies expects.
  const char* headers[8] = {"", "Эталон", "Прибор", "Δt", "Погрешн.\rабсолют.", "Погрешн.\rотносит. %",
                            "Погрешн.\rпривед. %", "примечание"};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(Cell(c, 0), QString::fromUtf8(headers[c])) << c;
  for (int r = 1; r < 16; ++r) EXPECT_EQ(Cell(0, r), QString::number(r));
  EXPECT_EQ(tab()->ComboBox1->count(), 15);
  // The list starts at "1", so index i stands for grid row i + 1. Tests that set the index rely on
  // this offset.
  EXPECT_EQ(tab()->ComboBox1->currentText(), QStringLiteral("1"));

  for (int c = 0; c < 8; ++c)
    for (int r : {0, 1, 15}) {
      // Columns 1 to 3 (entries) and 7 (comment) can be selected below the header. Columns 4 to 6
      // are computed, so column 3 in row 1 gives true and column 4 gives false.
      const bool selectable = r > 0 && c != 0 && (c < 4 || c > 6);
      EXPECT_EQ(tab()->StringGrid1SelectCell(c, r), selectable) << c << "," << r;
      // The item flags must follow the same rule as the selection check. Otherwise a cell that
      // refuses selection could still be open to editing.
      EXPECT_EQ(bool(g->item(r, c)->flags() & Qt::ItemIsEditable), selectable) << c << "," << r;
    }
  // A click on a computed cell leaves the selection where it was.
  win->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabPoverka);
  // setCurrentCell takes the row first: row 2, column 1. The click then goes to column 5 of the
  // same row, whose place on screen is known because the tab was brought to the front.
  g->setCurrentCell(2, 1);
  const QRect r = g->visualRect(g->model()->index(2, 5));
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(g->currentRow(), 2);
  EXPECT_EQ(g->currentColumn(), 1);
}

// Follows one row through the dialog: refused input, an accepted entry, then the overwrite
// question answered both ways. The table is written on OK and not before.
TEST_F(PoverkaTest, AddRowThroughTheDialog) {
  tab()->Edit_Q_Poverka_Qm_Sred->setText(D("101,5"));
  tab()->Edit_Q_Poverka_Ns_usred->setText(D("12,25"));
  // Index 2 selects row 3, which the cell checks below read.
  tab()->ComboBox1->setCurrentIndex(2);
  tab()->SetCell(7, 3, QStringLiteral("old comment"));  // a comment alone asks nothing
  tab()->BT_export_to_StringGrid->click();
  EXPECT_FALSE(Message());
  TForm_dialog_add_row* dlg = Dialog();
  // The dialog is modal for the user, yet the click has already returned. That is what lets the
  // test fill in its fields.
  ASSERT_TRUE(dlg);
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Добавление строки"));
  EXPECT_TRUE(dlg->isModal());
  EXPECT_EQ(dlg->focusWidget(), dlg->LE_Etalon);
  // What the row takes of the meter is shown before it is taken.
  EXPECT_EQ(dlg->Label_Device_Q->text(), QStringLiteral("Q средн. прибора: ") + D("101,5"));
  EXPECT_EQ(dlg->Label_Device_Ns->text(), QStringLiteral("Δt средн. прибора: ") + D("12,25"));
  // The button has to start below the last label, so the text about the device values cannot be
  // covered by it.
  EXPECT_GT(dlg->Button_OK->y(), dlg->Label_Device_Ns->geometry().bottom());

  // Spaces count as no entry and get their own message, apart from text that is not a number.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {{"  ", "Ошибка: введите эталонный расход!"}, {"12x", "Ошибка: Значение параметра \"Эталон\" не число!"}};
  for (const Bad& b : bad) {
    dlg->LE_Etalon->setText(QString::fromUtf8(b.text));
    dlg->Button_OK->click();
    EXPECT_EQ(MessageText(), QString::fromUtf8(b.message));
    Answer(QMessageBox::Ok);
    // A refused entry must leave the dialog open so that the operator can correct it instead of
    // starting again.
    EXPECT_TRUE(dlg->isVisible());
  }
  // A decimal point is accepted whatever separator the locale uses. The spaces round the comment
  // are there to be trimmed.
  dlg->LE_Etalon->setText(QStringLiteral("12.3"));
  dlg->LE_Comment->setText(QStringLiteral("  точка 3 "));
  dlg->Button_OK->click();
  Gone();
  EXPECT_FALSE(Dialog());
  // The reference passes through a float: the nearest one to 12.3 is about 12.3000001907, shown
  // here with ten decimals. The two averages below appear exactly as they stood in their fields.
  EXPECT_EQ(Cell(1, 3), D("12,3000001907"));
  EXPECT_EQ(Cell(2, 3), D("101,5"));
  EXPECT_EQ(Cell(3, 3), D("12,25"));
  EXPECT_EQ(Cell(7, 3), QStringLiteral("точка 3"));

  // The row is filled now: No keeps it, OK goes on to the dialog, Cancel changes nothing.
  tab()->ComboBox1->setCurrentIndex(2);
  // The number was set back to row 3 first, because the accepted row had moved it on. Without
  // that, the next row would be chosen, which is empty and raises no question.
  tab()->BT_export_to_StringGrid->click();
  EXPECT_EQ(MessageText(), QStringLiteral("Перезаписать строку № 3?"));
  Answer(QMessageBox::No);
  EXPECT_FALSE(Dialog());
  tab()->BT_export_to_StringGrid->click();
  Answer(QMessageBox::Ok);
  ASSERT_TRUE(Dialog());
  Dialog()->LE_Etalon->setText(QStringLiteral("100"));
  Dialog()->Button_Cancel->click();
  Gone();
  EXPECT_FALSE(Dialog());
  // The typed 100 must not have reached the grid. Agreeing to overwrite merely opens the dialog,
  // and the old row stays until the dialog itself is accepted.
  EXPECT_EQ(Cell(1, 3), D("12,3000001907"));
}

// After an added point the row number moves on to the next row; the last row stays.
TEST_F(PoverkaTest, TheRowNumberMovesOnAfterAnAddedPoint) {
  tab()->Edit_Q_Poverka_Qm_Sred->setText(D("101,5"));
  tab()->Edit_Q_Poverka_Ns_usred->setText(D("12,25"));
  // from and to are list indexes, one less than the row number. Index 13 (row 14) moves to 14,
  // index 14 (row 15) has nowhere to go and stays, and a cancelled dialog does not move index 4.
  const struct {
    int from, to;
    bool added;
  } cases[] = {{0, 1, true}, {13, 14, true}, {14, 14, true}, {4, 4, false}};
  // The cases use rows 1, 14, 15 and 5, all still empty when their turn comes. No overwrite
  // question therefore gets between the click and the dialog.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    tab()->ComboBox1->setCurrentIndex(c.from);
    tab()->BT_export_to_StringGrid->click();
    ASSERT_TRUE(Dialog());
    Dialog()->LE_Etalon->setText(QStringLiteral("100"));
    (c.added ? Dialog()->Button_OK : Dialog()->Button_Cancel)->click();
    Gone();
    // The reference cell is filled exactly when the dialog was accepted.
    EXPECT_EQ(Cell(1, c.from + 1).isEmpty(), !c.added);
    EXPECT_EQ(tab()->ComboBox1->currentIndex(), c.to);
  }
}

// Row 1 is an ordinary point, row 2 has a zero reference, row 3 has neither value and row 4 mixes
// "." and ",". The refused inputs come first, then two full recalculations.
TEST_F(PoverkaTest, ErrorsComputedIntoTheGrid) {
  TTabPoverka* t = tab();
  t->SetCell(1, 1, QStringLiteral("100"));
  t->SetCell(2, 1, QStringLiteral("101"));
  t->SetCell(1, 2, QStringLiteral("0"));
  t->SetCell(2, 2, QStringLiteral("5"));
  t->SetCell(4, 3, QStringLiteral("stays"));  // rows with no reference and no device value are skipped
  t->SetCell(1, 4, QStringLiteral("99.5"));
  t->SetCell(2, 4, QStringLiteral("99,5"));

  // Row 0 means that the fault lies in Q Max and no grid row is changed. In the other cases et and
  // pr go into the given row.
  struct Bad {
    const char* qmax;
    int row;
    const char* et;
    const char* pr;
    const char* message;
  } bad[] = {
      {"", 0, "", "", "Правильно введите значение \"Q Max\"."},
      {"1000", 5, "", "7", "В строке № 5, столбец \"Эталон\" не число!"},
      {"1000", 5, "1", "abc", "В строке № 5, столбец \"Прибор\" не число!"},
  };
  for (const Bad& b : bad) {
    // Results of the preceding case are wiped, so a value found after the click was written by
    // this recalculation.
    for (int r : {1, 2, 4}) t->SetCell(4, r, QString());
    t->Edit_Poverka_Q_Max->setText(QString::fromUtf8(b.qmax));
    if (b.row) {
      t->SetCell(1, b.row, QString::fromUtf8(b.et));
      t->SetCell(2, b.row, QString::fromUtf8(b.pr));
    }
    t->BT_RecalcClick();
    EXPECT_EQ(MessageText(), QString::fromUtf8(b.message));
    Answer(QMessageBox::Ok);
    // A bad Q Max writes nothing; a bad row stops there, the rows before keep their results.
    EXPECT_EQ(Cell(4, 1), b.row ? QStringLiteral("1,000") : QString()) << b.message;
    EXPECT_EQ(Cell(4, 4), b.row ? QStringLiteral("0,000") : QString()) << b.message;
  }
  // With both values gone, row 5 is skipped like row 3, and the recalculation can run to the end.
  t->SetCell(1, 5, QString());
  t->SetCell(2, 5, QString());

  struct Row {
    int r;
    const char *abs, *rel, *red;
  };
  // A Q Max of 0 is accepted for the recalculation, unlike an empty one. The reduced error then
  // becomes 0,000% instead of a division by zero.
  for (const char* qmax : {"1000.0", "0"}) {
    t->Edit_Poverka_Q_Max->setText(QString::fromUtf8(qmax));
    t->BT_RecalcClick();
    EXPECT_FALSE(Message()) << MessageText().toStdString();
    const bool q0 = qmax[0] == '0';
    // Row 1: 101 - 100 = 1, which is 1 % of the reference 100 and 0.1 % of Q Max 1000. Row 2: 5 -
    // 0 = 5 has no relative error because its reference is zero, so that cell is blank, while 5 /
    // 1000 still gives 0.5 %.
    const Row rows[] = {{1, "1,000", "1,000%", q0 ? "0,000%" : "0,100%"},
                        {2, "5,000", "", q0 ? "0,000%" : "0,500%"},
                        {4, "0,000", "0,000%", "0,000%"}};
    for (const Row& w : rows) {
      EXPECT_EQ(Cell(4, w.r), D(w.abs)) << qmax << " row " << w.r;
      EXPECT_EQ(Cell(5, w.r), D(w.rel)) << qmax << " row " << w.r;
      EXPECT_EQ(Cell(6, w.r), D(w.red)) << qmax << " row " << w.r;
    }
    EXPECT_EQ(Cell(4, 3), QStringLiteral("stays"));
    EXPECT_EQ(Cell(1, 4), D("99,5"));  // the entry is rewritten in the locale's separator
  }
}

TEST_F(PoverkaTest, ClearingAsksFirst) {
  TTabPoverka* t = tab();
  // Columns 1 to 7 of the last row are filled, so a clearing loop that stops a row or a column
  // short would leave an "x" behind.
  for (int c = 1; c < 8; ++c) t->SetCell(c, 15, QStringLiteral("x"));
  t->Button12->click();
  EXPECT_EQ(MessageText(), QStringLiteral("Будет очищена вся таблица. Продолжить?"));
  Answer(QMessageBox::No);
  EXPECT_EQ(Cell(7, 15), QStringLiteral("x"));
  t->Button12->click();
  Answer(QMessageBox::Ok);
  for (int c = 1; c < 8; ++c) EXPECT_EQ(Cell(c, 15), QString()) << c;
  // The row number and the header are not data and must survive the clearing.
  EXPECT_EQ(Cell(0, 15), QStringLiteral("15"));
  EXPECT_EQ(Cell(1, 0), QStringLiteral("Эталон"));
}

TEST_F(PoverkaTest, ClipboardCopies) {
  TTabPoverka* t = tab();
  t->SetCell(1, 2, QStringLiteral("100,000"));
  t->SetCell(7, 2, QStringLiteral("a b"));
  t->Button9->click();
  // One header line and 15 data lines, separated by tabs and ended by CR LF. Column 0 with the row
  // numbers is not copied.
  QString want = QStringLiteral(
      "Эталон\tПрибор\tΔt\tПогрешн. абсолют.\tПогрешн. относит. %\tПогрешн. привед. %\tПпримечание\r\n");
  // Empty rows are copied too. Seven columns need six tabs, so row 2 has its number, six tabs
  // across the five blank cells, and then the comment.
  for (int r = 1; r < 16; ++r)
    want += r == 2 ? QStringLiteral("100,000\t\t\t\t\t\ta b\r\n") : QStringLiteral("\t\t\t\t\t\t\r\n");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), want);

  t->Edit_Q_Poverka_Ns_usred->setText(QStringLiteral("1,25"));
  t->Button5->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1,25"));
  EXPECT_EQ(t->Button5->toolTip(), QStringLiteral("Скопировать в буфер"));
}

// The copy reads the clipboard back. The injected fault: another program puts its
// own text on the clipboard the moment ours lands there.
TEST_F(PoverkaTest, AClipboardThatDoesNotKeepTheTableIsReported) {
  QClipboard* cb = QGuiApplication::clipboard();
  tab()->SetCell(1, 3, QStringLiteral("250,5"));
  struct {
    const char* other;    // what the other program puts there, or nothing
    const char* message;  // the box shown, or none
  } cases[] = {{nullptr, ""}, {"чужой текст", "Ошибка при работе с буфером: буфер обмена не принял текст"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other ? c.other : "alone");
    // A known text goes in first, so neither pass can succeed on what was left by the one before.
    cb->setText(QStringLiteral("before"));
    bool overwritten = false;
    // It stays unconnected in the first case. Disconnecting such a handle below does nothing.
    QMetaObject::Connection other;
    if (c.other)
      other = QObject::connect(cb, &QClipboard::dataChanged, [&] {
        // The flag is raised before setText, because setText emits dataChanged again and would
        // otherwise call this handler without end.
        if (!std::exchange(overwritten, true)) cb->setText(QString::fromUtf8(c.other));
      });
    tab()->Button9->click();
    QObject::disconnect(other);
    // Checks the test's own setup: if the handler had not run, the second case would prove nothing
    // about the read-back.
    EXPECT_EQ(overwritten, c.other != nullptr) << "the other program came in time";
    EXPECT_EQ(MessageText(), QString::fromUtf8(c.message));
    if (c.other) {
      // The foreign text stays. The tab reports the loss and does not try to take the clipboard
      // back.
      EXPECT_EQ(cb->text(), QString::fromUtf8(c.other));
      Answer(QMessageBox::Ok);
    } else {
      EXPECT_TRUE(cb->text().startsWith(QStringLiteral("Эталон\t"))) << cb->text().toStdString();
      // Row 3's first column follows directly after a line end, which shows that the row number
      // was not copied with it.
      EXPECT_TRUE(cb->text().contains(QStringLiteral("\r\n250,5\t"))) << cb->text().toStdString();
    }
  }
}

TEST_F(PoverkaTest, PollingAndAveragingButtons) {
  TTabPoverka* t = tab();
  // Requests still under way have to finish before the position is noted, so that the frames
  // counted from here on belong to the clicks below.
  ASSERT_TRUE(Drain());
  const int from = written.size();
  t->Button3->click();
  EXPECT_TRUE(win->Opros_Rashod_Poverka_enable);
  t->Button4->click();
  EXPECT_FALSE(win->Opros_Rashod_Poverka_enable);
  t->Button2->click();  // polling on, then the averaging start
  EXPECT_TRUE(win->Opros_Rashod_Poverka_enable);
  t->Button11->click();  // the stop leaves polling on
  EXPECT_TRUE(win->Opros_Rashod_Poverka_enable);
  ASSERT_TRUE(Drain());
  // Function byte 0x02 marks a write, so the polling reads in between drop out. Exactly two writes
  // also means that switching polling on or off sends no command.
  const QList<QByteArray> writes = Frames(from, 0x02);
  ASSERT_EQ(writes.size(), 2);
  const Bytes start = FrameWriteUint16(RW_Command, CMD_SredStart);
  const Bytes stop = FrameWriteUint16(RW_Command, CMD_SredStop);
  EXPECT_EQ(writes[0], QByteArray(reinterpret_cast<const char*>(start.data()), int(start.size())));
  EXPECT_EQ(writes[1], QByteArray(reinterpret_cast<const char*>(stop.data()), int(stop.size())));
  // Live samples reach the chart while polling is on.
  ASSERT_TRUE(Wait([&] { return t->Chart_Rashod_Poverka->Count(t->Series_Rashod_Poverka) > 0; }));
  // The count is read right after the click, with no Wait between them that would let new samples
  // in, since polling is still on.
  t->Button10->click();
  EXPECT_EQ(t->Chart_Rashod_Poverka->Count(t->Series_Rashod_Poverka), 0u);
}

// The verdict and the report judge each row on errors computed from its own values
// with the current Q Max and tolerance, never on the texts of columns 4–6.
TEST_F(PoverkaTest, TheVerdictIsJudgedOnTheRowsValues) {
  TTabPoverka* t = tab();
  // A recalculation with an unusable Q Max opens a message. It is closed here so that it cannot be
  // taken for a later one.
  const auto recalc = [&] {
    t->BT_RecalcClick();
    if (Message()) Answer(QMessageBox::Ok);
  };
  // change is applied after a good recalculation. An empty pass1 means the row is not judged at
  // all, which differs from false, a row out of tolerance.
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* label;
    std::optional<bool> pass1;  // row 1 as marked and reported
    const char* red1;           // row 1's reduced error in the report
  };
  // The base row gives 0.2 / 1000 = 0.020 %, within 0.5 %. With 150 it is 50 / 1000 = 5 %, and
  // with Q Max 10 it is 0.2 / 10 = 2 %, both outside. An edited value or Q Max withdraws the
  // verdict until the next recalculation, while a new tolerance acts at once. A tolerance of 5
  // passes an error of exactly 5 %, so the limit itself is allowed.
  const Case cases[] = {
      {"as computed", [] {}, "Заключение: годен (1 из 1 точки в допуске)", true, "0,020%"},
      {"device value edited after the recalculation", [&] { t->SetCell(2, 1, QStringLiteral("150")); },
       "Заключения нет: погрешности не пересчитаны (строка 1)", std::nullopt, ""},
      {"edited and recalculated",
       [&] {
         t->SetCell(2, 1, QStringLiteral("150"));
         recalc();
       },
       "Заключение: не годен (0 из 1 точки в допуске)", false, "5,000%"},
      {"Q Max changed after the recalculation", [&] { t->Edit_Poverka_Q_Max->setText(QStringLiteral("10")); },
       "Заключения нет: погрешности не пересчитаны (строка 1)", std::nullopt, ""},
      {"Q Max changed and recalculated",
       [&] {
         t->Edit_Poverka_Q_Max->setText(QStringLiteral("10"));
         recalc();
       },
       "Заключение: не годен (0 из 1 точки в допуске)", false, "2,000%"},
      {"a row filled and not recalculated", [&] { t->SetCell(1, 2, QStringLiteral("50")); },
       "Заключения нет: погрешности не пересчитаны (строка 2)", true, "0,020%"},
      {"the shown error text altered",
       [&] {
         t->SetCell(2, 1, QStringLiteral("150"));
         recalc();
         t->SetCell(6, 1, QStringLiteral("0,000%"));
       },
       "Заключение: не годен (0 из 1 точки в допуске)", false, "5,000%"},
      {"tolerance widened",
       [&] {
         t->SetCell(2, 1, QStringLiteral("150"));
         recalc();
         t->Edit_Poverka_Tolerance->setText(QStringLiteral("5"));
       },
       "Заключение: годен (1 из 1 точки в допуске)", true, "5,000%"},
  };
  // Zero and negative numbers can be parsed but give no basis for a reduced error, so they
  // withhold the verdict just as an empty or unreadable field does.
  for (const char* qmax : {"0", "-1000", "", "abc"}) {
    SCOPED_TRACE(qmax);
    t->Edit_Poverka_Q_Max->setText(QString::fromUtf8(qmax));
    t->SetCell(1, 1, QStringLiteral("100"));
    t->SetCell(2, 1, QStringLiteral("150"));  // 50 % off
    recalc();
    EXPECT_EQ(t->Label_Poverka_Verdict->text(), QStringLiteral("Заключения нет: Q Max не является числом больше нуля"));
    // The mark is stored as data on the reduced error cell of row 1. An invalid variant means no
    // mark, neither pass nor fail.
    EXPECT_FALSE(t->StringGrid1->item(1, 6)->data(TTabPoverka::kPassRole).isValid());
    EXPECT_FALSE(t->Report().verdict.has_value());
  }
  // Each case starts again from the same inputs and a fresh recalculation. Row 2 is emptied
  // because one case fills it, and an unfinished row would hold back the verdict of those after
  // it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t->Edit_Poverka_Q_Max->setText(QStringLiteral("1000"));
    t->Edit_Poverka_Tolerance->setText(D("0,5"));
    t->SetCell(1, 1, QStringLiteral("100"));
    t->SetCell(2, 1, D("100,2"));
    for (int col : {1, 2}) t->SetCell(col, 2, QString());
    recalc();
    c.change();
    EXPECT_EQ(t->Label_Poverka_Verdict->text(), QString::fromUtf8(c.label));
    const QVariant mark = t->StringGrid1->item(1, 6)->data(TTabPoverka::kPassRole);
    // A missing mark must become nullopt. Calling toBool() on an invalid variant gives false and
    // would look like a failed row.
    EXPECT_EQ(mark.isValid() ? std::optional<bool>(mark.toBool()) : std::nullopt, c.pass1);
    const report::TReport rep = t->Report();
    ASSERT_FALSE(rep.rows.isEmpty());
    EXPECT_EQ(rep.rows[0].red, D(QString::fromUtf8(c.red1)));
    EXPECT_EQ(rep.rows[0].pass, c.pass1);
    // The two kinds of label differ in their beginning: a colon after the first word announces a
    // verdict, while the other wording says there is none.
    const bool judged = QString::fromUtf8(c.label).startsWith(QStringLiteral("Заключение: "));
    EXPECT_EQ(rep.verdict.has_value(), judged);
    if (!judged) {
      // Without a verdict the report carries the same reason as the label on screen.
      EXPECT_EQ(rep.verdictLine, QString::fromUtf8(c.label));
    }
  }
}

// The temporary folder is created anew for each test and removed with the fixture, so a test can
// count the files in it exactly.
struct PoverkaFiles : PoverkaTest {
  QTemporaryDir dir;
  QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  // Leaves one recalculated row with a reduced error of 0.2 / 1000 = 0.020 %.
  void Fill() {
    tab()->Edit_Poverka_Q_Max->setText(QStringLiteral("1000"));
    tab()->SetCell(1, 1, QStringLiteral("100"));
    tab()->SetCell(2, 1, D("100,2"));
    tab()->BT_RecalcClick();
  }
  // A file that is missing or cannot be opened reads as empty, so the content checks fail with an
  // ordinary message.
  QByteArray Read(const char* name) const {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(PoverkaFiles, EveryChosenNameGivesAPdfAndACsv) {
  Fill();
  // A known extension is replaced whatever its case: "c.PDF" gives c.pdf and c.csv. An unknown one
  // is part of the name, so "e.v2" gives e.v2.pdf and e.v2.csv.
  for (const char* chosen : {"a.pdf", "b.csv", "c.PDF", "d", "e.v2"}) {
    SCOPED_TRACE(chosen);
    QString error;
    ASSERT_TRUE(tab()->SaveReportTo(Path(chosen), &error)) << error.toStdString();
    const QString stem = QString::fromUtf8(chosen).section(u'.', 0, 0);
    const QString keep = QString::fromUtf8(chosen).endsWith(QLatin1String(".v2")) ? QStringLiteral(".v2") : QString();
    // The first bytes show the real format of each file: a PDF starts with "%PDF", and the CSV
    // starts with the UTF-8 byte order mark.
    EXPECT_TRUE(Read((stem + keep + ".pdf").toUtf8().constData()).startsWith("%PDF"));
    EXPECT_TRUE(Read((stem + keep + ".csv").toUtf8().constData()).startsWith("\xEF\xBB\xBF"));
  }
  // Five names make two files each. An eleventh would be a leftover, such as a file under the bare
  // name "d".
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 10);
}

TEST_F(PoverkaFiles, AFailedFileTakesTheOtherAlong) {
  Fill();
  // Either file of the pair can fail while the chosen name stays r.pdf. The error has to name the
  // one that was blocked.
  for (const char* blocked : {"r.pdf", "r.csv"}) {
    SCOPED_TRACE(blocked);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8(blocked)));  // a folder where the file should go
    QString error;
    EXPECT_FALSE(tab()->SaveReportTo(Path("r.pdf"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("не удалось записать файл "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(Path(blocked)))) << error.toStdString();
    // The filter lists plain files, so the blocking folder itself is not counted. Whichever file
    // could be written must have been removed again.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "half a report left";
    // The folder goes before the next pass, so that only one of the two names is blocked at a
    // time.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QString::fromUtf8(blocked)));
  }
}

// «Сохранить отчет» says where both files went, or what failed: never nothing.
TEST_F(PoverkaFiles, SavingSaysWhereTheReportWentOrWhatFailed) {
  Fill();
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bad.csv")));  // a folder where the file should go
  const auto native = [this](const char* name) { return QDir::toNativeSeparators(Path(name)); };
  const struct {
    const char* chosen;
    bool ok;
    QString result;
  } cases[] = {
      {"r.pdf", true, "Отчет сохранен:\n" + native("r.pdf") + "\n" + native("r.csv")},
      {"bad", false, "Отчет не сохранен:\nне удалось записать файл " + native("bad.csv")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    tab()->Button_Save_Report->click();
    auto* dlg = win->findChild<QFileDialog*>(QStringLiteral("Dialog_Save_Report"));
    ASSERT_TRUE(dlg);
    // Emitting the signal stands in for the user's choice, so the test does not depend on how the
    // file dialog looks or lists files.
    emit dlg->fileSelected(Path(c.chosen));
    dlg->close();
    // The old dialog must be gone before the next pass, because findChild could otherwise return
    // it in place of the new one.
    Gone();
    EXPECT_TRUE(tab()->ResultText().startsWith(c.result)) << tab()->ResultText().toStdString();
    // The tooltip holds the whole result. The label is checked just for its leading phrase, so its
    // text may differ from the full one.
    EXPECT_EQ(tab()->Label_Poverka_Result->toolTip(), tab()->ResultText());
    const QString shown = tab()->Label_Poverka_Result->text();
    EXPECT_TRUE(shown.contains(c.ok ? QStringLiteral("Отчет сохранен:") : QStringLiteral("Отчет не сохранен:")))
        << shown.toStdString();
    if (c.ok) {
      EXPECT_FALSE(Message());
    } else {
      EXPECT_TRUE(MessageText().startsWith(QStringLiteral("Отчет не сохранен: не удалось записать файл ")));
      Answer(QMessageBox::Ok);
    }
  }
}

TEST_F(PoverkaFiles, CsvTextsNeverRunAsFormulas) {
  // The meter's number also ends up in the CSV, so it needs the same treatment as the typed
  // comments.
  dm->USBWork.MeterId = QStringLiteral("=2+5");
  Fill();
  // The first six begin with characters that a spreadsheet may take as the start of a formula, or
  // skip before one. The last is an ordinary word and must pass through unchanged.
  const char* notes[] = {"=HYPERLINK(\"http://x\")", "+1+2", "-2+3", "@SUM(A1)", "\tx", "\rx", "обычный"};
  // Fills rows 2 to 8 with the same negative numbers: -0.6 - (-0.5) = -0.1, which is 20 % of -0.5
  // and -0.010 % of Q Max 1000.
  for (int i = 0; i < 7; ++i) {
    tab()->SetCell(1, 2 + i, D("-0,5"));
    tab()->SetCell(2, 2 + i, D("-0,6"));
    tab()->SetCell(3, 2 + i, D("-12,5"));
    tab()->SetCell(7, 2 + i, QString::fromUtf8(notes[i]));
  }
  tab()->BT_RecalcClick();
  QString error;
  ASSERT_TRUE(tab()->SaveReportTo(Path("r.pdf"), &error)) << error.toStdString();
  const QString csv = QString::fromUtf8(Read("r.csv"));
  EXPECT_TRUE(csv.contains(QStringLiteral("\r\nПрибор;\"'=2+5\"\r\n"))) << csv.toStdString();
  // A leading apostrophe makes the cell text, the field is put in quotes, and quotes inside it are
  // doubled. The harmless comment gets none of this.
  const char* written[] = {"\"'=HYPERLINK(\"\"http://x\"\")\"", "\"'+1+2\"", "\"'-2+3\"", "\"'@SUM(A1)\"",
                           "\"'\tx\"", "\"'\rx\"", "обычный"};
  for (int i = 0; i < 7; ++i) {
    // Negative numbers stay plain numbers.
    const QString line = D(QStringLiteral("\r\n%1;-0,5;-0,6;-12,5;-0,100;20,000%;-0,010%;%2;годен\r\n"))
                             .arg(2 + i)
                             .arg(QString::fromUtf8(written[i]));
    EXPECT_TRUE(csv.contains(line)) << notes[i] << "\n" << csv.toStdString();
  }
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
