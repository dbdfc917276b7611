#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "DM1.h"
#include "FakePort.h"
#include "ResponseFixture.h"

using namespace dravo;
using dravo::test::TFakePort;
using dravo::test::TResp;

namespace {

QByteArray Q(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())); }

struct LinkFixture : ::testing::Test {
  TFakePort* port = nullptr;
  std::unique_ptr<TDM_1> dm;
  void SetUp() override {
    auto p = std::make_unique<TFakePort>();
    port = p.get();
    dm = std::make_unique<TDM_1>(std::move(p));
    dm->SetDecimalSeparator(",");
    ASSERT_TRUE(dm->OpenPort("FAKE0"));
  }
  bool WaitIdle(int ms = 5000) { return QTest::qWaitFor([&] { return dm->Queue().Idle(); }, ms); }
};

}  // namespace

TEST_F(LinkFixture, ThreePollsAnsweredGiveTx3Rx3) {
  int shown = 0;
  TQ_main last;
  dm->OnMainTextChange = [&](TDM_1* sender, const TQ_main& q) {
    EXPECT_EQ(sender, dm.get());
    last = q;
    ++shown;
  };
  port->onWrite = [&](const QByteArray& f) {
    if (f == Q(FrameRead(Fn::ReadR, 1, 24)))
      QTimer::singleShot(5, [this] { port->Deliver(Q(TResp(R_Main).F(2, 12.5f))); });
  };
  for (int i = 0; i < 3; ++i) {
    TRequestSeq s;
    s.Read(R_Main);
    dm->Send(s);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 3; }, 5000));
  EXPECT_EQ(dm->USBWork.CntRxTx.GetString(), "Tx:3  Rx:3  ");
  EXPECT_EQ(last.Rashod_M, "12,500");
}

TEST_F(LinkFixture, QueuePacesFramesWithoutBlockingTheCaller) {
  float e[13] = {}, p[13] = {};
  TRequestSeq save;
  AppendRashodTableWrite(save, 1000, e, p);
  save.Read(R_Rashod_Kf);
  save.Read(RW_Rashod);
  dm->Send(save);
  // Only the first frame goes out at once; the rest wait for their timers.
  EXPECT_EQ(port->writes.size(), 1);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(port->writes.size(), 9);
  for (int i = 1; i < port->writes.size(); ++i) {
    const qint64 gap = port->writes[i].atMs - port->writes[i - 1].atMs;
    EXPECT_GE(gap, i <= 7 ? 149 : 49) << "frame " << i;  // a minimum never depends on speed
  }
  // Writes do not count, the two reads do.
  EXPECT_EQ(dm->USBWork.CntRxTx.TX_cnt(), 2);
}

TEST_F(LinkFixture, FailedWriteDropsTheRestAndRecoversOnce) {
  int recoveries = 0, otherFails = 0;
  TRequestSeq a;
  a.Read(R_Termo_ADC);
  a.Read(R_Termo_ns);
  a.Read(R_Q_Ns);
  dm->Send(a, [&] { ++recoveries; });
  port->failWrites = true;  // the device goes away after the first frame
  ASSERT_TRUE(QTest::qWaitFor([&] { return recoveries > 0; }, 5000));
  port->failWrites = false;
  TRequestSeq b;
  b.Read(R_Main);
  dm->Send(b, [&] { ++otherFails; });
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(recoveries, 1);
  EXPECT_EQ(otherFails, 0);
  ASSERT_EQ(port->writes.size(), 2);
  EXPECT_EQ(port->writes[1].frame, Q(FrameRead(Fn::ReadR, 1, 24)));
  EXPECT_EQ(dm->USBWork.CntRxTx.TX_cnt(), 2) << "a read that never went out is not counted";
}

TEST_F(LinkFixture, ClosedPortFailsAtOnce) {
  dm->ClosePort();
  int fails = 0;
  TRequestSeq s;
  s.Read(R_Main);
  dm->Send(s, [&] { ++fails; });
  EXPECT_EQ(fails, 1);
  EXPECT_TRUE(port->writes.isEmpty());
}

TEST_F(LinkFixture, WaitingPollIsReplacedNotPiledUp) {
  TRequestSeq slow;
  slow.USB_Write_RW_Uint16(RW_Command, CMD_Recalc);
  slow.PauseAfterLast(300);
  dm->Send(slow);
  for (int i = 0; i < 5; ++i) {
    TRequestSeq poll;
    poll.Read(R_Main);
    dm->Send(poll, {}, "main-poll");
  }
  EXPECT_EQ(dm->Queue().Waiting(), 1);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(port->writes.size(), 2);
}

TEST_F(LinkFixture, SplitAndJoinedAnswersDecodeOnceEach) {
  int mains = 0, tables = 0;
  dm->OnMainTextChange = [&](TDM_1*, const TQ_main&) { ++mains; };
  dm->OnKalibrQKoeff = [&](TDM_1*, const TQ_Rashod_Kf& q) { tables += q.Kf ? 0 : 1; };
  QByteArray all = Q(TResp(RW_Rashod).F(21, 1000)) + Q(TResp(R_Main)) + Q(TResp(R_Main));
  for (int i = 0; i < all.size(); i += 64) port->Deliver(all.mid(i, 64));
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(mains, 2);
  EXPECT_EQ(dm->USBWork.CntRxTx.RX_cnt(), 3);
}

TEST_F(LinkFixture, StalledPartialIsDroppedByTheIdleTimer) {
  const QByteArray f = Q(TResp(R_Main));
  port->Deliver(f.left(20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dm->Assembler().HasPartial(); }, 2000));
  int mains = 0;
  dm->OnMainTextChange = [&](TDM_1*, const TQ_main&) { ++mains; };
  port->Deliver(f.mid(20) + f);
  EXPECT_EQ(mains, 1);
  EXPECT_EQ(dm->USBWork.CntRxTx.RX_cnt(), 1);
}

TEST_F(LinkFixture, FailingHandlerLeavesNoBytesBehind) {
  QSignalSpy faults(dm.get(), &TDM_1::HandlerFault);
  int calls = 0;
  dm->OnSettingTextChange = [&](TDM_1*, const TQ_settings&) {
    if (++calls == 1) throw std::runtime_error("boom");
  };
  const QByteArray f = Q(TResp(RW_Settings).W(4, 1));
  port->Deliver(f + f);
  port->Deliver(f);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(faults.count(), 1);
  EXPECT_EQ(faults.at(0).at(0).toString(), "boom");
  EXPECT_FALSE(dm->Assembler().HasPartial());
}

TEST_F(LinkFixture, DetachedSlotStillCounts) {
  int n = 0;
  dm->OnKalibrQNs = [&](TDM_1*, const TQ_kalibr_Rashod&) { ++n; };
  port->Deliver(Q(TResp(R_Q_Ns)));
  dm->OnKalibrQNs = {};  // the calibration window closed
  port->Deliver(Q(TResp(R_Q_Sred)));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(dm->USBWork.CntRxTx.RX_cnt(), 2);
}

TEST_F(LinkFixture, UnplugIsReportedAndOpenStartsClean) {
  QSignalSpy lost(dm.get(), &TDM_1::PortLost);
  port->Deliver(Q(TResp(R_Main)).left(10));
  port->Unplug();
  EXPECT_EQ(lost.count(), 1);
  EXPECT_FALSE(dm->PortOpen());
  ASSERT_TRUE(dm->OpenPort("FAKE0"));
  EXPECT_FALSE(dm->Assembler().HasPartial());
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
