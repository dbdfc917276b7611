// The calibration window as a library of its own (Linux): the program looks this up
// when the window first opens. Everything else the window uses is the program's own.
#include <QtGlobal>

#include "KalibrWindow.h"

extern "C" Q_DECL_EXPORT const dravo::TKalibrEntry* dravo_kalibr_entry() { return &dravo::LinkedKalibr(); }
