// A calibration session run through the calibration window on the simulated meter:
// started, its verifications taken from the verification tab, its saves and recompute
// followed, resumed after the window is gone, and its certificate written.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "Certificate.h"
#include "DeviceOp.h"
#include "FormDialogAddRow.h"
#include "FormSession.h"
#include "FormSettings.h"
#include "KalibrFixture.h"
#include "SessionKeeper.h"
#include "SessionStrip.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabZero.h"

using namespace dravo;
using dravo::test::KalibrFixture;

namespace {

struct SessionWindow : KalibrFixture {
  TTabPoverka& P() const { return *win->TabSheet_Poverka; }
  TTabRashod& R() const { return *win->TabSheet_Rashod; }
  TSessionKeeper& K() const { return *win->Session; }

  void Start() { StartSession(); }
  static QString NextNumber() {
    return TForm_Session::NextDocumentNumber(test::Records(), QDate::currentDate().year(), false).result().text;
  }
  // Rows typed straight into the grid (reference, meter), then recalculated.
  void Grid(std::initializer_list<std::pair<const char*, const char*>> rows) {
    P().Edit_Poverka_Tolerance->setText(QStringLiteral("0,5"));
    int r = 1;
    for (auto [et, pr] : rows) {
      P().SetCell(1, r, QString::fromLatin1(et));
      P().SetCell(2, r, QString::fromLatin1(pr));
      P().SetCell(7, r, QStringLiteral("Q Max"));
      ++r;
    }
    P().BT_RecalcClick();
  }
  // Answers the open message box and lets it go.
  void Dismiss() {
    if (QMessageBox* m = Message()) m->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void ReadTable() {
    R().Button_read_Rashod_Kf->click();
    ASSERT_TRUE(Wait([&] { return !P().Edit_Poverka_Q_Max->text().isEmpty() && !R().Edit_Rashod_D->text().isEmpty(); }));
  }
};

}  // namespace

TEST_F(SessionWindow, AWholeSessionFromAsFoundToCertificate) {
  EXPECT_FALSE(win->Panel_Session->isVisible()) << "no session: no strip";
  Start();
  EXPECT_TRUE(win->Panel_Session->isVisible());
  const session::THeader& h = K().Session().header;
  EXPECT_EQ(h.identity, kSimSerial);
  EXPECT_EQ(h.mediumTemperature, 20.4);
  EXPECT_FALSE(h.documentNumber.empty());

  ReadTable();
  // As found: one point through «Добавить» on the meter's averages, with its time and
  // averaging; one typed.
  P().Button3->click();
  P().Button2->click();
  ASSERT_TRUE(Wait([&] { return P().Edit_Q_Poverka_time->text().replace(',', '.').toDouble() >= 1.0; }, 15000));
  P().Button11->click();
  ASSERT_TRUE(Drain());
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  P().ComboBox1->setCurrentIndex(0);
  P().BT_export_to_StringGrid->click();
  TForm_dialog_add_row* dlg = nullptr;
  ASSERT_TRUE(Wait([&] { return (dlg = win->findChild<TForm_dialog_add_row*>()) != nullptr; }));
  dlg->LE_Etalon->setText(QStringLiteral("420"));
  dlg->LE_Comment->setText(QStringLiteral("Q Max"));
  dlg->Button_OK->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  P().SetCell(1, 2, QStringLiteral("500"));
  P().SetCell(2, 2, QStringLiteral("512"));
  P().Edit_Poverka_Tolerance->setText(QStringLiteral("0,5"));
  P().BT_RecalcClick();
  win->Panel_Session->Button_Session_AsFound->click();
  ASSERT_TRUE(K().Session().asFound);
  const session::TVerification& found = *K().Session().asFound;
  ASSERT_EQ(found.points.size(), 2u);
  EXPECT_GE(found.points[0].time, before);
  EXPECT_GE(found.points[0].averagingS, 1.0);
  EXPECT_EQ(found.points[1].time, 0) << "a typed row has no time of its own";
  EXPECT_EQ(found.points[1].meter, 512.0f);
  EXPECT_EQ(session::Passes(found), false) << "12 of 1000: 1,2 %";

  // Adjustments: the flow table saved (checked), and the recompute with A–D before and after.
  R().Button_save_Rashod_Kf->click();
  ASSERT_TRUE(Drain());
  ASSERT_EQ(K().Session().adjustments.size(), 1u);
  EXPECT_TRUE(K().Session().adjustments[0].ok);
  EXPECT_EQ(K().Session().adjustments[0].kind, "rashod");
  const int from = written.size();
  win->ToolButton_Kf_Recalc->click();
  ASSERT_TRUE(Drain());
  ASSERT_TRUE(Wait([&] { return K().Session().recomputes.size() == 1; }));
  const session::TRecompute& rc = K().Session().recomputes[0];
  EXPECT_TRUE(rc.ok);
  EXPECT_EQ(rc.before.size(), 4u);
  EXPECT_EQ(rc.after.size(), 4u);
  EXPECT_EQ(Frames(from, 0x02).size(), 1u) << "one command";

  // As left within tolerance: the conclusion is given.
  Grid({{"1000", "1001"}, {"500", "500,5"}});
  win->Panel_Session->Button_Session_AsLeft->click();
  ASSERT_TRUE(K().Session().asLeft);
  EXPECT_EQ(session::Conclude(K().Session()).kind, session::TConclusion::TKind::Pass);
  EXPECT_TRUE(win->Panel_Session->Label_Session_Steps->text().contains(QStringLiteral("годен")));

  QTemporaryDir dir;
  ASSERT_TRUE(win->Panel_Session->SaveCertificateTo(dir.filePath(QStringLiteral("cert.pdf"))));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("cert.pdf"))));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("cert.csv"))));
  EXPECT_TRUE(win->Panel_Session->Label_Session_Result->text().contains(dir.filePath(QStringLiteral("cert"))));
}

