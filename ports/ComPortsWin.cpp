// Windows port enumeration: the SetupAPI walk (WinComPorts, Qt-free) as port infos in
// natural order. No child process, no shell command line.
#include <QSerialPortInfo>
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

bool PortExists(const QString& name) {
  QString n = name;
  if (n.startsWith(QLatin1String("\\\\.\\"))) n = n.mid(4);
  if (n.isEmpty()) return false;
  for (const TPortInfo& p : TWinEnumerator().Present())
    if (p.name.compare(n, Qt::CaseInsensitive) == 0) return true;
  // Ports of no device class (virtual pairs) are still among the system's serial ports.
  for (const QSerialPortInfo& i : QSerialPortInfo::availablePorts())
    if (i.portName().compare(n, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace dravo
