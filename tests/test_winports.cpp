#include <gtest/gtest.h>

#include <string>

#include "WinComPorts.h"

using dravo::winports::ListComPorts;
using dravo::winports::ParseVidPid;

namespace {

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
    EXPECT_EQ(e.portName.find(L'\0'), std::wstring::npos);
    EXPECT_EQ(e.hardwareId.find(L'\0'), std::wstring::npos);
  }
#else
  EXPECT_TRUE(ListComPorts().empty());
#endif
}
