#include "TabPoverka.h"

#include <QHBoxLayout>

#include "FormKalibrovka.h"
#include "LiveChart.h"

namespace dravo {

TTabPoverka::TTabPoverka(TForm_Kalibrovka& f) : TKalibrTab(f, QStringLiteral("TabSheet_Poverka")) {
  auto* lay = new QHBoxLayout(this);
  Chart_Rashod_Poverka = new TLiveChart(this, QStringLiteral("Chart_Rashod_Poverka"));
  Series_Rashod_Poverka = Chart_Rashod_Poverka->AddSeries(QStringLiteral("Series_Rashod_Poverka"), QStringLiteral("Расход массовый"));
  lay->addWidget(Chart_Rashod_Poverka);
}

}  // namespace dravo
