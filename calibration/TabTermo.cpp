#include "TabTermo.h"

#include <QHBoxLayout>

#include "FormKalibrovka.h"
#include "LiveChart.h"

namespace dravo {

TTabTermo::TTabTermo(TForm_Kalibrovka& f) : TKalibrTab(f, QStringLiteral("TabSheet_Termo")) {
  auto* lay = new QHBoxLayout(this);
  Chart_Termo = new TLiveChart(this, QStringLiteral("Chart_Termo"));
  Series_Termo = Chart_Termo->AddSeries(QStringLiteral("Series_Termo"), QStringLiteral("ADC термометр"));
  lay->addWidget(Chart_Termo);
}

void TTabTermo::OnPortRx(const TQ_kalibr_Termo&) {}
void TTabTermo::OnPortRx_ADC(const TQ_kalibr_Termo_ADC&) {}

}  // namespace dravo
