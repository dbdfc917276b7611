// The calibration window's part of `--snapshot`: each tab read, polled and written as
// an engineer sees it, the curve, a verification, a session with its certificate, and
// on the simulated meter (TStepRunner::MeterWrites) a flow save with its history record.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dravo {

class TStepRunner;

// `window` gives the calibration window once it is open (null before).
void AddKalibrSnapshotSteps(TStepRunner& run, std::function<QWidget*()> window, const QString& dir);

}  // namespace dravo
