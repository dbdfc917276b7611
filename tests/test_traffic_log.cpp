// The traffic log: its window over a port double, saving, and `--log` of the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "DM1.h"
#include "FakePort.h"
#include "KalibrFixture.h"
#include "FormTrafficLog.h"
#include "SimDevice.h"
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
  QDateTime clock{QDate(2026, 12, 17), QTime(18, 15, 3, 120)};  // the lines' wall clock
  TLogRig() : port(new TFakePort), dm(std::unique_ptr<TPort>(port)) {
    tap.Now = [this] { return clock; };
    port->open("/dev/ttyACM0");
  }
  // One poll and its answer, with garbage in front.
  void Exchange(const QByteArray& answer = MainAnswer()) {
    Poll();
    port->Deliver(QByteArray("\xAA\xBB", 2) + answer);
  }
  void Poll() {
    TRequestSeq s;
    s.Read(R_Main);
    dm.Send(std::move(s));
  }
  bool Idle() { return QTest::qWaitFor([&] { return dm.Queue().Idle(); }, 5000); }
};

}  // namespace

TEST(TrafficLog, WindowShowsEachFrameInBatchesAndPauses) {
  TLogRig r;
  r.Exchange();
  EXPECT_EQ(r.win.Model().rowCount(), 0) << "lines reach the view only on the batch tick";
  r.win.Timer1Timer();
  QStringList lines = r.win.Model().Lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "18:15:03.120  TX  чтение R_Main: R1, 24 рег.  |  1F 00 00 01 00 18 55");
  EXPECT_EQ(lines[1], "18:15:03.120  RX  мусор, 2 байта  |  AA BB");
  EXPECT_TRUE(lines[2].startsWith("18:15:03.120  RX  ответ R_Main -> TQ_main: статус 0, ")) << lines[2].toStdString();

  r.win.ToolButton_PauseClick();
  EXPECT_EQ(r.win.ToolButton_Pause->toolTip(), "Продолжить");
  ASSERT_TRUE(r.Idle());
  r.Exchange();
  r.win.Timer1Timer();
  EXPECT_EQ(r.win.Model().rowCount(), 3) << "nothing is taken while paused";
  r.clock = r.clock.addMSecs(6884);
  r.win.ToolButton_PauseClick();
  ASSERT_TRUE(r.Idle());
  r.Exchange();
  r.win.Timer1Timer();
  lines = r.win.Model().Lines();
  ASSERT_EQ(lines.size(), 7);
  // Where the pause let lines go, the log says so.
  EXPECT_EQ(lines[3], "… пропущены 3 строки (пауза 18:15:03.120–18:15:10.004) …");
  EXPECT_TRUE(lines[4].startsWith("18:15:10.004  TX  чтение R_Main")) << lines[4].toStdString();
  // A pause that let nothing go leaves no mark.
  r.win.ToolButton_PauseClick();
  r.win.ToolButton_PauseClick();
  r.win.Timer1Timer();
  EXPECT_EQ(r.win.Model().rowCount(), 7);

  r.win.ToolButton_ClearClick();
  EXPECT_EQ(r.win.Model().rowCount(), 0);
}

// The saved file says the date and the clock of its lines; a line marks midnight, and a
// pause still going on is marked at the end.
TEST(TrafficLog, SavedFileHasTheDateAndTheWallClock) {
  TLogRig r;
  QCoreApplication::setApplicationVersion("1.2.3");
  r.clock = QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59, 950));
  r.Exchange();
  ASSERT_TRUE(r.Idle());
  r.clock = QDateTime(QDate(2026, 12, 18), QTime(0, 0, 0, 20));
  r.Exchange();
  r.win.Timer1Timer();
  r.win.ToolButton_PauseClick();
  ASSERT_TRUE(r.Idle());
  r.Exchange();
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(r.win.SaveTo(dir.filePath("log.txt"), &error)) << error.toStdString();
  const QStringList lines = ReadLines(dir.filePath("log.txt"));
  ASSERT_EQ(lines.size(), 9);
  EXPECT_TRUE(lines[0].startsWith("# DravoLink 1.2.3; журнал сохранен 2026-12-18 00:00:00; порт /dev/ttyACM0; "
                                  "строки с 2026-12-17, время строк местное (UTC"))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("23:59:59.950  TX  чтение R_Main")) << lines[1].toStdString();
  EXPECT_EQ(lines[4], "# дата 2026-12-18");
  EXPECT_TRUE(lines[5].startsWith("00:00:00.020  TX  чтение R_Main")) << lines[5].toStdString();
  EXPECT_EQ(lines[8], "… пропущены 3 строки (пауза с 00:00:00.020, продолжается) …");

  // Lines that leave a full log take their date along.
  TTrafficLogModel m;
  m.SetFirstDay(QDate(2026, 12, 17));
  QStringList batch(TTrafficLogModel::kMaxLines, "x");
  batch[5] = TTrafficTap::DayLine(QDate(2026, 12, 18));
  m.Append(batch);
  m.Append(QStringList(5, "y"));
  EXPECT_EQ(m.FirstDay(), QDate(2026, 12, 17));
  m.Append({"z"});
  EXPECT_EQ(m.FirstDay(), QDate(2026, 12, 18));
}

