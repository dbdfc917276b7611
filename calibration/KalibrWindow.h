// What the rest of the program needs of the calibration window: to make it, and its
// steps of `--snapshot`. Nothing outside calibration/ includes the window's own header.
// On Linux the window's code is a library of its own, loaded when the window is first
// opened (see shell/Modules.h); the window asks for a fixed density back with its
// signal `DensityRestoreAsked(float, QString)`.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dravo {

class TDM_1;
class TStepRunner;
struct TBench;

QWidget* NewKalibrWindow(TDM_1& dm, TBench& bench, QWidget* owner);

struct TKalibrEntry {
  QWidget* (*newWindow)(TDM_1& dm, TBench& bench, QWidget* owner);
  // `window` gives the calibration window once it is open (null before).
  void (*addSnapshotSteps)(TStepRunner& run, std::function<QWidget*()> window, const QString& dir);
};

// The calibration window's functions as linked into this program or library.
const TKalibrEntry& LinkedKalibr();

}  // namespace dravo

// The library's one entry point, looked up by name when it is loaded.
extern "C" const dravo::TKalibrEntry* dravo_kalibr_entry();
