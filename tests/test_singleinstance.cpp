// Two copies of the program: the second hands over to the first and exits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QUuid>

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
  QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME", "user"));
  user.remove(QRegularExpression("[^A-Za-z0-9_.-]"));
  QLocalSocket s;
  s.connectToServer(key + "-" + user);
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

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
