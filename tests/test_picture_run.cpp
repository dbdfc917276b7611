// The picture run (`dravolink --snapshot`) on a bench: it changes no real meter, and it
// neither reads nor writes the bench's records and settings, yet pictures every window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ComPorts.h"
#include "FakePort.h"
#include "ProtokolUSB.h"
#include "RecordService.h"
#include "SessionFile.h"
#include "Session.h"
#include "SessionKeeper.h"
#include "SnapshotGuard.h"

using namespace dravo;

namespace {

// Every folder and file under `root`, by relative path (folders end in '/'), with
// the files' bytes.
QMap<QString, QByteArray> Tree(const QString& root) {
  QMap<QString, QByteArray> out;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = QDir(root).relativeFilePath(path);
    if (it.fileInfo().isDir()) {
      out[rel + u'/'] = {};
    } else {
      QFile f(path);
      out[rel] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
  }
  return out;
}

// What differs between two trees, one line per path.
std::string Differences(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after) {
  std::string out;
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (!after.contains(it.key())) out += "gone: " + it.key().toStdString() + "\n";
    else if (after[it.key()] != it.value()) out += "changed: " + it.key().toStdString() + "\n";
  }
  for (auto it = after.begin(); it != after.end(); ++it)
    if (!before.contains(it.key())) out += "new: " + it.key().toStdString() + "\n";
  return out;
}

QJsonObject Texts(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// Frames the meter took in, by function byte, from dravo-sim's log; garbage counted apart.
struct TMeterSaw {
  QMap<QString, int> byFunction;  // "00", "01", "02"
  int garbage = 0;
};
TMeterSaw MeterSaw(const QString& log) {
  TMeterSaw saw;
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly)) return saw;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> w = line.simplified().split(' ');
    if (w.size() < 2) continue;
    if (w[1] == "GARBAGE") ++saw.garbage;
    // Frames it answered and frames it left unanswered alike.
    if ((w[1] == "RX" || w[1] == "IGNORED") && w.size() > 3) ++saw.byFunction[QString::fromLatin1(w[3])];
  }
  return saw;
}

// A bench in a home of its own: what it keeps (records store, older history and session
// files, settings, the counter an older build kept) made before the run, with values
// that would show in the pictures if the run read them.
struct PictureRun : ::testing::Test {
  QTemporaryDir root;
  QString home, data, config, shots;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QMap<QString, QByteArray> before;
  const int year = QDate::currentDate().year();
  // The bench's settings window: a size the designed window does not have.
  const QSize benchSettingsSize{611, 333};

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    home = root.filePath("home");
    data = home + "/.local/share";
    config = home + "/.config";
    shots = root.filePath("shots");
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));  // fonts' caches: not the bench's
    env.insert("QT_QPA_PLATFORM", "offscreen");
    MakeBench();
    before = Tree(home);
  }

  void MakeBench() {
    const QString own = data + "/dravolink";  // AppDataLocation of the program
    ASSERT_TRUE(QDir().mkpath(own + "/history"));
    history::TRecord r;
    r.time = QDateTime::currentDateTimeUtc();
    r.meter = QString::fromLatin1(kSimSerial);
    r.kind = QString::fromLatin1(history::kDensity);
    r.names = {QStringLiteral("Плотность стенда")};
    r.oldValues = {998.0f};
    r.newValues = {999.0f};
    r.ok = true;
    {
      QFile f(own + "/history/SIM-0001.jsonl");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QJsonDocument(history::ToJson(r)).toJson(QJsonDocument::Compact) + '\n');
    }
    {
      records::TRecords bench(own + "/records.sqlite", own + "/history");
      QString error;
      ASSERT_TRUE(bench.Save(&r, &error)) << error.toStdString();
      const std::string host = QSysInfo::machineHostName().toStdString();
      ASSERT_EQ(bench.Number(QString::fromStdString(session::BenchPrefix(host)), year, 6, true).result().number, 7);
      // An engineer's session, open on this bench.
      TSessionKeeper keeper(bench, own + "/sessions");
      session::THeader h;
      h.documentNumber = session::DocumentNumber(host, year, 7);
      h.operatorName = "Петров П. П.";
      h.referenceName = "УПМ-500";
      h.model = "DRAVO-50";
      h.nameplateSerial = "500001";
      h.identity = kSimSerial;
      h.started = QDateTime::currentMSecsSinceEpoch();
      ASSERT_TRUE(keeper.Start(h, &error)) << error.toStdString();
      // And one an older build left in its file.
      ASSERT_TRUE(sessionfile::Save(keeper.Session(), own + "/sessions/open.json", &error)) << error.toStdString();
    }
    {
      QSettings st(config + "/Norlent/Quadrix_V7.conf", QSettings::NativeFormat);
      st.setValue("FSetting/Left", 10);
      st.setValue("FSetting/Top", 10);
      st.setValue("FSetting/Width", benchSettingsSize.width());
      st.setValue("FSetting/Height", benchSettingsSize.height());
      st.setValue("MAIN/Port", "/dev/ttyACM7");
      st.setValue("Records/Server", "postgresql://bench@127.0.0.1:9/dravo");
      st.setValue("Records/Operator", "Петров П. П.");
      st.setValue("Session/Edit_Session_Medium", "масло");
      st.setValue("FKalibr/SteadyRashodNs", 0.5);
    }
    {
      // Where an older build counted the document numbers.
      QSettings st(config + "/Unknown Organization/dravolink.conf", QSettings::NativeFormat);
      st.setValue(QStringLiteral("Session/Sequence%1").arg(year), 41);
    }
  }

  struct TRun {
    int exit = -1;
    QString err;
  };
  TRun Run(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DRAVOLINK_EXE), args);
    TRun r;
    if (!p.waitForFinished(240000)) {
      p.kill();
      p.waitForFinished(5000);
      r.err = "did not end";
      return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }
};

}  // namespace

