#include "KalibrSnapshot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "Certificate.h"
#include "DeviceOp.h"
#include "FormHistory.h"
#include "FormKalibrovka.h"
#include "FormSession.h"
#include "FormSessions.h"
#include "FormShowCurve.h"
#include "SessionKeeper.h"
#include "SessionStrip.h"
#include "Snapshot.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

namespace dravo {

namespace {

bool Filled(std::initializer_list<const QLineEdit*> edits) {
  for (const QLineEdit* e : edits)
    if (!e || e->text().isEmpty()) return false;
  return true;
}

}  // namespace

void AddKalibrSnapshotSteps(TStepRunner& run, std::function<QWidget*()> window, const QString& dir) {
  auto K = [window] { return qobject_cast<TForm_Kalibrovka*>(window()); };
  // On a real meter nothing is written: no save, no command; the windows that show a
  // save (history, session, certificate) show what the run has without one.
  const bool writes = run.MeterWrites();
  const QString kName = QStringLiteral("TForm_Kalibrovka.");
  // A step on the calibration window acts only while the window is there.
  auto InK = [K](const QString& what, std::function<void(TForm_Kalibrovka*)> act) {
    return TStepRunner::TStep{what, [K] { return K() != nullptr; }, [K, act] { act(K()); }, 0};
  };
  // A step that waits for values of the calibration window.
  auto UntilK = [K](const QString& what, std::function<bool(TForm_Kalibrovka*)> ready, int ms) {
    return TStepRunner::TStep{what, [K, ready] { return K() && ready(K()); }, {}, ms};
  };

  run.Add(UntilK("calibration window", [](TForm_Kalibrovka*) { return true; }, 5000));
  // Thermometer: read the points, poll the ADC code.
  run.Add(InK("thermometer", [](TForm_Kalibrovka* k) {
    k->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabTermo);
    k->TabSheet_Termo->Button_read_Kf_termo->click();
    k->TabSheet_Termo->Button_Start_opros_ADC_Termo->click();
  }));
  run.Add(UntilK("thermometer values", [](TForm_Kalibrovka* k) {
    return Filled({k->TabSheet_Termo->Edit_T_B, k->TabSheet_Termo->Edit_Termo_ADC_Sred});
  }, 8000));
  run.AddPause(2500);
  run.Add(InK("write thermometer", [dir, kName](TForm_Kalibrovka* k) { WriteSnapshotStep(k, dir, kName + "TabSheet_Termo"); }));
  // Zero against temperature.
  run.Add(InK("zero", [](TForm_Kalibrovka* k) {
    k->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabZeroTemp);
    k->TabSheet_0_Termo->Button_read_0_Kf_termo->click();
    k->TabSheet_0_Termo->Button_Start_opros_0_Termo->click();
  }));
  run.Add(UntilK("zero values", [](TForm_Kalibrovka* k) {
    return Filled({k->TabSheet_0_Termo->Edit_0_T_B, k->TabSheet_0_Termo->Edit_0_Termo_temp_sred});
  }, 8000));
  run.AddPause(2500);
  run.Add(InK("write zero", [dir, kName](TForm_Kalibrovka* k) { WriteSnapshotStep(k, dir, kName + "TabSheet_0_Termo"); }));
  // Flow: read the table, poll the live Δt and the device's averages.
  run.Add(InK("flow", [writes](TForm_Kalibrovka* k) {
    k->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabRashod);
    k->TabSheet_Rashod->Button_read_Rashod_Kf->click();
    k->TabSheet_Rashod->Button_Start_Rashod_kalibr->click();
    if (writes) k->TabSheet_Rashod->Button14->click();  // start the device's averaging: a command
  }));
  run.Add(UntilK("flow values", [](TForm_Kalibrovka* k) {
    const TTabRashod* t = k->TabSheet_Rashod;
    return Filled({t->Edit_Q_Max, t->Edit_Rashod_D, t->Edit_Q_Pribor[12], t->Edit_Q_Kalibr_Ns});
  }, 8000));
  run.AddPause(2500);
  run.Add(InK("write flow", [dir, kName](TForm_Kalibrovka* k) { WriteSnapshotStep(k, dir, kName + "TabSheet_Rashod"); }));
  // The curve of the table just read.
  run.Add(InK("curve", [](TForm_Kalibrovka* k) { k->TabSheet_Rashod->Button_Show_Curve->click(); }));
  run.Add({"curve window",
           [K] { return K() && K()->findChild<TForm_Show_Curve*>() != nullptr; },
           [K, dir] {
             auto* c = K()->findChild<TForm_Show_Curve*>();
             WriteSnapshotStep(c, dir, WindowClassName(c));
             // The deviation marks are drawn, not widgets: add them to the texts.
             QFile f(dir + QStringLiteral("/TForm_Show_Curve.json"));
             if (f.open(QIODevice::ReadOnly)) {
               QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
               f.close();
               o[QStringLiteral("Series2.Marks")] = QJsonArray::fromStringList(c->MarkTexts());
               if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                 f.write(QJsonDocument(o).toJson(QJsonDocument::Indented));
             }
           },
           5000});
  // A save of the flow table with one reference a little changed, then its record in
  // the calibration history (without a save, the run's own history: empty).
  if (writes) {
    run.Add(InK("flow save", [](TForm_Kalibrovka* k) {
      TTabRashod* t = k->TabSheet_Rashod;
      k->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabRashod);
      QLineEdit* e = t->Edit_Q_Etalon[1];  // a row the history picture shows
      if (const auto v = entry::Value(e))
        e->setText(QString::number(double(*v) * 1.0002, 'f', 2).replace('.', k->Dec()));
      t->Button_save_Rashod_Kf->click();
    }));
    run.Add(UntilK("flow saved", [](TForm_Kalibrovka* k) { return !k->TabSheet_Rashod->Op->Busy(); }, 15000));
  }
  run.Add(InK("history", [](TForm_Kalibrovka* k) { k->ToolButton_HistoryClick(); }));
  run.Add({"history window",
           [K] {
             // The history reads its file in the background: wait for its records.
             auto* h = K() ? K()->findChild<TForm_History*>() : nullptr;
             return h && !h->Loading();
           },
           [K, dir] {
             auto* h = K()->findChild<TForm_History*>();
             WriteSnapshotStep(h, dir, WindowClassName(h));
             h->close();
           },
           5000});
  // Verification: poll and show the live flow.
  run.Add(InK("verification", [](TForm_Kalibrovka* k) {
    k->PageControl1->setCurrentIndex(TForm_Kalibrovka::kTabPoverka);
    k->TabSheet_Poverka->Button3->click();
  }));
  run.Add(UntilK("verification values", [](TForm_Kalibrovka* k) {
    return Filled({k->TabSheet_Poverka->Edit_Q_Poverka_Qm, k->TabSheet_Poverka->Edit_Q_Poverka_Qm_Sred});
  }, 8000));
  // Three rows of a verification, judged against the tolerance.
  run.Add(InK("verification rows", [](TForm_Kalibrovka* k) {
    TTabPoverka* p = k->TabSheet_Poverka;
    const QString d = k->Dec();
    const char* rows[][3] = {{"1000", "1001.2", "Q Max"}, {"500", "500.9", "0,5 Q Max"}, {"100", "100.3", "0,1 Q Max"}};
    for (int r = 0; r < 3; ++r) {
      p->SetCell(1, r + 1, QString::fromLatin1(rows[r][0]));
      p->SetCell(2, r + 1, QString::fromLatin1(rows[r][1]).replace('.', d));
      p->SetCell(7, r + 1, QString::fromUtf8(rows[r][2]).replace(',', d));
    }
    p->BT_RecalcClick();
  }));
  run.AddPause(2000);
  run.Add(InK("write verification", [dir, kName](TForm_Kalibrovka* k) { WriteSnapshotStep(k, dir, kName + "TabSheet_Poverka"); }));

  // A whole calibration session: the rows above as found, the flow table saved and
  // recomputed (on the simulated meter), the rows again as left, its certificate. The
  // run's records are its own and new: no session is open before.
  run.Add(InK("session", [](TForm_Kalibrovka* k) { k->ToolButton_Session->click(); }));
  run.Add(UntilK("session dialog", [](TForm_Kalibrovka* k) { return k->findChild<TForm_Session*>() != nullptr; }, 5000));
  run.Add(InK("session header", [](TForm_Kalibrovka* k) {
    auto* d = k->findChild<TForm_Session*>();
    const QString d0 = k->Dec();
    d->Edit_Session_Operator->setText(QStringLiteral("Иванов И. И."));
    d->Edit_Session_RefName->setText(QStringLiteral("Проливная установка УПМ-2000"));
    d->Edit_Session_RefCert->setText(QStringLiteral("С-ГЭ/12-2026"));
    d->Edit_Session_RefCertDate->setText(QStringLiteral("01.02.2026"));
    d->Edit_Session_RefU->setText(QStringLiteral("0.05").replace('.', d0));
    d->Edit_Session_Medium->setText(QStringLiteral("вода"));
    d->Edit_Session_MediumT->setText(QStringLiteral("20.4").replace('.', d0));
    d->Edit_Session_MediumP->setText(QStringLiteral("0.25").replace('.', d0));
    d->Edit_Session_AmbientT->setText(QStringLiteral("21.5").replace('.', d0));
    d->Edit_Session_Model->setText(QStringLiteral("DRAVO-25"));
    d->Edit_Session_Serial->setText(QStringLiteral("250117"));
    d->accept();
  }));
  run.Add(UntilK("session started", [](TForm_Kalibrovka* k) { return k->Session->IsOpen(); }, 10000));
  run.Add(InK("as found", [](TForm_Kalibrovka* k) { k->Panel_Session->Button_Session_AsFoundClick(); }));
  if (writes) {
    run.Add(InK("session flow save", [](TForm_Kalibrovka* k) { k->TabSheet_Rashod->Button_save_Rashod_Kf->click(); }));
    run.Add(UntilK("session flow saved", [](TForm_Kalibrovka* k) { return !k->TabSheet_Rashod->Op->Busy(); }, 15000));
    run.Add(InK("recompute", [](TForm_Kalibrovka* k) { k->ToolButton_Kf_Recalc->click(); }));
    run.Add(UntilK("recomputed", [](TForm_Kalibrovka* k) { return !k->Session->Session().recomputes.empty(); }, 10000));
  }
  run.Add(InK("as left", [](TForm_Kalibrovka* k) {
    TTabPoverka* p = k->TabSheet_Poverka;
    const char* meter[] = {"1000.4", "500.2", "100.05"};
    for (int r = 0; r < 3; ++r) p->SetCell(2, r + 1, QString::fromLatin1(meter[r]).replace('.', k->Dec()));
    p->BT_RecalcClick();
    k->Panel_Session->Button_Session_AsLeftClick();
  }));
  run.Add(InK("certificate", [dir, kName](TForm_Kalibrovka* k) {
    const auto c = certificate::Build(k->Session->Session(), k->Dec().front());
    QString error;
    if (!certificate::Write(dir + QStringLiteral("/Certificate.pdf"), c, k->Dec().front(), &error))
      std::fprintf(stderr, "dravolink: %s\n", qPrintable(error));
    WriteSnapshotStep(k, dir, kName + "Session");
  }));
  // The run's sessions: the one above, still open, with its conclusion.
  run.Add(InK("sessions", [](TForm_Kalibrovka* k) { k->ToolButton_SessionsClick(); }));
  run.Add({"sessions window",
           [K] {
             auto* s = K() ? K()->findChild<TForm_Sessions*>() : nullptr;
             return s && !s->Loading();
           },
           [K, dir] {
             auto* s = K()->findChild<TForm_Sessions*>();
             WriteSnapshotStep(s, dir, WindowClassName(s));
             s->close();
           },
           5000});
}

}  // namespace dravo
