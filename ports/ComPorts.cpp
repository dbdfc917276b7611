/*
 * Lists serial ports with their USB identity and picks and opens the meter's port among them. The
 * enumerators for sysfs, the simulated device and an explicit path all answer with the same
 * TPortInfo list, so the queries and PortSearch do not depend on the source. PortSearch takes one
 * list, moves the last connected meter to the front, filters by ids and description and tries to
 * open what remains; PortRecovery closes the link first and stores the answer. The last part
 * builds sysfs-like trees that TSysfsEnumerator can read as its root.
 */
#include "ComPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "DM1.h"
#include "SimPort.h"
#include "WinComPorts.h"

namespace dravo {

namespace {

const QString kNotFound = QStringLiteral("NOT_FOUND");

// QChar::isDigit would also accept the digits of other scripts.
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A missing or unreadable file gives an empty string, so a device without a product or serial file
// is still listed, with that field empty.
QString ReadTrimmed(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).trimmed();
}

// The USB device above a tty's device: the first directory going up that has both id
// files. The walk never leaves sysRoot/devices, so nothing above it can pose as a device.
QString UsbAncestor(const QString& start, const QString& stop) {
  QDir d(start);
  for (;;) {
    // The directory itself is tested before the stop check, and both files are required. For a
    // ttyACM the walk starts at the USB interface and finds the ids one level up; a ttyUSB starts
    // one level deeper.
    if (QFileInfo::exists(d.filePath(QStringLiteral("idVendor"))) &&
        QFileInfo::exists(d.filePath(QStringLiteral("idProduct"))))
      return d.path();
    if (d.path() == stop || d.isRoot() || !d.cdUp()) return {};
  }
}

// The serial is left empty for the caller to fill in; without one, MeterIdentity falls back to the
// port name.
TPortInfo DeviceIdentity(const QString& name) {
  return {name, QString::fromLatin1(kDeviceVid), QString::fromLatin1(kDevicePid),
          QString::fromLatin1(kDeviceBusDesc), {}};
}

// The newline imitates a sysfs attribute; ReadTrimmed strips it again.
bool WriteFile(const QString& path, const QString& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8() + '\n') >= 0;
}

// A tty class entry linked the way the kernel links it: class/tty/<tty> -> the tty's
// directory under its parent device, whose `device` points back at that parent.
bool LinkTty(const QString& root, const QString& tty, const QString& parentRel, bool withDevice) {
  const QDir r(root);
  const QString ttyRel = parentRel + "/tty/" + tty;
  if (!r.mkpath(ttyRel) || !r.mkpath(QStringLiteral("class/tty"))) return false;
  // Link targets are relative to the link's own directory: from <parent>/tty/<tty>, "../.." is
  // <parent>. The tree therefore still resolves when `root` is moved.
  if (withDevice && !QFile::link(QStringLiteral("../.."), r.filePath(ttyRel + "/device")))
    return false;
  return QFile::link("../../" + ttyRel, r.filePath("class/tty/" + tty));
}

}  // namespace

TPortEnumerator::~TPortEnumerator() = default;

// ---- sysfs ----

TSysfsEnumerator::TSysfsEnumerator(QString sysRoot, QString devRoot)
    : FSys(std::move(sysRoot)), FDev(std::move(devRoot)) {}

QList<TPortInfo> TSysfsEnumerator::Present() const {
  QList<TPortInfo> out;
  // UsbAncestor compares paths as strings, so the stop must have its links resolved just as the
  // start has.
  const QString stop = QFileInfo(FSys + "/devices").canonicalFilePath();
  const QDir ttyDir(FSys + "/class/tty");
  // The class entries are symlinks to directories, which QDir::Dirs includes.
  for (const QString& tty : ttyDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // Virtual consoles and pseudo-terminals have no device behind them.
    const QFileInfo dev(ttyDir.filePath(tty) + "/device");
    if (!dev.exists()) continue;
    const QString usb = UsbAncestor(dev.canonicalFilePath(), stop);
    // A platform UART does have a device but no USB ancestor, and is dropped here.
    if (usb.isEmpty()) continue;
    out.append({FDev + "/" + tty, ReadTrimmed(usb + "/idVendor"), ReadTrimmed(usb + "/idProduct"),
                ReadTrimmed(usb + "/product"), ReadTrimmed(usb + "/serial")});
  }
  // This order decides which of several equal meters PortSearch tries first.
  std::sort(out.begin(), out.end(),
            [](const TPortInfo& a, const TPortInfo& b) { return PortNameLess(a.name, b.name); });
  return out;
}

// ---- simulated and explicit ----

QList<TPortInfo> TSimEnumerator::Present() const {
  // An unplugged simulator gives an empty list, just as a real device vanishes from the bus.
  if (!FPort || !FPort->plugged()) return {};
  TPortInfo p = DeviceIdentity(sim::TSimPort::kName);
  p.serial = QString::fromLatin1(kSimSerial);
  return {p};
}

