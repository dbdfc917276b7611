#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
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
  // Writes reads of these blocks, as the windows do, so that their answers are awaited.
  void Ask(std::initializer_list<TBlock> blocks) {
    TRequestSeq s;
    for (const TBlock& b : blocks) s.Read(b);
    dm->Send(s);
    ASSERT_TRUE(WaitIdle());
  }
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

// A port may keep written bytes for a while (Qt sends them on a later pass of the event
// loop, Windows completes overlapped writes later): the pause after a frame must count
// from the moment they leave the port, so the line stays quiet for the whole pause plus
// the frame's own time at 19200 baud however late each hand-over comes.
TEST_F(LinkFixture, PauseCountsFromWhenTheBytesLeaveThePort) {
  port->holdWrites = true;
  int n = 0;
  port->onWrite = [&](const QByteArray&) {
    // Every other frame waits 40 ms in the port, the next leaves on the next pass.
    QTimer::singleShot(++n % 2 ? 40 : 0, Qt::PreciseTimer, port, [this] { port->HandOver(); });
  };
  float e[13] = {}, p[13] = {};
  TRequestSeq s;
  AppendRashodTableWrite(s, 1000, e, p);
  for (int i = 0; i < 4; ++i) s.Read(R_Main);
  dm->Send(s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dm->Queue().Idle() && port->handedAtMs.size() == int(s.size()); }, 10000));
  for (int i = 1; i < port->handedAtMs.size(); ++i) {
    const TRequest& before = s.requests()[size_t(i - 1)];
    const double busyLine = double(before.frame.size()) * 10000.0 / 19200.0;
    // Whole milliseconds on the test's clock: allow one.
    EXPECT_GE(double(port->handedAtMs[i] - port->handedAtMs[i - 1]) + 1.0, busyLine + before.pauseAfterMs)
        << "frame " << i;
  }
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
  Ask({RW_Rashod, R_Main, R_Main});
  // Two answers with their own values (the same bytes right behind each other are one
  // answer said twice).
  QByteArray all = Q(TResp(RW_Rashod).F(21, 1000)) + Q(TResp(R_Main).W(1, 1)) + Q(TResp(R_Main).W(1, 2));
  for (int i = 0; i < all.size(); i += 64) port->Deliver(all.mid(i, 64));
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(mains, 2);
  EXPECT_EQ(dm->USBWork.CntRxTx.RX_cnt(), 3);
}

TEST_F(LinkFixture, StalledPartialIsDroppedByTheIdleTimer) {
  const QByteArray f = Q(TResp(R_Main));
  Ask({R_Main, R_Main});
  port->Deliver(f.left(20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dm->Assembler().HasPartial(); }, 2000));
  int mains = 0;
  dm->OnMainTextChange = [&](TDM_1*, const TQ_main&) { ++mains; };
  port->Deliver(f.mid(20) + f);
  EXPECT_EQ(mains, 1);
  EXPECT_EQ(dm->USBWork.CntRxTx.RX_cnt(), 1);
}

// The rest of a response came in time, but the thread was busy and got to it only after
// the idle time: the response is still whole, not dropped as a stale partial.
TEST_F(LinkFixture, ResponseReadLateIsStillWhole) {
  const QByteArray f = Q(TResp(R_Main));
  Ask({R_Main});
  int mains = 0;
  dm->OnMainTextChange = [&](TDM_1*, const TQ_main&) { ++mains; };
  port->Deliver(f.left(20));
  port->Arrive(f.mid(20));
  QTest::qWait(3 * int(TFrameAssembler::kIdleMs));
  EXPECT_TRUE(dm->Assembler().HasPartial()) << "the bytes waiting show the line was not idle";
  port->Announce();
  EXPECT_EQ(mains, 1);
  EXPECT_EQ(dm->Assembler().SkippedBytes(), 0u);
}

TEST_F(LinkFixture, FailingHandlerLeavesNoBytesBehind) {
  QSignalSpy faults(dm.get(), &TDM_1::HandlerFault);
  int calls = 0;
  dm->OnSettingTextChange = [&](TDM_1*, const TQ_settings&) {
    if (++calls == 1) throw std::runtime_error("boom");
  };
  const auto f = [](float density) { return Q(TResp(RW_Settings).F(2, density)); };
  Ask({RW_Settings, RW_Settings, RW_Settings});
  port->Deliver(f(1) + f(2));
  port->Deliver(f(3));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(faults.count(), 1);
  EXPECT_EQ(faults.at(0).at(0).toString(), "boom");
  EXPECT_FALSE(dm->Assembler().HasPartial());
}

