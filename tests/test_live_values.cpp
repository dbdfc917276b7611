// Live values handed on by the operator: the copy buttons, the verification row taken
// from the averages, and the averaging commands of the verification tab.
#include <QClipboard>
#include <QMimeData>

#include "FormDialogAddRow.h"
#include "KalibrFixture.h"
#include "ProtokolUSB.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "UiKit.h"

namespace dravo::test {
namespace {

struct LiveValues : KalibrFixture {
  TTabPoverka& P() const { return *win->TabSheet_Poverka; }
  QString Status() const { return win->StatusBar1->Panel(0)->text(); }
  TForm_dialog_add_row* Dialog() const { return win->findChild<TForm_dialog_add_row*>(); }
  static QString Clip() { return QGuiApplication::clipboard()->text(); }
};

// A greyed value is not current: its copy button copies nothing, takes an earlier value
// of ours off the clipboard (the next Ctrl+V would put it into a point) and says so.
// What another program put there is not ours to take.
TEST_F(LiveValues, ACopyOfAStaleValueCopiesNothingAndLeavesNoOlderOne) {
  TTabRashod& flow = *win->TabSheet_Rashod;
  const struct {
    QLineEdit* field;
    QAbstractButton* copy;
  } buttons[] = {
      {flow.Edit_Q_Kalibr_Ns_usred, flow.Button_Copy_Q_Rashod_Ns_sred},
      {P().Edit_Q_Poverka_Qm_Sred, P().Button6},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.field->objectName().toStdString());
    ASSERT_TRUE(b.copy);
    b.field->setText("101,5");
    ui::MarkStale({b.field}, false);
    b.copy->click();
    EXPECT_EQ(Clip(), "101,5");

    ui::MarkStale({b.field}, true);  // the meter stopped answering
    b.copy->click();
    EXPECT_EQ(Clip(), "") << "the older value is gone";
    EXPECT_TRUE(Status().contains(QStringLiteral("Не скопировано: значение устарело"))) << Status().toStdString();

    QGuiApplication::clipboard()->setText("из таблицы");
    b.copy->click();
    EXPECT_EQ(Clip(), "из таблицы");
    ui::MarkStale({b.field}, false);
  }
}

// «Старт опрос» never pressed, the meter answering: the dialog still opens, says why
// the device's cells stay empty, and the row takes the reference alone. Once the
// averages come they are taken; once they are stale, not.
TEST_F(LiveValues, TheAddRowDialogOpensWithAveragesNeverAsked) {
  ASSERT_FALSE(win->Opros_Rashod_Poverka_enable);
  P().ComboBox1->setCurrentIndex(0);
  P().BT_export_to_StringGrid->click();
  EXPECT_FALSE(Message());
  TForm_dialog_add_row* dlg = Dialog();
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->Label_Device_Q->text().contains(QStringLiteral("не запрошены (нажмите «Старт опрос»)")))
      << dlg->Label_Device_Q->text().toStdString();
  dlg->LE_Etalon->setText("100");
  dlg->Button_OK->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(P().Cell(1, 1).startsWith(QStringLiteral("100"))) << P().Cell(1, 1).toStdString();
  EXPECT_EQ(P().Cell(2, 1), QString());
  EXPECT_EQ(P().Cell(3, 1), QString());

  P().Button3->click();  // «Старт опрос»: the averages come
  ASSERT_TRUE(Wait([&] { return !P().Edit_Q_Poverka_Qm_Sred->text().isEmpty(); }));
  P().ComboBox1->setCurrentIndex(1);
  P().BT_export_to_StringGrid->click();
  ASSERT_TRUE(Dialog());
  Dialog()->LE_Etalon->setText("200");
  Dialog()->Button_OK->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(P().Cell(2, 2).isEmpty());
  EXPECT_FALSE(P().Cell(3, 2).isEmpty());

  win->Opros_Rashod_Poverka_enable = false;
  ui::MarkStale({P().Edit_Q_Poverka_Qm_Sred, P().Edit_Q_Poverka_Ns_usred}, true);
  P().ComboBox1->setCurrentIndex(2);
  P().BT_export_to_StringGrid->click();
  ASSERT_TRUE(Dialog());
  EXPECT_TRUE(Dialog()->Label_Device_Ns->text().contains(QStringLiteral("прибор не отвечает")));
  Dialog()->LE_Etalon->setText("300");
  Dialog()->Button_OK->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(P().Cell(1, 3).startsWith(QStringLiteral("300")));
  EXPECT_EQ(P().Cell(2, 3), QString());

  // No meter at all: the refusal says that, not that readings are stale.
  sim->Unplug();
  dm->ClosePort();
  P().ComboBox1->setCurrentIndex(3);
  P().BT_export_to_StringGrid->click();
  ASSERT_TRUE(Message());
  EXPECT_TRUE(Message()->text().startsWith(QStringLiteral("Прибор не подключен")));
  EXPECT_FALSE(Dialog());
}

// The verification tab's averaging goes the flow tab's way: the meter is looked for,
// a missing one is said, and a start that did not go out is no start of this tab's.
TEST_F(LiveValues, VerificationAveragingLooksForTheMeterAndSaysWhenItIsMissing) {
  sim->Unplug();
  dm->ClosePort();
  const unsigned runs = win->SredRun.run;
  const int from = written.size();
  P().Button2->click();
  EXPECT_TRUE(Status().contains(QStringLiteral("«Старт усред.»: не отправлено, прибор не найден"))) << Status().toStdString();
  EXPECT_EQ(win->SredRun.run, runs);
  EXPECT_NE(win->SredRun.owner, &P());
  P().Button11->click();
  EXPECT_TRUE(Status().contains(QStringLiteral("«Стоп усред.»: не отправлено, прибор не найден"))) << Status().toStdString();
  EXPECT_EQ(written.size(), from);

  sim->Replug();
  P().Button2->click();  // found again: sent, and the averaging is this tab's
  ASSERT_TRUE(Drain());
  EXPECT_EQ(win->SredRun.owner, &P());
  EXPECT_EQ(Frames(from, 0x02).size(), 1);
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