TEST_F(SessionWindow, IsResumedWhenTheWindowOpensAgain) {
  Start();
  const std::string number = K().Session().header.documentNumber;
  ReadTable();
  Grid({{"1000", "1012"}});
  win->Panel_Session->Button_Session_AsFound->click();
  ASSERT_TRUE(K().Session().asFound);
  CloseWindow();  // as after a crash: nothing but the store is left
  test::BenchSlot().reset();
  QDir(TSessionKeeper::DefaultFolder()).removeRecursively();
  OpenWindow();
  ASSERT_TRUE(K().IsOpen());
  EXPECT_EQ(K().Session().header.documentNumber, number);
  ASSERT_TRUE(K().Session().asFound);
  EXPECT_EQ(K().Session().asFound->points[0].meter, 1012.0f);
  EXPECT_TRUE(win->Panel_Session->isVisible());
  // A new session gets the next number.
  win->Panel_Session->Button_Session_CloseClick();
  QMessageBox* ask = Message();
  ASSERT_NE(ask, nullptr) << "closing without an as-left verification asks first";
  ask->button(QMessageBox::Yes) ? ask->button(QMessageBox::Yes)->click() : ask->accept();
  ASSERT_TRUE(Wait([&] { return !K().IsOpen(); }, 30000));
  EXPECT_NE(NextNumber().toStdString(), number);
  OpenWindow();
  EXPECT_FALSE(K().IsOpen()) << "a closed session stays closed";
}

// A bench that counted its numbers in the settings goes on from there, once; the
// dialog says when the number is this computer's own, and such a number carries the
// bench's code.
TEST_F(SessionWindow, GoesOnFromTheOlderCounterAndSaysTheNumberIsLocal) {
  const int year = QDate::currentDate().year();
  const QString key = QStringLiteral("Session/Sequence%1").arg(year);
  QSettings().setValue(key, 41);
  win->ToolButton_Session->click();
  TForm_Session* d = nullptr;
  ASSERT_TRUE(Wait([&] { return (d = win->findChild<TForm_Session*>()) != nullptr; }));
  ASSERT_TRUE(Wait([&] { return d->Label_Session_Number->text().endsWith(QStringLiteral("-0042")); }))
      << d->Label_Session_Number->text().toStdString();
  EXPECT_TRUE(d->Label_Session_NumberNote->isVisible());
  EXPECT_TRUE(d->Label_Session_NumberNote->text().contains(QStringLiteral("счетчику этого компьютера")));
  const QString shown = d->Label_Session_Number->text();
  CloseWindow();
  OpenWindow();
  Start();
  const QString number = QString::fromStdString(K().Session().header.documentNumber);
  EXPECT_EQ(QStringLiteral("Документ № ") + number, shown) << "the number shown is the one taken";
  const QString code = test::Records().BenchCode();
  ASSERT_FALSE(code.isEmpty());
  EXPECT_TRUE(number.endsWith(QStringLiteral("-%1-%2-0042").arg(year).arg(code))) << number.toStdString();
  EXPECT_FALSE(QSettings().contains(key)) << "read once";
  EXPECT_TRUE(NextNumber().endsWith(QStringLiteral("-%1-%2-0043").arg(year).arg(code))) << NextNumber().toStdString();
}

