// The traffic log: its window over a port double, saving, and `--log` of the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "DM1.h"
#include "FakePort.h"
#include "KalibrFixture.h"
#include "FormTrafficLog.h"
#include "TrafficLog.h"

using namespace dravo;
using dravo::test::TFakePort;

namespace {

QByteArray MainAnswer() {
  QByteArray f(R_Main.responseBytes(), '\0');
  f[0] = char(kStartByte);
  f[3] = char(R_Main.adr);
  f[5] = char(R_Main.len);
  f[f.size() - 1] = char(kEndByte);
  return f;
}

QStringList ReadLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

struct TLogRig {
  TFakePort* port;
  TDM_1 dm;
  TTrafficTap tap{dm};
  TForm_TrafficLog win{dm, tap};
  TLogRig() : port(new TFakePort), dm(std::unique_ptr<TPort>(port)) {
    port->open("/dev/ttyACM0");
  }
  // One poll and its answer, with garbage in front.
  void Exchange() {
    TRequestSeq s;
    s.Read(R_Main);
    dm.Send(std::move(s));
    port->Deliver(QByteArray("\xAA\xBB", 2) + MainAnswer());
  }
};

}  // namespace

TEST(TrafficLog, WindowShowsEachFrameInBatchesAndPauses) {
  TLogRig r;
  r.Exchange();
  EXPECT_EQ(r.win.Model().rowCount(), 0) << "lines reach the view only on the batch tick";
  r.win.Timer1Timer();
  const QStringList lines = r.win.Model().Lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].contains("TX  1F 00 00 01 00 18 55  чтение R_Main")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains("RX  AA BB  мусор, 2 байт")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains("ответ R_Main -> TQ_main")) << lines[2].toStdString();

  r.win.ToolButton_PauseClick();
  EXPECT_EQ(r.win.ToolButton_Pause->toolTip(), "Продолжить");
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.dm.Queue().Idle(); }, 5000));
  r.Exchange();
  r.win.Timer1Timer();
  EXPECT_EQ(r.win.Model().rowCount(), 3) << "nothing is taken while paused";
  r.win.ToolButton_PauseClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.dm.Queue().Idle(); }, 5000));
  r.Exchange();
  r.win.Timer1Timer();
  EXPECT_EQ(r.win.Model().rowCount(), 6);

  r.win.ToolButton_ClearClick();
  EXPECT_EQ(r.win.Model().rowCount(), 0);
}

TEST(TrafficLog, KeepsTheNewestLinesOnly) {
  TTrafficLogModel m;
  QStringList batch;
  for (int i = 0; i < 6000; ++i) batch << QString::number(i);
  m.Append(batch);
  m.Append(batch);
  ASSERT_EQ(m.rowCount(), TTrafficLogModel::kMaxLines);
  EXPECT_EQ(m.Lines().front(), "2000");
  EXPECT_EQ(m.Lines().back(), "5999");
  // A batch larger than the whole log keeps its own tail.
  batch.clear();
  for (int i = 0; i < 12000; ++i) batch << QString::number(i);
  m.Append(batch);
  EXPECT_EQ(m.rowCount(), TTrafficLogModel::kMaxLines);
  EXPECT_EQ(m.Lines().front(), "2000");
}

TEST(TrafficLog, SavesLinesToATextFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("log.txt");
  const QStringList lines{"      1  TX  1F 00 00 01 00 18 55  чтение R_Main: R1, 24 рег.", "второй"};
  QString error;
  ASSERT_TRUE(SaveTrafficLog(path, lines, &error)) << error.toStdString();
  EXPECT_EQ(ReadLines(path), lines);
  ASSERT_TRUE(SaveTrafficLog(path, {"один"}));
  EXPECT_EQ(ReadLines(path), QStringList{"один"}) << "an old file is replaced";
  EXPECT_FALSE(SaveTrafficLog(dir.filePath("no/such/folder/log.txt"), lines, &error));
  EXPECT_FALSE(error.isEmpty());
}

