/*
 * Builds a settings object on each call, bound to one fixed place.
 */
#include "AppSettings.h"

namespace dravo {

QSettings AppSettings() {
  return QSettings(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("Norlent"),
                   QStringLiteral("Quadrix_V7"));
}

}  // namespace dravo