// The dialog's values are kept with the program's settings ("Norlent", "Quadrix_V7"),
// beside the bench's other settings. What an older build kept apart, under the program's
// name, is offered where the program's settings have nothing, until a session starts.
TEST_F(SessionWindow, KeepsItsValuesInTheProgramsSettings) {
  QSettings older;  // where an older build kept them
  older.remove(QStringLiteral("Session"));
  older.setValue(QStringLiteral("Session/Edit_Session_Medium"), QStringLiteral("масло"));
  older.setValue(QStringLiteral("Session/Edit_Session_RefName"), QStringLiteral("УПМ-500"));
  QSettings program(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7"));
  program.setValue(QStringLiteral("Session/Edit_Session_RefName"), QStringLiteral("УПМ-1000"));
  win->ToolButton_Session->click();
  TForm_Session* d = nullptr;
  ASSERT_TRUE(Wait([&] { return (d = win->findChild<TForm_Session*>()) != nullptr; }));
  EXPECT_EQ(d->Edit_Session_Medium->text().toStdString(), "масло");
  EXPECT_EQ(d->Edit_Session_RefName->text().toStdString(), "УПМ-1000");
  d->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(win->findChild<TForm_Session*>(), nullptr);

  Start();  // types the operator, the reference, the model and serial; the medium stays
  program.sync();
  const auto kept = [&](const char* key) { return program.value(QLatin1String(key)).toString().toStdString(); };
  EXPECT_EQ(kept("Session/Edit_Session_Operator"), "Иванов И. И.");
  EXPECT_EQ(kept("Session/Edit_Session_RefName"), "УПМ-2000");
  EXPECT_EQ(kept("Session/Edit_Session_Medium"), "масло");
  EXPECT_FALSE(program.contains(QStringLiteral("Session/Edit_Session_Serial"))) << "each nameplate is typed afresh";
  older.sync();
  EXPECT_TRUE(older.allKeys().filter(QStringLiteral("Session/")).isEmpty()) << "taken once";
}

TEST_F(SessionWindow, AFailedSaveIsKeptAndWithholdsTheConclusion) {
  Start();
  ReadTable();
  // A faulty meter keeps its 20 °C zero point whatever is written.
  sim->device().StickRW(15);
  sim->device().StickRW(16);
  TTabZeroTemp& z = *win->TabSheet_0_Termo;
  z.Edit_0_T_20->setText("21");
  z.Edit_0_T_ns_20->setText("0,75");
  z.Edit_0_T_60->setText("61");
  z.Edit_0_T_ns_60->setText("2,5");
  z.Button_save_0_Kf_termoClick();
  ASSERT_TRUE(Wait([&] { return !z.Op->Busy(); }));
  Dismiss();
  ASSERT_EQ(K().Session().adjustments.size(), 1u);
  EXPECT_FALSE(K().Session().adjustments[0].ok);
  Grid({{"1000", "1001"}});
  win->Panel_Session->Button_Session_AsLeft->click();
  EXPECT_EQ(session::Conclude(K().Session()).kind, session::TConclusion::TKind::Withheld);
  const auto c = certificate::Build(K().Session(), u',');
  EXPECT_TRUE(c.conclusion.startsWith(QStringLiteral("Заключение не выдано")));
}

TEST_F(SessionWindow, NeedsAConnectedMeterAndAJudgedGrid) {
  Start();
  win->Panel_Session->Button_Session_AsFound->click();  // empty grid
  QMessageBox* m = Message();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->text().startsWith(QStringLiteral("Поверка не взята в сеанс"))) << m->text().toStdString();
  Dismiss();
  EXPECT_FALSE(K().Session().asFound);
  ReadTable();
  Grid({{"1000", "1001"}});
  P().SetCell(2, 1, QStringLiteral("1002"));  // changed since the recalculation
  win->Panel_Session->Button_Session_AsFound->click();
  ASSERT_NE(Message(), nullptr);
  Dismiss();
  EXPECT_FALSE(K().Session().asFound);
  dm->ClosePort();
  P().BT_RecalcClick();
  win->Panel_Session->Button_Session_AsFound->click();
  ASSERT_NE(Message(), nullptr);
  EXPECT_TRUE(Message()->text().contains(QStringLiteral("не подключен"))) << Message()->text().toStdString();
  Dismiss();
  EXPECT_FALSE(K().Session().asFound);
}

