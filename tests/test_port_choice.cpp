// The operator's port choice and the connection doctor, over fake sysfs trees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <array>
#include <map>

#include "DM1.h"
#include "FakePort.h"
#include "KalibrFixture.h"
#include "PortLink.h"
#include "PortChoice.h"
#include "PortDoctor.h"
#include "PortInventory.h"
#include "PortMenu.h"

using namespace dravo;
using dravo::test::TFakePort;
using dravo::test::TLink;

namespace {

// A meter, a lookalike board with ST's ids, and a foreign adapter.
void MakeBench(const QString& root) {
  // A port with no USB ids: it takes no part in the expected menu texts, which shows that the menu
  // passes over ports of this kind.
  ASSERT_TRUE(AddFakeSysfsTty(root, "ttyS0", {}));
  ASSERT_TRUE(AddFakeSysfsTty(root, "ttyACM0", kDeviceVid, kDevicePid, kDeviceBusDesc, "2045A1"));
  // Same vendor and product ids as ttyACM0, so only the product string (and the absent serial
  // number) tells the two apart.
  ASSERT_TRUE(AddFakeSysfsTty(root, "ttyACM1", kDeviceVid, kDevicePid, "STM32 Virtual ComPort"));
  ASSERT_TRUE(AddFakeSysfsTty(root, "ttyUSB0", "0403", "6001", "FT232R USB UART", "A50285BI"));
}

}  // namespace

// The menu is built after SetPort, so the chosen port must already be the checked entry when the
// actions are read.
TEST(PortChoice, MenuListsUsbPortsWithIdentityAndAuto) {
  NEEDS_SYMLINKS();
  QTemporaryDir dir;
  MakeBench(dir.path());
  const TSysfsEnumerator en(dir.path());
  TPortChoice choice;
  // Load() ties this object to the kept settings: its later SetPort calls reach `next` through
  // them, whereas `once` below is never loaded and leaves them alone.
  choice.Load();
  choice.SetPort("/dev/ttyACM1");
  TPortMenu menu(en, choice);
  QStringList texts;
  QString checked;
  for (QAction* a : menu.actions()) {
    if (a->isSeparator()) continue;
    texts << a->text();
    if (a->isChecked()) checked = a->text();
  }
  // The order is part of the check: the automatic entry first, the ports next, the doctor's entry
  // last. Fields are joined by two spaces, and a port without a serial number, such as ttyACM1,
  // gets no SN part.
  EXPECT_EQ(texts, (QStringList{"Авто", "ttyACM0  0483:5740  DRAVO DEBUG PORT  SN 2045A1",
                                "ttyACM1  0483:5740  STM32 Virtual ComPort",
                                "ttyUSB0  0403:6001  FT232R USB UART  SN A50285BI", "Почему не найден?"}));
  EXPECT_EQ(checked, "ttyACM1  0483:5740  STM32 Virtual ComPort");

  // Choosing "Авто" again forgets the port, also for the next run.
  menu.actions().front()->trigger();
  EXPECT_TRUE(choice.Auto());
  // A second object stands in for the next run: it shares nothing with `choice` except what was
  // stored, so each Load() shows what a restart would find.
  TPortChoice next;
  next.Load();
  EXPECT_TRUE(next.Auto());
  choice.SetPort("/dev/ttyUSB0");
  next.Load();
  EXPECT_EQ(next.Port(), "/dev/ttyUSB0");
  // Empties the stored choice first. With /dev/ttyUSB0 still kept, the last check would fail even
  // if SIM0 had rightly not been stored.
  choice.SetPort({});
  // A choice made without the kept settings (simulated or named port) is not kept.
  TPortChoice once;
  once.SetPort("SIM0");
  next.Load();
  EXPECT_TRUE(next.Auto());
}

