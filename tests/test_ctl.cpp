// dravoctl as a script runs it: a subprocess against dravo-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include "CtlArgs.h"
#include "CtlRun.h"

namespace {

using dravo::test::CtlFixture;
using dravo::test::TRun;

// A simulated meter on a pty, with its registers preset.
struct TMeter {
  QProcess proc;
  QString link, log;

  bool Start(const QString& dir, const QString& name, const QStringList& presets) {
    link = dir + "/" + name;
    log = dir + "/" + name + ".log";
    QStringList a{"--link", link, "--log", log, "--flow", "250"};
    for (const QString& p : presets) a << "--set" << p;
    proc.setProgram(QStringLiteral(DRAVO_SIM_EXE));
    proc.setArguments(a);
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start();
    return proc.waitForStarted(5000) && QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 5000);
  }
  void Command(const QByteArray& line) {
    proc.write(line + "\n");
    proc.waitForBytesWritten(1000);
  }
  QString Log() const {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Write frames the meter received.
  int Writes() const { return int(Log().count(QStringLiteral(" RX 1F 02 "))); }
  ~TMeter() {
    if (proc.state() == QProcess::NotRunning) return;
    proc.write("quit\n");
    proc.closeWriteChannel();
    if (!proc.waitForFinished(3000)) {
      proc.kill();
      proc.waitForFinished(3000);
    }
  }
};

const QStringList kMeterA = {"RW2=850.5", "RW4=1",     "RW5=20.25",  "RW7=8810",    "RW9=60.5",
                             "RW11=10420", "RW13=20.1", "RW15=2.125", "RW17=59.75", "RW19=4.0625",
                             "RW21=1000", "RW23=-1000", "RW47=1000",  "RW49=-8.5",  "RW73=10.25"};
const QStringList kMeterB = {"RW2=1000", "RW4=0", "RW5=19", "RW21=500", "RW49=1", "RW73=2"};

}  // namespace

// A file from one meter goes into another only when asked; after it the registers
// of both are the same, and the import left one record in the history.
TEST_F(CtlFixture, ExportThenImportIntoASecondMeter) {
  TMeter a, b;
  ASSERT_TRUE(a.Start(dir.path(), "a", kMeterA));
  ASSERT_TRUE(b.Start(dir.path(), "b", kMeterB));
  const QString file = dir.filePath("a.json");
  EXPECT_RUN(Run({"--port", a.link, "export", file}), 0);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  EXPECT_EQ(o["meter"].toString(), a.link);
  EXPECT_EQ(o["registers"].toArray().size(), 37);
  EXPECT_TRUE(o["program"].toString().startsWith("dravoctl "));

  const TRun refused = Run({"--port", b.link, "import", file});
  EXPECT_RUN(refused, 1);
  EXPECT_TRUE(refused.err.contains("--to-other-meter"));
  EXPECT_EQ(b.Writes(), 0);
  EXPECT_RUN(Run({"--port", b.link, "diff", file, "meter"}), 1);

  const TRun done = Run({"--port", b.link, "import", file, "--to-other-meter"});
  EXPECT_RUN(done, 0);
  EXPECT_EQ(done.out.count("записано и проверено"), 4);
  const TRun same = Run({"--port", b.link, "diff", file, "meter"});
  EXPECT_RUN(same, 0);
  EXPECT_TRUE(same.out.contains("совпадают"));

  // One record of the import in the records store, as the windows keep theirs.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ctl-records"));
    db.setDatabaseName(data + "/dravolink/records.sqlite");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT kind, ok FROM records")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("config"));
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_FALSE(q.next()) << "one record";
  }
  QSqlDatabase::removeDatabase(QStringLiteral("ctl-records"));
}

