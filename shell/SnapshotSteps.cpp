#include "SnapshotSteps.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "DeviceOp.h"
#include "FormHistory.h"
#include "FormKalibrovka.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "FormShowCurve.h"
#include "Snapshot.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

namespace dravo {

namespace {

void Write(QWidget* w, const QString& dir, const QString& name) {
  if (w && !WriteWindowSnapshot(w, dir, name))
    std::fprintf(stderr, "dravolink: cannot write %s/%s\n", qPrintable(dir), qPrintable(name));
}

bool Filled(std::initializer_list<const QLineEdit*> edits) {
  for (const QLineEdit* e : edits)
    if (!e || e->text().isEmpty()) return false;
  return true;
}

// A pause on the event loop, so live values and charts gather a few samples.
void AddPause(TStepRunner& run, int ms) {
  auto t0 = std::make_shared<qint64>(0);
  run.Add({"pause", {}, [t0] { *t0 = QDateTime::currentMSecsSinceEpoch(); }, 0, false});
  run.Add({"pause", [t0, ms] { return QDateTime::currentMSecsSinceEpoch() - *t0 >= ms; }, {}, ms + 5000, false});
}

}  // namespace

void AddSnapshotSteps(TStepRunner& run, TForm_Main& m, const QString& dir) {
  auto K = [&m] { return qobject_cast<TForm_Kalibrovka*>(m.KalibrWindow()); };
  const QString kName = QStringLiteral("TForm_Kalibrovka.");

  run.Add({"connect", {}, [&m] { m.ToolButton_Port->click(); }, 0, true});
  run.Add({"first live readings", [&m] { return !m.LE_Rashod_M->text().isEmpty(); }, {}, 10000, true});
  run.Add({"settings window", {}, [&m] { m.ToolButton_Settings->click(); }, 0, true});
  run.Add({"device settings",
           [&m] {
             auto* s = qobject_cast<TForm_Settings*>(m.SettingsWindow());
             return s && !s->LE_Plotnost->text().isEmpty();
           },
           {}, 5000, false});

  run.Add({"calibration window", {}, [&m] { m.ToolButton_Kalibr->click(); }, 0, true});
  // Thermometer: read the points, poll the ADC code.
  run.Add({"thermometer", {}, [K] {
             K()->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabTermo);
             K()->TabSheet_Termo->Button_read_Kf_termo->click();
             K()->TabSheet_Termo->Button_Start_opros_ADC_Termo->click();
           }, 0, true});
  run.Add({"thermometer values", [K] {
             return Filled({K()->TabSheet_Termo->Edit_T_B, K()->TabSheet_Termo->Edit_Termo_ADC_Sred});
           }, {}, 8000, false});
  AddPause(run, 2500);
  run.Add({"write thermometer", {}, [K, dir, kName] { Write(K(), dir, kName + "TabSheet_Termo"); }, 0, true});
  // Zero against temperature.
  run.Add({"zero", {}, [K] {
             K()->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabZeroTemp);
             K()->TabSheet_0_Termo->Button_read_0_Kf_termo->click();
             K()->TabSheet_0_Termo->Button_Start_opros_0_Termo->click();
           }, 0, true});
  run.Add({"zero values", [K] {
             return Filled({K()->TabSheet_0_Termo->Edit_0_T_B, K()->TabSheet_0_Termo->Edit_0_Termo_temp_sred});
           }, {}, 8000, false});
  AddPause(run, 2500);
  run.Add({"write zero", {}, [K, dir, kName] { Write(K(), dir, kName + "TabSheet_0_Termo"); }, 0, true});
  // Flow: read the table, poll the live Δt and the device's averages.
  run.Add({"flow", {}, [K] {
             K()->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabRashod);
             K()->TabSheet_Rashod->Button_read_Rashod_Kf->click();
             K()->TabSheet_Rashod->Button_Start_Rashod_kalibr->click();
             K()->TabSheet_Rashod->Button14->click();  // start the device's averaging
           }, 0, true});
  run.Add({"flow values", [K] {
             const TTabRashod* t = K()->TabSheet_Rashod;
             return Filled({t->Edit_Q_Max, t->Edit_Rashod_D, t->Edit_Q_Pribor[12], t->Edit_Q_Kalibr_Ns});
           }, {}, 8000, false});
  AddPause(run, 2500);
  run.Add({"write flow", {}, [K, dir, kName] { Write(K(), dir, kName + "TabSheet_Rashod"); }, 0, true});
  // The curve of the table just read.
  run.Add({"curve", {}, [K] { K()->TabSheet_Rashod->Button_Show_Curve->click(); }, 0, true});
  run.Add({"write curve", [K] { return K()->findChild<TForm_Show_Curve*>() != nullptr; }, [K, dir] {
             auto* c = K()->findChild<TForm_Show_Curve*>();
             Write(c, dir, WindowClassName(c));
             // The deviation marks are drawn, not widgets: add them to the texts.
             QFile f(dir + QStringLiteral("/TForm_Show_Curve.json"));
             if (f.open(QIODevice::ReadOnly)) {
               QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
               f.close();
               o[QStringLiteral("Series2.Marks")] = QJsonArray::fromStringList(c->MarkTexts());
               if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                 f.write(QJsonDocument(o).toJson(QJsonDocument::Indented));
             }
           }, 5000, false});
  // A save of the flow table with one reference a little changed, then its record in
  // the calibration history.
  run.Add({"flow save", {}, [K] {
             TTabRashod* t = K()->TabSheet_Rashod;
             K()->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabRashod);
             QLineEdit* e = t->Edit_Q_Etalon[1];  // a row the history picture shows
             if (const auto v = entry::Value(e)) e->setText(QString::number(double(*v) * 1.002, 'f', 2).replace('.', K()->Dec()));
             t->Button_save_Rashod_Kf->click();
           }, 0, true});
  run.Add({"flow saved", [K] { return !K()->TabSheet_Rashod->Op->Busy(); }, {}, 15000, false});
  run.Add({"history", {}, [K] { K()->ToolButton_HistoryClick(); }, 0, true});
  run.Add({"write history", [K] {
             auto* h = K()->findChild<TForm_History*>();
             return h && !h->Loading();
           }, [K, dir] {
             auto* h = K()->findChild<TForm_History*>();
             Write(h, dir, WindowClassName(h));
             h->close();
           }, 5000, false});
  // Verification: poll and show the live flow.
  run.Add({"verification", {}, [K] {
             K()->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabPoverka);
             K()->TabSheet_Poverka->Button3->click();
           }, 0, true});
  run.Add({"verification values", [K] {
             return Filled({K()->TabSheet_Poverka->Edit_Q_Poverka_Qm, K()->TabSheet_Poverka->Edit_Q_Poverka_Qm_Sred});
           }, {}, 8000, false});
  // Three rows of a verification, judged against the tolerance.
  run.Add({"verification rows", {}, [K] {
             TTabPoverka* p = K()->TabSheet_Poverka;
             const QString d = K()->Dec();
             const char* rows[][3] = {{"1000", "1001.2", "Q Max"}, {"500", "500.9", "0,5 Q Max"}, {"100", "100.3", "0,1 Q Max"}};
             for (int r = 0; r < 3; ++r) {
               p->SetCell(1, r + 1, QString::fromLatin1(rows[r][0]));
               p->SetCell(2, r + 1, QString::fromLatin1(rows[r][1]).replace('.', d));
               p->SetCell(7, r + 1, QString::fromUtf8(rows[r][2]).replace(',', d));
             }
             p->BT_RecalcClick();
           }, 0, true});
  AddPause(run, 2000);
  run.Add({"write verification", {}, [K, dir, kName] { Write(K(), dir, kName + "TabSheet_Poverka"); }, 0, true});

  // The traffic log with the last second's frames.
  run.Add({"traffic log", {}, [&m] { m.ToolButton_Log->click(); }, 0, true});
  AddPause(run, 1000);
  run.Add({"write traffic log", {}, [&m, dir] {
             if (QWidget* l = m.LogWindow()) Write(l, dir, WindowClassName(l));
           }, 0, true});

  // The main and settings windows last, with the counters of the whole run.
  run.Add({"write", {}, [&m, dir] {
             Write(&m, dir, WindowClassName(&m));
             if (QWidget* s = m.SettingsWindow()) Write(s, dir, WindowClassName(s));
           }, 0, true});
}

}  // namespace dravo