TEST_F(LinkFixture, DetachedSlotStillCounts) {
  int n = 0;
  dm->OnKalibrQNs = [&](TDM_1*, const TQ_kalibr_Rashod&) { ++n; };
  Ask({R_Q_Ns, R_Q_Sred});
  port->Deliver(Q(TResp(R_Q_Ns)));
  dm->OnKalibrQNs = {};  // the calibration window closed
  port->Deliver(Q(TResp(R_Q_Sred)));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(dm->USBWork.CntRxTx.RX_cnt(), 2);
}

TEST_F(LinkFixture, UnplugIsReportedAndOpenStartsClean) {
  QSignalSpy lost(dm.get(), &TDM_1::PortLost);
  Ask({R_Main});
  port->Deliver(Q(TResp(R_Main)).left(10));
  port->Unplug();
  EXPECT_EQ(lost.count(), 1);
  EXPECT_FALSE(dm->PortOpen());
  ASSERT_TRUE(dm->OpenPort("FAKE0"));
  EXPECT_FALSE(dm->Assembler().HasPartial());
}

// Answers are matched to the reads written. A response cut short and the next one
// right behind it can add up to the length of the first (16 bytes of R_Q_Ns and a whole
// R_Q_Sred make the 35 of R_Q_Ns; a cut R_Main and a whole one with 0x55 where the
// first would end): only the whole response is decoded, once. A header that answers
// nothing written is garbage, not counted.
TEST_F(LinkFixture, CutResponseGluedToTheNextIsNeverDecoded) {
  const Bytes qns = TResp(R_Q_Ns).F(2, 111.0f).F(14, 2.5f);
  const Bytes qsred = TResp(R_Q_Sred).F(44, 3.25f).F(46, 15.0f).F(48, 222.0f);
  Bytes main2 = TResp(R_Main).W(1, 7).F(2, 12.5f);
  const size_t mainCut = 30;
  main2[R_Main.responseBytes() - 1 - mainCut] = kEndByte;  // where the cut one would end
  const Bytes settings = TResp(RW_Settings).F(2, 850.0f);
  const auto cat = [](std::initializer_list<Bytes> parts) {
    QByteArray b;
    for (const Bytes& p : parts) b += Q(p);
    return b;
  };
  struct TCase {
    const char* what;
    std::initializer_list<TBlock> asked;
    QByteArray stream;
    std::vector<int> want;  // blocks decoded, in order
  };
  const TCase cases[] = {
      {"16 bytes of R_Q_Ns, then a whole R_Q_Sred", {R_Q_Ns, R_Q_Sred},
       cat({Bytes(qns.begin(), qns.begin() + 16), qsred}), {11}},
      {"cut R_Main, then a whole one with 0x55 at the end position", {R_Main, R_Main},
       cat({Bytes(main2.begin(), main2.begin() + long(mainCut)), main2}), {0}},
      {"a whole R_Main behind a header that answers nothing", {R_Main},
       cat({Bytes(settings.begin(), settings.begin() + 8), main2}), {0}},
      {"a response nobody asked for", {R_Main}, cat({settings, main2}), {0}},
      {"the two of a poll, whole", {R_Q_Ns, R_Q_Sred}, cat({qns, qsred}), {10, 11}},
  };
  for (const TCase& c : cases) {
    for (int pieces : {1, 2, 5}) {  // all in one read (a busy thread), or in quick pieces
      SCOPED_TRACE(std::string(c.what) + ", in " + std::to_string(pieces) + " piece(s)");
      dm->OpenPort("FAKE0");  // a clean link
      dm->USBWork.CntRxTx.Reset();
      std::vector<int> got;
      auto conn = QObject::connect(dm.get(), &TDM_1::FrameDecoded, [&](int b) { got.push_back(b); });
      Ask(c.asked);
      const int step = (int(c.stream.size()) + pieces - 1) / pieces;
      for (int i = 0; i < c.stream.size(); i += step) port->Deliver(c.stream.mid(i, step));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dm->Assembler().HasPartial(); }, 2000));
      QObject::disconnect(conn);
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(dm->USBWork.CntRxTx.RX_cnt(), int(c.want.size()));
    }
  }
}

