/*
 * Lists the serial ports of a Windows machine and takes apart the ids that come with them.
 * ListComPorts walks the devices twice, by COM port interface and by setup class, and AppendPort
 * drops a port the first walk already found. For each device the port name is read first, and a
 * device without one is passed over. The string readers ask for the size, allocate, then read, and
 * give an empty string on failure. The name and id helpers need no Windows API and build on other
 * systems too.
 */
#include "WinComPorts.h"

#include <algorithm>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // SetupDiGetDevicePropertyW needs Vista or later
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>
#endif

namespace dravo::winports {

namespace {

bool IsHex(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// True for an empty view as well, so the caller has to pass exactly four characters.
bool IsHex4(std::wstring_view s) {
  for (wchar_t c : s)
    if (!IsHex(c)) return false;
  return true;
}

// Compares only the first upper.size() characters, so `s` must be at least that long. `upper` must
// already be in capitals, because only `s` is folded, and only for ASCII letters.
bool EqualsNoCase(std::wstring_view s, std::wstring_view upper) {
  for (size_t i = 0; i < upper.size(); ++i) {
    wchar_t c = s[i];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c != upper[i]) return false;
  }
  return true;
}

#ifdef _WIN32

std::wstring Trimmed(std::wstring s) {
  const wchar_t* ws = L" \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::wstring::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Registry and SetupAPI strings need not end in a terminator; cut at the first one.
std::wstring FromBuffer(const std::vector<wchar_t>& buf, size_t bytes) {
  // `bytes` is a size in bytes, as the registry reports it. "COM5" with its terminator is 10
  // bytes, so 5 characters are taken and the cut at the terminator leaves 4.
  const size_t n = std::min(buf.size(), bytes / sizeof(wchar_t));
  std::wstring s(buf.data(), n);
  const size_t nul = s.find(L'\0');
  return nul == std::wstring::npos ? s : s.substr(0, nul);
}

// GUID_DEVINTERFACE_COMPORT and DEVPKEY_Device_BusReportedDeviceDesc, spelled out: the
// SDK headers that define them differ between MSVC and mingw-w64.
const GUID kComPortInterface = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
// GUID_DEVCLASS_PORTS.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const DEVPROPKEY kBusReportedDesc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

// "PortName" from the device's own registry key, e.g. "COM5".
std::wstring RegPortName(HDEVINFO set, SP_DEVINFO_DATA& dev) {
  HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // This call reports failure with INVALID_HANDLE_VALUE, not with a null key.
  if (key == INVALID_HANDLE_VALUE) return {};
  DWORD type = 0, size = 0;
  std::wstring out;
  if (RegQueryValueExW(key, L"PortName", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    // The extra element keeps the buffer big enough for an odd byte count: 9 bytes give 4 + 1
    // characters, or 10 bytes.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
      out = FromBuffer(buf, size);
  }
  RegCloseKey(key);
  return Trimmed(out);
}

// The first string of the hardware id list (REG_MULTI_SZ).
std::wstring HardwareId(HDEVINFO set, SP_DEVINFO_DATA& dev) {
  DWORD size = 0;
  // The result is ignored because a call without a buffer is expected to fail; what counts is the
  // size it leaves. Zero means there is no such property.
  SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_HARDWAREID, nullptr, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_HARDWAREID, nullptr, reinterpret_cast<PBYTE>(buf.data()),
                                         size, &size))
    return {};
  // The cut at the first terminator is what picks the first string out of the list.
  return FromBuffer(buf, size);
}

std::wstring BusReportedDesc(HDEVINFO set, SP_DEVINFO_DATA& dev) {
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  SetupDiGetDevicePropertyW(set, &dev, &kBusReportedDesc, &type, nullptr, 0, &size, 0);
  if (size == 0 || type != DEVPROP_TYPE_STRING) return {};
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (!SetupDiGetDevicePropertyW(set, &dev, &kBusReportedDesc, &type, reinterpret_cast<PBYTE>(buf.data()), size,
                                 &size, 0))
    return {};
  return Trimmed(FromBuffer(buf, size));
}

std::wstring InstanceId(HDEVINFO set, SP_DEVINFO_DATA& dev) {
  DWORD size = 0;
  SetupDiGetDeviceInstanceIdW(set, &dev, nullptr, 0, &size);
  if (size == 0) return {};
  // Here the size is in characters, unlike the byte counts of the readers above, so it is
  // multiplied back into bytes for FromBuffer.
  std::vector<wchar_t> buf(size + 1, L'\0');
  if (!SetupDiGetDeviceInstanceIdW(set, &dev, buf.data(), size, &size)) return {};
  return FromBuffer(buf, size * sizeof(wchar_t));
}

void Walk(const GUID& guid, DWORD flags, std::vector<TComPortEntry>& out) {
  HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA dev{};
  // SetupAPI checks cbSize to know the structure's version, and the enumeration fails if it is not
  // set.
  dev.cbSize = sizeof(dev);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
    TComPortEntry e;
    e.portName = RegPortName(set, dev);
    if (e.portName.empty()) continue;
    e.hardwareId = HardwareId(set, dev);
    e.busDesc = BusReportedDesc(set, dev);
    e.instanceId = InstanceId(set, dev);
    AppendPort(out, std::move(e));
  }
  // Frees the device set. The `dev` records are only good together with it, so all strings are
  // copied out in the loop before this.
  SetupDiDestroyDeviceInfoList(set);
}

#endif

}  // namespace

std::vector<TComPortEntry> ListComPorts() {
  std::vector<TComPortEntry> out;
#ifdef _WIN32
  // The interface walk goes first, so its entry is the one kept when both walks find the same
  // port.
  Walk(kComPortInterface, DIGCF_DEVICEINTERFACE, out);
  Walk(kPortsClass, 0, out);
#endif
  return out;
}

bool AppendPort(std::vector<TComPortEntry>& list, TComPortEntry e) {
  const auto upper = [](std::wstring s) {
    for (wchar_t& c : s)
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return s;
  };
  // Taken before `e` is moved into the list. The folded name serves the comparison only; the entry
  // keeps its own spelling.
  const std::wstring name = upper(e.portName);
  for (const TComPortEntry& have : list)
    if (upper(have.portName) == name) return false;
  list.push_back(std::move(e));
  return true;
}

std::wstring LastInstancePart(std::wstring_view instanceId) {
  const size_t cut = instanceId.rfind(L'\\');
  // Without a backslash there is no last part. An id that ends in a backslash gives an empty
  // string too.
  if (cut == std::wstring_view::npos) return {};
  return std::wstring(instanceId.substr(cut + 1));
}

bool ParseVidPid(std::wstring_view hwid, std::wstring* vid, std::wstring* pid) {
  // "VID_" 4 hex, one separator, "PID_" 4 hex: 17 characters.
  for (size_t i = 0; i + 17 <= hwid.size(); ++i) {
    // In "USB\VID_0483&PID_5740&REV_0200" the window fits at i = 4: "VID_" at 0, "0483" at 4, the
    // separator at 8, "PID_" at 9 and "5740" at 13. The separator is not checked.
    const std::wstring_view w = hwid.substr(i, 17);
    if (EqualsNoCase(w.substr(0, 4), L"VID_") && IsHex4(w.substr(4, 4)) && EqualsNoCase(w.substr(9, 4), L"PID_") &&
        IsHex4(w.substr(13, 4))) {
      *vid = std::wstring(w.substr(4, 4));
      *pid = std::wstring(w.substr(13, 4));
      return true;
    }
  }
  return false;
}

}  // namespace dravo::winports
