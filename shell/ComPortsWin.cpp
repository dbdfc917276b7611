// Windows port enumeration through SetupAPI: no child process, no shell command line.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // SetupDiGetDevicePropertyW needs Vista or later
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// initguid.h first, so the GUID and property keys below are defined here, not just declared.
#include <initguid.h>
#include <setupapi.h>
#include <devpkey.h>
#include <ntddser.h>

#include <algorithm>

#include "ComPorts.h"

namespace dravo {

namespace {

// "PortName" from the device's own registry key, e.g. "COM5".
QString RegPortName(HDEVINFO set, SP_DEVINFO_DATA& dev) {
  HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t buf[256] = {};
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(sizeof(buf) - sizeof(wchar_t));  // keep room for the terminator
  const LONG rc = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
  return QString::fromWCharArray(buf).trimmed();
}

// The first hardware id (REG_MULTI_SZ), e.g. "USB\VID_0483&PID_5740&REV_0200".
QString HardwareId(HDEVINFO set, SP_DEVINFO_DATA& dev) {
  wchar_t buf[512] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_HARDWAREID, nullptr, reinterpret_cast<PBYTE>(buf),
                                         static_cast<DWORD>(sizeof(buf) - 2 * sizeof(wchar_t)), nullptr))
    return {};
  return QString::fromWCharArray(buf);
}

QString BusReportedDesc(HDEVINFO set, SP_DEVINFO_DATA& dev) {
  wchar_t buf[256] = {};
  DEVPROPTYPE type = 0;
  if (!SetupDiGetDevicePropertyW(set, &dev, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                 reinterpret_cast<PBYTE>(buf), static_cast<DWORD>(sizeof(buf) - sizeof(wchar_t)), nullptr, 0) ||
      type != DEVPROP_TYPE_STRING)
    return {};
  return QString::fromWCharArray(buf).trimmed();
}

}  // namespace

QList<TPortInfo> TWinEnumerator::Present() const {
  QList<TPortInfo> out;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVINFO_DATA dev{};
  dev.cbSize = sizeof(dev);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
    TPortInfo p;
    p.name = RegPortName(set, dev);
    if (p.name.isEmpty()) continue;
    ParseUsbHardwareId(HardwareId(set, dev), &p.vid, &p.pid);  // non-USB ports keep empty ids
    p.busDesc = BusReportedDesc(set, dev);
    out.append(p);
  }
  SetupDiDestroyDeviceInfoList(set);
  std::sort(out.begin(), out.end(),
            [](const TPortInfo& a, const TPortInfo& b) { return PortNameLess(a.name, b.name); });
  return out;
}

}  // namespace dravo