// Reads that go unanswered for about a second make the link silent; the next answer
// ends it. The status text says so while the port is open.
TEST_F(LinkFixture, UnansweredReadsMakeTheLinkSilentUntilTheNextAnswer) {
  QSignalSpy silence(dm.get(), &TDM_1::SilenceChanged);
  dm->USBWork.StatusString = " FAKE0 открыт и доступен";
  TQ_main shown;
  dm->OnMainTextChange = [&](TDM_1*, const TQ_main& q) { shown = q; };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TRequestSeq s;
    s.Read(R_Main);
    dm->Send(s, {}, "poll");
  });
  poll.start(333);
  EXPECT_FALSE(dm->Silent());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dm->Silent(); }, 5000));
  ASSERT_EQ(silence.count(), 1);
  EXPECT_TRUE(silence.at(0).at(0).toBool());
  EXPECT_EQ(dm->StatusText(), TDM_1::SilenceText());
  EXPECT_EQ(dm->USBWork.CntRxTx.RX_cnt(), 0);
  EXPECT_GE(dm->USBWork.CntRxTx.TX_cnt(), 2) << "the reads went on and were counted";

  port->Deliver(Q(TResp(R_Main).F(2, 5.0f)));
  EXPECT_FALSE(dm->Silent());
  ASSERT_EQ(silence.count(), 2);
  EXPECT_FALSE(silence.at(1).at(0).toBool());
  EXPECT_EQ(shown.Rashod_M, "5,000");
  EXPECT_EQ(dm->StatusText(), " FAKE0 открыт и доступен");
  // Silent again with the port closed: the status text is the port search's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dm->Silent(); }, 5000));
  poll.stop();
  dm->ClosePort();
  EXPECT_EQ(dm->StatusText(), " FAKE0 открыт и доступен");
}

// Freshness is judged per block: a meter that answers the settings but no longer the
// main block leaves the main values stale (and says so) while the settings stay
// current; a closed port makes everything stale.
TEST_F(LinkFixture, EachBlockIsFreshOnlyWithItsOwnAnswers) {
  QSignalSpy told(dm.get(), &TDM_1::FreshnessChanged);
  dm->USBWork.StatusString = " FAKE0 открыт и доступен";
  EXPECT_TRUE(dm->Stale(R_Main)) << "nothing answered yet on this connection";
  const auto poll = [&] {
    TRequestSeq s;
    s.Read(R_Main);
    s.Read(RW_Settings);
    dm->Send(s, {}, "poll");
  };
  poll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return port->writes.size() >= 2; }, 3000));
  port->Deliver(Q(TResp(R_Main).F(2, 5.0f)));
  port->Deliver(Q(TResp(RW_Settings)));
  EXPECT_FALSE(dm->Stale(R_Main));
  EXPECT_FALSE(dm->Stale(RW_Settings));
  EXPECT_GE(told.count(), 1);

  // From now on only the settings are answered.
  QTimer t;
  QObject::connect(&t, &QTimer::timeout, [&] {
    poll();
    port->Deliver(Q(TResp(RW_Settings)));
  });
  t.start(200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dm->Stale(R_Main); }, 5000));
  EXPECT_FALSE(dm->Stale(RW_Settings));
  EXPECT_FALSE(dm->Silent()) << "the link as a whole still hears answers";
  EXPECT_EQ(dm->StatusText({R_Main}), TDM_1::SilenceText());
  EXPECT_EQ(dm->StatusText({RW_Settings}), " FAKE0 открыт и доступен");
  t.stop();

  dm->ClosePort();
  EXPECT_TRUE(dm->Stale(RW_Settings));
  EXPECT_TRUE(dm->Stale(R_Main));
}

