// The link module and the real serial port against dravo-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "DM1.h"
#include "QtSerialPort.h"
#include "SimLog.h"

using namespace dravo;

namespace {

struct PtyFixture : ::testing::Test {
  QTemporaryDir dir;
  QProcess sim;
  QString link;
  std::unique_ptr<TDM_1> dm;

  QString log;

  void SetUp() override {
    link = dir.filePath("meter");
    log = dir.filePath("meter.log");
    sim.setProgram(QStringLiteral(DRAVO_SIM_EXE));
    sim.setArguments({"--link", link, "--flow", "250", "--seed", "7", "--log", log});
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 5000)) << "no pty link";
    dm = std::make_unique<TDM_1>(std::make_unique<TQtSerialPort>());
    dm->SetDecimalSeparator(",");
    ASSERT_TRUE(dm->OpenPort(link)) << dm->ApdComPort_Interface()->errorString().toStdString();
  }
  void TearDown() override {
    dm.reset();
    sim.write("quit\n");
    sim.closeWriteChannel();
    if (!sim.waitForFinished(3000)) {
      sim.kill();
      sim.waitForFinished(3000);
    }
  }
};

}  // namespace

TEST_F(PtyFixture, ThreeMainPollsGiveTx3Rx3) {
  int shown = 0;
  TQ_main last;
  dm->OnMainTextChange = [&](TDM_1*, const TQ_main& q) {
    last = q;
    ++shown;
  };
  for (int i = 0; i < 3; ++i) {
    TRequestSeq s;
    s.Read(R_Main);
    dm->Send(s);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 3; }, 10000));
  QTest::qWait(200);  // nothing more arrives
  EXPECT_EQ(dm->USBWork.CntRxTx.GetString(), "Tx:3  Rx:3  ");
  EXPECT_FALSE(last.Rashod_M.empty());
  EXPECT_NE(last.Plotnost.find(','), std::string::npos);
}

TEST_F(PtyFixture, TableReadArrivesWholeAfterWrite) {
  float e[13], p[13];
  for (int k = 0; k < 13; ++k) {
    e[k] = -1000.0f + 1000.0f * float(k) / 6.0f;
    p[k] = 0.25f * float(k) - 1.5f;
  }
  TRequestSeq s;
  AppendRashodTableWrite(s, 1000.0f, e, p);
  s.Read(R_Rashod_Kf);
  s.Read(RW_Rashod);
  std::vector<TQ_Rashod_Kf> got;
  dm->OnKalibrQKoeff = [&](TDM_1*, const TQ_Rashod_Kf& q) { got.push_back(q); };
  dm->Send(s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 10000));
  EXPECT_TRUE(got[0].Kf);
  const TQ_Rashod_Kf& t = got[1];
  EXPECT_FALSE(t.Kf);
  EXPECT_EQ(t.Q_Max, "1000");
  EXPECT_EQ(t.Etalon[0], "-1000");
  EXPECT_EQ(t.Etalon[12], "1000");
  EXPECT_EQ(t.Pribor[0], "-1,5");
  EXPECT_EQ(t.Pribor[9], "0,75");
  EXPECT_EQ(t.Pribor[12], "1,5");
  EXPECT_EQ(dm->USBWork.CntRxTx.GetString(), "Tx:2  Rx:2  ");
}

TEST_F(PtyFixture, UnplugRunsPortRecovery) {
  int recoveries = 0;
  dm->PortRecovery = [&] {
    ++recoveries;
    dm->ClosePort();
  };
  bool lost = false;
  QObject::connect(dm.get(), &TDM_1::PortLost, [&] { lost = true; });
  sim.write("unplug\n");
  // Either the port reports the loss at once, or the next poll's write fails.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!dm->PortOpen()) return;
    TRequestSeq s;
    s.Read(R_Main);
    dm->Send(s, [&] { dm->RunPortRecovery(); }, "poll");
  });
  poll.start(100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recoveries > 0 || lost; }, 10000));
  EXPECT_FALSE(dm->PortOpen());
}

