// What a start of the program loads: the libraries of the first screen, and the others
// only when what needs them is first used.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include "SingleInstance.h"

namespace {

QString Maps(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(Startup, LoadsTheCalibrationAndSocketLibrariesOnlyOnFirstUse) {
#ifndef DRAVO_LATE_MODULES
  GTEST_SKIP() << "linked into the program on this platform";
#else
  // What the dynamic loader brings before main(): none of them.
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {QStringLiteral(DRAVOLINK_EXE)});
  ASSERT_TRUE(ldd.waitForFinished(30000));
  const QString needed = QString::fromUtf8(ldd.readAllStandardOutput());
  ASSERT_TRUE(needed.contains("libQt6Widgets")) << needed.toStdString();
  for (const char* lib : {"libQt6Charts", "libQt6PrintSupport", "libQt6OpenGL", "libQt6Network", "libkrb5"})
    EXPECT_FALSE(needed.contains(lib)) << lib;

  // A running copy: listening for later starts (its socket library loaded once painted),
  // and with the calibration window never opened, no chart or print library in it.
  const QString key = "DravoLinkTest-" + QUuid::createUuid().toString(QUuid::Id128);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DRAVOLINK_INSTANCE_KEY", key);
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QStringLiteral(DRAVOLINK_EXE), {"--simulate"});
  ASSERT_TRUE(p.waitForStarted(5000));
  const QString socket = dravo::TSingleInstance(key).ServerName();
  auto listening = [&] { return QFile::exists(socket) && Maps(p.processId()).contains("libQt6Network"); };
  EXPECT_TRUE(QTest::qWaitFor(listening, 15000)) << "the running copy never loaded its socket library";
  const QString maps = Maps(p.processId());
  EXPECT_TRUE(maps.contains("dravolink-instance")) << "the socket library is not the program's own";
  for (const char* lib : {"libQt6Charts", "libQt6PrintSupport", "dravolink-kalibr"})
    EXPECT_FALSE(maps.contains(lib)) << lib;
  p.terminate();
  if (!p.waitForFinished(5000)) p.kill();
  p.waitForFinished(5000);
#endif
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
