/*
 * Builds the thermometer tab and ties its controls to the shared two-point code. Table() bundles
 * the point and coefficient fields, the register blocks and Op; reading, saving, restoring and
 * showing replies all go through that bundle. Requests leave by way of Op and the answers come
 * back through OnPortRx. Live ADC samples take a separate path, OnPortRx_ADC, to the fields, the
 * chart, the average and the steadiness mark, while Start and Stop only switch a polling flag in
 * the shared context F.
 */
#include "TabTermo.h"

#include "SteadyMark.h"

#include <QPointer>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "DeviceOp.h"
#include "KalibrContext.h"
#include "History.h"
#include "LiveChart.h"
#include "NumberText.h"
#include "SaveCheck.h"
#include "UiKit.h"

namespace dravo {

using namespace twopoint;

// Widgets and Op are made first and signals connected last, so no click can reach a pointer that
// is still unset.
TTabTermo::TTabTermo(TKalibrContext& f) : TKalibrTab(f, QStringLiteral("TabSheet_Termo")) {
  QWidget* p = Panel_Termo = MakePanel(this, QStringLiteral("Panel_Termo"));
  Label_Termo_Kf = MakeHeading(p, QStringLiteral("Label_Termo_Kf"), QStringLiteral("Коэффициенты калибровки термометра"));
  MakeCoefficients(p, QStringLiteral("Edit_T_A"), &Edit_T_A, QStringLiteral("Edit_T_B"), &Edit_T_B);
  MakeText(p, QStringLiteral("Label_T_Col_Temp"), QStringLiteral("Температура (°C)"), QRect(kColL, kTopHead, kColW, 17),
           Qt::AlignCenter);
  MakeText(p, QStringLiteral("Label_T_Col_ADC"), QStringLiteral("Коды АЦП"), QRect(kColR, kTopHead, kColW, 17),
           Qt::AlignCenter);
  MakeText(p, QStringLiteral("Label_T_20"), QStringLiteral("~ 20 °C"), QRect(8, kTop20, kColL - 12, kEditH));
  Edit_T_20 = MakeEntry(p, QStringLiteral("Edit_T_20"), kColL, kTop20);
  Edit_T_ADC_20 = MakeEntry(p, QStringLiteral("Edit_T_ADC_20"), kColR, kTop20);
  MakeText(p, QStringLiteral("Label_T_60"), QStringLiteral("~ 60 °C"), QRect(8, kTop60, kColL - 12, kEditH));
  Edit_T_60 = MakeEntry(p, QStringLiteral("Edit_T_60"), kColL, kTop60);
  Edit_T_ADC_60 = MakeEntry(p, QStringLiteral("Edit_T_ADC_60"), kColR, kTop60);
  Button_read_Kf_termo = MakeButton(p, QStringLiteral("Button_read_Kf_termo"), QStringLiteral("Прочитать"),
                                    QRect(kColL, kTopButtons, kColW, 30));
  Button_save_Kf_termo = MakeButton(p, QStringLiteral("Button_save_Kf_termo"), QStringLiteral("Сохранить"),
                                    QRect(kColR, kTopButtons, kColW, 30));
  Label_Termo_Result = MakeResult(p, QStringLiteral("Label_Termo_Result"));
  Label_Termo_Note = MakeNote(p, QStringLiteral("Label_Termo_Note"));
  Edit_Termo_ADC = MakeLive(p, QStringLiteral("Edit_Termo_ADC"), QStringLiteral("АЦП текущее"), 0, &Button_Copy_ADC,
                            QStringLiteral("Button_Copy_ADC"));
  Edit_Termo_ADC_Sred = MakeLive(p, QStringLiteral("Edit_Termo_ADC_Sred"), QStringLiteral("АЦП сред. (15 сек)"), 1,
                                 &Button_Copy_ADC_sred, QStringLiteral("Button_Copy_ADC_sred"));
  // 2 is the count of live rows above, 0 and 1; a third row needs 3 here, or it would compete with
  // the buttons for the same space.
  MakeStartStop(p, 2, &Button_Start_opros_ADC_Termo, QStringLiteral("Button_Start_opros_ADC_Termo"),
                &Button_Stop_opros_ADC_Termo, QStringLiteral("Button_Stop_opros_ADC_Termo"));

  Chart_Termo = new TLiveChart(this, QStringLiteral("Chart_Termo"));
  Series_Termo = Chart_Termo->AddSeries(QStringLiteral("Series_Termo"), QStringLiteral("ADC термометр"));
  Button_Reset_Chart_Termo = MakeChartReset(Chart_Termo, QStringLiteral("Button_Reset_Chart_Termo"));
  PlaceChart(this, p, Chart_Termo);
  auto* steady = new TSteadyStrip(this, QStringLiteral("Strip_Steady_Termo"));
  // Both lengths are the averaging window's own kLen, so the mark judges the same stretch of
  // samples that the average covers.
  Mark_Termo_ADC_Sred = steady->Add(QStringLiteral("АЦП сред. (15 сек):"), QStringLiteral("Mark_Termo_ADC_Sred"),
                                    TSteadyQuantity::TermoAdc, TSredSdvig::kLen, TSredSdvig::kLen);
  steady->PlaceOn(Chart_Termo, 70);  // beside the chart's reset button

  Op = new TDeviceOp(F.Dm(), F.Records(), this);
  Op->AddButton(Button_read_Kf_termo);
  Op->AddButton(Button_save_Kf_termo);
  Op->AddResultLabel(Label_Termo_Result);

  connect(Button_read_Kf_termo, &QPushButton::clicked, this, [this] { Button_read_Kf_termoClick(); });
  connect(Button_save_Kf_termo, &QPushButton::clicked, this, [this] { Button_save_Kf_termoClick(); });
  connect(Button_Start_opros_ADC_Termo, &QPushButton::clicked, this, [this] { Button_Start_opros_ADC_TermoClick(); });
  connect(Button_Stop_opros_ADC_Termo, &QPushButton::clicked, this, [this] { Button_Stop_opros_ADC_TermoClick(); });
  connect(Button_Copy_ADC, &QToolButton::clicked, this, [this] { Button_Copy_ADCClick(); });
  connect(Button_Copy_ADC_sred, &QToolButton::clicked, this, [this] { Button_Copy_ADC_sredClick(); });
  connect(Button_Reset_Chart_Termo, &QPushButton::clicked, this, [this] { Button_Reset_Chart_TermoClick(); });
}

// Built anew at each call from pointers and constants, so it holds no state. The initializers go
// by position, and the points run temperature, code at ~20 °C, then temperature, code at ~60 °C.
// The write, the field names and the replies use that same order, so a swap here would send a
// value to the wrong register.
TTwoPoint TTabTermo::Table() const {
  return {{Edit_T_20, Edit_T_ADC_20, Edit_T_60, Edit_T_ADC_60},
          Edit_T_A,
          Edit_T_B,
          RW_Termo_Adr,
          RW_Termo,
          R_Termo_Kf,
          {kTermoFieldNames[0], kTermoFieldNames[1], kTermoFieldNames[2], kTermoFieldNames[3]},
          Op,
          history::kTermo};
}

void TTabTermo::Restore(const std::vector<float>& points, const QString& meter) {
  RestoreTwoPoint(F, this, Table(), points, meter);
}

void TTabTermo::Button_read_Kf_termoClick() { ReadTwoPoint(F, Table()); }
void TTabTermo::Button_save_Kf_termoClick() { SaveTwoPoint(F, this, Table()); }

// Sends nothing itself; stopping leaves the last reading, the chart and the average as they are.
void TTabTermo::Button_Start_opros_ADC_TermoClick() { F.Opros_Termo_ADC_enable = true; }
void TTabTermo::Button_Stop_opros_ADC_TermoClick() { F.Opros_Termo_ADC_enable = false; }
void TTabTermo::Button_Copy_ADCClick() { F.CopyLive(Edit_Termo_ADC); }
void TTabTermo::Button_Copy_ADC_sredClick() { F.CopyLive(Edit_Termo_ADC_Sred); }
// Empties the drawn line only; the average and the steadiness mark keep their samples.
void TTabTermo::Button_Reset_Chart_TermoClick() { Chart_Termo->Clear(Series_Termo); }

// A read asks for two blocks, points and coefficients. Kf tells which of them this record carries,
// and the members of the other group are left unread.
void TTabTermo::OnPortRx(const TQ_kalibr_Termo& q) {
  if (q.Kf) KfArrived(Table(), q.A, q.B, F.Dm().Connection());
  else PointsArrived(Table(), {q.Temp_20, q.ADC_20, q.Temp_60, q.ADC_60}, q.Points, F.Dm().Connection());
}

void TTabTermo::OnPortRx_ADC(const TQ_kalibr_Termo_ADC& q) {
  const QDateTime now = QDateTime::currentDateTime();
  Edit_Termo_ADC->setText(QString::fromStdString(q.ADC_str));
  Chart_Termo->Append(Series_Termo, now, q.ADC_float);
  // AddValue takes the sample in and returns the new average, so it runs once per record; a second
  // call would count the sample twice. The mark below gets the raw code, because an averaged one
  // would hide the scatter.
  const float avg = F.SredSdvig_temp.AddValue(q.ADC_float);
  Mark_Termo_ADC_Sred->Add(SteadyNow(), q.ADC_float);
  Edit_Termo_ADC_Sred->setText(QString::fromStdString(FormatMask(avg, "##0.00", F.Dec().toStdString())));
}

}  // namespace dravo