// Whatever error the port reports that leaves it unusable, the link treats it as a lost
// port: it closes, says so, and the next poll's failure runs the recovery, which opens the
// meter again. The errors come from the port object itself, as its driver raises them.
TEST_F(PtyFixture, PortErrorsEndInRecovery) {
  auto* serial = dm->ApdComPort_Interface()->findChild<QSerialPort*>();
  ASSERT_NE(serial, nullptr);
  int recoveries = 0;
  dm->PortRecovery = [&] {
    ++recoveries;
    dm->OpenPort(link);
  };
  const struct {
    QSerialPort::SerialPortError error;
    bool lost;
  } cases[] = {
      {QSerialPort::WriteError, true},    {QSerialPort::UnknownError, true},
      {QSerialPort::TimeoutError, true},  {QSerialPort::ResourceError, true},
      {QSerialPort::ReadError, true},     {QSerialPort::PermissionError, true},
      {QSerialPort::NoError, false},      {QSerialPort::UnsupportedOperationError, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.error));
    ASSERT_TRUE(dm->PortOpen());
    QSignalSpy lost(dm.get(), &TDM_1::PortLost);
    emit serial->errorOccurred(c.error);
    EXPECT_EQ(lost.count(), c.lost ? 1 : 0);
    EXPECT_EQ(dm->PortOpen(), !c.lost);
    const int before = recoveries;
    int answers = 0;
    auto conn = QObject::connect(dm.get(), &TDM_1::FrameDecoded, [&](int) { ++answers; });
    TRequestSeq s;
    s.Read(R_Main);
    dm->Send(s, [&] { dm->RunPortRecovery(); }, "poll");
    EXPECT_EQ(recoveries - before, c.lost ? 1 : 0);
    if (c.lost) dm->Send(s);  // the poll after the recovery
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 5000)) << "the meter answers again";
    QObject::disconnect(conn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dm->Queue().Idle(); }, 5000));
  }
}

// How late the meter process may read a frame on a loaded machine.
constexpr double kMeterReadSlackMs = 15.0;

// Frames as the meter read them: when (ms on its clock) and how many bytes.
std::vector<sim::TLogRx> MeterReads(const QString& log) {
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return sim::ParseSimLog(f.readAll().toStdString()).rx;
}

// The quiet time after a frame holds on the line, measured where the meter reads it,
// even when the UI thread is kept busy right after a write: the pause counts from the
// moment the operating system has the bytes, and runs past the frame's own time on
// the wire (ten bits a byte at 19200 baud).
TEST_F(PtyFixture, LineStaysQuietForThePauseWhileTheUiThreadIsBusy) {
  float e[13], p[13];
  for (int k = 0; k < 13; ++k) {
    e[k] = float(k * 100);
    p[k] = float(k);
  }
  TRequestSeq s;
  s.USB_Write_RW_Uint16(RW_Command, CMD_SredReset);
  AppendRashodTableWrite(s, 1000.0f, e, p);
  for (int i = 0; i < 6; ++i) {
    s.Read(R_Main);
    s.Read(R_Q_Ns);
    s.Read(R_Q_Sred);
  }
  int written = 0;
  QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [&] {
    // Every other write: the thread does not come back to the event loop for a while.
    if (++written % 2 == 1) {
      QElapsedTimer busy;
      busy.start();
      while (busy.elapsed() < 40) {
      }
    }
  });
  int answers = 0;
  QObject::connect(dm.get(), &TDM_1::FrameDecoded, [&](int) { ++answers; });
  dm->Send(s);
  const int reads = 18;
  ASSERT_TRUE(QTest::qWaitFor([&] { return dm->Queue().Idle() && answers == reads; }, 20000))
      << "written " << written << ", answers " << answers;
  sim.write("quit\n");
  ASSERT_TRUE(sim.waitForFinished(5000));

  const std::vector<sim::TLogRx> rx = MeterReads(log);
  ASSERT_EQ(rx.size(), s.size());
  double shortest = 1e9;
  for (size_t i = 1; i < rx.size(); ++i) {
    const TRequest& before = s.requests()[i - 1];
    ASSERT_EQ(size_t(rx[i - 1].bytes), before.frame.size());
    // The line is busy with frame i-1 until its last bit, then quiet until frame i.
    const double quiet = rx[i].atMs - (rx[i - 1].atMs + double(before.frame.size()) * 10000.0 / 19200.0);
    shortest = std::min(shortest, quiet - before.pauseAfterMs);
    // The meter is a process of its own: on a busy machine it may read a frame some
    // milliseconds after it arrived, which shortens the quiet time it sees. A pause that
    // starts at the buffered write loses the 40 ms the thread was busy, far more.
    EXPECT_GE(quiet + kMeterReadSlackMs, before.pauseAfterMs)
        << "after frame " << i - 1 << " at " << rx[i - 1].atMs << " of " << rx[i - 1].bytes << " bytes, next at "
        << rx[i].atMs;
  }
  std::printf("shortest quiet time beyond the pause: %.3f ms\n", shortest);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
