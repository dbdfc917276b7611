#include "KalibrContext.h"

#include <QLocale>
#include <QWidget>

namespace dravo {

QString TKalibrContext::DecFor(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* k = dynamic_cast<const TKalibrContext*>(w)) return k->Dec();
  return QLocale::system().decimalPoint();
}

}  // namespace dravo
