// Meters of one batch carry equal tables: swapped behind one port name between a read
// and a write, only where a value came from tells them apart.
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "ConfigMenu.h"
#include "ListMessage.h"
#include "DeviceOp.h"
#include "FormHistory.h"
#include "TabTermo.h"
#include "TabZero.h"
#include "TwoMeters.h"

namespace dravo::test {
namespace {

// A table read from meter A, one point typed, and another meter (or A again) on the port
// before «Сохранить»: the save goes to A alone, and where that cannot be proved nothing
// at all goes out, not even the first read. The fields of a meter that is gone are
// greyed until «Прочитать» fills them from the one connected.
TEST_F(Connection, ASaveGoesOnlyToTheMeterItsFieldsCameFrom) {
  OnePort();
  TTabTermo& termo = *win->TabSheet_Termo;
  TTabZeroTemp& zero = *win->TabSheet_0_Termo;
  struct TTab {
    TDeviceOp* op;
    QPushButton *read, *save;
    QLineEdit* typed;
    const char* text;
    QList<QLineEdit*> shown;  // of the meter, typed over or not
  };
  const TTab flow{T().Op, T().Button_read_Rashod_Kf, T().Button_save_Rashod_Kf, T().Edit_Q_Etalon[2], "-450,25",
                  {T().Edit_Q_Etalon[2], T().Edit_Q_Max, T().Edit_Q_Pribor[12], T().Edit_Rashod_D}};
  const TTab thermo{termo.Op, termo.Button_read_Kf_termo, termo.Button_save_Kf_termo, termo.Edit_T_ADC_20, "1234,5",
                    {termo.Edit_T_ADC_20, termo.Edit_T_60, termo.Edit_T_B}};
  const TTab zeroT{zero.Op, zero.Button_read_0_Kf_termo, zero.Button_save_0_Kf_termo, zero.Edit_0_T_ns_20, "15,25",
                   {zero.Edit_0_T_ns_20, zero.Edit_0_T_20, zero.Edit_0_T_A}};
  const QString toB = "Ничего не записано: поля заполнены значениями прибора с серийным номером A-0001, а "
                      "подключен прибор с серийным номером B-0002. Нажмите «Прочитать».";
  const QString unproved = "Ничего не записано: поля заполнены значениями прибора на порту /dev/ttyACM0, и с тех "
                           "пор порт открыт заново. У прибора нет серийного номера USB, поэтому нельзя проверить, "
                           "что подключен тот же прибор. Нажмите «Прочитать».";
  sim::TSimPort& a = meters->a;
  sim::TSimPort& b = meters->b;
  struct {
    const char* what;
    const TTab& tab;
    bool serials;
    sim::TSimPort& next;
    QString refusal;  // empty: saved into A
  } cases[] = {
      {"flow table, B swapped in", flow, true, b, toB},
      {"thermometer, B swapped in", thermo, true, b, toB},
      {"zero points, B swapped in", zeroT, true, b, toB},
      {"flow table, A back after a glitch", flow, true, a, {}},
      {"thermometer, A back after a glitch", thermo, true, a, {}},
      {"flow table, no serials, B swapped in", flow, false, b, unproved},
      {"zero points, no serials, A back", zeroT, false, a, unproved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    meters->serials = c.serials;
    PlugIn(a);
    c.tab.read->click();
    ASSERT_TRUE(Wait([&] { return !c.tab.op->Busy(); }));
    ASSERT_TRUE(c.tab.op->ResultText().startsWith("Прочитано")) << c.tab.op->ResultText().toStdString();
    c.tab.typed->setText(c.tab.text);
    const QString from = dm->Connection().meter;
    PlugIn(c.next);
    for (QLineEdit* e : c.tab.shown) EXPECT_EQ(Greyed(e), !c.refusal.isEmpty()) << e->objectName().toStdString();
    const auto records = [&] { return test::Load(from).size() + test::Load(dm->Connection().meter).size(); };
    const auto kept = records();
    const int before = FramesInto(c.next), writes = FramesInto(c.next, 0x02);
    c.tab.save->click();
    ASSERT_TRUE(Wait([&] { return !c.tab.op->Busy(); }));
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(c.tab.op->ResultText().startsWith("Записано и проверено")) << c.tab.op->ResultText().toStdString();
      EXPECT_GT(FramesInto(c.next, 0x02), writes);
      continue;
    }
    EXPECT_EQ(TakeMessage(win), c.refusal);
    EXPECT_EQ(c.tab.op->ResultText(), c.refusal);
    EXPECT_EQ(FramesInto(c.next), before) << "not even the first read";
    EXPECT_EQ(records(), kept) << "nothing was written, so nothing is filed";
    EXPECT_EQ(c.tab.typed->text(), c.tab.text) << "the entry stays";
    c.tab.read->click();
    ASSERT_TRUE(Wait([&] { return !c.tab.op->Busy(); }));
    for (QLineEdit* e : c.tab.shown) EXPECT_FALSE(Greyed(e)) << e->objectName().toStdString();
  }
}

// Every window says at once that another meter took the port, after the port's own text.
TEST_F(Connection, AnotherMeterOnThePortIsNamedInTheStatusPanel) {
  OnePort();
  PlugIn(meters->b);
  EXPECT_TRUE(Wait([&] {
    return win->StatusBar1->Panel(0)->text() ==
           " /dev/ttyACM0 открыт и доступен  •  Подключен другой прибор: B-0002 (был A-0001)";
  })) << win->StatusBar1->Panel(0)->text().toStdString();
}

// A configuration file previewed against meter A and answered yes after meter B took
// the port: the yes was for A's values, and B gets nothing.
TEST_F(Connection, AConfigurationPreviewedOnOneMeterIsNotLoadedIntoTheNext) {
  OnePort();
  QTemporaryDir dir;
  const QString path = dir.filePath("a.json");
  win->FConfig->AskPath = [&](bool) { return path; };
  win->FConfig->Save();
  ASSERT_TRUE(TakeMessage(win).contains(path)) << "saved";
  for (sim::TSimPort* m : {&meters->a, &meters->b}) m->device().SetRWFloat(5, 31.5f);  // a change to load back
  win->FConfig->Load();
  ui::TListMessage* ask = nullptr;
  ASSERT_TRUE(Wait([&] { return (ask = win->findChild<ui::TListMessage*>()) != nullptr; }));
  ASSERT_EQ(ask->Lines().filter("Termo_Temp_20").size(), 1) << ask->Lines().join('\n').toStdString();
  PlugIn(meters->b);
  ask->Button(QDialogButtonBox::Yes)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TakeMessage(win),
            "Ничего не записано: предпросмотр составлен по значениям прибора с серийным номером A-0001, а подключен "
            "прибор с серийным номером B-0002. Загрузите файл еще раз.");
  EXPECT_EQ(FramesInto(meters->b), 0);
  EXPECT_EQ(meters->b.device().RWFloat(5), 31.5f);
}

// A restore confirmed after a meter known only by its port was plugged in anew: the yes
// was for the meter on the port when asked, and nothing proves this is that one.
TEST_F(Connection, ARestoreConfirmedAcrossAReplugWithoutSerialWritesNothing) {
  OnePort();
  meters->serials = false;
  PlugIn(meters->a);
  TForm_History* h = SavedAndInHistory(Table(2));
  ASSERT_NE(h, nullptr);
  h->Button_Restore->click();
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(Wait([&] { return (ask = h->findChild<QMessageBox*>()) != nullptr; }));
  PlugIn(meters->b);
  ask->button(QMessageBox::Ok)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TakeMessage(win),
            "Ничего не записано: восстановление подтверждено для прибора на порту /dev/ttyACM0, и с тех пор порт "
            "открыт заново. У прибора нет серийного номера USB, поэтому нельзя проверить, что подключен тот же "
            "прибор. Выберите запись и нажмите «Восстановить» еще раз.");
  EXPECT_EQ(FramesInto(meters->b), 0);
}