// The session is the bench's: a density saved in the settings window while «Калибровка»
// is closed enters it, and so does a recompute that ends after the window closed.
TEST_F(SessionWindow, WritesMadeWithTheWindowClosedEnterTheSession) {
  Start();
  ReadTable();
  win->ToolButton_Kf_Recalc->click();
  CloseWindow();
  TSessionKeeper& k = test::Bench().sessions;
  ASSERT_TRUE(Wait([&] { return k.Session().recomputes.size() == 1; }, 10000)) << "kept after the window closed";
  EXPECT_TRUE(k.Session().recomputes[0].ok);

  TForm_Settings settings(*dm, test::Records());
  settings.show();
  ASSERT_TRUE(Wait([&] { return !settings.LE_Plotnost->text().isEmpty(); }));
  settings.RestoreDensity(912.5f, QString::fromLatin1(kSimSerial));
  ASSERT_TRUE(Wait([&] { return !k.Session().adjustments.empty(); }, 10000));
  EXPECT_EQ(k.Session().adjustments[0].kind, "density");
  EXPECT_TRUE(k.Session().adjustments[0].ok);
  EXPECT_EQ(k.Session().adjustments[0].wrote, "all");
  settings.close();
  OpenWindow();
  EXPECT_TRUE(win->Panel_Session->Label_Session_Steps->text().contains(QStringLiteral("записей 1, пересчетов 1")))
      << win->Panel_Session->Label_Session_Steps->text().toStdString();
}

// A save refused before its first frame (the meter holds other values than the fields
// show) changed nothing: it is kept as such and holds no conclusion back. A verification
// taken again keeps the earlier one; the as-found rests once the meter was written to.
TEST_F(SessionWindow, ARefusedSaveHoldsNothingBackAndTheRecordKeepsEverything) {
  Start();
  ReadTable();
  Grid({{"1000", "1012"}});
  win->Panel_Session->Button_Session_AsFound->click();
  Grid({{"1000", "1011"}});
  win->Panel_Session->Button_Session_AsFound->click();
  ASSERT_NE(Message(), nullptr) << "taking it again asks";
  Message()->button(QMessageBox::Yes) ? Message()->button(QMessageBox::Yes)->click() : Message()->accept();
  ASSERT_EQ(K().Session().superseded.size(), 1u);
  EXPECT_EQ(K().Session().superseded[0].verification.points[0].meter, 1012.0f);
  EXPECT_EQ(K().Session().asFound->points[0].meter, 1011.0f);

  sim->device().SetRWFloat(21, 777.0f);  // Q Max changed behind the fields
  R().Button_save_Rashod_Kf->click();
  ASSERT_TRUE(Drain());
  Dismiss();
  ASSERT_EQ(K().Session().adjustments.size(), 1u);
  EXPECT_FALSE(K().Session().adjustments[0].ok);
  EXPECT_EQ(K().Session().adjustments[0].wrote, "none");
  EXPECT_TRUE(QString::fromStdString(K().Session().adjustments[0].outcome).startsWith(QStringLiteral("не записано, прибор не изменен")));
  EXPECT_TRUE(win->Panel_Session->Button_Session_AsFound->isEnabled()) << "nothing was written";
  Grid({{"1000", "1001"}});
  win->Panel_Session->Button_Session_AsLeft->click();
  EXPECT_EQ(session::Conclude(K().Session()).kind, session::TConclusion::TKind::Pass);

  ReadTable();
  R().Button_save_Rashod_Kf->click();
  ASSERT_TRUE(Drain());
  ASSERT_EQ(K().Session().adjustments.size(), 2u);
  EXPECT_TRUE(K().Session().adjustments[1].ok);
  EXPECT_FALSE(win->Panel_Session->Button_Session_AsFound->isEnabled());
  EXPECT_FALSE(win->Panel_Session->Button_Session_AsFound->toolTip().isEmpty());
}

// «Закрыть сеанс» asks first, «Нет» by default, also with a conclusion given; the next
// session's strip does not show the last one's words.
TEST_F(SessionWindow, ClosingAsksFirstAndTheNextSessionStartsClean) {
  Start();
  ReadTable();
  Grid({{"1000", "1001"}});
  win->Panel_Session->Button_Session_AsLeft->click();
  ASSERT_EQ(session::Conclude(K().Session()).kind, session::TConclusion::TKind::Pass);
  QTemporaryDir dir;
  ASSERT_TRUE(win->Panel_Session->SaveCertificateTo(dir.filePath(QStringLiteral("cert.pdf"))));
  ASSERT_TRUE(win->Panel_Session->Label_Session_Result->text().startsWith(QStringLiteral("Сертификат сохранен")));

  win->Panel_Session->Button_Session_CloseClick();
  QMessageBox* ask = Message();
  ASSERT_NE(ask, nullptr) << "asks even with a conclusion";
  EXPECT_EQ(ask->defaultButton(), ask->button(QMessageBox::No));
  ask->button(QMessageBox::No)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(K().IsOpen());
  win->Panel_Session->Button_Session_CloseClick();
  ASSERT_NE(Message(), nullptr);
  Message()->button(QMessageBox::Yes)->click();
  ASSERT_TRUE(Wait([&] { return !K().IsOpen(); }, 30000));

  Start();
  EXPECT_TRUE(win->Panel_Session->Label_Session_Result->isHidden());
  EXPECT_TRUE(win->Panel_Session->Label_Session_Result->text().isEmpty());
}

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
