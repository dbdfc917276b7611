// The verification tab (being built).
#pragma once

#include "KalibrTab.h"
#include "Records.h"

namespace dravo {

class TLiveChart;

class TTabPoverka : public TKalibrTab {
  Q_OBJECT
 public:
  explicit TTabPoverka(TForm_Kalibrovka& f);
  TLiveChart* Chart_Rashod_Poverka;
  int Series_Rashod_Poverka = 0;
};

}  // namespace dravo
