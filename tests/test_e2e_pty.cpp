// The link module and the real serial port against dravo-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "DM1.h"
#include "QtSerialPort.h"

using namespace dravo;

namespace {

struct PtyFixture : ::testing::Test {
  QTemporaryDir dir;
  QProcess sim;
  QString link;
  std::unique_ptr<TDM_1> dm;

  void SetUp() override {
    link = dir.filePath("meter");
    sim.setProgram(QStringLiteral(DRAVO_SIM_EXE));
    sim.setArguments({"--link", link, "--flow", "250", "--seed", "7"});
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

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