// The cable goes while the flow table is on its way: the blocks before it are
// reported written and checked, the table as cut, and the run fails.
TEST_F(CtlFixture, ImportCutByACablePullSaysWhichBlock) {
  TMeter a, b;
  ASSERT_TRUE(a.Start(dir.path(), "a", kMeterA));
  ASSERT_TRUE(b.Start(dir.path(), "b", kMeterB));
  const QString file = dir.filePath("a.json");
  ASSERT_EQ(Run({"--port", a.link, "export", file}).code, 0);
  QProcess p;
  Run({"--port", b.link, "import", file, "--to-other-meter"}, &p);
  // The first of the table's seven blocks reached the meter: pull the cable. The other
  // six and the read-back still take the better part of a second.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Log().contains(" RX 1F 02 00 15 00 08"); }, 20000));
  b.Command("unplug");
  ASSERT_TRUE(p.waitForFinished(20000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 1) << out.toStdString() << err.toStdString();
  for (const char* block : {"RW_Settings", "RW_Termo", "RW_0_Termo"})
    EXPECT_TRUE(out.contains(QString(block) + " (")) << block << "\n" << out.toStdString();
  EXPECT_TRUE(err.contains("RW_Rashod")) << err.toStdString();
  EXPECT_TRUE(err.contains("связь с прибором потеряна")) << err.toStdString();
}

// Ctrl+C during an import: the block under way is finished and checked, the rest is
// not started, and the run says which blocks were left out.
TEST_F(CtlFixture, ImportInterruptedEndsBetweenBlocks) {
  TMeter a, b;
  ASSERT_TRUE(a.Start(dir.path(), "a", kMeterA));
  ASSERT_TRUE(b.Start(dir.path(), "b", kMeterB));
  const QString file = dir.filePath("a.json");
  ASSERT_EQ(Run({"--port", a.link, "export", file}).code, 0);
  QProcess p;
  Run({"--port", b.link, "import", file, "--to-other-meter"}, &p);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Writes() > 0; }, 20000));
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(20000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.contains("прервано; не записаны: ")) << err.toStdString();
  EXPECT_TRUE(err.contains("RW_Rashod")) << err.toStdString();
  // Whole blocks only: the density and flag (2 frames), then one frame per two-point table.
  const int writes = b.Writes();
  EXPECT_TRUE(writes == 2 || writes == 3 || writes == 4) << writes;
  EXPECT_FALSE(b.Log().contains(" RX 1F 02 00 15 "));
}

// A file that is no configuration, or names what the meter does not have, writes nothing.
TEST_F(CtlFixture, BadFilesWriteNothing) {
  TMeter m;
  ASSERT_TRUE(m.Start(dir.path(), "m", kMeterB));
  const QByteArray head = R"({"kind": "dravolink-configuration", "meter": ")" + m.link.toUtf8() + R"(", "registers": [)";
  const QByteArray good = R"({"name": "Plotnost_FIX", "value": "900"})";
  const struct {
    const char* what;
    QByteArray text;
  } cases[] = {
      {"not JSON", head + good},
      {"another kind of file", R"({"kind": "report", "registers": []})"},
      {"unknown register", head + good + R"(, {"name": "Plotnost_MAX", "value": "1"}]})"},
      {"no number", head + good + R"(, {"name": "Q_Max", "value": "1e40"}]})"},
      {"register named twice", head + good + ", " + good + "]}"},
      {"flag neither 0 nor 1", head + good + R"(, {"name": "Plotnost_FIX_En", "value": 2}]})"},
      {"name and number disagree", head + R"({"name": "Q_Max", "register": "RW23", "value": "1"}]})"},
      // Sound files, but values no meter is given.
      {"density nan", head + R"({"name": "Plotnost_FIX", "value": "nan"}]})"},
      {"Q Max inf", head + good + R"(, {"name": "Q_Max", "value": "inf"}]})"},
      {"reference -inf", head + good + R"(, {"name": "Etalon_1", "value": "-inf"}]})"},
      {"density -5", head + R"({"name": "Plotnost_FIX", "value": -5}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TRun r = Run({"--port", m.link, "import", Write("bad.json", c.text), "--to-other-meter"});
    EXPECT_RUN(r, 1);
    EXPECT_TRUE(r.err.contains("ничего не записано")) << r.err.toStdString();
  }
  EXPECT_EQ(m.Writes(), 0);
  // The same file made sound is written.
  EXPECT_RUN(Run({"--port", m.link, "import", Write("good.json", head + good + "]}")}), 0);
  EXPECT_EQ(m.Writes(), 2);
}

// A register changed on the meter after the export shows up by name.
TEST_F(CtlFixture, DiffOfAFileAgainstTheMeter) {
  TMeter m;
  ASSERT_TRUE(m.Start(dir.path(), "m", kMeterA));
  const QString file = dir.filePath("m.json");
  ASSERT_EQ(Run({"--port", m.link, "export", file}).code, 0);
  EXPECT_RUN(Run({"--port", m.link, "diff", file, "meter"}), 0);
  m.Command("set RW15=2.5");
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.Log().contains("CMD set RW15"); }, 5000));
  const TRun r = Run({"--port", m.link, "diff", "meter", file});
  EXPECT_RUN(r, 1);
  EXPECT_TRUE(r.out.contains("Zero_t_20 «Калибровка 0 по температуре: ~ 20 °C, Δt (нс)» (RW15): 2.5 | 2.125"))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Различается 1 регистр: слева meter, справа")) << r.out.toStdString();
  EXPECT_EQ(r.out.count("\n"), 2);  // the one register and the summary
  EXPECT_RUN(Run({"diff", file, file}), 0);
}

