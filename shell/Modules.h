// Parts of the program that a start does not need, and the libraries they bring: on
// Linux each is a library of its own, loaded the first time it is used, so that the
// dynamic loader's work at start stays near that of a bare Qt window (it grows with
// every library; docs/performance.md). Elsewhere they are linked into the program.
//  - the calibration window: Qt Charts, Qt Print Support, OpenGL;
//  - the single-copy socket: Qt Network and the eight libraries it brings.
#pragma once

#include <QString>

#include "InstanceChannel.h"
#include "KalibrWindow.h"

namespace dravo {

// The window's functions, loading its library on the first call; null, with the
// reason in `error`, when the library cannot be loaded.
const TKalibrEntry* LoadKalibr(QString* error);
const TInstanceChannel* LoadInstanceChannel(QString* error);

}  // namespace dravo
