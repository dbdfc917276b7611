// The thermometer tab (being built).
#pragma once

#include "KalibrTab.h"
#include "Records.h"

namespace dravo {

class TLiveChart;

class TTabTermo : public TKalibrTab {
  Q_OBJECT
 public:
  explicit TTabTermo(TForm_Kalibrovka& f);
  void OnPortRx(const TQ_kalibr_Termo& q);
  void OnPortRx_ADC(const TQ_kalibr_Termo_ADC& q);
  TLiveChart* Chart_Termo;
  int Series_Termo = 0;
};

}  // namespace dravo