// A density typed while meter A was shown and confirmed with Enter after meter B took
// the port, and the flag clicked before the window showed B's: both were A's, and B
// gets nothing. Once the window shows B's density (within its next poll), a density
// typed goes into B.
TEST_F(SettingsWrites, WhatMeterAShowedIsNotWrittenIntoMeterB) {
  meters->a.device().SetRWFloat(2, 998.0f);
  OnePort();
  s->Timer1Timer();
  ASSERT_TRUE(Wait([&] { return !s->LE_Plotnost->text().isEmpty(); }));
  s->LE_Plotnost->setFocus();
  s->LE_Plotnost->selectAll();
  QTest::keyClicks(s->LE_Plotnost, "861,25");
  PlugIn(meters->b);
  EXPECT_TRUE(Greyed(s->LE_Plotnost));
  QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);
  EXPECT_EQ(TakeMessage(s),
            "Ничего не записано: поле плотности заполнено значением прибора с серийным номером A-0001, а подключен "
            "прибор с серийным номером B-0002. Дождитесь, пока поле покажет плотность подключенного прибора (окно "
            "опрашивает его раз в секунду), и введите значение снова.");
  const bool on = s->CB_plotnost->isChecked();
  s->CB_plotnost->click();
  EXPECT_EQ(TakeMessage(s),
            "Ничего не записано: флажок «Использовать» показывал состояние прибора с серийным номером A-0001, а "
            "подключен прибор с серийным номером B-0002. Дождитесь, пока флажок покажет состояние подключенного "
            "прибора (окно опрашивает его раз в секунду), и переключите его снова.");
  EXPECT_EQ(s->CB_plotnost->isChecked(), on);
  EXPECT_EQ(FramesInto(meters->b), 0);
  EXPECT_TRUE(test::Load("B-0002").isEmpty());
  s->Timer1Timer();
  ASSERT_TRUE(Wait([&] { return !Greyed(s->LE_Plotnost) && !s->LE_Plotnost->text().isEmpty(); }));
  s->activateWindow();  // back from the message boxes
  ASSERT_TRUE(QTest::qWaitForWindowActive(s));
  Enter("850,5");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(meters->b.device().RWFloat(2), 850.5f);
  EXPECT_EQ(meters->a.device().RWFloat(2), 998.0f);
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