namespace {

// A log's times: local, with their offset from UTC; to the millisecond for short steps.
const char kTime[] = "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$";
const char kMsTime[] = "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$";

QStringList CsvLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll().mid(3)).split("\r\n", Qt::SkipEmptyParts);
}

}  // namespace

// A few seconds of log: the header names meter, port and program; every row has its
// time and the nine readings with a decimal comma; SIGTERM closes the file cleanly.
TEST_F(CtlFixture, LogReadsBackAndStopsCleanly) {
  TMeter m;
  ASSERT_TRUE(m.Start(dir.path(), "m", kMeterA));
  const QString csv = dir.filePath("log.csv");
  QProcess p;
  Run({"--port", m.link, "log", "--every", "200ms", "--out", csv}, &p);
  const auto rows = [&] {
    QFile f(csv);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().count("\r\n") >= 9; }, 30000)) << rows().toStdString();
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QByteArray bytes = rows();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 9);
  EXPECT_EQ(lines[0], "Запись показаний");
  EXPECT_EQ(lines[1], "Прибор;" + m.link);
  EXPECT_EQ(lines[2], "Порт;" + m.link);
  EXPECT_TRUE(lines[3].startsWith("Программа;dravoctl "));
  EXPECT_EQ(lines[5], "Время;Статус;Массовый расход (кг/ч);Объемный расход (м³/ч);Плотность (кг/м³);"
                      "Температура MCU (°C);Температура (°C);Частота (Гц);Δt (нс);АРУ (%);Примечание");
  // Polls under a second apart: times to the millisecond, with their offset from UTC.
  const QRegularExpression time(kMsTime);
  EXPECT_TRUE(time.match(lines[4].section(';', 1)).hasMatch()) << lines[4].toStdString();
  for (int i = 6; i < lines.size(); ++i) {
    const QStringList cells = lines[i].split(';');
    ASSERT_EQ(cells.size(), 11) << lines[i].toStdString();
    EXPECT_TRUE(time.match(cells[0]).hasMatch()) << lines[i].toStdString();
    EXPECT_TRUE(cells[4].contains(',')) << "density " << lines[i].toStdString();
  }
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QString("Записано строк: %1").arg(lines.size() - 6)));
}

// --for ends the log on time however long the step: no step is waited out past it, a
// poll under way is cut. Rows are counted, the clock only bounded loosely.
TEST_F(CtlFixture, LogForEndsOnTimeWhateverTheStep) {
  TMeter m;
  ASSERT_TRUE(m.Start(dir.path(), "m", kMeterA));
  const struct {
    const char *every, *forTime;
    int minRows, maxRows;  // polls at 0, every, 2·every… before the end
    const char* time;
  } cases[] = {
      {"20s", "1s", 1, 1, kTime},
      {"1s", "2500ms", 2, 3, kTime},
      {"300ms", "1s", 3, 4, kMsTime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.every) + " for " + c.forTime);
    const QString csv = dir.filePath("for.csv");
    QElapsedTimer clock;
    clock.start();
    const TRun r = Run({"--port", m.link, "log", "--every", c.every, "--for", c.forTime, "--out", csv});
    const qint64 took = clock.elapsed();
    EXPECT_RUN(r, 0);
    EXPECT_TRUE(r.out.contains("время записи вышло")) << r.out.toStdString();
    // Well short of the 20 s step.
    EXPECT_LT(took, 15000);
    const QStringList lines = CsvLines(csv);
    const int rows = int(lines.size()) - 6;
    EXPECT_GE(rows, c.minRows);
    EXPECT_LE(rows, c.maxRows);
    EXPECT_TRUE(r.out.contains(QString("Записано строк: %1 ").arg(rows))) << r.out.toStdString();
    const QRegularExpression time(c.time);
    for (int i = 6; i < lines.size(); ++i)
      EXPECT_TRUE(time.match(lines[i].section(';', 0, 0)).hasMatch()) << lines[i].toStdString();
  }
}