QList<TPortInfo> TExplicitEnumerator::Present() const {
  TPortInfo p = DeviceIdentity(FPath);
  // The meter behind a named port is still known by its USB serial where the system
  // lists one for that device (also through a link such as /dev/serial/by-id/...).
  const QString real = QFileInfo(FPath).canonicalFilePath();
  // `sys` owns the enumerator made here and must outlive the loop; a given `FSystem` stays the
  // caller's.
  const std::unique_ptr<TPortEnumerator> sys = FSystem ? nullptr : MakeSystemEnumerator();
  for (const TPortInfo& q : (FSystem ? FSystem : sys.get())->Present()) {
    const QString qr = QFileInfo(q.name).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so without the `real` check two
    // missing files would count as the same device.
    if (q.name == FPath || (!real.isEmpty() && qr == real)) p.serial = q.serial;
  }
  return {p};
}

#ifndef Q_OS_WIN
bool PortExists(const QString& name) {
  if (name.isEmpty()) return false;
  const bool path = name.startsWith(u'/') || name.startsWith(QLatin1String("./")) || name.startsWith(QLatin1String("../"));
  return QFileInfo::exists(path ? name : QStringLiteral("/dev/") + name);
}
#endif

std::unique_ptr<TPortEnumerator> MakeSystemEnumerator() {
#ifdef Q_OS_WIN
  return std::make_unique<TWinEnumerator>();
#else
  return std::make_unique<TSysfsEnumerator>();
#endif
}

// ---- queries ----

QStringList GetComPortsByVidPid(const TPortEnumerator& en, const QString& vid, const QString& pid) {
  QStringList names;
  for (const TPortInfo& p : en.Present())
    if (p.vid.compare(vid, Qt::CaseInsensitive) == 0 && p.pid.compare(pid, Qt::CaseInsensitive) == 0)
      names.append(p.name);
  return names;
}

QString GetComPortBusDesc(const TPortEnumerator& en, const QString& portName) {
  for (const TPortInfo& p : en.Present())
    if (p.name == portName) return p.busDesc.isEmpty() ? kNotFound : p.busDesc;
  return kNotFound;
}

int ComPortNameToNumber(const QString& name) {
  // A bare "COM" is refused here because all_of on an empty range is true.
  if (!name.startsWith(QLatin1String("COM")) || name.size() == 3) return -1;
  const QStringView digits = QStringView(name).mid(3);
  // Converting alone would also accept a sign, as in "COM+5". Too large a number passes this test
  // but fails toInt and gives -1.
  if (!std::all_of(digits.begin(), digits.end(), IsAsciiDigit)) return -1;
  bool ok = false;
  const int n = digits.toInt(&ok);
  return ok && n > 0 ? n : -1;
}

// Walks both names together, comparing digit runs as numbers and everything else by character.
bool PortNameLess(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsAsciiDigit(a[i]) && IsAsciiDigit(b[j])) {
      const qsizetype si = i, sj = j;
      while (i < a.size() && IsAsciiDigit(a[i])) ++i;
      while (j < b.size() && IsAsciiDigit(b[j])) ++j;
      QStringView da = QStringView(a).mid(si, i - si);
      QStringView db = QStringView(b).mid(sj, j - sj);
      while (da.size() > 1 && da.front() == u'0') da = da.mid(1);
      while (db.size() > 1 && db.front() == u'0') db = db.mid(1);
      // With leading zeros gone, the longer run is the larger number, so runs of any length
      // compare without overflow: "2" comes before "10" on size alone.
      if (da.size() != db.size()) return da.size() < db.size();
      if (const int c = da.compare(db)) return c < 0;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One name is the beginning of the other; the shorter one comes first.
  if (i < a.size() || j < b.size()) return j < b.size() && i == a.size();
  return a < b;  // equal but for leading zeros: keep the order strict
}

bool ParseUsbHardwareId(const QString& hwid, QString* vid, QString* pid) {
  std::wstring v, p;
  // Parsing goes into locals, so on false `*vid` and `*pid` keep what they held.
  if (!winports::ParseVidPid(hwid.toStdWString(), &v, &p)) return false;
  *vid = QString::fromStdWString(v);
  *pid = QString::fromStdWString(p);
  return true;
}

// ---- search and recovery ----

QString MeterIdentity(const TPortInfo& p) { return p.serial.isEmpty() ? p.name : p.serial; }

QString IdentityOf(const QList<TPortInfo>& present, const QString& name) {
  for (const TPortInfo& p : present)
    if (p.name == name) return MeterIdentity(p);
  return name;
}

