// What the rest of the program needs of the calibration window: to make it, and to
// hear when its history asks for the fixed density back (the settings window keeps
// that value). Nothing outside calibration/ includes the window's own header.
#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace dravo {

class TDM_1;

QWidget* NewKalibrWindow(TDM_1& dm, QWidget* owner);

// `restore(value, meter)` is called, in `context`'s life, when the history of the
// window `kalibr` asks to restore a fixed density. Connected once however often called.
void OnDensityRestore(QWidget* kalibr, QObject* context, std::function<void(float, const QString&)> restore);

}  // namespace dravo
