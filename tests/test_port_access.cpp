// A port that exists but may not be opened by this user is told apart from a busy one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <memory>

#include "ComPorts.h"
#include "DM1.h"
#include "FakePort.h"
#include "PortInventory.h"
#include "QtSerialPort.h"

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace dravo;
using dravo::test::TFakePort;

namespace {

QString Opened(const QString& n) { return " " + n + " открыт и доступен"; }
QString Busy(const QString& n) { return " " + n + " занят или недоступен"; }
QString NoAccess(const QString& n) { return " " + n + " нет доступа"; }

}  // namespace

TEST(PortAccess, SearchNamesTheLastFailureAsItWas) {
  const QString a = "/dev/ttyACM0", b = "/dev/ttyACM1";
  struct Case {
    const char* what;
    QStringList present, held, denied;
    QString text;
  } cases[] = {
      {"one port, no rights", {a}, {}, {a}, NoAccess(a)},
      {"no rights to the first, second free", {a, b}, {}, {a}, Opened(b)},
      {"first held, no rights to the second", {a, b}, {a}, {b}, NoAccess(b)},
      {"no rights to the first, second held", {a, b}, {b}, {a}, Busy(b)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto owned = std::make_unique<TFakePort>();
    TFakePort* port = owned.get();
    TDM_1 dm(std::move(owned));
    for (const QString& n : c.held) port->held.insert(n);
    for (const QString& n : c.denied) port->denied.insert(n);
    QList<TPortInfo> ports;
    for (const QString& n : c.present) ports.append({n, kDeviceVid, kDevicePid, kDeviceBusDesc, {}});
    EXPECT_EQ(PortSearch(dm, TListEnumerator(ports)), c.text);
  }
}

TEST(PortAccess, RecoveryKeepsTheNoAccessText) {
  auto owned = std::make_unique<TFakePort>();
  TFakePort* port = owned.get();
  TDM_1 dm(std::move(owned));
  port->denied.insert("/dev/ttyACM0");
  const TExplicitEnumerator en("/dev/ttyACM0");
  EXPECT_EQ(PortRecovery(dm, en), NoAccess("/dev/ttyACM0"));
  EXPECT_EQ(dm.USBWork.StatusString, NoAccess("/dev/ttyACM0"));
  // The rights granted (udev rule, group): the next search opens it.
  port->denied.clear();
  EXPECT_EQ(PortRecovery(dm, en), Opened("/dev/ttyACM0"));
}

#ifdef Q_OS_UNIX

// The real port: a pseudo-terminal held by another port object is busy, not denied.
TEST(PortAccess, SerialPortHeldElsewhereIsBusy) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  TQtSerialPort first, second;
  ASSERT_TRUE(first.open(name));
  EXPECT_FALSE(second.open(name));
  EXPECT_FALSE(second.accessDenied());
  first.close();
  EXPECT_TRUE(second.open(name));
  EXPECT_FALSE(second.accessDenied());
  second.close();
  ::close(slave);
  ::close(master);
}

// The connection doctor over real pseudo-terminals behind a fake sysfs tree: a
// foreign adapter's port is not opened at all, the meter's is opened and left with
// the settings it had (another program may have set them), and a device file that is
// no serial port is reported as an error, not as a port someone holds.
TEST(PortAccess, DoctorOpensOnlyTheMetersPortAndLeavesItsSettings) {
  struct Pty {
    int master = -1, slave = -1;
    char name[128] = {};
  } foreign, meter;
  for (Pty* p : {&foreign, &meter}) {
    ASSERT_EQ(openpty(&p->master, &p->slave, p->name, nullptr, nullptr), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(p->slave, &t), 0);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ASSERT_EQ(::tcsetattr(p->slave, TCSANOW, &t), 0);
  }
  auto settings = [](const Pty& p) {
    termios t{};
    ::tcgetattr(p.slave, &t);
    return std::array<unsigned long, 6>{t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag, ::cfgetispeed(&t),
                                        ::cfgetospeed(&t)};
  };
  const auto foreignBefore = settings(foreign), meterBefore = settings(meter);

  QTemporaryDir sys, dev;
  ASSERT_TRUE(AddFakeSysfsTty(sys.path(), "ttyUSB0", "0403", "6001", "FT232R USB UART"));
  ASSERT_TRUE(AddFakeSysfsTty(sys.path(), "ttyACM0"));
  ASSERT_TRUE(AddFakeSysfsTty(sys.path(), "ttyACM1"));
  ASSERT_TRUE(QFile::link(foreign.name, dev.filePath("ttyUSB0")));
  ASSERT_TRUE(QFile::link(meter.name, dev.filePath("ttyACM0")));
  {
    QFile notATty(dev.filePath("ttyACM1"));
    ASSERT_TRUE(notATty.open(QIODevice::WriteOnly));
  }
  TDM_1 dm(std::make_unique<TFakePort>());
  const TInventory inv = GatherPortInventory(TSysfsEnumerator(sys.path(), dev.path()), {}, MakePortProbe(dm));
  ASSERT_EQ(inv.ttys.size(), 3u);
  EXPECT_EQ(inv.ttys[0].access, TAccess::Free);
  EXPECT_EQ(inv.ttys[1].access, TAccess::Failed);
  EXPECT_FALSE(inv.ttys[1].error.empty());
  EXPECT_EQ(inv.ttys[2].access, TAccess::NotProbed);
  EXPECT_EQ(settings(foreign), foreignBefore) << "the foreign adapter's line was changed";
  EXPECT_EQ(settings(meter), meterBefore) << "the meter's line was left changed";
  for (Pty* p : {&foreign, &meter}) {
    ::close(p->slave);
    ::close(p->master);
  }
}

// A device file without rights for this user. Root may open anything, so as root the
// open runs in a child that has dropped to an unprivileged user.
TEST(PortAccess, SerialPortWithoutRightsIsDenied) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                     QFile::ExeGroup));
  const QString dev = dir.filePath("ttyACM9");
  {
    QFile f(dev);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::setPermissions(dev, {}));

  auto probe = [&dev] {
    TQtSerialPort port;
    return !port.open(dev) && port.accessDenied();
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(probe());
    return;
  }
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    const uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    ::_exit(probe() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop root rights here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an unprivileged open of a mode-000 file was not reported as denied";
}

#endif

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