TEST(PortChoice, ChosenPortIsWhatConnectAndRecoveryUse) {
  NEEDS_SYMLINKS();
  QTemporaryDir dir;
  MakeBench(dir.path());
  const TSysfsEnumerator en(dir.path());
  struct Case {
    const char* what;
    QString chosen;
    QStringList held;
    // The status text expected, and the name of the port left open; an empty name means that none
    // may be open.
    QString text, open;
  } cases[] = {
      {"auto finds the meter", {}, {}, " /dev/ttyACM0 открыт и доступен", "/dev/ttyACM0"},
      {"the lookalike, chosen, is opened", "/dev/ttyACM1", {}, " /dev/ttyACM1 открыт и доступен", "/dev/ttyACM1"},
      {"a chosen port that is held is not swapped for the meter", "/dev/ttyUSB0", {"/dev/ttyUSB0"},
       " /dev/ttyUSB0 занят или недоступен", {}},
      {"a chosen port that is gone", "/dev/ttyACM7", {}, "  Порт /dev/ttyACM7 не найден!", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLink link;
    link.port->held = QSet<QString>(c.held.begin(), c.held.end());
    // It also gives the failing cases their weight: ttyACM0 is open at the start, so an empty
    // OpenName() afterwards proves that the old port was let go although the chosen one could not
    // be opened.
    ASSERT_TRUE(link.dm->OpenPort("/dev/ttyACM0"));  // recovery closes whatever was open first
    EXPECT_EQ(PortRecoveryChosen(*link.dm, en, c.chosen), c.text);
    EXPECT_EQ(link.dm->USBWork.StatusString, c.text);
    EXPECT_EQ(link.OpenName(), c.open);
  }
}

// Each case builds a sysfs tree and a process tree, takes the inventory, probes a second time and
// compares the findings in order.
TEST(PortDoctor, FindingsOverFakeTreesAndAccessCases) {
  NEEDS_SYMLINKS();
  using A = TAccess;
  struct Proc {
    int pid;
    QString comm, fd;  // fd: a file it holds open; empty: its open files cannot be read
  };
  struct Case {
    const char* what;
    std::vector<std::array<QString, 4>> ttys;  // tty, vid, pid, product
    // A port missing from this map is free at both probes, so a case lists only the ports in
    // trouble.
    std::map<QString, std::pair<TProbeResult, TProbeResult>> access;  // first probe, a moment later
    std::vector<Proc> procs;
    std::vector<std::string> lines;  // one fragment each finding must hold, in order
  };
  const std::array<QString, 4> meter{"ttyACM0", kDeviceVid, kDevicePid, kDeviceBusDesc};
  const std::array<QString, 4> ftdi{"ttyUSB0", "0403", "6001", "FT232R USB UART"};
  const QString acm0 = "/dev/ttyACM0";
  // The pair of answers decides between similar cases: with ModemManager running but not holding
  // the port, Busy then Free gives two findings, the momentary hold and the advice about
  // ModemManager, while a port free both times gives "прибор на месте" and that advice.
  const Case cases[] = {
      {"nothing plugged", {}, {}, {}, {"0483:5740 не подключено"}},
      {"only a foreign adapter", {ftdi}, {}, {}, {"Видны другие порты: /dev/ttyUSB0 (0403:6001 FT232R USB UART)"}},
      {"all well", {meter, ftdi}, {}, {}, {"прибор на месте, порт свободен"}},
      {"another product string", {{"ttyACM0", kDeviceVid, kDevicePid, "STM32 Virtual ComPort"}}, {}, {},
       {"называет себя «STM32 Virtual ComPort»"}},
      {"no product string", {{"ttyACM0", kDeviceVid, kDevicePid, ""}}, {}, {}, {"называет себя никак"}},
      {"no rights", {meter}, {{acm0, {A::NoRights, A::NoRights}}}, {},
       {"нет прав на порт — установите правило udev из packaging/60-dravolink.rules"}},
      {"held by a terminal", {meter}, {{acm0, {A::Busy, A::Busy}}}, {{4242, "minicom", acm0}, {7, "bash", "/dev/pts/1"}},
       {"занят программой minicom (PID 4242)"}},
      {"held, holder unreadable", {meter}, {{acm0, {A::Busy, A::Busy}}}, {{4242, "minicom", ""}},
       {"какой — не видно, нет прав"}},
      {"held, every holder readable and none has it", {meter}, {{acm0, {A::Busy, A::Busy}}},
       {{7, "bash", "/dev/pts/1"}}, {"ни одна программа не держит его открытым"}},
      {"an open error nobody explains", {meter},
       {{acm0, {{A::Failed, "Input/output error"}, {A::Failed, "Input/output error"}}}}, {},
       {"порт не открывается (Input/output error), и причина не ясна"}},
      {"ModemManager holds it", {meter}, {{acm0, {A::Busy, A::Busy}}}, {{812, "ModemManager", acm0}},
       {"порт держит ModemManager (PID 812)"}},
      {"busy for a moment while ModemManager runs", {meter}, {{acm0, {A::Busy, A::Free}}},
       {{812, "ModemManager", "/dev/null"}},
       {"был занят, а через мгновение освободился", "Запущен ModemManager"}},
      {"ModemManager runs, port free", {meter}, {}, {{812, "ModemManager", "/dev/null"}},
       {"прибор на месте", "сейчас порт прибора свободен"}},
      {"already ours", {meter}, {{acm0, {A::Ours, A::Ours}}}, {}, {"уже открыт этой программой"}},
      {"device file gone", {meter}, {{acm0, {A::Missing, A::Missing}}}, {}, {"файла устройства нет"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir sys, proc;
    // With nothing plugged no port is added below, so the directory has to be made here for the
    // enumerator to meet an empty list and not a missing path.
    QDir(sys.path()).mkpath("class/tty");
    for (const auto& t : c.ttys) ASSERT_TRUE(AddFakeSysfsTty(sys.path(), t[0], t[1], t[2], t[3]));
    for (const Proc& p : c.procs) {
      const QString d = proc.filePath(QString::number(p.pid));
      ASSERT_TRUE(QDir().mkpath(d));
      QFile comm(d + "/comm");
      ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
      comm.write(p.comm.toUtf8() + "\n");
      comm.close();
      // Without an fd directory the process counts as unreadable, which must give another finding
      // than a readable process that holds some other file.
      if (p.fd.isEmpty()) continue;
      ASSERT_TRUE(QDir().mkpath(d + "/fd"));
      // Only the link's target matters, as in the real /proc; the device it names need not exist
      // on the machine running the test.
      ASSERT_TRUE(QFile::link(p.fd, d + "/fd/3"));
    }
    // Captured by reference: setting it between the two calls below switches the probe from the
    // first answer of the pair to the second.
    bool later = false;
    QStringList probed;
    const TAccessProbe probe = [&](const QString& port) -> TProbeResult {
      probed << port;
      const auto it = c.access.find(port);
      if (it == c.access.end()) return A::Free;
      return later ? it->second.second : it->second.first;
    };
    TInventory inv = GatherPortInventory(TSysfsEnumerator(sys.path()), proc.path(), probe);
    later = true;
    ProbeAgain(inv, probe);
    // Another device's port is never opened: its settings are another program's.
    for (const QString& p : probed) EXPECT_TRUE(p.startsWith("/dev/ttyACM")) << p.toStdString();
    const std::vector<std::string> lines = DiagnosePorts(inv);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(" — "), std::string::npos) << "no advice in: " << lines[i];
    }
  }
}

// The inventory is filled by hand and carries nothing about processes. The finding must then give
// general advice, not the "нет прав" wording used when a holder's files cannot be read.
TEST(PortDoctor, WithoutAProcessTableAHeldPortBlamesNoPermissions) {
  TTtyFacts t;
  t.name = "COM5";
  t.vid = kDeviceVid;
  t.pid = kDevicePid;
  t.product = kDeviceBusDesc;
  // Busy at both probes, so that this is a lasting hold and not the momentary one.
  t.access = t.accessLater = TAccess::Busy;
  TInventory inv;
  inv.ttys = {t};
  const std::vector<std::string> lines = DiagnosePorts(inv);
  ASSERT_EQ(lines.size(), 1u);
  // The whole text is compared here, not a fragment, so any added remark about permissions would
  // fail.
  EXPECT_EQ(lines[0], "COM5: порт занят другой программой — закройте терминальные программы (minicom, screen, "
                      "putty) и другие копии DravoLink.");
}

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
