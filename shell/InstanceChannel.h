// The local socket on which a later start asks the running copy to come forward (a
// named pipe on Windows). On Linux it is a library of its own, loaded once the main
// window has painted: Qt Network brings Kerberos, the proxy library and six more with
// it, which a start has no use for (shell/Modules.h).
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace dravo {

struct TInstanceChannel {
  // Listens on `name` for this user only, a socket left by a killed copy removed first;
  // `raise` is called for each start that asks. The server lives as `owner`'s child.
  bool (*listen)(const QString& name, QObject* owner, std::function<void()> raise);
  // From a later start: asks the running copy to come forward. True when it answered.
  bool (*askToRaise)(const QString& name, int timeoutMs);
};

const TInstanceChannel& LinkedInstanceChannel();

}  // namespace dravo

// The library's one entry point, looked up by name when it is loaded.
extern "C" const dravo::TInstanceChannel* dravo_instance_entry();