// A file that cannot take the rows: the log stops with the reason, not silently.
TEST_F(CtlFixture, LogWriteErrorStopsWithAMessage) {
  TMeter m;
  ASSERT_TRUE(m.Start(dir.path(), "m", kMeterA));
  const TRun r = Run({"--port", m.link, "log", "--every", "200ms", "--for", "5s", "--out", "/dev/full"});
  EXPECT_RUN(r, 1);
  EXPECT_TRUE(r.err.contains("/dev/full")) << r.err.toStdString();
}

// The disk fills up in the middle of a log (a file size limit stands in for it): the
// log stops with the reason, and the file holds every row before it, each one whole.
TEST_F(CtlFixture, LogStoppedByAFullDiskKeepsEveryWholeRow) {
  TMeter m;
  ASSERT_TRUE(m.Start(dir.path(), "m", kMeterA));
  const QString csv = dir.filePath("full.csv");
  const QString cmd = QStringLiteral("trap '' XFSZ; ulimit -f 2; exec '%1' --port '%2' log --every 100ms --out '%3'")
                          .arg(QStringLiteral(DRAVOCTL_EXE), m.link, csv);
  QProcess p;
  p.start("bash", {"-c", cmd});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.contains("не удалось записать файл")) << err.toStdString();
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_LE(bytes.size(), 2048);
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_GT(lines.size(), 8);
  for (int i = 6; i < lines.size(); ++i) EXPECT_EQ(lines[i].split(';').size(), 11) << lines[i].toStdString();
  EXPECT_TRUE(err.contains(QString("Строк записано и сохранено: %1.").arg(lines.size() - 6))) << err.toStdString();
}

// The meter took the file, but the records store refused the import's record: a script
// must not take that for done.
TEST_F(CtlFixture, ImportWhoseRecordIsRefusedFails) {
  TMeter a, b;
  ASSERT_TRUE(a.Start(dir.path(), "a", kMeterA));
  ASSERT_TRUE(b.Start(dir.path(), "b", kMeterB));
  const QString file = dir.filePath("a.json");
  ASSERT_EQ(Run({"--port", a.link, "export", file}).code, 0);
  // The first import makes the store; then it refuses every new record.
  EXPECT_RUN(Run({"--port", b.link, "import", file, "--to-other-meter"}), 0);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ctl-refuse"));
    db.setDatabaseName(data + "/dravolink/records.sqlite");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON records "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("ctl-refuse"));
  const TRun r = Run({"--port", b.link, "import", file, "--to-other-meter"});
  EXPECT_RUN(r, 1);
  EXPECT_EQ(r.out.count("записано и проверено"), 4);
  EXPECT_TRUE(r.err.contains("записана в прибор " + b.link + " и проверена, но запись об этом в историю калибровок "
                             "не сохранена"))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("сохранено на этом компьютере")) << r.err.toStdString();
}

// diff's exit status tells "the same" (0), "they differ" (1) and "no comparison" (2).
TEST_F(CtlFixture, DiffExitStatusSaysWhatHappened) {
  const QByteArray head = R"({"kind": "dravolink-configuration", "meter": "SIM-0001", "registers": [)";
  const QString a = Write("a.json", head + R"({"name": "Plotnost_FIX", "value": "900"}]})");
  const QString b = Write("b.json", head + R"({"name": "Plotnost_FIX", "value": "901"}]})");
  const QString bad = Write("bad.json", "{");
  const QString none = dir.filePath("none.json");
  const struct {
    QStringList line;
    int code;
    QString says;
  } cases[] = {
      {{"diff", a, a}, 0, "совпадают"},
      {{"diff", a, b}, 1, "Plotnost_FIX «Плотность» (RW2): 900 | 901"},
      {{"diff", a, none}, 2, "файл " + none + " не открывается"},
      {{"diff", bad, a}, 2, "файл " + bad + " не принят"},
      {{"--port", dir.filePath("ttyACM9"), "diff", a, "meter"}, 2, "не найден"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.join(' ').toStdString());
    const TRun r = Run(c.line);
    EXPECT_RUN(r, c.code);
    EXPECT_TRUE((c.code == 2 ? r.err : r.out).contains(c.says)) << r.out.toStdString() << r.err.toStdString();
  }
}

