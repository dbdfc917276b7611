#include "TabRashod.h"

#include <QHBoxLayout>

#include "FormKalibrovka.h"
#include "LiveChart.h"

namespace dravo {

TTabRashod::TTabRashod(TForm_Kalibrovka& f) : TKalibrTab(f, QStringLiteral("TabSheet_Rashod")) {
  auto* lay = new QHBoxLayout(this);
  Chart_Rashod_Kalibr = new TLiveChart(this, QStringLiteral("Chart_Rashod_Kalibr"));
  Series_Rashod_Kalibr = Chart_Rashod_Kalibr->AddSeries(QStringLiteral("Series_Rashod_Kalibr"), QStringLiteral("Δt(нс)"));
  lay->addWidget(Chart_Rashod_Kalibr);
}

void TTabRashod::OnPortRx_Rashod_Kf(const TQ_Rashod_Kf&) {}
void TTabRashod::OnPortRx_Rashod_Kalibr(const TQ_kalibr_Rashod&) {}

}  // namespace dravo
