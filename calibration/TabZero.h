// The two zero calibration tabs. The temperature tab reads and writes the two points
// (temperature against Δt) and shows the coefficients A and B, with the live temperature
// and Δt, their 15-second averages and a chart on two axes. The frequency tab has a
// layout of its own, but its buttons act on the temperature tab; its fields and its
// chart are bound to nothing.
#pragma once

#include <vector>

#include "KalibrTab.h"
#include "Records.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace dravo {

class TLiveChart;
class TDeviceOp;
class TSteadyMark;
class TTabZeroTemp;

class TTabZeroFrq : public TKalibrTab {
  Q_OBJECT
 public:
  explicit TTabZeroFrq(TKalibrContext& f);

  QWidget* Panel_0_Frq;  // the left panel
  QLabel* Label_0_F_Kf;  // heading
  QLineEdit* Edit6;  // "A", read-only
  QLineEdit* Edit5;  // "B", read-only
  QLineEdit* Edit3;  // air: frequency
  QLineEdit* Edit4;  // air: Δt
  QLineEdit* Edit2;  // water: frequency
  QLineEdit* Edit1;  // water: Δt
  QPushButton* Button15;  // "Прочитать"
  QPushButton* Button16;  // "Сохранить"
  QLabel* Label_0_F_Result;  // mirrors the temperature tab's result line
  QLabel* Label_0_F_Note;
  QLineEdit* Edit11;  // "T (°C) текущее"
  QToolButton* Button24;
  QLineEdit* Edit7;  // "Δt (нс) текущее"
  QToolButton* Button17;
  QLineEdit* Edit8;  // "Δt (нс) сред. (15 сек)"
  QToolButton* Button18;
  QLineEdit* Edit9;  // "Частота (Гц) текущее"
  QToolButton* Button21;
  QLineEdit* Edit10;  // "Частота (Гц) сред. (15 сек)"
  QToolButton* Button22;
  QPushButton* Button19;  // "Старт"
  QPushButton* Button20;  // "Стоп"
  TLiveChart* Chart1;
  QPushButton* Button23;  // "Сброс"

  // «Сохранить» writes the temperature tab's points (the meter keeps no frequency
  // points); typed values of this tab's own fields are said to go nowhere first.
  void Button16Click();

 private:
  friend class TTabZeroTemp;
  TTabZeroTemp* FTemp = nullptr;  // the tab its buttons act on, made after this one
};

namespace twopoint {
struct TTwoPoint;
}

class TTabZeroTemp : public TKalibrTab {
  Q_OBJECT
 public:
  // `frq`: the frequency tab, whose buttons act on this one.
  TTabZeroTemp(TKalibrContext& f, TTabZeroFrq* frq);

  // The points as the frequency tab's save names them: "T 20 °C = 20,5; Δt = 2,05; …".
  QString PointsText() const;
  // The frequency tab's save: this tab's points, its result line naming them.
  void SaveForFrqTab();

  QWidget* Panel_0_Termo;  // the left panel
  QLabel* Label_0_T_Kf;  // heading
  QLineEdit* Edit_0_T_A;
  QLineEdit* Edit_0_T_B;
  QLineEdit* Edit_0_T_20;
  QLineEdit* Edit_0_T_ns_20;
  QLineEdit* Edit_0_T_60;
  QLineEdit* Edit_0_T_ns_60;
  QPushButton* Button_read_0_Kf_termo;
  QPushButton* Button_save_0_Kf_termo;
  QLabel* Label_0_T_Result;  // how the last read or save ended
  QLabel* Label_0_T_Note;
  QLineEdit* Edit_0_Termo_ns;
  QToolButton* Button_Copy_NS_0;
  QLineEdit* Edit_0_Termo_ns_Sred;
  QToolButton* Button_Copy_NS_0_sred;
  QLineEdit* Edit_0_Termo_temp;
  QToolButton* Button_Copy_T_0;
  QLineEdit* Edit_0_Termo_temp_sred;
  QToolButton* Button_Copy_T_0_sred;
  QPushButton* Button_Start_opros_0_Termo;
  QPushButton* Button_Stop_opros_0_Termo;
  QPushButton* Button_Reset_Chart_0_Termo;  // "Сброс", top-left corner of the chart

  TLiveChart* Chart_0_Termo;
  // How steady Δt and the temperature are over their 15 s averages.
  TSteadyMark* Mark_0_Termo_ns_Sred;
  TSteadyMark* Mark_0_Termo_temp_sred;
  int Series_0_Termo = 0;
  int Series_0_Termo_ns = 1;

  // The read or save under way; the frequency tab's buttons rest with it.
  TDeviceOp* Op;

  // Also run by the frequency tab's buttons.
  void Button_read_0_Kf_termoClick();
  void Button_save_0_Kf_termoClick();
  void Button_Start_opros_0_TermoClick();
  void Button_Stop_opros_0_TermoClick();
  void Button_Copy_NS_0Click();
  void Button_Copy_NS_0_sredClick();
  void Button_Copy_T_0Click();
  void Button_Copy_T_0_sredClick();
  void Button_Reset_Chart_0_TermoClick();

  // Puts earlier points (register order) into the fields and saves them, checked.
  void Restore(const std::vector<float>& points, const QString& meter);

  // Link records: points or coefficients; one live temperature and Δt sample.
  void OnPortRx_0_Termo(const TQ_kalibr_0_Termo& q);
  void OnPortRx_0_Termo_Ns(const TQ_kalibr_Termo_ns& q);

 private:
  twopoint::TTwoPoint Table() const;
};

}  // namespace dravo
