// The thermometer tab: the two calibration points (temperature against ADC code) and
// the coefficients A and B, read and written; the live ADC code with its 15-second
// average, charted, to be copied into a point.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

#include "KalibrTab.h"
#include "TwoPoint.h"
#include "ProtokolUSB.h"
#include "Records.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace dravo {

class TLiveChart;
class TDeviceOp;
class TSteadyMark;

namespace twopoint {
struct TTwoPoint;
}

class TTabTermo : public TKalibrTab {
  Q_OBJECT
 public:
  static constexpr int kPanelWidth = twopoint::kPanelWidth;

  explicit TTabTermo(TKalibrContext& f);

  QWidget* Panel_Termo;  // the left panel
  QLabel* Label_Termo_Kf;  // heading
  QLineEdit* Edit_T_A;
  QLineEdit* Edit_T_B;
  QLineEdit* Edit_T_20;
  QLineEdit* Edit_T_ADC_20;
  QLineEdit* Edit_T_60;
  QLineEdit* Edit_T_ADC_60;
  QPushButton* Button_read_Kf_termo;
  QPushButton* Button_save_Kf_termo;
  QLabel* Label_Termo_Result;  // how the last read or save ended
  QLabel* Label_Termo_Note;  // the red note
  QLineEdit* Edit_Termo_ADC;
  QToolButton* Button_Copy_ADC;
  QLineEdit* Edit_Termo_ADC_Sred;
  QToolButton* Button_Copy_ADC_sred;
  QPushButton* Button_Start_opros_ADC_Termo;
  QPushButton* Button_Stop_opros_ADC_Termo;
  QPushButton* Button_Reset_Chart_Termo;  // "Сброс", top-left corner of the chart

  TLiveChart* Chart_Termo;
  TSteadyMark* Mark_Termo_ADC_Sred;  // how steady the ADC is over the 15 s average
  int Series_Termo = 0;

  // The read or save under way, from the click to its check.
  TDeviceOp* Op;

  void Button_read_Kf_termoClick();
  void Button_save_Kf_termoClick();
  void Button_Start_opros_ADC_TermoClick();
  void Button_Stop_opros_ADC_TermoClick();
  void Button_Copy_ADCClick();
  void Button_Copy_ADC_sredClick();
  void Button_Reset_Chart_TermoClick();

  // Puts earlier points (register order) into the fields and saves them, checked.
  void Restore(const std::vector<float>& points, const QString& meter);

  // Link records: points or coefficients; one live ADC sample.
  void OnPortRx(const TQ_kalibr_Termo& q);
  void OnPortRx_ADC(const TQ_kalibr_Termo_ADC& q);

 private:
  twopoint::TTwoPoint Table() const;
};


}  // namespace dravo
