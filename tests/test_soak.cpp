// Soak: the link against the simulated meter with every fault switched on at random.
// The first test runs the link core on simulated time, so tens of thousands of
// responses take seconds; the second runs the real windows through the in-process port
// in real time, with the cable pulled a few times.
#include <QFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <limits>
#include <random>
#include <sstream>

#include "Decoder.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "KalibrFixture.h"
#include "LiveChart.h"
#include "RxTxCnt.h"
#include "SimWire.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

using namespace dravo;
using dravo::sim::TFaults;
using dravo::test::KalibrFixture;
using dravo::sim::TSimDevice;
using dravo::sim::TSimWire;
using dravo::sim::TWireCounters;

// Under AddressSanitizer freed memory waits in quarantine, so resident memory tells
// nothing about the program: such builds skip the memory checks and run one seed.
#if defined(__SANITIZE_ADDRESS__)
#define DRAVO_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVO_SOAK_ASAN 1
#endif
#endif
#ifndef DRAVO_SOAK_ASAN
#define DRAVO_SOAK_ASAN 0
#endif

namespace {

// Resident memory of this process, MB; -1 where /proc is not there or tells nothing.
double RssMb() {
  if (DRAVO_SOAK_ASAN) return -1;
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

std::string Counters(const TWireCounters& c) {
  std::ostringstream s;
  s << "responses " << c.responses << ", intact " << c.intact << ", dropped " << c.dropped
    << ", corrupted " << c.corrupted << ", lost " << c.lost << ", split " << c.split << ", joined "
    << c.joined << ", stalled " << c.stalled << ", noisy " << c.noisy << ", unplugs " << c.unplugs;
  return s.str();
}

// ---------------------------------------------------------------------------------------
// The link core on simulated time.

constexpr uint64_t kFrames = 30000;  // decoded responses per run

// Finds whole responses in the received stream the plain way (a known response header,
// its length, the end byte; else slide on one byte), blind to time, and notes the
// longest pause inside each one. It is what the assembler is held to.
class TReference {
 public:
  struct TFrame {
    Bytes bytes;
    double maxGapMs;
  };
  void Add(const Bytes& chunk, double atMs, std::vector<TFrame>& out) {
    for (uint8_t b : chunk) FBuf.push_back({b, atMs});
    while (FBuf.size() >= 6) {
      uint8_t h[6];
      for (size_t i = 0; i < 6; ++i) h[i] = FBuf[i].b;
      const size_t len = h[0] == kStartByte ? size_t(ShapeLength(h)) : 0;
      if (len == 0) {
        FBuf.pop_front();
        continue;
      }
      if (FBuf.size() < len) break;
      if (FBuf[len - 1].b != kEndByte) {
        FBuf.pop_front();
        continue;
      }
      TFrame f{{}, 0.0};
      for (size_t i = 0; i < len; ++i) {
        f.bytes.push_back(FBuf[i].b);
        if (i > 0) f.maxGapMs = std::max(f.maxGapMs, FBuf[i].atMs - FBuf[i - 1].atMs);
      }
      FBuf.erase(FBuf.begin(), FBuf.begin() + long(len));
      out.push_back(std::move(f));
    }
  }
  void Reset() { FBuf.clear(); }

 private:
  struct TByte {
    uint8_t b;
    double atMs;
  };
  std::deque<TByte> FBuf;
};

// The program as the wire sees it: the three windows' polls and their port recovery, a
// paced queue, the assembler and decoder. Event driven on a manual clock; pacing and
// timings are the program's.
class TLinkSoak {
 public:
  static constexpr double kMainTickMs = 333, kSettingsTickMs = 1000, kKalibrTickMs = 500;
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  explicit TLinkSoak(uint32_t seed) : FDev(seed), FWire(FDev, seed * 7 + 1), FRng(seed) {
    FDev.SetTrueFlow(300);
    // Every response the meter makes, in order: a decoded frame must be one of them,
    // later than the last one decoded.
    FDev.SetLog([this](TSimDevice::TLogKind k, const Bytes& b) {
      if (k == TSimDevice::TLogKind::Tx) FSent.push_back(b);
    });
    Recover();
  }

  // Runs until `frames` responses were decoded or `maxMs` of simulated time passed.
  void Run(uint64_t frames, double maxMs) {
    while (Decoded < frames && FNow < maxMs) {
      FNow = NextEvent();
      if (FNow == kNever) break;
      if (FNow >= 60000 && RssAfterFirstMinute < 0) RssAfterFirstMinute = RssMb();
      Step();
    }
    // Whatever is still in flight lands; a partial frame left over expires.
    for (int i = 0; i < 4 && FWire.NextDueMs() >= 0; ++i) {
      FNow = std::max(FNow, FWire.NextDueMs());
      Receive();
    }
    FNow += FAsm.IdleMs() + 1;
    Receive();
    Expire();
  }

  const TWireCounters& Wire() const { return FWire.Counters(); }
  size_t ExpectedLeft() const { return FExpected.size(); }
  double NowMs() const { return FNow; }

  uint64_t Decoded = 0;         // frames the assembler gave and the decoder took
  uint64_t ReferenceFrames = 0;  // whole responses in the received stream
  uint64_t Expired = 0;          // of those, paused longer than the assembler waits
  uint64_t Mismatched = 0;       // decoded frames that are not the next reference frame
  uint64_t NotSent = 0;          // decoded frames that are not a later response of the meter
  uint64_t Rejected = 0;         // assembler frames the decoder refused
  uint64_t CablePulls = 0, Replugs = 0;
  int MaxTicksToRecover = 0;
  TRxTxCnt Cnt;
  double RssAfterFirstMinute = -1;
  std::vector<std::string> Faults;  // the first few disagreements, for the report

 private:
  struct TItem {
    TRequestSeq seq;
    std::string tag;
    size_t next = 0;
  };

  double NextEvent() const {
    double t = std::min({FNextMain, FNextSettings, FNextKalibr, FNextButton, FNextFaults, FNextPull, FReplugAt});
    if (!FItems.empty()) t = std::min(t, FGapUntil);
    if (FWire.NextDueMs() >= 0) t = std::min(t, FWire.NextDueMs());
    if (FAsm.HasPartial()) t = std::min(t, FLastFeed + FAsm.IdleMs() + 1);
    return std::max(FNow, t);
  }

  void Step() {
    Receive();
    if (FAsm.HasPartial() && FNow >= FLastFeed + FAsm.IdleMs() + 1) Expire();
    if (FNow >= FNextFaults) NewFaults();
    if (FNow >= FNextPull) PullCable();
    if (FNow >= FReplugAt) PlugCable();
    if (FNow >= FNextKalibr) {
      FNextKalibr += kKalibrTickMs;
      TRequestSeq s;
      s.Read(R_Termo_ADC);
      s.Read(R_Termo_ns);
      s.Read(R_Q_Ns);
      s.Read(R_Q_Sred);
      GuardedSend(std::move(s), "kalibr");
    }
    if (FNow >= FNextSettings) {
      FNextSettings += kSettingsTickMs;
      TRequestSeq s;
      s.Read(RW_Settings);
      GuardedSend(std::move(s), "settings");
    }
    if (FNow >= FNextButton) {
      FNextButton = FNow + Uniform(3000, 12000);
      GuardedSend(ButtonSequence(), "");
    }
    if (FNow >= FNextMain) {
      FNextMain += kMainTickMs;
      TRequestSeq s;
      s.Read(R_Main);
      GuardedSend(std::move(s), "main");
      if (FAwaitingRecovery) {
        ++FTicksSinceReplug;
        if (FOpen) {
          MaxTicksToRecover = std::max(MaxTicksToRecover, FTicksSinceReplug);
          FAwaitingRecovery = false;
        }
      }
    }
    Pump();
  }

  // What an engineer's button sends now and then: reads of every other block, a flow
  // table save with its read-back, a density write, averaging commands.
  TRequestSeq ButtonSequence() {
    TRequestSeq s;
    switch (FRng() % 4) {
      case 0:
        for (const TBlock* b : {&RW_Termo, &R_Termo_Kf, &RW_0_Termo, &R_0_Termo_Kf, &R_Rashod_Kf, &RW_Rashod})
          s.Read(*b);
        break;
      case 1: {
        float e[13], p[13];
        for (int k = 0; k < 13; ++k) {
          e[k] = float(k * 150 - 900);
          p[k] = float(k) * 1.5f - 9;
        }
        AppendRashodTableWrite(s, 900, e, p);
        s.Read(R_Rashod_Kf);
        s.Read(RW_Rashod);
        break;
      }
      case 2:
        s.USB_Write_RW_float(RW_Plotnost_FIX, float(Uniform(700, 1100)));
        s.Read(RW_Settings);
        break;
      default:
        s.USB_Write_RW_Uint16(RW_Command, CMD_SredReset);
        s.USB_Write_RW_Uint16(RW_Command, FRng() % 2 ? CMD_SredStart : CMD_SredStop);
        s.Read(R_Q_Sred);
        break;
    }
    return s;
  }

  // Each fault on or off at random, with a random strength, for the next simulated minute.
  void NewFaults() {
    FNextFaults = FNow + 60000;
    const auto pick = [this](double maxP) { return Uniform(0, 1) < 0.75 ? Uniform(0.01, maxP) : 0.0; };
    TFaults f;
    f.split = pick(0.25);
    f.join = pick(0.25);
    f.noise = pick(0.15);
    f.drop = pick(0.1);
    f.stall = pick(0.15);
    f.unplug = Uniform(0, 1) < 0.6 ? Uniform(0.0005, 0.004) : 0.0;
    FWire.SetFaults(f);
  }

  void PullCable() {
    FNextPull = FNow + Uniform(20000, 60000);
    FReplugAt = FNow + Uniform(100, 3000);
    ++CablePulls;
    FAwaitingRecovery = false;
    FWire.Unplug(FNow);
    if (FOpen) Close();  // the port reports the loss
  }

  void PlugCable() {
    FReplugAt = kNever;
    FWire.Replug(FNow);
    Replugged();
  }

  void Replugged() {
    ++Replugs;
    FAwaitingRecovery = true;
    FTicksSinceReplug = 0;
  }

  // A window's send: with the port closed, recovery instead; a poll replaces its own
  // waiting copy.
  void GuardedSend(TRequestSeq seq, const std::string& tag) {
    if (!FOpen) {
      Recover();
      return;
    }
    if (!tag.empty()) {
      for (TItem& it : FItems)
        if (it.tag == tag && it.next == 0) {
          it.seq = std::move(seq);
          return;
        }
    }
    FItems.push_back(TItem{std::move(seq), tag, 0});
  }

  void Pump() {
    while (!FItems.empty() && FNow >= FGapUntil) {
      TItem& it = FItems.front();
      const TRequest& r = it.seq.requests()[it.next];
      if (!FOpen || !FWire.HostWrite(r.frame, FNow)) {
        FItems.pop_front();
        if (FOpen) Close();
        Recover();
        continue;
      }
      if (r.countTx) Cnt.IncTx();
      FGapUntil = FNow + r.pauseAfterMs;
      if (++it.next >= it.seq.size()) FItems.pop_front();
    }
  }

  void Receive() {
    const bool wasPlugged = FWire.Plugged();
    const std::vector<Bytes> chunks = FWire.TakeDue(FNow);
    if (!wasPlugged && FWire.Plugged()) Replugged();
    if (!chunks.empty()) {
      Bytes all;
      for (const Bytes& c : chunks) all.insert(all.end(), c.begin(), c.end());
      if (!FOpen) Note("bytes arrived at a closed port");
      std::vector<TReference::TFrame> ref;
      FRef.Add(all, FNow, ref);
      for (TReference::TFrame& f : ref) {
        ++ReferenceFrames;
        if (f.maxGapMs >= FAsm.IdleMs()) ++Expired;
        else FExpected.push_back(std::move(f.bytes));
      }
      Take(FAsm.Feed(all.data(), all.size(), FNow));
      FLastFeed = FNow;
    }
    if (FOpen && !FWire.Plugged()) {
      FAwaitingRecovery = false;
      Close();
    }
  }

  void Expire() { Take(FAsm.Expire(FNow)); }

  void Take(const std::vector<Bytes>& frames) {
    for (const Bytes& f : frames) {
      if (std::holds_alternative<std::monostate>(DecodeFrame(f.data(), f.size(), ","))) {
        ++Rejected;
        Note("decoder refused " + HexBytes(f));
        continue;
      }
      ++Decoded;
      Cnt.IncRx();
      if (!FExpected.empty() && FExpected.front() == f) {
        FExpected.pop_front();
      } else {
        ++Mismatched;
        Note("not the next whole response: " + HexBytes(f));
      }
      auto hit = std::find(FSent.begin(), FSent.end(), f);
      if (hit == FSent.end()) {
        ++NotSent;
        Note("never sent, or decoded twice: " + HexBytes(f));
      } else {
        FSent.erase(FSent.begin(), hit + 1);
      }
    }
  }

  void Close() {
    FOpen = false;
    FAsm.Clear();
    FRef.Reset();
    FWire.ClearPending();
    FExpected.clear();
  }

  // Port recovery: close, search, open when the meter is there.
  void Recover() {
    if (FOpen) Close();
    FWire.TakeDue(FNow);
    if (!FWire.Plugged()) return;
    FWire.ClearPending();
    FOpen = true;
  }

  void Note(const std::string& s) {
    if (Faults.size() < 10) Faults.push_back("at " + std::to_string(FNow) + " ms: " + s);
  }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(FRng); }

  TSimDevice FDev;
  TSimWire FWire;
  std::mt19937 FRng;
  TFrameAssembler FAsm;
  TReference FRef;
  std::deque<Bytes> FSent;      // responses of the meter not yet decoded
  std::deque<Bytes> FExpected;  // reference frames the assembler has yet to give
  std::deque<TItem> FItems;
  double FNow = 0, FGapUntil = 0, FLastFeed = 0;
  double FNextMain = 0, FNextSettings = 10, FNextKalibr = 20, FNextButton = 2000, FNextFaults = 0;
  double FNextPull = 15000, FReplugAt = kNever;
  bool FOpen = false;
  bool FAwaitingRecovery = false;
  int FTicksSinceReplug = 0;
};

void SoakOnce(uint32_t seed) {
  TLinkSoak s(seed);
  s.Run(kFrames, 4 * 3600e3);
  const TWireCounters& w = s.Wire();
  std::string faults;
  for (const std::string& f : s.Faults) faults += "\n  " + f;
  SCOPED_TRACE(Counters(w) + faults);
  std::printf("soak %u: %llu decoded; %s; %llu paused past the idle time; %llu cable pulls; %.0f simulated minutes\n", seed,
              (unsigned long long)s.Decoded, Counters(w).c_str(), (unsigned long long)s.Expired,
              (unsigned long long)s.CablePulls, s.NowMs() / 60000);

  ASSERT_GE(s.Decoded, kFrames);
  // Every fault happened, many times.
  for (uint64_t n : {w.split, w.joined, w.stalled, w.noisy, w.dropped, w.corrupted, w.unplugs, w.lost})
    EXPECT_GT(n, 10u);
  EXPECT_GT(s.CablePulls, 10u);
  // Each response is accounted for exactly once on the wire.
  EXPECT_EQ(w.intact + w.dropped + w.corrupted + w.lost, w.responses);
  EXPECT_GE(uint64_t(s.Cnt.TX_cnt()), w.responses) << "only read requests are answered";

  // The reference finds exactly the responses the wire delivered whole.
  EXPECT_EQ(s.ReferenceFrames, w.intact);
  // The assembler gives each of them once, in order, and nothing else, except those
  // that paused longer than it waits: those are given up by design.
  EXPECT_EQ(s.Mismatched, 0u);
  EXPECT_EQ(s.ExpectedLeft(), 0u);
  EXPECT_EQ(s.NotSent, 0u);
  EXPECT_EQ(s.Rejected, 0u);
  EXPECT_EQ(s.Decoded, w.intact - s.Expired);
  EXPECT_LE(s.Expired, w.stalled) << "only a stall pauses that long";
  EXPECT_GT(s.Expired, 0u) << "the soak should reach the idle path";
  EXPECT_EQ(uint64_t(s.Cnt.RX_cnt()), s.Decoded);

  // Back after every replug by the second tick of the main window.
  EXPECT_GT(s.Replugs, s.CablePulls);
  EXPECT_LE(s.MaxTicksToRecover, 2);
  EXPECT_GE(s.MaxTicksToRecover, 1);

  // Nothing here keeps what it has dealt with.
  const double end = RssMb();
  if (s.RssAfterFirstMinute > 0 && end > 0) {
    EXPECT_LT(end - s.RssAfterFirstMinute, 8.0) << s.RssAfterFirstMinute << " MB after a minute, " << end << " MB at the end";
  }
}

// A few independent runs, each of 30,000 decoded responses: some fifty minutes of the
// meter's time, in well under a second.
TEST(LinkSoak, EveryIntactResponseDecodedOnceThroughRandomFaults) {
  const std::vector<uint32_t> seeds =
      DRAVO_SOAK_ASAN ? std::vector<uint32_t>{20240611u} : std::vector<uint32_t>{20240611u, 7u, 31337u};
  for (uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SoakOnce(seed);
  }
}

// ---------------------------------------------------------------------------------------
// The windows in real time.

std::string Key(const TQ_main& q) {
  return "main|" + q.Status + "|" + q.Rashod_M + "|" + q.Rashod_O + "|" + q.Plotnost + "|" + q.TempMCU + "|" +
         q.TempTube + "|" + q.FRQ + "|" + q.TimePostCer0 + "|" + q.ARU;
}
std::string Key(const TQ_settings& q) { return "set|" + q.Plotnost_FIX + "|" + std::to_string(q.Plotnost_FIX_En); }
std::string Key(const TQ_kalibr_Termo& q) {
  return "termo|" + q.Temp_20 + "|" + q.Temp_60 + "|" + q.ADC_20 + "|" + q.ADC_60 + "|" + q.A + "|" + q.B + "|" +
         std::to_string(q.Kf);
}
std::string Key(const TQ_kalibr_0_Termo& q) {
  return "zero|" + q.Temp_20 + "|" + q.Temp_60 + "|" + q.t_20 + "|" + q.t_60 + "|" + q.A + "|" + q.B + "|" +
         std::to_string(q.Kf);
}
std::string Key(const TQ_kalibr_Termo_ADC& q) { return "adc|" + q.ADC_str; }
std::string Key(const TQ_kalibr_Termo_ns& q) { return "ns|" + q.ns_str + "|" + q.T_str; }
std::string Key(const TQ_Rashod_Kf& q) {
  std::string k = "kf|" + q.A + "|" + q.B + "|" + q.C + "|" + q.D + "|" + q.Q_Max + "|" + std::to_string(q.Kf);
  for (int i = 0; i < 13; ++i) k += "|" + q.Etalon[i] + "|" + q.Pribor[i];
  return k;
}
std::string Key(const TQ_kalibr_Rashod& q) {
  return "q|" + q.Q_Ns_str + "|" + q.Q_Qm_str + "|" + q.sred_times_val + "|" + q.sred_Qm_val + "|" + q.Time_ms + "|" +
         std::to_string(q.type_Q_Ns);
}
std::string Key(const std::monostate&) { return {}; }

struct WindowsSoak : ::testing::Test {
  sim::TSimPort* sim = nullptr;
  std::unique_ptr<TDM_1> dm;
  std::unique_ptr<TSimEnumerator> en;
  std::unique_ptr<TForm_Main> win;
  TForm_Kalibrovka* kalibr = nullptr;

