// The program's settings ("Norlent", "Quadrix_V7"): window places, the open tab, the
// chosen port, the records server and operator, the steadiness thresholds, the session
// dialog's last values. Every reader and writer takes them from here.
#pragma once

#include <QSettings>

namespace dravo {

// In the default format: the registry on Windows, a file elsewhere. A run that must
// keep off the bench's settings (the picture run) changes the default format and its
// place before the first use.
QSettings AppSettings();

}  // namespace dravo
