// dravoctl's records at the edges: a kill in the middle of a write leaves its intent,
// which the next start of either program reports; a record reaches the lab's server
// before dravoctl exits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <csignal>

#include "CtlRun.h"
#include "PgTest.h"
#include "RecordStore.h"

namespace dravo::test {
namespace {

// A simulated meter on a pty; its log is what it received.
struct TPtyMeter {
  QProcess proc;
  QString link, log;
  bool Start(const QString& dir) {
    link = dir + "/meter";
    log = dir + "/meter.log";
    proc.setProgram(QStringLiteral(DRAVO_SIM_EXE));
    proc.setArguments({"--link", link, "--log", log, "--flow", "250"});
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start();
    return proc.waitForStarted(5000) && QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 5000);
  }
  QString Log() const {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  ~TPtyMeter() {
    proc.write("quit\n");
    proc.closeWriteChannel();
    if (!proc.waitForFinished(3000)) proc.kill();
    proc.waitForFinished(3000);
  }
};

struct CtlRecords : CtlFixture {
  // A configuration with the flow table only: seven write frames.
  QString FlowFile(const QString& meter) {
    QByteArray regs = R"({"name": "Q_Max", "value": "1200"})";
    for (int k = 1; k <= 13; ++k) regs += QByteArray(R"(, {"name": "Etalon_)") + QByteArray::number(k) +
                                          R"(", "value": ")" + QByteArray::number(-1200 + 200 * (k - 1)) + "\"}";
    QFile f(dir.filePath("flow.json"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"kind": "dravolink-configuration", "meter": ")" + meter.toUtf8() + R"(", "registers": [)" + regs + "]}");
    return f.fileName();
  }
};

// kill -9 once the flow table's first block reached the meter: nothing of the write's end
// was kept, but its intent was, before the first frame. The next start (of dravoctl here,
// the window program does the same) says so once, and the meter's history has it as a
// write that may have changed part of the meter.
TEST_F(CtlRecords, AKillMidWriteLeavesAnIntentTheNextStartReports) {
  TPtyMeter m;
  ASSERT_TRUE(m.Start(dir.path()));
  const QString file = FlowFile(m.link);
  QProcess p;
  Run({"--port", m.link, "import", file}, &p);
  ASSERT_TRUE(p.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.Log().contains(" RX 1F 02 00 15 00 08"); }, 20000));
  ::kill(pid_t(p.processId()), SIGKILL);
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);

  const TRun next = Run({"--port", m.link, "read"});
  EXPECT_RUN(next, 0);
  const QString& err = next.err;
  EXPECT_TRUE(err.contains(QStringLiteral("Запись «Конфигурация прибора» в прибор %1 прервана").arg(m.link)))
      << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("прибор может хранить часть новых значений: блоки 1–7 из 7 (RW_Rashod)")))
      << err.toStdString();
  const TRun again = Run({"--port", m.link, "read"});
  EXPECT_FALSE(again.err.contains(QStringLiteral("прервана"))) << "told once: " << again.err.toStdString();

  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kill"));
  db.setDatabaseName(data + "/dravolink/records.sqlite");
  ASSERT_TRUE(db.open());
  {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT kind, ok, wrote FROM records")));
    ASSERT_TRUE(q.next()) << "the cut write is in the history";
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("config"));
    EXPECT_EQ(q.value(1).toInt(), 0);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("part"));
    EXPECT_FALSE(q.next());
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("kill"));
}

// With the lab's server given, dravoctl's record is on the server when dravoctl has
// exited, and it says so; with the server away it says where the record waits.
TEST_F(CtlRecords, ARecordIsOnTheServerRightAfterDravoctlExits) {
  DRAVO_NEED_PG(pg);
  const QString url = NewDatabase(*pg);
  TPtyMeter m;
  ASSERT_TRUE(m.Start(dir.path()));
  const QString file = FlowFile(m.link);
  const TRun sent = Run({"--records", url, "--port", m.link, "import", file});
  ASSERT_EQ(sent.code, 0) << sent.out.toStdString() << sent.err.toStdString();
  EXPECT_TRUE(sent.err.contains(QStringLiteral("отправлено на сервер записей"))) << sent.err.toStdString();
  EXPECT_FALSE(sent.err.contains(QStringLiteral("database not open"))) << sent.err.toStdString();
  {
    records::TStoreUrl u;
    QString why;
    ASSERT_TRUE(records::TStoreUrl::Parse(url, &u, &why)) << why.toStdString();
    records::TRecordStore s(u);
    QList<history::TRecord> rows;
    ASSERT_TRUE(s.Open(&why) && s.Page(m.link, 0, 10, &rows, &why)) << why.toStdString();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].kind, QStringLiteral("config"));
    EXPECT_TRUE(rows[0].ok);
  }
  QString why;
  ASSERT_TRUE(pg->Stop(&why)) << why.toStdString();
  const TRun kept = Run({"--records", url, "--port", m.link, "import", file});
  EXPECT_RUN(kept, 0);
  EXPECT_TRUE(kept.err.contains(QStringLiteral("сохранено на этом компьютере, будет отправлено"))) << kept.err.toStdString();
  EXPECT_FALSE(kept.err.contains(QStringLiteral("database not open"))) << kept.err.toStdString();
  ASSERT_TRUE(pg->Start(&why)) << why.toStdString();
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new dravo::test::TPgEnvironment);
  return RUN_ALL_TESTS();
}