  std::deque<std::string> sent;  // every response of the meter not yet seen decoded
  uint64_t handled = 0, signalled = 0, notSent = 0;
  std::vector<std::string> strays;

  void SetUp() override {
    QSettings(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7")).clear();
    auto p = std::make_unique<sim::TSimPort>(11);
    sim = p.get();
    en = std::make_unique<TSimEnumerator>(sim);
    dm = std::make_unique<TDM_1>(std::move(p));
    dm->SetDecimalSeparator(",");
    dm->PortRecovery = [this] { PortRecovery(*dm, *en); };
    sim->device().SetTrueFlow(300);
    sim->device().SetLog([this](TSimDevice::TLogKind k, const Bytes& b) {
      if (k == TSimDevice::TLogKind::Tx)
        sent.push_back(std::visit([](const auto& q) { return Key(q); }, DecodeFrame(b.data(), b.size(), ",")));
    });
    QObject::connect(dm.get(), &TDM_1::FrameDecoded, [this](int) { ++signalled; });
    win = std::make_unique<TForm_Main>(*dm, [this] { return PortSearch(*dm, *en); });
    win->SetSettingsFactory([this](QWidget* owner) { return new TForm_Settings(*dm, owner); });
    win->SetKalibrFactory([this](QWidget* owner) { return new TForm_Kalibrovka(*dm, owner); });
    win->show();
  }
  void TearDown() override {
    win.reset();
    dm.reset();
  }

  // Puts a check in front of a window's handler: the record must be one the meter sent,
  // later than the last one seen.
  template <class R>
  void Watch(std::function<void(TDM_1*, const R&)>& slot) {
    auto inner = slot;
    slot = [this, inner](TDM_1* s, const R& q) {
      ++handled;
      const std::string k = Key(q);
      auto hit = std::find(sent.begin(), sent.end(), k);
      if (hit == sent.end()) {
        ++notSent;
        if (strays.size() < 10) strays.push_back(k);
      } else {
        sent.erase(sent.begin(), hit + 1);
      }
      if (inner) inner(s, q);
    };
  }
  void WatchAll() {
    Watch(dm->OnMainTextChange);
    Watch(dm->OnSettingTextChange);
    Watch(dm->OnKalibrTermoChange);
    Watch(dm->OnKalibrTermoADCChange);
    Watch(dm->OnKalibr0TermoChange);
    Watch(dm->OnKalibr0TermoNsChange);
    Watch(dm->OnKalibrQKoeff);
    Watch(dm->OnKalibrQNs);
  }
  int Rx() const { return dm->USBWork.CntRxTx.RX_cnt(); }
};

TEST_F(WindowsSoak, ThreeWindowsPollThroughFaultsAndCablePulls) {
  win->ToolButton_Port->click();
  ASSERT_TRUE(dm->PortOpen());
  win->ToolButton_Settings->click();
  win->ToolButton_Kalibr->click();
  kalibr = qobject_cast<TForm_Kalibrovka*>(win->KalibrWindow());
  ASSERT_NE(kalibr, nullptr);
  ASSERT_NE(win->SettingsWindow(), nullptr);
  WatchAll();
  // All four calibration polls.
  kalibr->TabSheet_Termo->Button_Start_opros_ADC_Termo->click();
  kalibr->TabSheet_0_Termo->Button_Start_opros_0_Termo->click();
  kalibr->TabSheet_Rashod->Button_Start_Rashod_kalibr->click();
  kalibr->TabSheet_Poverka->Button3->click();

  TFaults f;
  f.split = 0.15;
  f.join = 0.15;
  f.noise = 0.08;
  f.drop = 0.05;
  f.stall = 0.08;
  f.unplug = 0.004;
  sim->wire().SetFaults(f);

  // The main window's ticks that end with the meter present but the port closed, per
  // outage: recovery within two ticks means at most one.
  int closedTicks = 0, worstClosedTicks = 0;
  auto watchTicks = QObject::connect(win->Timer1, &QTimer::timeout, [&] {
    if (sim->plugged() && !dm->PortOpen()) worstClosedTicks = std::max(worstClosedTicks, ++closedTicks);
    else closedTicks = 0;
  });

  const auto decodeMore = [&](int n) {
    const int from = Rx();
    return KalibrFixture::Wait([&] { return Rx() >= from + n; }, 60000);
  };
  ASSERT_TRUE(decodeMore(60)) << Counters(sim->wire().Counters());
  const double rssBase = RssMb();
  const auto chartPoints = [&] {
    size_t n = 0;
    for (TLiveChart* c : kalibr->findChildren<TLiveChart*>())
      for (int s = 0; s < c->SeriesCount(); ++s) n += c->Count(s);
    return n;
  };
  const size_t pointsBase = chartPoints();

  const int kPulls = 5;
  for (int i = 0; i < kPulls; ++i) {
    SCOPED_TRACE(i);
    // An engineer's reads and a flow table save now and then.
    if (i % 2 == 0) kalibr->TabSheet_Rashod->Button_read_Rashod_Kf->click();
    if (i == 1) kalibr->TabSheet_Rashod->Button_save_Rashod_Kf->click();
    if (i == 3) kalibr->TabSheet_Termo->Button_read_Kf_termo->click();
    ASSERT_TRUE(decodeMore(60)) << Counters(sim->wire().Counters());
    sim->Unplug();
    ASSERT_FALSE(dm->PortOpen());
    // Two ticks of the main window with the cable out, then back in.
    int ticks = 0;
    auto c = QObject::connect(win->Timer1, &QTimer::timeout, [&] { ++ticks; });
    ASSERT_TRUE(KalibrFixture::Wait([&] { return ticks >= 2; }, 10000));
    QObject::disconnect(c);
    EXPECT_EQ(dm->USBWork.StatusString, "  Порт не найден!");
    sim->Replug();
    ASSERT_TRUE(KalibrFixture::Wait([&] { return dm->PortOpen(); }, 10000));
  }
  ASSERT_TRUE(decodeMore(30));
  QObject::disconnect(watchTicks);
  sim->wire().SetFaults({});
  const double rssEnd = RssMb();
  const size_t points = chartPoints() - pointsBase;

  const TWireCounters& w = sim->wire().Counters();
  std::string stray;
  for (const std::string& s : strays) stray += "\n  " + s;
  SCOPED_TRACE(Counters(w) + stray);
  std::printf("soak: %d decoded through the windows; %s; worst %d tick(s) closed after a replug; "
              "RSS %.1f -> %.1f MB, %zu chart points\n",
              Rx(), Counters(w).c_str(), worstClosedTicks, rssBase, rssEnd, points);

  EXPECT_GE(Rx(), 60 * (kPulls + 1));
  EXPECT_LE(worstClosedTicks, 1) << "the link is back by the second tick after a replug";
  // Rx is the frames decoded, each handed to its window.
  EXPECT_EQ(uint64_t(Rx()), signalled);
  EXPECT_EQ(handled, signalled);
  // Each record is one the meter sent, in order, once; nothing else.
  EXPECT_EQ(notSent, 0u);
  EXPECT_LE(uint64_t(Rx()), w.intact);
  for (uint64_t n : {w.split, w.joined, w.stalled, w.noisy, w.dropped}) EXPECT_GT(n, 0u);
  // Past the first minute only the chart histories may grow (a point is well under 1 kB
  // with its decimated copies).
  if (rssBase > 0 && rssEnd > 0) {
    EXPECT_LT(rssEnd - rssBase, 16.0 + double(points) / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
