#include "TabZero.h"

#include <QHBoxLayout>

#include "FormKalibrovka.h"
#include "LiveChart.h"

namespace dravo {

TTabZeroFrq::TTabZeroFrq(TForm_Kalibrovka& f) : TKalibrTab(f, QStringLiteral("TabSheet_0_Frq")) {}

TTabZeroTemp::TTabZeroTemp(TForm_Kalibrovka& f) : TKalibrTab(f, QStringLiteral("TabSheet_0_Termo")) {
  auto* lay = new QHBoxLayout(this);
  Chart_0_Termo = new TLiveChart(this, QStringLiteral("Chart_0_Termo"));
  Series_0_Termo = Chart_0_Termo->AddSeries(QStringLiteral("Series_0_Termo"), QStringLiteral("Температура (°C)"));
  Series_0_Termo_ns = Chart_0_Termo->AddSeries(QStringLiteral("Series_0_Termo_ns"), QStringLiteral("Δt(нс)"), Qt::AlignRight);
  lay->addWidget(Chart_0_Termo);
}

void TTabZeroTemp::OnPortRx_0_Termo(const TQ_kalibr_0_Termo&) {}
void TTabZeroTemp::OnPortRx_0_Termo_Ns(const TQ_kalibr_Termo_ns&) {}

}  // namespace dravo
