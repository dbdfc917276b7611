// The walker: every window, dialog and message box the program shows, driven open one
// after another on the simulated meter, and each checked as the operator sees it on a
// bench's 1280 × 800 screen (at whatever QT_SCALE_FACTOR the run has): every button
// within reach, no text cut, messages in Russian with their counts in the right form.
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include "ConfigMenu.h"
#include "FormDialogAddRow.h"
#include "FormHistory.h"
#include "FormMain.h"
#include "FormRecordStore.h"
#include "FormSession.h"
#include "FormSessions.h"
#include "FormSettings.h"
#include "FormTrafficLog.h"
#include "TrafficLog.h"
#include "FormShowCurve.h"
#include "KalibrFixture.h"
#include "TabRashod.h"
#include "WholeTexts.h"

using namespace dravo;

namespace {

struct Walker : test::KalibrFixture {
  QTemporaryDir dir;
  QStringList seen;  // the windows checked, by title and name

  // Checks every window shown now; `step` says what brought them up.
  void Walk(const QString& step) {
    QCoreApplication::processEvents();
    QStringList faults;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->inherits("QMenu") || w->inherits("QTipLabel")) continue;
      const QString name = QStringLiteral("%1 «%2»").arg(w->objectName(), w->windowTitle());
      seen << name;
      QStringList f = test::Faults(w);
      // The whole window on the screen, its title bar and the task bar aside.
      const QSize screen = w->screen() ? w->screen()->availableGeometry().size() : QSize(1280, 800);
      if (w->width() > screen.width() || w->height() > screen.height())
        f << QStringLiteral("%1×%2 is larger than the screen %3×%4")
                 .arg(w->width()).arg(w->height()).arg(screen.width()).arg(screen.height());
      for (const QString& x : f) faults << name + QStringLiteral(": ") + x;
    }
    EXPECT_TRUE(faults.isEmpty()) << step.toStdString() << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
  }
  // The open message box or list message, checked, then answered with its default.
  void WalkAndClose(const QString& step, QWidget* in) {
    QDialog* box = nullptr;
    ASSERT_TRUE(Wait([&] {
      for (QDialog* d : in->findChildren<QDialog*>())
        if (d->isVisible() && (qobject_cast<QMessageBox*>(d) || d->inherits("dravo::ui::TListMessage"))) box = d;
      return box != nullptr;
    }, 20000)) << step.toStdString();
    Walk(step);
    QPointer<QDialog> gone(box);
    box->reject();
    ASSERT_TRUE(Wait([&] { return gone.isNull() || !gone->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST_F(Walker, EveryWindowDialogAndMessage) {
  TForm_Main main(*dm, [this] { return PortSearch(*dm, *en); });
  main.show();
  main.ToolButton_Port->click();
  ASSERT_TRUE(Wait([&] { return !main.LE_Rashod_M->text().isEmpty(); }));
  Walk(QStringLiteral("main window"));
  // A long notice on the status panel, as a server away leaves it.
  dm->USBWork.SetNotice(QStringLiteral("хранилище записей на сервере lab-db.example недоступно: записи пишутся "
                                       "в файл на этом компьютере и уйдут на сервер, когда он ответит"));
  win->RefreshStatusBar();
  ASSERT_TRUE(Wait([&] { return main.StatusBar1->Panel(0)->toolTip().contains(QStringLiteral("lab-db")); }));
  Walk(QStringLiteral("main window, a long notice"));
  dm->USBWork.ClearNotice();
  ASSERT_TRUE(Wait([&] { return main.StatusBar1->Panel(0)->toolTip().isEmpty(); }));
  main.hide();

  TForm_Settings settings(*dm, test::Records());
  settings.show();
  Walk(QStringLiteral("settings window"));
  settings.close();

  TTrafficTap tap(*dm);
  TForm_TrafficLog log(*dm, tap);
  log.resize(TForm_TrafficLog::DefaultSize());
  log.show();
  ASSERT_TRUE(Wait([&] { return log.isVisible(); }));
  Walk(QStringLiteral("traffic log window"));
  log.close();

  for (int tab = 0; tab < win->PageControl1->count(); ++tab) {
    win->PageControl1->setCurrentIndex(tab);
    Walk(QStringLiteral("calibration window, tab ") + win->PageControl1->tabText(tab));
  }

  TTabRashod& flow = *win->TabSheet_Rashod;
  flow.Button_read_Rashod_Kf->click();
  ASSERT_TRUE(Wait([&] { return !flow.Edit_Rashod_D->text().isEmpty() && !flow.Edit_Q_Pribor[12]->text().isEmpty(); }));
  win->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabRashod);
  flow.Button_Show_CurveClick();
  ASSERT_TRUE(win->findChild<TForm_Show_Curve*>());
  Walk(QStringLiteral("curve window"));
  win->findChild<TForm_Show_Curve*>()->close();

  // The mirror fill's dialog, then its refusal of a reference that is no number.
  flow.N1->trigger();
  auto* mirror = flow.findChild<QDialog*>(QStringLiteral("Dialog_MirrorFill"));
  ASSERT_TRUE(mirror);
  Walk(QStringLiteral("mirror fill dialog"));
  flow.Edit_Q_Pribor[6]->setText(QStringLiteral("0"));
  for (int k = 0; k < 13; ++k) flow.Edit_Q_Etalon[k]->setText(k == 1 ? QStringLiteral("abc") : QStringLiteral("1"));
  mirror->findChild<QPushButton*>(QStringLiteral("Button_No"))->click();
  WalkAndClose(QStringLiteral("mirror fill, a reference not a number"), &flow);

  TForm_dialog_add_row add(win);
  add.show();
  Walk(QStringLiteral("add-row dialog"));
  add.close();

  win->ToolButton_HistoryClick();
  auto* history = win->findChild<TForm_History*>();
  ASSERT_TRUE(history);
  ASSERT_TRUE(Wait([&] { return !history->Loading(); }));
  Walk(QStringLiteral("history window"));
  history->Button_Store->click();
  auto* store = history->findChild<TForm_RecordStore*>();
  ASSERT_TRUE(store);
  Walk(QStringLiteral("records store dialog"));
  store->close();
  history->close();

  win->ToolButton_Sessions->click();
  auto* sessions = win->findChild<TForm_Sessions*>();
  ASSERT_TRUE(sessions);
  ASSERT_TRUE(Wait([&] { return !sessions->Loading(); }));
  Walk(QStringLiteral("sessions window"));
  sessions->close();

  win->ToolButton_Session->click();
  TForm_Session* session = nullptr;
  ASSERT_TRUE(Wait([&] { return (session = win->findChild<TForm_Session*>()) != nullptr; }));
  Walk(QStringLiteral("session dialog"));
  session->reject();

  // «Конфигурация прибора»: saved, then most values changed on the meter: the
  // comparison and the load's preview list more lines than a message box holds.
  TConfigMenu& config = *win->FConfig;
  config.AskPath = [this](bool) { return dir.filePath(QStringLiteral("meter.json")); };
  config.Save();
  WalkAndClose(QStringLiteral("configuration saved"), win);
  for (const config::TRegister& r : config::Registers())
    if (!r.word) sim->device().SetRWFloat(r.rw, sim->device().RWFloat(r.rw) + 7.25f);
  config.Compare();
  WalkAndClose(QStringLiteral("configuration compared"), win);
  config.Load();
  WalkAndClose(QStringLiteral("configuration load preview"), win);

  // A sample of messages, the longest the program says among them.
  ui::ShowMessage(win, QStringLiteral("Прибор хранит не то, что записано:\n") +
                           QStringList(12, QStringLiteral("  Q 13 (Δt, нс): записано -12345,6777, в приборе -12345,6787"))
                               .join(u'\n'));
  WalkAndClose(QStringLiteral("a long message"), win);
  dm->ClosePort();
  config.Save();
  WalkAndClose(QStringLiteral("configuration without a meter"), win);
}

// The walker's own rules on texts the program says, or said: what they flag and what
// they leave (units, identifiers, the operator's own entry, file names).
TEST(WalkerRules, LatinWordsAndPluralForms) {
  const struct {
    const char* text;
    const char* latin;    // the words flagged, joined with ","
    const char* plurals;  // the counts flagged, joined with ","
  } cases[] = {
      {"'abc' is not a valid floating point value", "is,not,valid,floating,point,value", ""},
      {"Точка 2 (-750 кг/ч), столбец \"Проливная (кг/ч)\": значение 'abc' не является числом!", "", ""},
      {"Порт COM3 занят: USB-кабель SIM0, файл C:/bench/meter.json, отчет в PDF и CSV", "", ""},
      {"Termo_Temp_20 (RW5): 27,25 → 20; Q Max 1000; DravoLink, dravoctl", "", ""},
      {"could not connect to server: Connection refused", "could,not,connect,to,server,Connection,refused", ""},
      {"Записать в прибор 1 значений?", "", "1 значений"},
      {"Записано 2 точек, 21 точка, 5 точек, 0,5 точки", "", "2 точек"},
      {"Принято 1 из 1 точек; 3 из 21 точки; 2 из 5 точек", "", "из 1 точек"},
      {"Найдено 3 сеанс(ов)", "", "с(ов),3 сеанс"},
      {"Различаются 36 значений, 22 записи, 11 полей", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(test::LatinWords(text).join(u','), QString::fromUtf8(c.latin));
    EXPECT_EQ(test::BadPlurals(text).join(u','), QString::fromUtf8(c.plurals));
  }
}

// A status longer than the panel: drawn cut short with «…», the whole as the hint and as
// the panel's text; one that fits has neither. On one line and on two.
TEST(StatusPanel, LongStatusIsElidedWithItsWholeTextAsHint) {
  const QString longText = QStringLiteral("SIM0 открыт и доступен • «Пересчет коэффициентов»: выполнен, коэффициенты "
                                          "A–D прочитаны из прибора • хранилище записей на сервере недоступно");
  for (const int lines : {1, 2}) {
    for (const auto& [text, cut] : {std::pair{QStringLiteral("SIM0 открыт и доступен"), false}, std::pair{longText, true}}) {
      SCOPED_TRACE(lines);
      QWidget w;
      auto* bar = new ui::TStatusBar2(&w);
      bar->SetStatusLines(lines);
      bar->setGeometry(0, 0, 400, bar->height());
      w.show();
      bar->SetTexts(text, QStringLiteral("Tx:1 Rx:1"));
      QCoreApplication::processEvents();
      QLabel* panel = bar->Panel(0);
      EXPECT_EQ(panel->text(), text);
      EXPECT_EQ(panel->property("elided").toBool(), cut);
      EXPECT_EQ(panel->toolTip(), cut ? text : QString());
      EXPECT_TRUE(test::CutTexts(&w).isEmpty()) << test::CutTexts(&w).join(u'\n').toStdString();
      // Wider, the whole status fits again.
      bar->setGeometry(0, 0, 1280, bar->height());
      QCoreApplication::processEvents();
      EXPECT_FALSE(panel->property("elided").toBool());
      EXPECT_TRUE(panel->toolTip().isEmpty());
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return test::RunWidgetTests(argc, argv); }
