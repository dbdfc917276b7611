// The steps of `--snapshot`: connect, open every window the program has, press what an
// engineer would press, and write each window (and each calibration tab) as it looks.
#pragma once

#include <QString>

namespace dravo {

class TForm_Main;
class TStepRunner;

void AddSnapshotSteps(TStepRunner& run, TForm_Main& mainWin, const QString& dir);

}  // namespace dravo