// A log file that cannot take its lines (a full disk): said once on stderr and in the
// status panel, not once per frame.
TEST(TrafficLog, WriteFailureIsToldOnce) {
#ifndef Q_OS_LINUX
  GTEST_SKIP() << "needs /dev/full";
#else
  TLogRig r;
  TTrafficLogFile log;
  ReportLogFailures(log, "/dev/full", r.dm);
  ASSERT_TRUE(log.Open("/dev/full", r.tap));
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    r.Exchange();
    log.Flush();
  }
  const QString shown = r.dm.StatusText();
  r.dm.USBWork.ClearNotice();
  for (int i = 0; i < 3; ++i) {
    r.Exchange();
    log.Flush();
  }
  const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
  EXPECT_TRUE(shown.contains("журнал обмена /dev/full не записывается")) << shown.toStdString();
  EXPECT_EQ(err.count("the log /dev/full is not written"), 1) << err.toStdString();
  EXPECT_FALSE(r.dm.StatusText().contains("журнал")) << "told again";
#endif
}

// A long run stays bounded: the file moves aside at its size, three old ones are kept,
// each begins with the line naming version, date and port, and no line is lost between.
TEST(TrafficLog, FileRotatesAtItsSizeAndKeepsThree) {
  TLogRig r;
  QCoreApplication::setApplicationVersion("1.2.3");
  QTemporaryDir dir;
  const QString path = dir.filePath("wire.log");
  constexpr int kLimit = 1000;
  {
    TTrafficLogFile log(nullptr, kLimit);
    ASSERT_TRUE(log.Open(path, r.tap));
    for (int i = 0; i < 300; ++i) {
      emit r.tap.Line(QString("%1  TX  1F").arg(i, 7));
      if (i % 5 == 4) log.Flush();
    }
  }  // the rest is written at the end
  EXPECT_FALSE(QFile::exists(path + ".4"));
  QStringList frames;
  for (const QString& f : {path + ".3", path + ".2", path + ".1", path}) {
    SCOPED_TRACE(f.toStdString());
    ASSERT_TRUE(QFile::exists(f));
    EXPECT_LT(QFileInfo(f).size(), kLimit + 200);
    const QStringList lines = ReadLines(f);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("# DravoLink 1.2.3; файл начат ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("; порт /dev/ttyACM0;")) << lines[0].toStdString();
    frames += lines.mid(1);
  }
  ASSERT_FALSE(frames.isEmpty());
  const int first = 300 - int(frames.size());
  for (int k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k], QString("%1  TX  1F").arg(first + k, 7));
}

#ifdef DRAVOLINK_EXE
TEST(TrafficLog, ProgramWritesItsLogFromStartUp) {
  QTemporaryDir dir;
  const QString log = dir.filePath("wire.log");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QStringLiteral(DRAVOLINK_EXE),
          {"--simulate", "--snapshot", dir.filePath("shots"), "--log", log});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0);
  const QStringList lines = ReadLines(log);
  EXPECT_TRUE(lines.filter(QRegularExpression("^ *\\d+  TX  1F 00 00 01 00 18 55  чтение R_Main")).size() > 0);
  EXPECT_TRUE(lines.filter(QRegularExpression("^ *\\d+  RX  1F 00 00 01 00 18 .* ответ R_Main -> TQ_main: статус .*$")).size() > 0);

  // A log that cannot be opened is said on stderr; the program goes on without it.
  QProcess q;
  q.setProcessEnvironment(env);
  q.start(QStringLiteral(DRAVOLINK_EXE), {"--simulate", "--snapshot", dir.filePath("shots2"), "--log",
                                          dir.filePath("no/such/folder/wire.log")});
  ASSERT_TRUE(q.waitForFinished(120000));
  EXPECT_EQ(q.exitCode(), 0);
  EXPECT_TRUE(QString::fromLocal8Bit(q.readAllStandardError()).contains("cannot write the log"));
}
#endif

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