// A named port that is not there is not "busy"; one that is there but held is.
TEST_F(CtlFixture, MissingPortIsNotFoundAndAHeldOneBusy) {
  TMeter m;
  ASSERT_TRUE(m.Start(dir.path(), "m", kMeterA));
  QSerialPort held(m.link);
  ASSERT_TRUE(held.open(QIODevice::ReadWrite));
  // A link left behind by a device that went, as /dev/serial/by-id/ has for a moment.
  const QString gone = dir.filePath("by-id");
  ASSERT_TRUE(QFile::link(dir.filePath("ttyACM9"), gone));
  const struct {
    QString port, says, never;
  } cases[] = {
      {dir.filePath("ttyACM9"), "порт " + dir.filePath("ttyACM9") + " не найден", "занят"},
      {"ttyDRAVO9", "порт ttyDRAVO9 не найден", "занят"},
      {gone, "порт " + gone + " не найден", "занят"},
      {m.link, m.link + " занят или недоступен", "не найден"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port.toStdString());
    const TRun r = Run({"--port", c.port, "read"});
    EXPECT_RUN(r, 1);
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(c.never)) << r.err.toStdString();
  }
}

// The window program connected to the meter holds its port: the message says so.
TEST_F(CtlFixture, PortHeldByTheWindowProgramIsNamed) {
  TMeter m;
  ASSERT_TRUE(m.Start(dir.path(), "m", kMeterA));
  QLockFile lock(runtime + "/ctl-test.lock");
  ASSERT_TRUE(lock.tryLock(0));
  QSerialPort held(m.link);
  ASSERT_TRUE(held.open(QIODevice::ReadWrite));
  const TRun r = Run({"--port", m.link, "read"});
  EXPECT_RUN(r, 1);
  EXPECT_TRUE(r.err.contains("DravoLink")) << r.err.toStdString();
}

TEST_F(CtlFixture, ReadAllOfTheSimulatedMeter) {
  const TRun r = Run({"--simulate", "read", "all"});
  EXPECT_RUN(r, 0);
  const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
  EXPECT_EQ(o["meter"].toString(), "SIM-0001");
  for (const char* b : {"R_Main", "RW_Settings", "RW_Rashod", "R_Q_Sred"}) EXPECT_TRUE(o[b].isObject()) << b;
  EXPECT_TRUE(o["R_Main"].toObject()["Plotnost"].isDouble());
}

TEST(CtlArgs, UsageErrorsAndDurations) {
  using dravo::ctl::ParseArgs;
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"read", "everything"},
      {"export"},
      {"log"},
      {"log", "--out", "x.csv", "--every", "0s"},
      {"log", "--out", "x.csv", "--every", "1 parsec"},
      {"log", "--out", "x.csv", "--every", "99ms"},
      {"log", "--out", "x.csv", "--every", "24.01h"},
      {"log", "--out", "x.csv", "--every", "600h"},
      {"log", "--out", "x.csv", "--for", "32d"},
      {"--simulate", "--port", "/dev/ttyACM0", "read"},
      {"import", "a.json", "--bogus"},
      {"export", "a.json", "--to-other-meter"},
      {"export", "a.json", "--out", "b.json"},
      {"sessions", "VM-2026-0001"},
      {"sessions", "--meter"},
      {"sessions", "--from", "2026-02-29"},
      {"sessions", "--from", "2026-3-01"},
      {"sessions", "--to", "01.03.2026"},
      {"sessions", "--to", "2026-03-01T10:00"},
      {"sessions", "--from", "2026-03-10", "--to", "2026-03-09"},
      {"sessions", "--out", "x.csv"},
      {"--simulate", "sessions"},
      {"read", "--meter", "SIM-0001"},
      {"log", "--out", "x.csv", "--from", "2026-03-01"},
      {"certificate"},
      {"certificate", "VM-2026-0001"},
      {"certificate", "VM-2026-0001", "VM-2026-0002", "--out", "c.pdf"},
      {"certificate", "VM-2026-0001", "--out", "c.pdf", "--json"},
      {"certificate", "VM-2026-0001", "--out", "c.pdf", "--every", "1s"},
      {"--port", "/dev/ttyACM0", "certificate", "VM-2026-0001", "--out", "c.pdf"},
  };
  for (const auto& a : bad) {
    std::string error;
    EXPECT_FALSE(ParseArgs(a, &error)) << (a.empty() ? "" : a.back());
    // Said in Russian, as the rest of dravoctl's messages.
    EXPECT_TRUE(QString::fromStdString(error).contains(QRegularExpression("[а-яА-Я]"))) << error;
  }
  std::string error;
  const auto ok = ParseArgs({"log", "--every=500ms", "--for", "8h", "--out", "x.csv"}, &error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(ok->everyMs, 500);
  EXPECT_EQ(ok->forMs, 8 * 3600 * 1000);
  // The step's bounds themselves are allowed.
  for (const auto& [every, ms] : {std::pair{"100ms", 100}, std::pair{"24h", 24 * 3600 * 1000}}) {
    const auto edge = ParseArgs({"log", "--every", every, "--out", "x.csv"}, &error);
    ASSERT_TRUE(edge) << error;
    EXPECT_EQ(edge->everyMs, ms);
  }
  EXPECT_EQ(dravo::ctl::ParseDuration("1.5s"), 1500);
  EXPECT_EQ(dravo::ctl::ParseDuration("3"), 3000);
}

