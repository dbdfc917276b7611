// The operator's own port: "Авто" (the search by USB identity) or one named port,
// kept across runs.
#pragma once

#include <QString>

#include "ComPorts.h"

namespace dravo {

class TPortChoice {
 public:
  // Reads the kept choice from the "MAIN" settings; later choices are kept there too.
  // Without it (simulated or named port) a choice lasts for this run only.
  void Load();
  // Empty is "Авто".
  void SetPort(const QString& name);
  const QString& Port() const { return FPort; }
  bool Auto() const { return FPort.isEmpty(); }

 private:
  QString FPort;
  bool FKept = false;
};

// The search as connect and recovery run it: by identity when `chosen` is empty,
// otherwise only the chosen port, whatever it reports itself as.
QString PortSearchChosen(TDM_1& dm, const TPortEnumerator& en, const QString& chosen);
// Port recovery with the choice: close, search, keep the text as the link's status.
QString PortRecoveryChosen(TDM_1& dm, const TPortEnumerator& en, const QString& chosen);

// How a port is named in the menu: "ttyACM0  0483:5740  DRAVO DEBUG PORT  SN 2045…".
QString PortMenuText(const TPortInfo& p);

}  // namespace dravo
