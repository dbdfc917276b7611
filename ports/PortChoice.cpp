/*
 * Holds the operator's port choice and carries it into the port search. An empty choice hands the
 * search to PortSearch; a named one is looked up among the ports present and opened by that name
 * alone. Recovery closes the link, runs the same search and leaves its text as the link's status.
 */
#include "PortChoice.h"

#include <QFileInfo>
#include <QSettings>

#include "AppSettings.h"
#include "DM1.h"

namespace dravo {

namespace {
const QString kKey = QStringLiteral("Port");
}

void TPortChoice::Load() {
  QSettings s = AppSettings();
  s.beginGroup(QStringLiteral("MAIN"));
  FPort = s.value(kKey).toString();
  // Set only here, so until Load has run SetPort changes the memory copy and leaves the settings
  // alone.
  FKept = true;
}

void TPortChoice::SetPort(const QString& name) {
  FPort = name;
  if (!FKept) return;
  QSettings s = AppSettings();
  s.beginGroup(QStringLiteral("MAIN"));
  // With the key gone, the next Load reads an empty string, which is the automatic choice again.
  if (name.isEmpty()) s.remove(kKey);
  else s.setValue(kKey, name);
}

QString PortSearchChosen(TDM_1& dm, const TPortEnumerator& en, const QString& chosen) {
  if (chosen.isEmpty()) return PortSearch(dm, en);
  const QList<TPortInfo> ports = en.Present();
  bool present = false;
  for (const TPortInfo& p : ports) present = present || p.name == chosen;
  if (!present) return QStringLiteral("  Порт ") + chosen + QStringLiteral(" не найден!");
  // The chosen port's own meter: its USB serial, never the meter connected before.
  if (dm.OpenPort(chosen, IdentityOf(ports, chosen))) return " " + chosen + QStringLiteral(" открыт и доступен");
  const TPort* port = dm.ApdComPort_Interface();
  return " " + chosen +
         (port && port->accessDenied() ? QStringLiteral(" нет доступа") : QStringLiteral(" занят или недоступен"));
}

QString PortRecoveryChosen(TDM_1& dm, const TPortEnumerator& en, const QString& chosen) {
  dm.ClosePort();
  const QString text = PortSearchChosen(dm, en, chosen);
  dm.USBWork.StatusString = text;
  return text;
}

QString PortMenuText(const TPortInfo& p) {
  // A path such as "/dev/ttyACM0" is cut to "ttyACM0"; a name like "COM5" stays as it is.
  QString t = p.name.startsWith(u'/') ? QFileInfo(p.name).fileName() : p.name;
  if (!p.vid.isEmpty()) t += QStringLiteral("  %1:%2").arg(p.vid.toLower(), p.pid.toLower());
  if (!p.busDesc.isEmpty()) t += QStringLiteral("  ") + p.busDesc;
  if (!p.serial.isEmpty()) t += QStringLiteral("  SN ") + p.serial;
  return t;
}

}  // namespace dravo