QString PortSearch(TDM_1& dm, const TPortEnumerator& en) {
  // One look at the system for the whole search, so names and descriptions agree.
  QList<TPortInfo> present = en.Present();
  // With several meters plugged in, the one last connected comes first.
  const QString last = dm.USBWork.MeterId;
  // The stable partition leaves the other ports in the enumerator's order.
  std::stable_partition(present.begin(), present.end(),
                        [&](const TPortInfo& p) { return !last.isEmpty() && MeterIdentity(p) == last; });
  const TListEnumerator snap(present);
  QString result = QStringLiteral("  Порт не найден!");
  for (const QString& name : GetComPortsByVidPid(snap, kDeviceVid, kDevicePid)) {
    // Matching ids are not enough: a port with another description, or none (NOT_FOUND), is passed
    // over unopened and leaves `result` as it was.
    if (GetComPortBusDesc(snap, name) != QLatin1String(kDeviceBusDesc)) continue;
    // The link's own exclusive open is the only honest test that nobody else holds it.
    if (dm.OpenPort(name, IdentityOf(present, name))) return " " + name + QStringLiteral(" открыт и доступен");
    const TPort* port = dm.ApdComPort_Interface();
    // A failure does not end the search. Each one overwrites the text, and a later port that opens
    // returns its own message instead.
    result = " " + name +
             (port && port->accessDenied() ? QStringLiteral(" нет доступа") : QStringLiteral(" занят или недоступен"));
  }
  return result;
}

QString PortRecovery(TDM_1& dm, const TPortEnumerator& en) {
  // Closing comes first because the search opens ports exclusively, and one still held by this
  // link could look busy.
  dm.ClosePort();
  const QString text = PortSearch(dm, en);
  dm.USBWork.StatusString = text;
  return text;
}

// ---- fake trees ----

bool AddFakeSysfsTty(const QString& root, const QString& tty, const QString& vid, const QString& pid,
                     const QString& product, const QString& serial) {
  const QDir r(root);
  if (!r.mkpath(QStringLiteral("devices"))) return false;
  if (vid.isEmpty()) return LinkTty(root, tty, "devices/platform/serial8250", true);

  // A root hub carries ids of its own; the walk must stop at the nearest device.
  const QString hub = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1");
  if (!r.mkpath(hub) || !WriteFile(r.filePath(hub + "/idVendor"), "1d6b") ||
      !WriteFile(r.filePath(hub + "/idProduct"), "0002") ||
      !WriteFile(r.filePath(hub + "/product"), "xHCI Host Controller"))
    return false;
  // Takes the first free port number on the hub, so repeated calls add devices side by side: after
  // 1-1 comes 1-2 with interface 1-2:1.0.
  int port = 1;
  while (r.exists(QStringLiteral("%1/1-%2").arg(hub).arg(port))) ++port;
  const QString devRel = QStringLiteral("%1/1-%2").arg(hub).arg(port);
  const QString ifRel = QStringLiteral("%1/1-%2:1.0").arg(devRel).arg(port);
  if (!r.mkpath(ifRel) || !WriteFile(r.filePath(devRel + "/idVendor"), vid) ||
      !WriteFile(r.filePath(devRel + "/idProduct"), pid) ||
      !WriteFile(r.filePath(ifRel + "/bInterfaceNumber"), "00"))
    return false;
  if (!product.isEmpty() && !WriteFile(r.filePath(devRel + "/product"), product)) return false;
  if (!serial.isEmpty() && !WriteFile(r.filePath(devRel + "/serial"), serial)) return false;
  // The extra directory makes UsbAncestor climb two levels for a ttyUSB instead of one.
  const QString parent = tty.startsWith(QLatin1String("ttyUSB")) ? ifRel + "/" + tty : ifRel;
  return LinkTty(root, tty, parent, true);
}

// With `ttys` 5 and `matching` 2 the tree gets tty0, ttyS0, ttyUSB0, ttyACM0 and ttyACM1, of which
// TSysfsEnumerator lists the last three. Numbering starts at 0 on each call and QFile::link does
// not replace an existing link, so a non-empty tree needs a fresh `root`.
bool MakeFakeSysfsTree(const QString& root, int ttys, int matching) {
  if (ttys < 0 || matching < 0 || matching > ttys) return false;
  int cons = 0, uart = 0, usb = 0;
  for (int i = 0; i < ttys - matching; ++i) {
    bool ok = false;
    switch (i % 3) {
      case 0: ok = LinkTty(root, QStringLiteral("tty%1").arg(cons++), "devices/virtual", false); break;
      case 1: ok = AddFakeSysfsTty(root, QStringLiteral("ttyS%1").arg(uart++), {}); break;
      default:
        ok = AddFakeSysfsTty(root, QStringLiteral("ttyUSB%1").arg(usb++), "0403", "6001",
                             "FT232R USB UART");
    }
    if (!ok) return false;
  }
  for (int k = 0; k < matching; ++k)
    if (!AddFakeSysfsTty(root, QStringLiteral("ttyACM%1").arg(k))) return false;
  return true;
}

}  // namespace dravo
