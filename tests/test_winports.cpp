/*
 * Checks the pieces a COM port list is built from, then the walk that builds it. The parsing,
 * duplicate and serial checks run from tables of strings, so they need no hardware and build on
 * any platform. The walk depends on the machine: off Windows it must give nothing, while on
 * Windows it is run over whatever ports exist and then over two devices registered for the
 * duration of one test. Those devices live in the real device registry, so their set-up order and
 * their removal matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WinComPorts.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>
#endif

using dravo::winports::AppendPort;
using dravo::winports::ListComPorts;
using dravo::winports::ParseVidPid;
using dravo::winports::TComPortEntry;

namespace {

// Cuts each wide character down to one char, which keeps ASCII ids readable; used here for failure
// messages, not for comparisons.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

}  // namespace

TEST(WinPorts, VidPidFromHardwareIds) {
  struct Case {
    const wchar_t* hwid;
    bool ok;
    const wchar_t *vid, *pid;
  } cases[] = {
      {L"USB\\VID_0483&PID_5740&REV_0200", true, L"0483", L"5740"},
      {L"USB\\VID_0483&PID_5740&MI_00", true, L"0483", L"5740"},
      {L"usb\\vid_10c4&pid_ea60", true, L"10c4", L"ea60"},
      {L"FTDIBUS\\VID_0403+PID_6001+A10K1234A\\0000", true, L"0403", L"6001"},
      {L"USB\\Vid_0483&Pid_5740", true, L"0483", L"5740"},
      // the first complete pair wins; a broken one before it is passed over
      {L"USB\\VID_04G3&PID_5740\\VID_0483&PID_5740", true, L"0483", L"5740"},
      {L"VID_0483&PID_5740", true, L"0483", L"5740"},  // at the very start, nothing after
      {L"ACPI\\PNP0501", false, L"", L""},
      {L"USB\\VID_048&PID_5740", false, L"", L""},
      {L"USB\\VID_0483&&PID_5740", false, L"", L""},  // exactly one separator
      {L"USB\\VID_0483&PID_574", false, L"", L""},     // cut short at the end
      {L"", false, L"", L""},
  };
  for (const Case& c : cases) {
    // Fresh strings for each case: a refused id must leave both empty, so a half-parsed pair such
    // as 0483 with a short PID fails here.
    std::wstring vid, pid;
    EXPECT_EQ(ParseVidPid(c.hwid, &vid, &pid), c.ok) << Narrow(c.hwid);
    EXPECT_EQ(vid, c.vid) << Narrow(c.hwid);
    EXPECT_EQ(pid, c.pid) << Narrow(c.hwid);
  }
}

TEST(WinPorts, WalkListsNamedPortsOnly) {
#ifdef _WIN32
  // Whatever ports this machine has (often none under wine): the walk comes back,
  // and every entry it gives is a named port with a parseable or empty id.
  for (const auto& e : ListComPorts()) {
    SCOPED_TRACE(Narrow(e.portName));
    EXPECT_FALSE(e.portName.empty());
    // Registry strings carry their terminator in the byte count. Copied by that count, the name
    // would keep a trailing null and no longer equal a literal such as L"COM5".
    EXPECT_EQ(e.portName.find(L'\0'), std::wstring::npos);
    EXPECT_EQ(e.hardwareId.find(L'\0'), std::wstring::npos);
  }
#else
  EXPECT_TRUE(ListComPorts().empty());
#endif
}

TEST(WinPorts, EachPortOnceWhateverTheCaseOfItsName) {
  std::vector<TComPortEntry> list;
  // COM5 and COM12 go in, COM5 and com5 are refused, COM1 goes in although COM12 begins with it,
  // and Com12 is refused: whole names are compared, without case, leaving three entries in order
  // of arrival.
  const struct {
    const wchar_t* name;
    bool added;
  } steps[] = {
      {L"COM5", true}, {L"COM12", true}, {L"COM5", false}, {L"com5", false}, {L"COM1", true}, {L"Com12", false},
  };
  for (const auto& s : steps)
    EXPECT_EQ(AppendPort(list, {s.name, L"USB\\VID_0483&PID_5740", L""}), s.added) << Narrow(s.name);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].portName, L"COM5");
  EXPECT_EQ(list[1].portName, L"COM12");
  EXPECT_EQ(list[2].portName, L"COM1");
}

#ifdef _WIN32
namespace {

const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const GUID kComPortInterface = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// A device of the Ports setup class made in this machine's device registry (wine's, in
// the test run) with a hardware id and a port name; with the COM port interface or
// without, as usbser.sys of Windows 7 leaves it. Removed again when the test ends.
class FakePortDevice {
 public:
  FakePortDevice(const wchar_t* portName, const wchar_t* hwid, bool withInterface) {
    set_ = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
    dev_.cbSize = sizeof(dev_);
    // DICD_GENERATE_ID makes a unique instance id from the name, so two of these devices can exist
    // at once.
    if (!SetupDiCreateDeviceInfoW(set_, L"DravoTestPort", &kPortsClass, nullptr, nullptr, DICD_GENERATE_ID, &dev_))
      return;
    // A hardware id property is a list of strings closed by an extra null. Both nulls are part of
    // size(): 27 characters of id give 29, or 58 bytes with Windows' two-byte wchar_t.
    std::wstring ids = std::wstring(hwid) + L'\0' + L'\0';
    SetupDiSetDeviceRegistryPropertyW(set_, &dev_, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(ids.c_str()),
                                      static_cast<DWORD>(ids.size() * sizeof(wchar_t)));
    if (!SetupDiRegisterDeviceInfo(set_, &dev_, 0, nullptr, nullptr, nullptr)) return;
    // Set as soon as the device is registered, so that the destructor removes it even when a later
    // step fails. The registry key below can be created only for a registered device.
    made_ = true;
    HKEY key = SetupDiCreateDevRegKeyW(set_, &dev_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    // Failure is reported as INVALID_HANDLE_VALUE here, not as null.
    if (key == INVALID_HANDLE_VALUE) return;
    const std::wstring name(portName);
    // The length is in bytes and includes the terminator: COM71 is (5 + 1) * 2 = 12.
    RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (withInterface) {
      SP_DEVICE_INTERFACE_DATA iface{};
      iface.cbSize = sizeof(iface);
      if (!SetupDiCreateDeviceInterfaceW(set_, &dev_, &kComPortInterface, nullptr, 0, &iface)) return;
    }
    ok_ = true;
  }
  ~FakePortDevice() {
    // Removal comes first because dev_ is an element of set_ and means nothing once the list is
    // destroyed.
    if (made_) SetupDiRemoveDevice(set_, &dev_);
    SetupDiDestroyDeviceInfoList(set_);
  }
  bool ok() const { return ok_; }

 private:
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA dev_{};
  bool made_ = false, ok_ = false;
};

}  // namespace

TEST(WinPorts, WalkFindsPortsWithAndWithoutTheInterfaceOnce) {
  const FakePortDevice modern(L"COM71", L"USB\\VID_0483&PID_5740&REV_0200", true);
  const FakePortDevice usbser(L"COM72", L"USB\\VID_0483&PID_5740&MI_00", false);
  ASSERT_TRUE(modern.ok() && usbser.ok()) << "could not make the test devices";
  int seen71 = 0, seen72 = 0;
  // Other ports of the machine may appear too, so the two are counted by name and the list's size
  // is not checked.
  for (const auto& e : ListComPorts()) {
    if (e.portName == L"COM71") {
      ++seen71;
      EXPECT_EQ(e.hardwareId, L"USB\\VID_0483&PID_5740&REV_0200");
    }
    if (e.portName == L"COM72") {
      ++seen72;
      EXPECT_EQ(e.hardwareId, L"USB\\VID_0483&PID_5740&MI_00");
    }
  }
  EXPECT_EQ(seen71, 1) << "the port with the COM port interface, found by both walks, listed once";
  EXPECT_EQ(seen72, 1) << "the port of the Ports class without the interface";
}
#endif

TEST(WinPorts, MeterSerialIsTheLastPartOfTheInstanceId) {
  struct Case {
    const wchar_t* id;
    const wchar_t* serial;
  };
  // Only text after the last backslash counts: a trailing backslash gives an empty serial, and so
  // does an id with no backslash, rather than the whole id.
  const Case cases[] = {
      {L"USB\\VID_0483&PID_5740\\207A3B8C5748", L"207A3B8C5748"},
      {L"USB\\VID_0483&PID_5740&MI_00\\6&1A2B3C4D&0&0000", L"6&1A2B3C4D&0&0000"},
      {L"ROOT\\PORTS\\", L""},
      {L"no backslash", L""},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_TRUE(dravo::winports::LastInstancePart(c.id) == c.serial);
}
