// The Windows serial port walk over SetupAPI, free of Qt so that a mingw-w64 build can
// compile it and wine can run its tests without a Windows Qt; ComPortsWin.cpp turns the
// entries into port infos.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravo::winports {

struct TComPortEntry {
  std::wstring portName;    // "COM5", from the device's own registry key
  std::wstring hardwareId;  // the first hardware id, "USB\VID_0483&PID_5740&REV_0200"
  std::wstring busDesc;     // the bus-reported description; empty when the bus gives none
  std::wstring instanceId;  // "USB\VID_0483&PID_5740\207A3B8C5748"
};

// The last part of a device instance id: the USB serial number where the device
// reports one ("207A3B8C5748"); empty when the id has no part after a backslash.
std::wstring LastInstancePart(std::wstring_view instanceId);

// The present devices that carry a port name: first those with the COM port interface,
// then those of the Ports setup class (the ST virtual COM driver of Windows 7 and 8.1,
// usbser.sys, registers no interface), each port once, in SetupAPI's order.
// Always empty off Windows.
std::vector<TComPortEntry> ListComPorts();

// Appends e unless `list` has a port of the same name already (names compared without
// regard to case: "com5" is "COM5"). True when appended.
bool AppendPort(std::vector<TComPortEntry>& list, TComPortEntry e);

// VID and PID out of a hardware id: the first "VID_hhhh?PID_hhhh" (four hex digits each,
// any case, one separator of any kind), as written. False, outputs untouched, when the
// id carries none.
bool ParseVidPid(std::wstring_view hwid, std::wstring* vid, std::wstring* pid);

}  // namespace dravo::winports
