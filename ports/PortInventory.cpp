#include "PortInventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DM1.h"

#include <QSerialPort>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace dravo {

namespace {

QString Comm(const QString& procDir) {
  QFile f(procDir + "/comm");
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).trimmed();
}

struct TProc {
  int pid;
  QString comm;
  QStringList fds;  // targets of its open files
};

QList<TProc> ReadProcs(const QString& root, bool* hidden) {
  QList<TProc> out;
  const QDir d(root);
  for (const QString& e : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const int pid = e.toInt(&ok);
    if (!ok) continue;
    TProc p{pid, Comm(d.filePath(e)), {}};
    // Other users' fd folders are closed to us; such holders stay unnamed.
    const QDir fd(d.filePath(e) + "/fd");
    if (!fd.exists() || !fd.isReadable()) *hidden = true;
    for (const QFileInfo& fi : fd.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
      if (fi.isSymLink()) p.fds.append(fi.symLinkTarget());
    out.append(p);
  }
  return out;
}

bool HasMeterIdentity(const TPortInfo& p) {
  return p.vid.compare(QLatin1String(kDeviceVid), Qt::CaseInsensitive) == 0 &&
         p.pid.compare(QLatin1String(kDevicePid), Qt::CaseInsensitive) == 0;
}

#ifdef Q_OS_WIN

// An exclusive open changes nothing of a COM port's settings; "access denied" is
// Windows' word for a port another program holds.
TProbeResult Probe(const QString& name) {
  const QString path = name.startsWith(QLatin1String("\\\\.\\")) ? name : QStringLiteral("\\\\.\\") + name;
  const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return TAccess::Free;
  }
  const DWORD e = ::GetLastError();
  if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) return TAccess::Busy;
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return TAccess::Missing;
  return {TAccess::Failed, qt_error_string(int(e))};
}

#else

// Opening a serial port sets its line (speed, parity, raw mode). The probe does not
// count on the serial port's close to put it back: it keeps a handle of its own
// across the open and restores, through it, the settings it found.
TProbeResult Probe(const QString& name) {
  if (name.startsWith(u'/') && !QFileInfo::exists(name)) return TAccess::Missing;
  const QString path = name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == EACCES || e == EPERM) return TAccess::NoRights;
    if (e == EBUSY) return TAccess::Busy;
    if (e == ENOENT || e == ENODEV || e == ENXIO) return TAccess::Missing;
    return {TAccess::Failed, qt_error_string(e)};
  }
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    const QString why = qt_error_string(errno);
    ::close(fd);
    return {TAccess::Failed, why};
  }
  TProbeResult r;
  {
    // Qt's own open also honours the lock files other programs leave for a port.
    QSerialPort p;
    p.setPortName(name);
    if (p.open(QIODevice::ReadWrite)) {
      p.close();
    } else if (p.error() == QSerialPort::PermissionError) {
      r = TAccess::Busy;  // this user may open the file (see above): another holds it
    } else if (p.error() == QSerialPort::DeviceNotFoundError) {
      r = TAccess::Missing;
    } else {
      r = {TAccess::Failed, p.errorString()};
    }
  }
  ::tcsetattr(fd, TCSANOW, &saved);
  ::close(fd);
  return r;
}

#endif

}  // namespace

TAccessProbe MakePortProbe(const TDM_1& dm) {
  return [&dm](const QString& name) -> TProbeResult {
    const TPort* link = dm.ApdComPort_Interface();
    if (link && link->isOpen() && QFileInfo(link->portName()).fileName() == QFileInfo(name).fileName())
      return TAccess::Ours;
    return Probe(name);
  };
}

TInventory GatherPortInventory(const TPortEnumerator& en, const QString& procRoot, const TAccessProbe& probe) {
  TInventory inv;
  inv.processesSeen = !procRoot.isEmpty();
  const QList<TProc> procs = procRoot.isEmpty() ? QList<TProc>{} : ReadProcs(procRoot, &inv.processesHidden);
  for (const TProc& p : procs) inv.modemManager = inv.modemManager || p.comm == QLatin1String("ModemManager");
  for (const TPortInfo& pi : en.Present()) {
    TTtyFacts t;
    t.name = pi.name.toStdString();
    t.vid = pi.vid.toStdString();
    t.pid = pi.pid.toStdString();
    t.product = pi.busDesc.toStdString();
    t.serial = pi.serial.toStdString();
    if (!HasMeterIdentity(pi)) {
      t.access = TAccess::NotProbed;
    } else if (probe) {
      const TProbeResult r = probe(pi.name);
      t.access = r.access;
      t.error = r.error.toStdString();
    }
    t.accessLater = t.access;
    for (const TProc& p : procs)
      if (p.fds.contains(pi.name)) t.holders.push_back({p.pid, p.comm.toStdString()});
    inv.ttys.push_back(std::move(t));
  }
  return inv;
}

void ProbeAgain(TInventory& inv, const TAccessProbe& probe) {
  for (TTtyFacts& t : inv.ttys)
    if (t.access == TAccess::Busy && probe) t.accessLater = probe(QString::fromStdString(t.name)).access;
}

}  // namespace dravo