// On the simulated meter the run saves (its pictures show the save); on a meter on a
// port it only reads. Either way every window is pictured, its session numbered in its
// own records, and the bench's home is as it was, with nothing of the run's left in it.
TEST_F(PictureRun, ReadsARealMeterAndKeepsOffTheBench) {
  const struct {
    const char* name;
    bool port;  // a meter on a pseudo-terminal (dravo-sim), else the built-in one
  } cases[] = {{"simulated meter", false}, {"meter on a port", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(shots).removeRecursively();
    QProcess sim;
    const QString link = root.filePath("meter"), log = root.filePath("meter.log");
    QStringList args{"--snapshot", shots};
    if (c.port) {
      sim.setProgram(QStringLiteral(DRAVO_SIM_EXE));
      sim.setArguments({"--link", link, "--flow", "250", "--seed", "7", "--log", log});
      sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      sim.start();
      ASSERT_TRUE(sim.waitForStarted(5000));
      ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 5000)) << "no pty link";
      args << "--port" << link;
    } else {
      args << "--simulate";
    }
    const TRun run = Run(args);
    if (c.port) {
      sim.write("quit\n");
      sim.closeWriteChannel();
      if (!sim.waitForFinished(5000)) sim.kill();
    }
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();

    for (const char* picture :
         {"TForm_Main.png", "TForm_Settings.png", "TForm_TrafficLog.png", "TForm_Kalibrovka.TabSheet_Termo.png",
          "TForm_Kalibrovka.TabSheet_0_Termo.png", "TForm_Kalibrovka.TabSheet_Rashod.png", "TForm_Show_Curve.png",
          "TForm_History.png", "TForm_Kalibrovka.TabSheet_Poverka.png", "TForm_Kalibrovka.Session.png",
          "Certificate.pdf", "TForm_Sessions.png"})
      EXPECT_TRUE(QFileInfo(shots + u'/' + QLatin1String(picture)).size() > 0) << picture;

    EXPECT_EQ(Differences(before, Tree(home)), "") << "the bench's home changed";
    EXPECT_NE(QImageReader(shots + "/TForm_Settings.png").size(), benchSettingsSize)
        << "the settings window took the bench's place";
    const QJsonObject session = Texts(shots + "/TForm_Kalibrovka.Session.json");
    // Counted by the run's own store, so it carries that store's bench code.
    EXPECT_TRUE(session["Label_Session_Title"].toString().contains(
        QRegularExpression(QStringLiteral("-%1-[A-Z0-9]{1,8}-0001 ").arg(year))))
        << "the first number of the run's own count: " << session["Label_Session_Title"].toString().toStdString();
    const QString steps = session["Label_Session_Steps"].toString();
    const QJsonObject sessions = Texts(shots + "/TForm_Sessions.json");
    EXPECT_TRUE(session["Label_Session_Title"].toString().contains(sessions["Table_Sessions[0,0]"].toString() + u' '))
        << "the run's own session listed: " << sessions["Table_Sessions[0,0]"].toString().toStdString();
    EXPECT_EQ(sessions["Table_Sessions[7,0]"].toString().toStdString(), "открыт");
    const QJsonObject history = Texts(shots + "/TForm_History.json");
    if (c.port) {
      EXPECT_TRUE(steps.contains(QStringLiteral("○ Регулировка"))) << steps.toStdString();
      EXPECT_FALSE(history.contains("Grid_Values[0,0]")) << "a record in the run's history";
      const TMeterSaw saw = MeterSaw(log);
      EXPECT_EQ(saw.byFunction.value("02"), 0) << "write frames reached the meter";
      EXPECT_GT(saw.byFunction.value("00") + saw.byFunction.value("01"), 100) << "the meter was read";
      EXPECT_EQ(saw.garbage, 0);
      std::printf("%s: the meter took %d reads of R, %d of RW, %d writes\n", c.name, saw.byFunction.value("00"),
                  saw.byFunction.value("01"), saw.byFunction.value("02"));
    } else {
      EXPECT_TRUE(steps.contains(QStringLiteral("Регулировка: записей 1, пересчетов 1"))) << steps.toStdString();
      EXPECT_EQ(history["Grid_Values[0,0]"].toString().toStdString(), "Q Max (кг/ч)") << "the flow save's record";
    }
  }
}