// At the window's first size a main answer with values of realistic width shows its
// time, direction and meaning whole; its bytes are reached by scrolling.
TEST(TrafficLog, AnAnswersMeaningReadsAtTheDefaultWidth) {
  TLogRig r;
  sim::TSimDevice meter;
  meter.SetTrueFlow(-1234.5);
  meter.SetTrueTemp(-20.5);
  meter.Advance(2.0);
  const std::vector<Bytes> answer = meter.Receive(FrameRead(R_Main.fn, R_Main.adr, R_Main.len));
  ASSERT_EQ(answer.size(), 1u);
  r.win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.win));
  r.win.resize(TForm_TrafficLog::DefaultSize());  // the offscreen screen is smaller than a bench's
  r.Exchange(QByteArray(reinterpret_cast<const char*>(answer[0].data()), int(answer[0].size())));
  ASSERT_TRUE(r.Idle());
  r.Poll();  // a short line last
  ASSERT_TRUE(QTest::qWaitFor([&] {
    r.win.Timer1Timer();
    return r.win.Model().rowCount() == 4;
  }));
  QCoreApplication::processEvents();
  const QStringList lines = r.win.Model().Lines();
  const QString line = lines[2];
  const int bytesAt = line.indexOf("  |  ");
  ASSERT_GT(bytesAt, 0) << line.toStdString();
  EXPECT_TRUE(line.contains("Qm -1")) << line.toStdString();
  QListView* v = r.win.ListView_Log;
  const QFontMetrics fm(v->font());
  EXPECT_LE(fm.horizontalAdvance(line.left(bytesAt)), v->viewport()->width()) << line.toStdString();
  // The longest line, not the first and short one, sets how far the view scrolls.
  EXPECT_GE(v->horizontalScrollBar()->maximum() + v->viewport()->width(), fm.horizontalAdvance(line));
  r.win.close();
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
  const QStringList lines{"18:15:03.120  TX  чтение R_Main: R1, 24 рег.  |  1F 00 00 01 00 18 55", "второй"};
  QString error;
  ASSERT_TRUE(SaveTrafficLog(path, "# заголовок", lines, &error)) << error.toStdString();
  EXPECT_EQ(ReadLines(path), QStringList{"# заголовок"} + lines);
  ASSERT_TRUE(SaveTrafficLog(path, "# заголовок", {"один"}));
  EXPECT_EQ(ReadLines(path), (QStringList{"# заголовок", "один"})) << "an old file is replaced";
  EXPECT_FALSE(SaveTrafficLog(dir.filePath("no/such/folder/log.txt"), "#", lines, &error));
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
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines[0].contains(QRegularExpression("^# DravoLink .*; файл начат \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d; .*"
                                                   "время строк местное \\(UTC[+-]\\d\\d:\\d\\d\\)$")))
      << lines[0].toStdString();
  const QString clock = "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ";
  EXPECT_TRUE(lines.filter(QRegularExpression(clock + "TX  чтение R_Main: R1, 24 рег\\.  \\|  1F 00 00 01 00 18 55$")).size() > 0);
  EXPECT_TRUE(lines.filter(QRegularExpression(clock + "RX  ответ R_Main -> TQ_main: статус .*  \\|  1F 00 00 01 00 18 .* 55$")).size() > 0);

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