// A sender's read comes back to that sender: answered with its record, not answered,
// or lost with its connection. Polls keep going to the event slots.
TEST_F(LinkFixture, EveryReadsOutcomeGoesToItsSender) {
  int polled = 0;
  dm->OnSettingTextChange = [&](TDM_1*, const TQ_settings&) { ++polled; };
  std::vector<std::pair<size_t, TReply::TOutcome>> replies;
  float held = 0;
  TSendQueue::THooks h;
  h.onReply = [&](size_t i, const TReply& r) {
    replies.emplace_back(i, r.outcome);
    if (const auto* q = std::get_if<TQ_settings>(&r.record)) held = q->Plotnost_FIX_Float;
  };
  // A poll, then the sender's two reads: the first answered, the second never. The
  // sender's read of the polled block waits for the poll's answer: one answer lost
  // could not tell the two apart.
  Ask({RW_Settings});
  const int written = port->writes.size();
  TRequestSeq s;
  s.Read(RW_Settings);
  s.Read(R_Main);
  ASSERT_TRUE(dm->SendTracked(s, h));
  QTest::qWait(150);
  EXPECT_EQ(port->writes.size(), written);
  port->Deliver(Q(TResp(RW_Settings).F(2, 850.5f)));  // answers the poll
  ASSERT_TRUE(WaitIdle());
  port->Deliver(Q(TResp(RW_Settings).F(2, 998.25f)));  // answers the sender's read
  EXPECT_EQ(polled, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], std::make_pair(size_t(0), TReply::Answered));
  EXPECT_EQ(held, 998.25f);
  ASSERT_TRUE(QTest::qWaitFor([&] { return replies.size() == 2; }, 3000)) << "no answer is told, with no byte coming";
  EXPECT_EQ(replies[1], std::make_pair(size_t(1), TReply::NoAnswer));

  // The connection ends with a read awaited and a sequence queued: both learn it at
  // once, and nothing of them is sent on the next connection.
  replies.clear();
  size_t failedAfter = 99;
  TSendQueue::THooks h2 = h;
  h2.onFail = [&](size_t written) { failedAfter = written; };
  TRequestSeq first, second;
  first.Read(R_Main);
  second.USB_Write_RW_float(RW_Plotnost_FIX, 1.0f);
  second.Read(RW_Settings);
  const uint64_t gen = dm->Connection().gen;
  ASSERT_TRUE(dm->SendTracked(first, h));
  ASSERT_TRUE(dm->SendTracked(second, h2));
  port->Unplug();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].second, TReply::LinkLost);
  EXPECT_EQ(failedAfter, 0u);
  EXPECT_FALSE(dm->Connection().open);
  const int writes = port->writes.size();
  ASSERT_TRUE(dm->OpenPort("FAKE1", "METER-2"));
  EXPECT_NE(dm->Connection().gen, gen);
  EXPECT_EQ(dm->Connection().meter, "METER-2");
  EXPECT_FALSE(dm->SendTracked(second, h2, gen)) << "a sequence of the ended connection is refused";
  QTest::qWait(200);
  EXPECT_EQ(port->writes.size(), writes);
}

// After a read whose answer was lost, a later answer may carry that block's header in
// its data: it is data, the genuine answer is decoded whole, nothing is made up.
TEST_F(LinkFixture, ALostReadsHeaderInsideALaterAnswerIsData) {
  int adc = 0, tables = 0;
  float qMax = 0;
  dm->OnKalibrTermoADCChange = [&](TDM_1*, const TQ_kalibr_Termo_ADC&) { ++adc; };
  dm->OnKalibrQKoeff = [&](TDM_1*, const TQ_Rashod_Kf& q) {
    ++tables;
    qMax = q.Q_Max_Float;
  };
  Ask({R_Termo_ADC, RW_Rashod});  // the ADC answer never comes
  const Bytes inner = TResp(R_Termo_ADC).F(28, 777.5f);
  Bytes table = TResp(RW_Rashod).F(21, 1000.0f);
  std::copy(inner.begin(), inner.end(), table.begin() + 11);
  for (size_t i = 0; i < table.size(); i += 64)
    port->Deliver(Q(Bytes(table.begin() + long(i), table.begin() + long(std::min(table.size(), i + 64)))));
  EXPECT_EQ(adc, 0) << "no ADC value the meter never sent";
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(qMax, 1000.0f);
  EXPECT_EQ(dm->Assembler().Outstanding(), 1u) << "the lost read waits for its time: its answer may come late";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        port->Deliver(QByteArray());  // the link looks at its reads' time whenever bytes come
        return dm->Assembler().Outstanding() == 0;
      },
      3000))
      << "and is given up once its time is up";
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