// On an account that has no data or settings folder yet, the folders made for the run's
// own go with it.
TEST_F(PictureRun, LeavesNoFolderOnANewAccount) {
  const QString fresh = root.filePath("fresh");
  ASSERT_TRUE(QDir().mkpath(fresh));
  env.insert("HOME", fresh);
  env.insert("XDG_DATA_HOME", fresh + "/.local/share");
  env.insert("XDG_CONFIG_HOME", fresh + "/.config");
  const TRun run = Run({"--simulate", "--snapshot", shots});
  EXPECT_EQ(run.exit, 0) << run.err.toStdString();
  EXPECT_TRUE(QFileInfo(shots + "/TForm_Kalibrovka.Session.png").size() > 0);
  EXPECT_EQ(Differences({}, Tree(fresh)), "");
}

// Refused before anything is made: records of made-up values do not go to a lab's server.
TEST_F(PictureRun, TakesNoRecordsServer) {
  const TRun run = Run({"--simulate", "--snapshot", shots, "--records", "postgresql://bench@127.0.0.1:9/dravo"});
  EXPECT_EQ(run.exit, 2);
  EXPECT_TRUE(run.err.contains("--records")) << run.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(shots));
  EXPECT_EQ(Differences(before, Tree(home)), "");
}

// The picture run's backstop on a real meter: reads pass, every kind of write frame is
// refused and counted.
TEST(ReadOnlyPort, PassesReadsAndRefusesWrites) {
  auto fake = std::make_unique<test::TFakePort>();
  test::TFakePort* inner = fake.get();
  TReadOnlyPort port(std::move(fake));
  ASSERT_TRUE(port.open("meter"));
  const auto bytes = [](const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())); };
  const struct {
    const char* what;
    QByteArray frame;
    bool passes;
  } cases[] = {
      {"read R", bytes(FrameRead(Fn::ReadR, R_Main.adr, R_Main.len)), true},
      {"read RW", bytes(FrameRead(Fn::ReadRW, RW_Rashod.adr, RW_Rashod.len)), true},
      {"command", bytes(FrameWriteUint16(RW_Command, CMD_Recalc)), false},
      {"density", bytes(FrameWriteFloat(RW_Plotnost_FIX, 850.5f)), false},
      {"table block", bytes(FrameWrite4Float(RW_Termo_Adr, 20, 1000, 60, 3000)), false},
  };
  int refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int written = int(inner->writes.size());
    EXPECT_EQ(port.write(c.frame), c.passes);
    EXPECT_EQ(int(inner->writes.size()) - written, c.passes ? 1 : 0);
    refused += c.passes ? 0 : 1;
    EXPECT_EQ(port.Refused(), refused);
  }
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
