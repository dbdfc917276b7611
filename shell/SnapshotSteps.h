// The steps of `--snapshot`: connect, open every window the program has, press what an
// engineer would press, and write each window (and each calibration tab) as it looks.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dravo {

class TForm_Main;
class TStepRunner;

// The calibration window's own steps, asked for once the window is open (its code may
// be loaded only then).
using TKalibrSteps = std::function<void(TStepRunner& run, std::function<QWidget*()> window, const QString& dir)>;

void AddSnapshotSteps(TStepRunner& run, TForm_Main& mainWin, const QString& dir, TKalibrSteps kalibrSteps);

}  // namespace dravo
