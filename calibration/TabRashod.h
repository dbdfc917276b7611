// The flow-rate calibration tab (being built).
#pragma once

#include "KalibrTab.h"
#include "Records.h"

namespace dravo {

class TLiveChart;

class TTabRashod : public TKalibrTab {
  Q_OBJECT
 public:
  explicit TTabRashod(TForm_Kalibrovka& f);
  void OnPortRx_Rashod_Kf(const TQ_Rashod_Kf& q);
  void OnPortRx_Rashod_Kalibr(const TQ_kalibr_Rashod& q);
  TLiveChart* Chart_Rashod_Kalibr;
  int Series_Rashod_Kalibr = 0;
};

}  // namespace dravo
