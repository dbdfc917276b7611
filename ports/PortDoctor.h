// «Почему не найден?»: what stands between the program and the meter, told in Russian
// from a plain inventory of the machine. Plain C++: tests feed it tables of cases.
#pragma once

#include <string>
#include <vector>

namespace dravo {

// What an exclusive open of a port said. Failed: an error the doctor cannot explain
// (its text in TTtyFacts::error); NotProbed: not the meter's identity, never opened.
enum class TAccess { Free, NoRights, Busy, Missing, Ours, Failed, NotProbed };

struct THolder {
  int pid = 0;
  std::string command;  // the process's name, as /proc/<pid>/comm gives it
};

// One USB serial port and what is known about it.
struct TTtyFacts {
  std::string name;  // the device path or COM name
  std::string vid, pid, product, serial;
  TAccess access = TAccess::Free;       // the first probe
  TAccess accessLater = TAccess::Free;  // a probe a moment later
  std::string error;                    // what the system said, for Failed
  std::vector<THolder> holders;         // processes with the port open (where readable)
};

struct TInventory {
  std::vector<TTtyFacts> ttys;
  bool modemManager = false;  // a ModemManager process runs
  bool processesSeen = false;  // the process table was looked at (Linux /proc)
  bool processesHidden = false;  // some processes' open files could not be read
};

// One line per finding, each saying what to do. Never empty.
std::vector<std::string> DiagnosePorts(const TInventory& inv);

}  // namespace dravo
