// Windows port enumeration: the SetupAPI walk (WinComPorts, Qt-free) as port infos in
// natural order. No child process, no shell command line.
#include <algorithm>

#include "ComPorts.h"
#include "WinComPorts.h"

namespace dravo {

QList<TPortInfo> TWinEnumerator::Present() const {
  QList<TPortInfo> out;
  for (const winports::TComPortEntry& e : winports::ListComPorts()) {
    TPortInfo p;
    p.name = QString::fromStdWString(e.portName);
    ParseUsbHardwareId(QString::fromStdWString(e.hardwareId), &p.vid, &p.pid);  // non-USB ports keep empty ids
    p.busDesc = QString::fromStdWString(e.busDesc);
    p.serial = QString::fromStdWString(winports::LastInstancePart(e.instanceId));
    out.append(p);
  }
  std::sort(out.begin(), out.end(),
            [](const TPortInfo& a, const TPortInfo& b) { return PortNameLess(a.name, b.name); });
  return out;
}

}  // namespace dravo
