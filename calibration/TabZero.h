// The two zero calibration tabs (being built).
#pragma once

#include "KalibrTab.h"
#include "Records.h"

namespace dravo {

class TLiveChart;

class TTabZeroFrq : public TKalibrTab {
  Q_OBJECT
 public:
  explicit TTabZeroFrq(TForm_Kalibrovka& f);
};

class TTabZeroTemp : public TKalibrTab {
  Q_OBJECT
 public:
  explicit TTabZeroTemp(TForm_Kalibrovka& f);
  void OnPortRx_0_Termo(const TQ_kalibr_0_Termo& q);
  void OnPortRx_0_Termo_Ns(const TQ_kalibr_Termo_ns& q);
  TLiveChart* Chart_0_Termo;
  int Series_0_Termo = 0;
  int Series_0_Termo_ns = 1;
};

}  // namespace dravo
