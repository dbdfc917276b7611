// Port discovery: finds the device's port by its USB identity, opens it through the
// link module and answers with the status text every window shows.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace dravo {

class TDM_1;
namespace sim {
class TSimPort;
}

// The device as the bus reports it.
inline constexpr char kDeviceVid[] = "0483";
inline constexpr char kDevicePid[] = "5740";
inline constexpr char kDeviceBusDesc[] = "DRAVO DEBUG PORT";

// One present serial port. vid/pid are four hex digits in whatever case the system
// gives them; busDesc is empty when the bus reports none.
struct TPortInfo {
  QString name;
  QString vid;
  QString pid;
  QString busDesc;
  QString serial;  // the USB device's serial number; empty when it reports none
};

// The meter's identity for a port: its USB serial number, else the port name.
QString MeterIdentity(const TPortInfo& p);
// The identity of the meter on port `name` among the listed ports (the name itself
// when it is not listed).
QString IdentityOf(const QList<TPortInfo>& present, const QString& name);
// The fixed serial number of the simulated meter.
inline constexpr char kSimSerial[] = "SIM-0001";

class TPortEnumerator {
 public:
  virtual ~TPortEnumerator();
  virtual QList<TPortInfo> Present() const = 0;
};

// A fixed list (a snapshot, or a test's own ports).
class TListEnumerator : public TPortEnumerator {
 public:
  explicit TListEnumerator(QList<TPortInfo> ports) : FPorts(std::move(ports)) {}
  QList<TPortInfo> Present() const override { return FPorts; }

 private:
  QList<TPortInfo> FPorts;
};

// Linux: walks sysRoot/class/tty; the USB identity comes from the nearest ancestor of
// the tty's device that has idVendor/idProduct. Names are devRoot/<tty>, naturally sorted.
class TSysfsEnumerator : public TPortEnumerator {
 public:
  explicit TSysfsEnumerator(QString sysRoot = QStringLiteral("/sys"),
                            QString devRoot = QStringLiteral("/dev"));
  QList<TPortInfo> Present() const override;

 private:
  QString FSys;
  QString FDev;
};

#ifdef Q_OS_WIN
// Windows: SetupAPI over the present COM port interfaces.
class TWinEnumerator : public TPortEnumerator {
 public:
  QList<TPortInfo> Present() const override;
};
#endif

// The in-process simulated device: "SIM0" with the device's identity while plugged.
class TSimEnumerator : public TPortEnumerator {
 public:
  explicit TSimEnumerator(const sim::TSimPort* port) : FPort(port) {}
  QList<TPortInfo> Present() const override;

 private:
  const sim::TSimPort* FPort;
};

// `--port PATH`: that one path, always, as if it were the device; opening tells the truth.
class TExplicitEnumerator : public TPortEnumerator {
 public:
  // `system` lists the ports the system knows (default: the platform's own), for the
  // USB serial of the device behind the path.
  explicit TExplicitEnumerator(QString path, const TPortEnumerator* system = nullptr)
      : FPath(std::move(path)), FSystem(system) {}
  QList<TPortInfo> Present() const override;

 private:
  QString FPath;
  const TPortEnumerator* FSystem;
};

// The platform's own enumerator (Windows: SetupAPI, elsewhere sysfs).
std::unique_ptr<TPortEnumerator> MakeSystemEnumerator();

// Whether the system has a port by this name at all, open or not: on Windows one of its
// COM ports (any case, with or without "\\.\"), elsewhere a device file (a bare name
// under /dev, as the serial port opens it).
bool PortExists(const QString& name);

// Names of the listed ports with that identity (hex compared case-insensitively), in
// the enumerator's order.
QStringList GetComPortsByVidPid(const TPortEnumerator& en, const QString& vid, const QString& pid);
// The bus-reported description of `portName`; "NOT_FOUND" when not listed or empty.
QString GetComPortBusDesc(const TPortEnumerator& en, const QString& portName);
// "COM<n>" (n > 0, upper-case prefix) -> n; anything else -> -1.
int ComPortNameToNumber(const QString& name);
// Natural order of port names: ttyACM2 before ttyACM10, COM9 before COM10.
bool PortNameLess(const QString& a, const QString& b);
// Reads VID/PID out of a Windows hardware id ("USB\VID_0483&PID_5740&REV_0200",
// "FTDIBUS\VID_0403+PID_6001+..."). False when it carries none.
bool ParseUsbHardwareId(const QString& hwid, QString* vid, QString* pid);

// Opens the first free port that carries the device's identity and description (the
// meter last connected, dm.USBWork.MeterId, before any other); the text says which port was opened, or the last one that failed (busy, or no rights to
// it), or that none was found.
QString PortSearch(TDM_1& dm, const TPortEnumerator& en);
// Closes the port, searches again and stores the text as the link's status.
QString PortRecovery(TDM_1& dm, const TPortEnumerator& en);

// Fake sysfs trees for tests and benchmarks, under `root` (used as the sysRoot).
// One tty: an empty vid hangs it on a platform bus (no USB ancestor), an empty product
// writes no product file; "ttyUSB*" get the usb-serial level in between, as the kernel does.
bool AddFakeSysfsTty(const QString& root, const QString& tty, const QString& vid = kDeviceVid,
                     const QString& pid = kDevicePid, const QString& product = kDeviceBusDesc,
                     const QString& serial = {});
// `ttys` entries: virtual consoles, platform UARTs and a foreign USB serial adapter,
// with the last `matching` being the device (ttyACM0..). False on bad counts or I/O error.
bool MakeFakeSysfsTree(const QString& root, int ttys, int matching);

}  // namespace dravo
