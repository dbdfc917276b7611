/*
 * Builds the two zero calibration tabs, which work on one set of points and one operation object,
 * both held by the temperature tab. TTabZeroFrq has to be made first and handed to TTabZeroTemp,
 * whose constructor stores itself in FTemp and puts the other tab's buttons and result line under
 * its own Op. From then on clicks on the frequency tab are forwarded, and its save first asks if
 * its own fields hold text. Replies and live samples go to the temperature tab alone, through its
 * two OnPortRx methods.
 */
#include "TabZero.h"

#include <QDateTime>
#include <QPointer>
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
#include "SteadyMark.h"
#include "TwoPoint.h"
#include "UiKit.h"

namespace dravo {

using namespace twopoint;

// The frequency tab: same geometry as the temperature tab. Its buttons run the
// temperature tab's handlers; the device has no data for its own fields.
TTabZeroFrq::TTabZeroFrq(TKalibrContext& f) : TKalibrTab(f, QStringLiteral("TabSheet_0_Frq")) {
  QWidget* p = Panel_0_Frq = MakePanel(this, QStringLiteral("Panel_0_Frq"));
  Label_0_F_Kf = MakeHeading(p, QStringLiteral("Label_0_F_Kf"), QStringLiteral("Коэффициенты калибровки 0 по частоте"));
  MakeCoefficients(p, QStringLiteral("Edit6"), &Edit6, QStringLiteral("Edit5"), &Edit5);
  MakeText(p, QStringLiteral("Label_0_F_Col_Frq"), QStringLiteral("Частота (Гц)"), QRect(kColL, kTopHead, kColW, 17),
           Qt::AlignCenter);
  MakeText(p, QStringLiteral("Label_0_F_Col_Ns"), QStringLiteral("Δt (нс)"), QRect(kColR, kTopHead, kColW, 17),
           Qt::AlignCenter);
  MakeText(p, QStringLiteral("Label_0_F_Air"), QStringLiteral("Воздух"), QRect(8, kTop20, kColL - 12, kEditH));
  // Air takes the row that the temperature tab gives to ~ 20 °C, and water the ~ 60 °C row. Read
  // left to right and down, the fields are Edit3, Edit4, Edit2, Edit1, the order Button16Click
  // goes through them.
  Edit3 = MakeEntry(p, QStringLiteral("Edit3"), kColL, kTop20);
  Edit4 = MakeEntry(p, QStringLiteral("Edit4"), kColR, kTop20);
  MakeText(p, QStringLiteral("Label_0_F_Water"), QStringLiteral("Вода"), QRect(8, kTop60, kColL - 12, kEditH));
  Edit2 = MakeEntry(p, QStringLiteral("Edit2"), kColL, kTop60);
  Edit1 = MakeEntry(p, QStringLiteral("Edit1"), kColR, kTop60);
  Button15 = MakeButton(p, QStringLiteral("Button15"), QStringLiteral("Прочитать"), QRect(kColL, kTopButtons, kColW, 30));
  Button16 = MakeButton(p, QStringLiteral("Button16"), QStringLiteral("Сохранить"), QRect(kColR, kTopButtons, kColW, 30));
  Label_0_F_Result = MakeResult(p, QStringLiteral("Label_0_F_Result"));
  Label_0_F_Note = MakeNote(p, QStringLiteral("Label_0_F_Note"));
  Edit11 = MakeLive(p, QStringLiteral("Edit11"), QStringLiteral("T (°C) текущее"), 0, &Button24,
                    QStringLiteral("Button24"));
  Edit7 = MakeLive(p, QStringLiteral("Edit7"), QStringLiteral("Δt (нс) текущее"), 1, &Button17,
                   QStringLiteral("Button17"));
  Edit8 = MakeLive(p, QStringLiteral("Edit8"), QStringLiteral("Δt (нс) сред. (15 сек)"), 2, &Button18,
                   QStringLiteral("Button18"));
  Edit9 = MakeLive(p, QStringLiteral("Edit9"), QStringLiteral("Частота (Гц) текущее"), 3, &Button21,
                   QStringLiteral("Button21"));
  Edit10 = MakeLive(p, QStringLiteral("Edit10"), QStringLiteral("Частота (Гц) сред. (15 сек)"), 4, &Button22,
                    QStringLiteral("Button22"));
  // Five live rows, 0 to 4, stand above, against four on the temperature tab, so these buttons sit
  // one row pitch lower than the ones there.
  MakeStartStop(p, 5, &Button19, QStringLiteral("Button19"), &Button20, QStringLiteral("Button20"));

  // No series is added, so there is no index to append samples to; polling started from this tab
  // draws on the temperature tab's chart.
  Chart1 = new TLiveChart(this, QStringLiteral("Chart1"));
  Button23 = MakeChartReset(Chart1, QStringLiteral("Button23"));
  PlaceChart(this, p, Chart1);

  // The temperature tab is made after this one: look it up at click time.
  auto t = [this] { return FTemp; };
  // Capturing FTemp itself would freeze the nullptr it holds while this constructor runs. Each
  // slot keeps a copy of the lambda t instead, which reads the member afresh through this. The
  // temperature tab must therefore exist before the first click.
  connect(Button15, &QPushButton::clicked, this, [t] { t()->Button_read_0_Kf_termoClick(); });
  // Not forwarded straight away like the others: the handler has to look at this tab's own fields
  // first.
  connect(Button16, &QPushButton::clicked, this, &TTabZeroFrq::Button16Click);
  connect(Button19, &QPushButton::clicked, this, [t] { t()->Button_Start_opros_0_TermoClick(); });
  connect(Button20, &QPushButton::clicked, this, [t] { t()->Button_Stop_opros_0_TermoClick(); });
  connect(Button24, &QToolButton::clicked, this, [t] { t()->Button_Copy_T_0Click(); });
  connect(Button17, &QToolButton::clicked, this, [t] { t()->Button_Copy_NS_0Click(); });
  connect(Button18, &QToolButton::clicked, this, [t] { t()->Button_Copy_NS_0_sredClick(); });
  connect(Button21, &QToolButton::clicked, this, [t] { t()->Button_Copy_T_0Click(); });
  connect(Button22, &QToolButton::clicked, this, [t] { t()->Button_Copy_T_0_sredClick(); });
  connect(Button23, &QPushButton::clicked, this, [t] { t()->Button_Reset_Chart_0_TermoClick(); });
}

// Accepts a null `frq` and then works as a tab on its own. A given one must be fully built, since
// its buttons and result label are handed to Op further down.
TTabZeroTemp::TTabZeroTemp(TKalibrContext& f, TTabZeroFrq* frq) : TKalibrTab(f, QStringLiteral("TabSheet_0_Termo")) {
  if (frq) frq->FTemp = this;
  QWidget* p = Panel_0_Termo = MakePanel(this, QStringLiteral("Panel_0_Termo"));
  Label_0_T_Kf = MakeHeading(p, QStringLiteral("Label_0_T_Kf"),
                             QStringLiteral("Коэффициенты калибровки 0 по температуре"));
  MakeCoefficients(p, QStringLiteral("Edit_0_T_A"), &Edit_0_T_A, QStringLiteral("Edit_0_T_B"), &Edit_0_T_B);
  MakeText(p, QStringLiteral("Label_0_T_Col_Temp"), QStringLiteral("Температура (°C)"),
           QRect(kColL, kTopHead, kColW, 17), Qt::AlignCenter);
  MakeText(p, QStringLiteral("Label_0_T_Col_Ns"), QStringLiteral("Δt (нс)"), QRect(kColR, kTopHead, kColW, 17),
           Qt::AlignCenter);
  MakeText(p, QStringLiteral("Label_0_T_20"), QStringLiteral("~ 20 °C"), QRect(8, kTop20, kColL - 12, kEditH));
  Edit_0_T_20 = MakeEntry(p, QStringLiteral("Edit_0_T_20"), kColL, kTop20);
  Edit_0_T_ns_20 = MakeEntry(p, QStringLiteral("Edit_0_T_ns_20"), kColR, kTop20);
  MakeText(p, QStringLiteral("Label_0_T_60"), QStringLiteral("~ 60 °C"), QRect(8, kTop60, kColL - 12, kEditH));
  Edit_0_T_60 = MakeEntry(p, QStringLiteral("Edit_0_T_60"), kColL, kTop60);
  Edit_0_T_ns_60 = MakeEntry(p, QStringLiteral("Edit_0_T_ns_60"), kColR, kTop60);
  Button_read_0_Kf_termo = MakeButton(p, QStringLiteral("Button_read_0_Kf_termo"), QStringLiteral("Прочитать"),
                                      QRect(kColL, kTopButtons, kColW, 30));
  Button_save_0_Kf_termo = MakeButton(p, QStringLiteral("Button_save_0_Kf_termo"), QStringLiteral("Сохранить"),
                                      QRect(kColR, kTopButtons, kColW, 30));
  Label_0_T_Result = MakeResult(p, QStringLiteral("Label_0_T_Result"));
  Label_0_T_Note = MakeNote(p, QStringLiteral("Label_0_T_Note"));
  Edit_0_Termo_ns = MakeLive(p, QStringLiteral("Edit_0_Termo_ns"), QStringLiteral("Δt (нс) текущее"), 0,
                             &Button_Copy_NS_0, QStringLiteral("Button_Copy_NS_0"));
  Edit_0_Termo_ns_Sred = MakeLive(p, QStringLiteral("Edit_0_Termo_ns_Sred"), QStringLiteral("Δt (нс) сред. (15 сек)"),
                                  1, &Button_Copy_NS_0_sred, QStringLiteral("Button_Copy_NS_0_sred"));
  Edit_0_Termo_temp = MakeLive(p, QStringLiteral("Edit_0_Termo_temp"), QStringLiteral("T (°C) текущее"), 2,
                               &Button_Copy_T_0, QStringLiteral("Button_Copy_T_0"));
  Edit_0_Termo_temp_sred = MakeLive(p, QStringLiteral("Edit_0_Termo_temp_sred"), QStringLiteral("T (°C) сред. (15 сек)"),
                                    3, &Button_Copy_T_0_sred, QStringLiteral("Button_Copy_T_0_sred"));
  MakeStartStop(p, 4, &Button_Start_opros_0_Termo, QStringLiteral("Button_Start_opros_0_Termo"),
                &Button_Stop_opros_0_Termo, QStringLiteral("Button_Stop_opros_0_Termo"));

  Chart_0_Termo = new TLiveChart(this, QStringLiteral("Chart_0_Termo"));
  Series_0_Termo = Chart_0_Termo->AddSeries(QStringLiteral("Series_0_Termo"), QStringLiteral("Температура (°C)"));
  // Δt gets the right-hand axis, so that its scale and the temperature's do not flatten each
  // other. The indexes returned by AddSeries replace the preset 0 and 1, and both Append and Clear
  // depend on them.
  Series_0_Termo_ns =
      Chart_0_Termo->AddSeries(QStringLiteral("Series_0_Termo_ns"), QStringLiteral("Δt(нс)"), Qt::AlignRight);
  Button_Reset_Chart_0_Termo = MakeChartReset(Chart_0_Termo, QStringLiteral("Button_Reset_Chart_0_Termo"));
  PlaceChart(this, p, Chart_0_Termo);
  auto* steady = new TSteadyStrip(this, QStringLiteral("Strip_Steady_0_Termo"));
  // Each mark is given kLen, the length of the moving averages, so it describes the same samples
  // as the average it stands for.
  Mark_0_Termo_ns_Sred = steady->Add(QStringLiteral("Δt сред.:"), QStringLiteral("Mark_0_Termo_ns_Sred"),
                                     TSteadyQuantity::ZeroNs, TSredSdvig::kLen, TSredSdvig::kLen);
  Mark_0_Termo_temp_sred = steady->Add(QStringLiteral("T сред.:"), QStringLiteral("Mark_0_Termo_temp_sred"),
                                       TSteadyQuantity::ZeroTemp, TSredSdvig::kLen, TSredSdvig::kLen);
  steady->PlaceOn(Chart_0_Termo, 70);  // beside the chart's reset button

  // One Op serves both tabs. A read begun on either makes it busy for both, and the outcome
  // appears on both result lines. A second Op for the frequency tab would let two operations work
  // on the same fields and registers at once.
  Op = new TDeviceOp(F.Dm(), F.Records(), this);
  Op->AddButton(Button_read_0_Kf_termo);
  Op->AddButton(Button_save_0_Kf_termo);
  Op->AddResultLabel(Label_0_T_Result);
  if (frq) {
    Op->AddButton(frq->Button15);
    Op->AddButton(frq->Button16);
    Op->AddResultLabel(frq->Label_0_F_Result);
  }

  connect(Button_read_0_Kf_termo, &QPushButton::clicked, this, [this] { Button_read_0_Kf_termoClick(); });
  connect(Button_save_0_Kf_termo, &QPushButton::clicked, this, [this] { Button_save_0_Kf_termoClick(); });
  connect(Button_Start_opros_0_Termo, &QPushButton::clicked, this, [this] { Button_Start_opros_0_TermoClick(); });
  connect(Button_Stop_opros_0_Termo, &QPushButton::clicked, this, [this] { Button_Stop_opros_0_TermoClick(); });
  connect(Button_Copy_NS_0, &QToolButton::clicked, this, [this] { Button_Copy_NS_0Click(); });
  connect(Button_Copy_NS_0_sred, &QToolButton::clicked, this, [this] { Button_Copy_NS_0_sredClick(); });
  connect(Button_Copy_T_0, &QToolButton::clicked, this, [this] { Button_Copy_T_0Click(); });
  connect(Button_Copy_T_0_sred, &QToolButton::clicked, this, [this] { Button_Copy_T_0_sredClick(); });
  connect(Button_Reset_Chart_0_Termo, &QPushButton::clicked, this, [this] { Button_Reset_Chart_0_TermoClick(); });
}

// Filled by position, so the order must match TTwoPoint. The points run temperature, Δt at ~ 20
// °C, then temperature, Δt at ~ 60 °C, and OnPortRx_0_Termo passes its texts in the same order. Op
// has to exist by the time this is called, because the shared code asks it at once whether it is
// busy.
twopoint::TTwoPoint TTabZeroTemp::Table() const {
  return {{Edit_0_T_20, Edit_0_T_ns_20, Edit_0_T_60, Edit_0_T_ns_60},
          Edit_0_T_A,
          Edit_0_T_B,
          RW_0_Termo_Adr,
          RW_0_Termo,
          R_0_Termo_Kf,
          {kZeroFieldNames[0], kZeroFieldNames[1], kZeroFieldNames[2], kZeroFieldNames[3]},
          Op,
          history::kZero};
}

void TTabZeroTemp::Restore(const std::vector<float>& points, const QString& meter) {
  twopoint::RestoreTwoPoint(F, this, Table(), points, meter);
}

// Does nothing without a temperature tab or while its Op is busy, so no question is put that could
// not be acted on. With this tab's four fields blank the save starts directly; otherwise the user
// is first told which points will really be written.
void TTabZeroFrq::Button16Click() {
  TTabZeroTemp* t = FTemp;
  if (!t || t->Op->Busy()) return;
  bool typed = false;
  // One filled field out of four is enough to bring the question; spaces alone count as blank.
  for (QLineEdit* e : {Edit3, Edit4, Edit2, Edit1}) typed = typed || !e->text().trimmed().isEmpty();
  if (!typed) {
    t->SaveForFrqTab();
    return;
  }
  const QString text =
      QStringLiteral("Частота и Δt воздуха и воды на этой вкладке в приборе не хранятся и записаны не будут. "
                     "«Сохранить» запишет в прибор точки вкладки «Калибровка 0 по температуре»: %1. Записать их?")
          .arg(t->PointsText());
  // The question belongs to this tab, where the click was made, but is asked through the
  // temperature tab's Op, which also runs the save.
  t->Op->AskFirst(this, text, [t] { t->SaveForFrqTab(); });
}

// Quotes the field texts as typed, trimmed but not parsed, with a blank field given as 0. Fields
// holding 20,5 and 2,05, then 60 and nothing, give "~ 20 °C: T = 20,5 °C, Δt = 2,05 нс; ~ 60 °C: T
// = 60 °C, Δt = 0 нс".
QString TTabZeroTemp::PointsText() const {
  const auto v = [](const QLineEdit* e) {
    const QString t = e->text().trimmed();
    return t.isEmpty() ? QStringLiteral("0") : t;
  };
  // The four texts go into one arg call, which replaces all markers in a single pass; in chained
  // calls a field text containing something like %2 would itself be filled in.
  return QStringLiteral("~ 20 °C: T = %1 °C, Δt = %2 нс; ~ 60 °C: T = %3 °C, Δt = %4 нс")
      .arg(v(Edit_0_T_20), v(Edit_0_T_ns_20), v(Edit_0_T_60), v(Edit_0_T_ns_60));
}

// The empty meter marks an ordinary save rather than a restore, so the origins of the field values
// go along with it. The success text is composed before the save starts and so keeps quoting these
// points even if the fields are edited while the operation runs.
void TTabZeroTemp::SaveForFrqTab() {
  twopoint::SaveTwoPoint(F, this, Table(), {},
                         QStringLiteral("Записано и проверено: прибор хранит точки вкладки «Калибровка 0 по "
                                        "температуре» (%1).")
                             .arg(PointsText()));
}

void TTabZeroTemp::Button_read_0_Kf_termoClick() { twopoint::ReadTwoPoint(F, Table()); }
void TTabZeroTemp::Button_save_0_Kf_termoClick() { twopoint::SaveTwoPoint(F, this, Table()); }

// Only sets the flag in the shared context, so it has the same effect from either tab and may be
// repeated freely.
void TTabZeroTemp::Button_Start_opros_0_TermoClick() { F.Opros_Termo_0_enable = true; }
void TTabZeroTemp::Button_Stop_opros_0_TermoClick() { F.Opros_Termo_0_enable = false; }
void TTabZeroTemp::Button_Copy_NS_0Click() { F.CopyLive(Edit_0_Termo_ns); }
void TTabZeroTemp::Button_Copy_NS_0_sredClick() { F.CopyLive(Edit_0_Termo_ns_Sred); }
void TTabZeroTemp::Button_Copy_T_0Click() { F.CopyLive(Edit_0_Termo_temp); }
void TTabZeroTemp::Button_Copy_T_0_sredClick() { F.CopyLive(Edit_0_Termo_temp_sred); }

// Both lines are cleared together to keep their time spans alike; the averages and the marks are
// not reset.
void TTabZeroTemp::Button_Reset_Chart_0_TermoClick() {
  Chart_0_Termo->Clear(Series_0_Termo);
  Chart_0_Termo->Clear(Series_0_Termo_ns);
}

// Handles one block per record: coefficients if Kf is set, points otherwise. The connection is
// passed along so that a later save can tell which device the field values came from.
void TTabZeroTemp::OnPortRx_0_Termo(const TQ_kalibr_0_Termo& q) {
  if (q.Kf) KfArrived(Table(), q.A, q.B, F.Dm().Connection());
  else PointsArrived(Table(), {q.Temp_20, q.t_20, q.Temp_60, q.t_60}, q.Points, F.Dm().Connection());
}

// One record carries a temperature and a Δt taken together. The device's own strings go to the
// current-value fields, while the chart, averages and marks use the floats. A single `now` puts
// both chart points at the same moment.
void TTabZeroTemp::OnPortRx_0_Termo_Ns(const TQ_kalibr_Termo_ns& q) {
  const QDateTime now = QDateTime::currentDateTime();
  Edit_0_Termo_ns->setText(QString::fromStdString(q.ns_str));
  Edit_0_Termo_temp->setText(QString::fromStdString(q.T_str));
  Chart_0_Termo->Append(Series_0_Termo, now, q.T_float);
  Chart_0_Termo->Append(Series_0_Termo_ns, now, q.ns_float);
  const std::string dec = F.Dec().toStdString();
  // Temperature and Δt have an averager each in F. AddValue takes the sample in as it returns the
  // average, so each must be called exactly once per record.
  Edit_0_Termo_temp_sred->setText(QString::fromStdString(FormatMask(F.SredSdvig_termo_0.AddValue(q.T_float), "##0.00", dec)));
  Mark_0_Termo_temp_sred->Add(SteadyNow(), q.T_float);
  Mark_0_Termo_ns_Sred->Add(SteadyNow(), q.ns_float);
  Edit_0_Termo_ns_Sred->setText(
      QString::fromStdString(FormatMask(F.SredSdvig_termo_0_ns.AddValue(q.ns_float), "##0.00", dec)));
}

}  // namespace dravo