TEST(CtlArgs, SessionsAndCertificateNeedNoMeter) {
  const struct {
    std::vector<std::string> line;
    std::string command, word, meter, from, to, out, records;
    bool json;
  } good[] = {
      {{"sessions"}, "sessions", "", "", "", "", "", "", false},
      {{"sessions", "--meter", "SIM-0001", "--from=2024-02-29", "--to", "2024-03-01", "--json"},
       "sessions", "", "SIM-0001", "2024-02-29", "2024-03-01", "", "", true},
      {{"sessions", "--from", "2026-12-31", "--to", "2026-12-31"}, "sessions", "", "", "2026-12-31", "2026-12-31", "", "", false},
      {{"--records", "postgresql://lab/dravo", "sessions", "--to", "2000-02-29"},
       "sessions", "", "", "", "2000-02-29", "", "postgresql://lab/dravo", false},
      {{"certificate", "VM-2026-7F3A-0004", "--out", "c.pdf"}, "certificate", "VM-2026-7F3A-0004", "", "", "", "c.pdf", "", false},
  };
  for (const auto& g : good) {
    SCOPED_TRACE(g.line.back());
    std::string error;
    const auto a = dravo::ctl::ParseArgs(g.line, &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->command, g.command);
    EXPECT_EQ(a->words.empty() ? "" : a->words[0], g.word);
    EXPECT_EQ(a->meter, g.meter);
    EXPECT_EQ(a->from, g.from);
    EXPECT_EQ(a->to, g.to);
    EXPECT_EQ(a->out, g.out);
    EXPECT_EQ(a->records, g.records);
    EXPECT_EQ(a->json, g.json);
  }
  // Each error names what is wrong.
  std::string error;
  EXPECT_FALSE(dravo::ctl::ParseArgs({"sessions", "--from", "2026-02-30"}, &error));
  EXPECT_NE(error.find("2026-02-30"), std::string::npos) << error;
  EXPECT_FALSE(dravo::ctl::ParseArgs({"certificate", "VM-2026-0001"}, &error));
  EXPECT_NE(error.find("--out"), std::string::npos) << error;
}

// Exit status 2 for a usage error, as scripts tell it from a failure; a step out of
// bounds is refused before anything starts.
TEST_F(CtlFixture, UsageErrorExitsTwo) {
  const struct {
    QStringList line;
    QString says;
  } cases[] = {
      {{"read", "everything"}, "неизвестная группа everything"},
      {{"--simulate", "log", "--every", "600h", "--out", "x.csv"}, "--every 600h: шаг между показаниями — от 100ms до 24h"},
      {{"--simulate", "log", "--every", "50ms", "--out", "x.csv"}, "--every 50ms: шаг между показаниями — от 100ms до 24h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.join(' ').toStdString());
    const TRun r = Run(c.line);
    EXPECT_RUN(r, 2);
    EXPECT_TRUE(r.err.contains("dravoctl: " + c.says)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("(справка: dravoctl --help)")) << r.err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists("x.csv"));
  const TRun help = Run({"--help"});
  EXPECT_RUN(help, 0);
  EXPECT_TRUE(help.out.startsWith("Использование: dravoctl")) << help.out.toStdString();
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
