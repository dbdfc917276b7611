/*
 * Tests how a port is chosen and opened, from listing candidates to the status text and the meter
 * identity left behind. Most tests build a fake sysfs tree in a temporary directory, wrap it in an
 * enumerator and hand that to the search together with a link whose port is a fake, so no hardware
 * is touched. The text returned and the port really left open are then compared. The rest feed
 * fixed lists or strings to the lookups, the name parser, the ordering and the hardware id parser.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "ComPorts.h"
#include "DM1.h"
#include "FakePort.h"
#include "PortLink.h"
#include "SimPort.h"

using namespace dravo;
using dravo::test::TFakePort;
using dravo::test::TLink;

namespace {

// Compared exactly, so the leading spaces count: two here, one in the texts built below.
const QString kNone = QStringLiteral("  Порт не найден!");
QString Opened(const QString& n) { return " " + n + " открыт и доступен"; }
QString Busy(const QString& n) { return " " + n + " занят или недоступен"; }

struct TTty {
  QString tty, vid, pid, product;  // empty vid: a platform UART, no USB ancestor
};
// Takes its ids from the program's own constants, whereas the lookalikes in the tables spell
// theirs out, differing from the device in a single respect.
TTty Dravo(const QString& tty) { return {tty, kDeviceVid, kDevicePid, kDeviceBusDesc}; }
TTty Uart(const QString& tty) { return {tty, {}, {}, {}}; }

}  // namespace

TEST(PortSearch, FindsTheFirstFreeDeviceOverSysfs) {
  NEEDS_SYMLINKS();
  // `held` names ports the fake refuses to open; `open` is the name expected to be open
  // afterwards, empty when the search ends with none.
  struct Case {
    const char* what;
    std::vector<TTty> ttys;
    QStringList held;
    QString text, open;
    bool idsAboveDevices = false;  // the sysfs root itself carries the device's ids
  };
  const TTty ftdi{"ttyUSB0", "0403", "6001", "FT232R USB UART"};
  // With ttyACM0 held and ttyACM1 free, the search must go on and report only the success. With
  // both held it has tried both, so the text names ttyACM1. The natural order rows create ttyACM10
  // first, so neither creation order nor plain text order, which puts "10" before "2", gives the
  // expected answer.
  const Case cases[] = {
      {"no device", {Uart("ttyS0"), ftdi}, {}, kNone, {}},
      {"device free", {Uart("ttyS0"), Dravo("ttyACM0")}, {}, Opened("/dev/ttyACM0"), "/dev/ttyACM0"},
      {"device held", {Dravo("ttyACM0")}, {"/dev/ttyACM0"}, Busy("/dev/ttyACM0"), {}},
      {"first held, second free",
       {Dravo("ttyACM0"), Dravo("ttyACM1")}, {"/dev/ttyACM0"}, Opened("/dev/ttyACM1"), "/dev/ttyACM1"},
      {"all held: the last probed is named",
       {Dravo("ttyACM0"), Dravo("ttyACM1")}, {"/dev/ttyACM0", "/dev/ttyACM1"}, Busy("/dev/ttyACM1"), {}},
      {"a lookalike after a held device is not probed",
       {Dravo("ttyACM0"), {"ttyACM1", "0483", "5740", "STM32 Virtual ComPort"}}, {"/dev/ttyACM0"},
       Busy("/dev/ttyACM0"), {}},
      {"right ids, other product", {{"ttyACM0", "0483", "5740", "STM32 Virtual ComPort"}}, {}, kNone, {}},
      {"product differs in case", {{"ttyACM0", "0483", "5740", "Dravo Debug Port"}}, {}, kNone, {}},
      {"product with a suffix", {{"ttyACM0", "0483", "5740", "DRAVO DEBUG PORT 2"}}, {}, kNone, {}},
      {"no product string", {{"ttyACM0", "0483", "5740", ""}}, {}, kNone, {}},
      {"right product, other ids", {{"ttyUSB0", "0403", "6001", "DRAVO DEBUG PORT"}}, {}, kNone, {}},
      {"natural order: ttyACM2 before ttyACM10",
       {Dravo("ttyACM10"), Dravo("ttyACM2")}, {}, Opened("/dev/ttyACM2"), "/dev/ttyACM2"},
      {"natural order, ttyACM2 held",
       {Dravo("ttyACM10"), Dravo("ttyACM2")}, {"/dev/ttyACM2"}, Opened("/dev/ttyACM10"), "/dev/ttyACM10"},
      {"walk stops at devices/", {Uart("ttyS0")}, {}, kNone, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TTty& t : c.ttys) ASSERT_TRUE(AddFakeSysfsTty(dir.path(), t.tty, t.vid, t.pid, t.product));
    // The only tty in this row is a UART without ids. A walk up its parents that ran past devices/
    // would reach these matching files in the root and take the UART for the meter.
    if (c.idsAboveDevices)
      for (const auto& [file, text] : {std::pair{"idVendor", "0483"}, {"idProduct", "5740"},
                                       {"product", "DRAVO DEBUG PORT"}}) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
      }
    // A new link per row, so that no open port or held name carries over from the row before.
    TLink link;
    for (const QString& h : c.held) link.port->held.insert(h);
    // Both results are checked, because the right text alone would not show which port was opened.
    EXPECT_EQ(PortSearch(*link.dm, TSysfsEnumerator(dir.path())), c.text);
    EXPECT_EQ(link.OpenName(), c.open);
  }
}

TEST(PortSearch, RecoveryClosesFirstAndKeepsTheText) {
  NEEDS_SYMLINKS();
  QTemporaryDir empty, withDevice;
  ASSERT_TRUE(empty.isValid());
  ASSERT_TRUE(AddFakeSysfsTty(withDevice.path(), "ttyACM3"));
  struct Case {
    QString root, text;
    bool open;
  } cases[] = {{empty.path(), kNone, false}, {withDevice.path(), Opened("/dev/ttyACM3"), true}};
  for (const Case& c : cases) {
    TLink link;
    // This port is in neither tree. With the empty tree nothing replaces it, so PortOpen() can be
    // false at the end only if recovery closed it.
    ASSERT_TRUE(link.dm->OpenPort("/dev/ttyACM0"));  // the port that went away
    link.dm->USBWork.StatusString = "stale";
    EXPECT_EQ(PortRecovery(*link.dm, TSysfsEnumerator(c.root)), c.text);
    EXPECT_EQ(link.dm->USBWork.StatusString, c.text);
    EXPECT_EQ(link.dm->PortOpen(), c.open);
  }
}

TEST(PortSearch, ExplicitPathIsListedAndProbed) {
  TLink link;
  const TExplicitEnumerator en("/dev/pts/7");
  link.port->held.insert("/dev/pts/7");
  EXPECT_EQ(PortSearch(*link.dm, en), Busy("/dev/pts/7"));
  // Same link and enumerator as before: an earlier refusal must not keep the port from opening
  // once it is free.
  link.port->held.clear();
  EXPECT_EQ(PortSearch(*link.dm, en), Opened("/dev/pts/7"));
}

TEST(PortSearch, SimulatedDeviceFollowsTheCable) {
  auto owned = std::make_unique<sim::TSimPort>();
  // Taken before the move, because the data module owns the port from then on; the pointer is good
  // only while `dm` lives.
  sim::TSimPort* simPort = owned.get();
  TDM_1 dm(std::move(owned));
  const TSimEnumerator en(simPort);

  const QList<TPortInfo> listed = en.Present();
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].name, "SIM0");
  EXPECT_EQ(GetComPortsByVidPid(en, "0483", "5740"), QStringList{"SIM0"});
  EXPECT_EQ(GetComPortBusDesc(en, "SIM0"), "DRAVO DEBUG PORT");
  EXPECT_EQ(PortRecovery(dm, en), Opened("SIM0"));
  EXPECT_TRUE(dm.PortOpen());

  simPort->Unplug();
  EXPECT_TRUE(en.Present().isEmpty());
  // The port was still open when the cable came out, so recovery has to drop it as well as report
  // that nothing was found.
  EXPECT_EQ(PortRecovery(dm, en), kNone);
  EXPECT_FALSE(dm.PortOpen());

  simPort->Replug();
  EXPECT_EQ(PortRecovery(dm, en), Opened("SIM0"));
  EXPECT_TRUE(TSimEnumerator(nullptr).Present().isEmpty());
}

TEST(PortSysfs, ListsUsbTtysOnlyWithTheNearestIdsInNaturalOrder) {
  NEEDS_SYMLINKS();
  QTemporaryDir dir;
  ASSERT_TRUE(MakeFakeSysfsTree(dir.path(), 64, 2));
  const QList<TPortInfo> ports = TSysfsEnumerator(dir.path(), "/devx").Present();
  // Without this an empty listing would pass the loop and the sort check below.
  ASSERT_FALSE(ports.isEmpty());
  for (const TPortInfo& p : ports) {
    SCOPED_TRACE(p.name.toStdString());
    if (p.name.startsWith("/devx/ttyUSB")) {
      // behind the usb-serial level; the root hub above must not win
      EXPECT_EQ(p.vid, "0403");
      EXPECT_EQ(p.pid, "6001");
      EXPECT_EQ(p.busDesc, "FT232R USB UART");
    } else {
      EXPECT_TRUE(p.name.startsWith("/devx/ttyACM"));
      EXPECT_EQ(p.busDesc, "DRAVO DEBUG PORT");
    }
  }
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(),
                             [](const TPortInfo& a, const TPortInfo& b) { return PortNameLess(a.name, b.name); }));
  // Plain text order would put ttyUSB10 before ttyUSB9. Both must be found first, or comparing
  // their positions would mean nothing.
  const auto usb10 = std::find_if(ports.begin(), ports.end(), [](auto& p) { return p.name == "/devx/ttyUSB10"; });
  const auto usb9 = std::find_if(ports.begin(), ports.end(), [](auto& p) { return p.name == "/devx/ttyUSB9"; });
  ASSERT_TRUE(usb9 != ports.end() && usb10 != ports.end());
  EXPECT_LT(usb9, usb10);

  const TSysfsEnumerator en(dir.path());
  EXPECT_EQ(GetComPortsByVidPid(en, "0483", "5740"), (QStringList{"/dev/ttyACM0", "/dev/ttyACM1"}));
  TLink link;
  EXPECT_EQ(PortSearch(*link.dm, en), Opened("/dev/ttyACM0"));

  // The second count is larger than the first here and negative in the next call; both must be
  // refused.
  EXPECT_FALSE(MakeFakeSysfsTree(dir.path(), 1, 2));
  EXPECT_FALSE(MakeFakeSysfsTree(dir.path(), 4, -1));
  EXPECT_TRUE(TSysfsEnumerator(dir.filePath("missing")).Present().isEmpty());
}

TEST(PortQueries, IdsIgnoreCaseAndDescriptionsMayBeMissing) {
  // The COM3 query differs from the list in the case of both ids. COM4 is listed without a
  // description and COM9 is not listed, yet both give the same NOT_FOUND, so a caller cannot tell
  // them apart.
  const TListEnumerator en({{"COM3", "10c4", "EA60", "CP2102 USB to UART"},
                            {"COM4", "0483", "5740", ""},
                            {"COM1", "", "", "Communications Port"}});
  EXPECT_EQ(GetComPortsByVidPid(en, "10C4", "ea60"), QStringList{"COM3"});
  EXPECT_EQ(GetComPortBusDesc(en, "COM3"), "CP2102 USB to UART");
  EXPECT_EQ(GetComPortBusDesc(en, "COM4"), "NOT_FOUND");
  EXPECT_EQ(GetComPortBusDesc(en, "COM9"), "NOT_FOUND");
}

TEST(PortNames, ComPortNameToNumber) {
  // Only capital COM followed by digits up to the end counts, with a number above zero. Signs,
  // spaces and a number too big for an int give -1, not a partial or wrapped value.
  const std::pair<const char*, int> cases[] = {
      {"COM5", 5},   {"COM12", 12}, {"COM256", 256}, {"COM0", -1},  {"COMX", -1},
      {"com5", -1},  {"COM", -1},   {"LPT1", -1},    {"", -1},      {"COM-1", -1},
      {"COM+5", -1}, {"COM 5", -1}, {"COM5 ", -1},   {"XCOM5", -1}, {"COM99999999999", -1},
  };
  for (const auto& [name, n] : cases) EXPECT_EQ(ComPortNameToNumber(name), n) << name;
}

TEST(PortNames, NaturalOrder) {
  // Letters decide before numbers, so ttyACM10 comes before ttyUSB0, and a bare prefix comes
  // before the same prefix with a number.
  const std::pair<const char*, const char*> less[] = {
      {"COM9", "COM10"}, {"ttyACM2", "ttyACM10"}, {"ttyACM10", "ttyUSB0"}, {"ttyS", "ttyS0"},
  };
  for (const auto& [a, b] : less) {
    EXPECT_TRUE(PortNameLess(a, b)) << a << " < " << b;
    EXPECT_FALSE(PortNameLess(b, a)) << b << " < " << a;
  }
  // std::sort needs a strict order, in which a name is never less than itself.
  EXPECT_FALSE(PortNameLess("COM3", "COM3"));
  // same number, different spelling: still told apart, or std::sort may misbehave
  EXPECT_NE(PortNameLess("COM1", "COM01"), PortNameLess("COM01", "COM1"));
}

TEST(PortNames, WindowsHardwareIds) {
  struct Case {
    const char* hwid;
    bool ok;
    // Ids are expected back in the case they came in, such as "10c4"; ignoring case is left to the
    // lookup.
    const char *vid, *pid;
  } cases[] = {
      {"USB\\VID_0483&PID_5740&REV_0200", true, "0483", "5740"},
      {"USB\\VID_0483&PID_5740&MI_00", true, "0483", "5740"},
      {"usb\\vid_10c4&pid_ea60", true, "10c4", "ea60"},
      {"FTDIBUS\\VID_0403+PID_6001+A10K1234A\\0000", true, "0403", "6001"},
      {"ACPI\\PNP0501", false, "", ""},
      {"USB\\VID_048&PID_5740", false, "", ""},
  };
  for (const Case& c : cases) {
    // Start empty for each row, so a rejected string must leave nothing behind: "VID_048" is a
    // digit short, and its well-formed PID must not come out either.
    QString vid, pid;
    EXPECT_EQ(ParseUsbHardwareId(c.hwid, &vid, &pid), c.ok) << c.hwid;
    EXPECT_EQ(vid, c.vid) << c.hwid;
    EXPECT_EQ(pid, c.pid) << c.hwid;
  }
}

int main(int argc, char** argv) {
  // Lives until the tests have finished, as Qt's event handling needs an application object.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Registered during static initialization, so it runs although it stands below main().
TEST(PortSearch, PrefersTheMeterLastConnectedAndKnowsItsSerial) {
  NEEDS_SYMLINKS();
  struct Case {
    const char* what;
    QString last;  // identity of the meter connected before
    QStringList held;
    QString open, id;
  };
  // A remembered serial outranks natural order: "BBB2" opens ttyACM1 although ttyACM0 is free and
  // comes first. If that meter is held or absent, the search falls back to the first free one. In
  // the last row both meters with serials are held, leaving ttyACM2, which has none.
  const Case cases[] = {
      {"no meter before: the first", {}, {}, "/dev/ttyACM0", "AAA1"},
      {"the same meter on the second port", "BBB2", {}, "/dev/ttyACM1", "BBB2"},
      {"that meter held: another one", "BBB2", {"/dev/ttyACM1"}, "/dev/ttyACM0", "AAA1"},
      {"a meter not plugged in", "CCC3", {}, "/dev/ttyACM0", "AAA1"},
      {"no serial number: the port name", "BBB2", {"/dev/ttyACM0", "/dev/ttyACM1"}, "/dev/ttyACM2",
       "/dev/ttyACM2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(AddFakeSysfsTty(dir.path(), "ttyACM0", kDeviceVid, kDevicePid, kDeviceBusDesc, "AAA1"));
    ASSERT_TRUE(AddFakeSysfsTty(dir.path(), "ttyACM1", kDeviceVid, kDevicePid, kDeviceBusDesc, "BBB2"));
    ASSERT_TRUE(AddFakeSysfsTty(dir.path(), "ttyACM2"));
    TLink link;
    for (const QString& h : c.held) link.port->held.insert(h);
    // Must be set before the recovery, which reads it as the preference and then overwrites it
    // with the meter it opened: "CCC3" goes in and "AAA1" comes out.
    link.dm->USBWork.MeterId = c.last;
    PortRecovery(*link.dm, TSysfsEnumerator(dir.path()));
    EXPECT_EQ(link.OpenName(), c.open);
    EXPECT_EQ(link.dm->USBWork.MeterId, c.id);
  }
}
