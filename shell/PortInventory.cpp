/*
 * Finds out which serial ports are present, whether each can be opened and which processes hold
 * it. GatherPortInventory joins the enumerator's ports with a scan of the process folders and one
 * probe call per port; ProbeAgain later asks about the busy ones once more. RunPortDoctor makes
 * the two looks 700 ms apart and shows what DiagnosePorts says of them.
 */
#include "PortInventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DM1.h"
#include "QtSerialPort.h"
#include "UiKit.h"

#include <QPointer>
#include <QTimer>
#include <memory>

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

// A folder is taken as a process when its whole name is a number: "1234" is, "sys" and "self" are
// not. One whose files cannot be read is still listed, with an empty name or no open files.
QList<TProc> ReadProcs(const QString& root) {
  QList<TProc> out;
  const QDir d(root);
  for (const QString& e : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const int pid = e.toInt(&ok);
    if (!ok) continue;
    TProc p{pid, Comm(d.filePath(e)), {}};
    // Other users' fd folders are closed to us; such holders stay unnamed.
    const QDir fd(d.filePath(e) + "/fd");
    for (const QFileInfo& fi : fd.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
      if (fi.isSymLink()) p.fds.append(fi.symLinkTarget());
    out.append(p);
  }
  return out;
}

}  // namespace

// The probe keeps a reference to dm, which must outlive it. Our own open link is tested first, so
// it is reported as Ours and not opened a second time. File names are compared, so "/dev/ttyUSB0"
// matches "ttyUSB0".
TAccessProbe MakePortProbe(const TDM_1& dm) {
  return [&dm](const QString& name) {
    const TPort* link = dm.ApdComPort_Interface();
    if (link && link->isOpen() && QFileInfo(link->portName()).fileName() == QFileInfo(name).fileName())
      return TAccess::Ours;
#ifndef Q_OS_WIN
    if (name.startsWith(u'/') && !QFileInfo::exists(name)) return TAccess::Missing;
#endif
    TQtSerialPort p;
    if (p.open(name)) {
      p.close();
      return TAccess::Free;
    }
    return p.accessDenied() ? TAccess::NoRights : TAccess::Busy;
  };
}

TInventory GatherPortInventory(const TPortEnumerator& en, const QString& procRoot, const TAccessProbe& probe) {
  TInventory inv;
  // With an empty procRoot no process is read; this flag tells that case from a scan that found no
  // holder.
  inv.processesSeen = !procRoot.isEmpty();
  const QList<TProc> procs = procRoot.isEmpty() ? QList<TProc>{} : ReadProcs(procRoot);
  for (const TProc& p : procs) inv.modemManager = inv.modemManager || p.comm == QLatin1String("ModemManager");
  for (const TPortInfo& pi : en.Present()) {
    TTtyFacts t;
    t.name = pi.name.toStdString();
    t.vid = pi.vid.toStdString();
    t.pid = pi.pid.toStdString();
    t.product = pi.busDesc.toStdString();
    t.serial = pi.serial.toStdString();
    t.access = probe ? probe(pi.name) : TAccess::Free;
    t.accessLater = t.access;
    for (const TProc& p : procs)
      if (p.fds.contains(pi.name)) t.holders.push_back({p.pid, p.comm.toStdString()});
    inv.ttys.push_back(std::move(t));
  }
  return inv;
}

// Only accessLater changes. A port found Busy and now Free keeps both values, which tells a
// passing holder from a lasting one.
void ProbeAgain(TInventory& inv, const TAccessProbe& probe) {
  for (TTtyFacts& t : inv.ttys)
    if (t.access == TAccess::Busy && probe) t.accessLater = probe(QString::fromStdString(t.name));
}

void RunPortDoctor(QWidget* parent, const TDM_1& dm, const TPortEnumerator& en) {
#ifdef Q_OS_WIN
  const QString proc;
#else
  const QString proc = QStringLiteral("/proc");
#endif
  const TAccessProbe probe = MakePortProbe(dm);
  auto inv = std::make_shared<TInventory>(GatherPortInventory(en, proc, probe));
  QPointer<QWidget> owner(parent);
  // A port that some program opens for a moment (a modem probe) is free again soon.
  QTimer::singleShot(700, parent, [inv, probe, owner] {
    ProbeAgain(*inv, probe);
    QString text;
    for (const std::string& l : DiagnosePorts(*inv)) text += QString::fromStdString(l) + "\n\n";
    ui::ShowMessage(owner, text.trimmed());
  });
}

}  // namespace dravo
