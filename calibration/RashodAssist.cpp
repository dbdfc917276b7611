/*
 * Helps the operator fill the points of the flow calibration tab from the meter and check them
 * before saving. OnLive feeds each live Δt to both steadiness marks, and OnAverages passes on the
 * averaging time the device reports. TakeClick relies on the averaging mark's verdict before it
 * copies the averaged Δt and the reference flow into a point, and it remembers the run so that one
 * average does not fill two points. PreviewClick fits the entered points, colours the suspect rows
 * and opens the curve.
 */
#include "RashodAssist.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "DeviceOp.h"
#include "KalibrContext.h"
#include "FormShowCurve.h"
#include "NumberText.h"
#include "Origin.h"
#include "SteadyMark.h"
#include "TabRashod.h"
#include "UiKit.h"

namespace dravo {

namespace {

QLabel* Caption(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setFont(ui::PxFont(12));
  return l;
}

}  // namespace

// The tab is the QObject parent and deletes this object with itself. Its point fields must already
// exist, because the loop below reads their geometry and connects to them.
TRashodAssist::TRashodAssist(TTabRashod& tab, TKalibrContext& f, QWidget* panel)
    : QObject(&tab), T(tab), F(f) {
  Strip = new QWidget(&tab);
  Strip->setObjectName(QStringLiteral("Panel_Rashod_Assist"));
  // Rows, so the window keeps its designed width: the reference and the preview button
  // above, each mark on a row of its own under them.
  auto* rows = new QVBoxLayout(Strip);
  rows->setContentsMargins(4, 2, 4, 2);
  rows->setSpacing(2);
  auto* lay = new QHBoxLayout;
  auto* marks = new QHBoxLayout;
  auto* marks2 = new QHBoxLayout;
  rows->addLayout(lay);
  rows->addLayout(marks);
  rows->addLayout(marks2);
  lay->addWidget(Caption(Strip, QStringLiteral("Эталон сейчас (кг/ч)")));
  Edit_Etalon_Now = new QLineEdit(Strip);
  Edit_Etalon_Now->setObjectName(QStringLiteral("Edit_Etalon_Now"));
  // Wide enough for the sample text in the current font, and at least 90 pixels.
  Edit_Etalon_Now->setFixedWidth(std::max(90, ui::EditWidthFor(Edit_Etalon_Now, QStringLiteral("-12345,678"))));
  Edit_Etalon_Now->setToolTip(QStringLiteral("Расход эталонной установки для кнопок «Взять»"));
  lay->addWidget(Edit_Etalon_Now);
  QLabel* now = Caption(Strip, QStringLiteral("Δt текущее:"));
  marks->addWidget(now);
  // The live Δt over the same 15 s as the moving averages of the other tabs.
  Mark_Q_Kalibr_Ns = new TSteadyMark(Strip, QStringLiteral("Mark_Q_Kalibr_Ns"), TSteadyQuantity::RashodNs,
                                     kLiveLen, kLiveLen);
  marks->addWidget(Mark_Q_Kalibr_Ns);
  marks->addStretch(1);
  QLabel* avg = Caption(Strip, QStringLiteral("Δt среднее:"));
  // The two marks one under the other.
  const int captionW = ui::LabelWidthFor(avg, {now->text(), avg->text()});
  now->setFixedWidth(captionW);
  avg->setFixedWidth(captionW);
  marks2->addWidget(avg);
  // The device's averaging is judged by the live Δt samples polled while it runs, not
  // by the successive averaged values: those change less and less as the average grows,
  // so they would look steady even while the flow drifts.
  Mark_Q_Kalibr_Sred = new TSteadyMark(Strip, QStringLiteral("Mark_Q_Kalibr_Sred"), TSteadyQuantity::RashodNs,
                                       100000, kSredMin);
  marks2->addWidget(Mark_Q_Kalibr_Sred);
  marks2->addStretch(1);
  lay->addStretch(1);
  Button_Preview = new QPushButton(QStringLiteral("Предпросмотр"), Strip);
  Button_Preview->setObjectName(QStringLiteral("Button_Preview"));
  Button_Preview->setToolTip(QStringLiteral("Кривая, которую прибор рассчитает по точкам в полях"));
  lay->addWidget(Button_Preview);
  connect(Button_Preview, &QPushButton::clicked, this, &TRashodAssist::PreviewClick);

  for (int k = 0; k < kPoints; ++k) {
    auto* b = new QPushButton(QStringLiteral("Взять"), panel);
    b->setObjectName(QStringLiteral("Button_Take_") + QString::number(k + 1));
    b->setFont(ui::PxFont(11));
    b->setToolTip(QStringLiteral("Δt среднее прибора и «Эталон сейчас» в эту точку"));
    // The button is placed from the field's geometry, so panel must be the field's parent and the
    // field must already be in position. QRect::right() is x + width - 1: a field at x 100 and 80
    // wide gives 179, the button starts at 184, and 4 pixels stay free.
    const QRect r = T.Edit_Q_Pribor[k]->geometry();
    b->setGeometry(r.right() + 5, r.top(), 52, r.height());
    Button_Take[k] = b;
    connect(b, &QPushButton::clicked, this, [this, k] { TakeClick(k); });
    // A typed correction clears the preview's mark on that row.
    for (QLineEdit* e : {T.Edit_Q_Etalon[k], T.Edit_Q_Pribor[k]})
      connect(e, &QLineEdit::textChanged, this, [this, k] { MarkSuspect(k, NAN); });
  }
}

bool TRashodAssist::AveragingRunning() const { return Mark_Q_Kalibr_Sred->AveragingRunning(); }

void TRashodAssist::OnLive(const TQ_kalibr_Rashod& q) {
  // One time stamp serves both marks, so they see the same sample at the same moment.
  const double t = SteadyNow();
  Mark_Q_Kalibr_Ns->Add(t, q.Q_Ns_float);
  Mark_Q_Kalibr_Sred->AddAveraged(t, q.Q_Ns_float);
}

void TRashodAssist::OnAverages(const TQ_kalibr_Rashod& q) {
  // A time that does not parse is skipped, and the mark keeps what it was last told.
  if (const auto time = ParseDecimal(q.Time_ms)) Mark_Q_Kalibr_Sred->AveragingTime(*time);
}

// Returns the refusal it has also shown, or nullopt once the point is filled. No field changes
// until all checks have passed.
std::optional<QString> TRashodAssist::TakeClick(int k) {
  QString why;
  const TSteadyVerdict& v = Mark_Q_Kalibr_Sred->Verdict();
  const auto dt = entry::Value(T.Edit_Q_Kalibr_Ns_usred);
  const auto et = entry::Value(Edit_Etalon_Now);
  const TDM_1& dm = F.Dm();
  // The first check that fails gives the message, so the order matters: connection and fresh
  // answers come before the average itself, then whose run it is, whether it was already taken,
  // and whether it has stopped. Only then does the steadiness verdict count, and the reference
  // field comes last. Both records are tested for staleness, as the average is judged by the live
  // samples.
  if (!dm.PortOpen() || !dm.Connection().open)
    why = QStringLiteral("Прибор не найден: среднее Δt в поле не текущее. Подключите прибор и повторите "
                         "усреднение.");
  else if (dm.Stale(R_Q_Sred) || dm.Stale(R_Q_Ns))
    why = QStringLiteral("Прибор не отвечает: среднее Δt в поле не текущее. Дождитесь ответа прибора.");
  else if (!F.Opros_Rashod_Kalibr_enable || !dt || Mark_Q_Kalibr_Sred->LastAveragingTime() <= 0)
    why = QStringLiteral("Нет среднего Δt прибора: запустите опрос и усреднение («Старт усред.»).");
  else if (F.SredRun.owner != &T)
    why = QStringLiteral("Усреднение запущено не с этой вкладки: нажмите «Сброс усред.» и «Старт усред.» здесь.");
  else if (F.SredRun.run == FTakenRun)
    why = QStringLiteral("Это среднее уже взято в точку %1: для новой точки сбросьте и запустите усреднение "
                         "(«Сброс усред.», «Старт усред.»).")
              .arg(FTakenPoint + 1);
  else if (AveragingRunning())
    why = QStringLiteral("Усреднение прибора ещё идёт: нажмите «Стоп усред.» и дождитесь, пока время "
                         "усреднения перестанет расти.");
  else if (Mark_Q_Kalibr_Sred->Gap())
    why = QStringLiteral("Связь с прибором прерывалась во время усреднения: часть отсчётов Δt не проверена. "
                         "Сбросьте усреднение и повторите.");
  else if (!v.known)
    why = QStringLiteral("Слишком мало отсчётов Δt за время усреднения: усредняйте дольше.");
  else if (!v.steady)
    why = QStringLiteral("Δt за время усреднения нестабильно (%1): сбросьте усреднение и повторите, когда "
                         "расход установится.")
              .arg(Mark_Q_Kalibr_Sred->Label_Values->text());
  else if (!et)
    why = QStringLiteral("Введите расход эталонной установки в поле «Эталон сейчас (кг/ч)».");
  if (!why.isEmpty()) {
    ui::ShowMessage(&T, why);
    return why;
  }
  // The text is copied as displayed, so the point holds the digits the operator saw. A changed
  // text also fires textChanged, which clears a suspect mark left on this row.
  T.Edit_Q_Pribor[k]->setText(T.Edit_Q_Kalibr_Ns_usred->text());
  origin::Set(T.Edit_Q_Pribor[k], dm.Connection());  // the meter's own Δt, of the meter connected now
  T.Edit_Q_Etalon[k]->setText(Edit_Etalon_Now->text().trimmed());
  // Recorded only on success, so a refused click does not use up the run. The point is kept
  // zero-based; the message about a repeated take adds 1.
  FTakenRun = F.SredRun.run;
  FTakenPoint = k;
  return std::nullopt;
}

// Any finite dev marks the row, even 0; NAN or infinity clears it. Both fields are coloured
// because the deviation does not tell which one was mistyped. The tip shows three decimals with
// the program's separator, so 0.4567 reads 0,457 under a decimal comma.
void TRashodAssist::MarkSuspect(int k, double dev) {
  const bool on = std::isfinite(dev);
  for (QLineEdit* e : {T.Edit_Q_Etalon[k], T.Edit_Q_Pribor[k]}) {
    e->setStyleSheet(on ? QStringLiteral("QLineEdit { background: #ffd27f; }") : QString());
    e->setToolTip(on ? QStringLiteral("Точка заметно отходит от кривой предпросмотра (%1 % от Q Max): "
                                      "возможно, ошибка ввода")
                           .arg(QString::number(dev, 'f', 3).replace(QLatin1Char('.'), F.Dec()))
                     : QString());
  }
}

void TRashodAssist::PreviewClick() {
  QString error;
  const auto d = T.CurveCreateData(&error);
  if (!d) {
    ui::ShowMessage(&T, error);
    return;
  }
  const TFitPreview p = PreviewFit(d->Et, d->Pr, d->Qmax);
  FPreview = p;
  // Each row is marked or cleared before the verdict is looked at, so marks of an earlier preview
  // do not outlast a fit that fails.
  for (int k = 0; k < kPoints; ++k) MarkSuspect(k, IsSuspect(p, k) ? p.looDev[k] : NAN);
  // No curve window opens for a failed fit. Any verdict other than Ok and IllConditioned is
  // reported as values that are not numbers.
  if (p.verdict != TFitVerdict::Ok) {
    ui::ShowMessage(&T, p.verdict == TFitVerdict::IllConditioned
                            ? QStringLiteral("Значения столбца «Δt (нс)» почти совпадают: прибор не сможет "
                                             "построить по ним кубический полином. Проверьте точки.")
                            : QStringLiteral("В точках есть значения, которые не являются числами."));
    return;
  }
  QStringList labels;
  for (int k = 0; k < kPoints; ++k) labels << T.Label_Q_P[k]->text();
  // The form belongs to the tab's top-level window, which deletes it at the latest when it is
  // destroyed itself.
  auto* w = new TForm_Show_Curve(T.window());
  w->SetPreview(p, labels);
  w->Initialize(*d);
  w->show();
}

}  // namespace dravo
