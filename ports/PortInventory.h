// Gathers what the connection doctor looks at: the USB serial ports, how an open of
// each ends, who holds them (Linux, from /proc) and whether ModemManager runs.
#pragma once

#include <QString>
#include <functional>

#include "ComPorts.h"
#include "PortDoctor.h"

namespace dravo {

// What one probe of a port found; `error` is the system's text for TAccess::Failed.
struct TProbeResult {
  TProbeResult(TAccess a = TAccess::Free, QString e = {}) : access(a), error(std::move(e)) {}
  TAccess access;
  QString error;
};
using TAccessProbe = std::function<TProbeResult(const QString& port)>;

// The probe the program uses: an exclusive open through a port of its own, closed at
// once, the port's settings put back as they were; the port the link has open is
// "ours" and is not touched.
TAccessProbe MakePortProbe(const TDM_1& dm);

// `procRoot` empty: no process facts (Windows). Only ports with the meter's USB
// identity are probed: another device's port is never opened. accessLater is set
// equal to access.
TInventory GatherPortInventory(const TPortEnumerator& en, const QString& procRoot, const TAccessProbe& probe);
// The second look, a moment after the first: fills accessLater of the busy ports.
void ProbeAgain(TInventory& inv, const TAccessProbe& probe);

}  // namespace dravo
