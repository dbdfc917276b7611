// Two copies of the program: the second hands over to the first and exits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <functional>
#include <memory>

#include "SingleInstance.h"

using dravo::TSingleInstance;

namespace {

QProcess* Start(const QString& key, QObject* parent) {
  auto* p = new QProcess(parent);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DRAVOLINK_INSTANCE_KEY", key);
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->start(QStringLiteral(DRAVOLINK_EXE), {"--simulate"});
  p->waitForStarted(5000);
  return p;
}

bool Listening(const QString& key) {
  QLocalSocket s;
  s.connectToServer(TSingleInstance(key).ServerName());
  return s.waitForConnected(200);
}

}  // namespace

TEST(SingleInstance, SecondCopyHandsOverAndExits_KilledCopyDoesNotBlock) {
  QObject owner;
  const QString key = "DravoLinkTest-" + QUuid::createUuid().toString(QUuid::Id128);
  QProcess* first = Start(key, &owner);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Listening(key); }, 15000)) << "the first copy never listened";

  QProcess* second = Start(key, &owner);
  ASSERT_TRUE(second->waitForFinished(15000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);

  // A copy killed outright leaves its lock behind; the next start is not blocked by it.
  first->kill();
  first->waitForFinished(5000);
  QProcess* third = Start(key, &owner);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Listening(key); }, 15000));
  EXPECT_EQ(third->state(), QProcess::Running);
  third->terminate();
  if (!third->waitForFinished(5000)) third->kill();
  third->waitForFinished(5000);
}

// The lock and the socket are the user's own: in the runtime folder, not the shared
// temporary one where another user could take the name first.
TEST(SingleInstance, LockAndSocketLiveInTheUsersRuntimeFolder) {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  ASSERT_FALSE(runtime.isEmpty());
  TSingleInstance si(QStringLiteral("DravoLinkTest-") + QUuid::createUuid().toString(QUuid::Id128));
  EXPECT_TRUE(si.LockPath().startsWith(runtime + "/"));
  EXPECT_TRUE(si.ServerName().startsWith(runtime + "/"));
  EXPECT_NE(QFileInfo(si.LockPath()).absolutePath(), QDir(QDir::tempPath()).absolutePath());
  // The folder is this user's alone.
  EXPECT_TRUE(QFile::permissions(runtime) & QFile::WriteOwner);
  EXPECT_FALSE(QFile::permissions(runtime) & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther));
}

// Whether this start is the first copy, for each state of the lock.
TEST(SingleInstance, LockStatesDecideFirstOrSecondCopy) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  struct TCase {
    const char* what;
    std::function<QString(const QString& key)> prepare;  // gives the folder to use
    bool first;
  };
  std::unique_ptr<TSingleInstance> holder;
  const TCase cases[] = {
      {"no lock yet", [&](const QString&) { return tmp.path(); }, true},
      {"folder cannot be made (a file stands in its way)",
       [&](const QString&) {
         QFile f(tmp.filePath("plain-file"));
         f.open(QIODevice::WriteOnly);
         return tmp.filePath("plain-file/sub");
       },
       true},
      {"lock holds no readable owner",
       [&](const QString& key) {
         QFile f(tmp.filePath(key + ".lock"));
         f.open(QIODevice::WriteOnly);
         f.write("not a lock\n");
         return tmp.path();
       },
       true},
      {"lock held by a running copy",
       [&](const QString& key) {
         holder = std::make_unique<TSingleInstance>(key, nullptr, tmp.path());
         EXPECT_TRUE(holder->Acquire());
         return tmp.path();
       },
       false},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString key = QStringLiteral("k%1").arg(++n);
    const QString dir = c.prepare(key);
    TSingleInstance si(key, nullptr, dir);
    EXPECT_EQ(si.Acquire(), c.first);
  }
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
