// Soak: the link against the simulated meter with every fault switched on at random.
// The first test runs ten link modules with their own send queues and timers side by
// side, so tens of thousands of responses take about two minutes; the second runs the
// real windows through the in-process port, with the cable pulled a few times.
#include <QElapsedTimer>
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
    << c.joined << ", stalled " << c.stalled << ", noisy " << c.noisy << ", unplugs " << c.unplugs
    << ", torn " << c.torn << ", cut " << c.cut << ", header-like " << c.fakeHeaders << ", 0x55 marks "
    << c.marked << ", silences " << c.silences;
  return s.str();
}

// ---------------------------------------------------------------------------------------
// The link on its own timers: several link modules side by side, each with its send
// queue and port recovery, polled as the windows poll, against a simulated meter with
// every fault on. Held to what went on the line.

const uint64_t kResponses = qEnvironmentVariableIntValue("DRAVO_SOAK_RESPONSES") > 0
                                 ? uint64_t(qEnvironmentVariableIntValue("DRAVO_SOAK_RESPONSES"))
                                 : 20000;  // decoded responses over all links
constexpr int kLinks = 10;

struct TSoakLink {
  sim::TSimPort* port = nullptr;
  std::unique_ptr<TDM_1> dm;
  std::unique_ptr<TSimEnumerator> en;
  std::deque<std::pair<Bytes, bool>> line;  // whole responses the host took, not yet decoded
  std::vector<std::unique_ptr<QTimer>> timers;
  std::mt19937 rng;
  uint64_t decoded = 0, fromIntact = 0, intactOnLine = 0;
  uint64_t falseFrames = 0, missed = 0, silences = 0, glued = 0, sameAsDecoded = 0;
  std::vector<std::string> notes;
  std::deque<Bytes> recent;

  void Note(const std::string& n) {
    if (notes.size() < 8) notes.push_back(n);
  }

  // A decoded frame must be the next whole response the host took, or a later one; an
  // intact one passed over was lost.
  void Decoded(const Bytes& f) {
    ++decoded;
    const auto same = [&](const auto& r) { return r.first == f; };
    auto hit = std::find_if(line.begin(), line.end(), same);
    // The same bytes may come again (the settings block, averages after a reset): a torn
    // one the link gave up is passed over for a later copy, if no intact one lies between.
    while (hit != line.end() && !hit->second) {
      auto next = std::find_if(hit + 1, line.end(), same);
      if (next == line.end() || std::any_of(hit + 1, next, [](const auto& r) { return r.second; })) break;
      hit = next;
    }
    if (hit == line.end()) {
      // A response cut short with the next one glued to it, an end byte where the cut
      // one would end: a frame holding a whole response in its data, which the link
      // takes whole (it cannot tell it from a meter's frame). The meter's line is quiet
      // after a cut for longer than the link waits, so only a thread late to its idle
      // timer meets it; counted apart, and the response inside is not missed.
      for (auto it = line.begin(); it != line.end() && it - line.begin() < 4; ++it)
        if (it->second && std::search(f.begin() + 1, f.end(), it->first.begin(), it->first.end()) != f.end()) {
          ++glued;
          PassOver(it, f);
          line.erase(line.begin(), it + 1);
          return;
        }
      ++falseFrames;
      std::string ctx;
      if (getenv("DRAVO_SOAK_DEBUG")) {
        for (const Bytes& r : recent) ctx += "\n     recent " + HexBytes(r);
        for (size_t i = 0; i < line.size() && i < 3; ++i) ctx += "\n     next " + HexBytes(line[i].first);
      }
      Note("never on the line, or decoded twice: " + HexBytes(f) + ctx);
      return;
    }
    recent.push_back(f);
    if (recent.size() > 4) recent.pop_front();
    PassOver(hit, f);
    if (hit->second) ++fromIntact;
    line.erase(line.begin(), hit + 1);
  }

  // The responses on the line before `upTo` were not decoded: an intact one is missed,
  // unless it holds the same bytes as a frame just decoded. Those are a repeat to the
  // link when they come right behind it (two answers with the same values taken together
  // cannot be told from one said twice): no value is lost.
  void PassOver(std::deque<std::pair<Bytes, bool>>::iterator upTo, const Bytes& f) {
    for (auto it = line.begin(); it != upTo; ++it) {
      if (!it->second) continue;
      if (std::find(recent.begin(), recent.end(), it->first) != recent.end()) {
        ++sameAsDecoded;
        continue;
      }
      ++missed;
      std::string ctx;
      if (getenv("DRAVO_SOAK_DEBUG")) {
        for (const Bytes& r : recent) ctx += "\n     decoded before " + HexBytes(r);
        ctx += "\n     decoded now " + HexBytes(f) + "; open " + std::to_string(port->isOpen()) +
               ", waiting reads " + std::to_string(dm->Assembler().Outstanding());
      }
      Note("intact and not decoded: " + HexBytes(it->first) + ctx);
    }
  }

  TRequestSeq Button() {
    TRequestSeq s;
    switch (rng() % 4) {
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
        s.USB_Write_RW_float(RW_Plotnost_FIX, float(700 + rng() % 400));
        s.Read(RW_Settings);
        break;
      default:
        s.USB_Write_RW_Uint16(RW_Command, CMD_SredReset);
        s.USB_Write_RW_Uint16(RW_Command, rng() % 2 ? CMD_SredStart : CMD_SredStop);
        s.Read(R_Q_Sred);
        break;
    }
    return s;
  }

  void Every(int ms, std::function<void()> f) {
    auto t = std::make_unique<QTimer>();
    QObject::connect(t.get(), &QTimer::timeout, f);
    t->start(ms);
    timers.push_back(std::move(t));
  }

  explicit TSoakLink(uint32_t seed) : rng(seed) {
    auto p = std::make_unique<sim::TSimPort>(seed);
    port = p.get();
    en = std::make_unique<TSimEnumerator>(port);
    dm = std::make_unique<TDM_1>(std::move(p));
    dm->SetDecimalSeparator(",");
    dm->PortRecovery = [this] { PortRecovery(*dm, *en); };
    port->device().SetTrueFlow(300);
    port->wire().SetOnLine([this](const Bytes& r, bool intact) {
      if (!port->isOpen()) return;  // taken while closed: it never reaches the link
      line.emplace_back(r, intact);
      if (intact) ++intactOnLine;
    });
    QObject::connect(dm.get(), &TDM_1::FrameAccepted, [this](const QByteArray& f) {
      Decoded(Bytes(f.begin(), f.end()));
    });
    QObject::connect(dm.get(), &TDM_1::SilenceChanged, [this](bool on) { silences += on ? 1 : 0; });
    TFaults f;
    f.split = 0.1;
    f.join = 0.1;
    f.noise = 0.05;
    f.drop = 0.03;
    f.stall = 0.05;
    f.unplug = 0.0005;
    f.cut = 0.05;
    f.fakeHeader = 0.08;
    f.mark55 = 0.15;
    f.silence = 0.002;
    port->wire().SetFaults(f);
    dm->RunPortRecovery();
    // The windows' polls and an engineer's buttons, each through the guarded send.
    Every(333, [this] {
      TRequestSeq s;
      s.Read(R_Main);
      dm->GuardedSend(std::move(s), QStringLiteral("main"));
    });
    Every(250, [this] {
      TRequestSeq s;
      s.Read(R_Termo_ADC);
      s.Read(R_Termo_ns);
      s.Read(R_Q_Ns);
      s.Read(R_Q_Sred);
      dm->GuardedSend(std::move(s), QStringLiteral("kalibr"));
    });
    Every(1000, [this] {
      TRequestSeq s;
      s.Read(RW_Settings);
      dm->GuardedSend(std::move(s), QStringLiteral("settings"));
    });
    Every(int(3000 + rng() % 9000), [this] { dm->GuardedSend(Button()); });
  }
  void Stop() { timers.clear(); }
};

TEST(LinkSoak, EveryIntactResponseDecodedOnceNothingElse) {
  std::vector<std::unique_ptr<TSoakLink>> links;
  for (int i = 0; i < kLinks; ++i) links.push_back(std::make_unique<TSoakLink>(20240611u + uint32_t(i) * 7919u));
  const auto total = [&] {
    uint64_t n = 0;
    for (const auto& l : links) n += l->decoded;
    return n;
  };
  QElapsedTimer clock;
  clock.start();
  // Resident memory once the links have settled, to hold the end against.
  KalibrFixture::Wait([&] { return total() >= kResponses / 5; }, 240000);
  const double rssSettled = RssMb();
  KalibrFixture::Wait([&] { return total() >= kResponses; }, 240000);
  for (const auto& l : links) l->Stop();
  // What is still on its way lands, or expires.
  QTest::qWait(2 * TDM_1::kSilenceMs);

  TWireCounters w;
  uint64_t intactOnLine = 0, fromIntact = 0, falseFrames = 0, missed = 0, silences = 0, rx = 0, glued = 0,
           sameAsDecoded = 0;
  std::string notes;
  for (const auto& l : links) {
    const TWireCounters& c = l->port->wire().Counters();
    w.responses += c.responses;
    w.intact += c.intact;
    w.torn += c.torn;
    w.split += c.split;
    w.joined += c.joined;
    w.noisy += c.noisy;
    w.dropped += c.dropped;
    w.stalled += c.stalled;
    w.corrupted += c.corrupted;
    w.unplugs += c.unplugs;
    w.cut += c.cut;
    w.fakeHeaders += c.fakeHeaders;
    w.marked += c.marked;
    w.silences += c.silences;
    intactOnLine += l->intactOnLine;
    fromIntact += l->fromIntact;
    falseFrames += l->falseFrames;
    missed += l->missed;
    glued += l->glued;
    sameAsDecoded += l->sameAsDecoded;
    silences += l->silences;
    rx += uint64_t(l->dm->USBWork.CntRxTx.RX_cnt());
    for (const std::string& n : l->notes) notes += "\n  " + n;
    // Whatever is left on the line was torn or broken, never intact.
    for (const auto& r : l->line)
      if (r.second) ++missed;
  }
  SCOPED_TRACE(Counters(w) + notes);
  std::printf("link soak: %d links, %llu decoded in %.0f s; %llu intact on the line, %llu torn; "
              "false decodes %llu, intact missed %llu, cut answers glued to the next %llu; cut %llu, "
              "header-like noise %llu, 0x55 marks %llu, silences %llu (seen %llu)\n",
              kLinks, (unsigned long long)total(), double(clock.elapsed()) / 1000,
              (unsigned long long)intactOnLine, (unsigned long long)w.torn, (unsigned long long)falseFrames,
              (unsigned long long)missed, (unsigned long long)glued, (unsigned long long)w.cut, (unsigned long long)w.fakeHeaders,
              (unsigned long long)w.marked, (unsigned long long)w.silences, (unsigned long long)silences);

  EXPECT_GE(total(), kResponses);
  // Every fault happened, many times.
  for (uint64_t n : {w.split, w.joined, w.stalled, w.noisy, w.dropped, w.corrupted, w.cut, w.fakeHeaders, w.marked})
    EXPECT_GT(n, 10u);
  EXPECT_GT(w.silences, 0u);
  EXPECT_GT(w.unplugs, 0u);
  EXPECT_GE(silences, w.silences) << "each silence of the meter is seen by its link";
  // Held to the line: no frame that the meter did not send whole, none twice, and
  // every intact response decoded.
  EXPECT_EQ(falseFrames, 0u);
  EXPECT_EQ(missed, 0u);
  EXPECT_EQ(fromIntact + glued + sameAsDecoded, intactOnLine);
  EXPECT_LE(glued, w.cut / 50) << "a cut answer glued to the next is rare: the line is quiet after a cut";
  EXPECT_EQ(rx, total()) << "Rx counts exactly the decoded frames";
  // Nothing in the link keeps what it has dealt with.
  const double rssEnd = RssMb();
  if (rssSettled > 0 && rssEnd > 0) {
    EXPECT_LT(rssEnd - rssSettled, 8.0) << rssSettled << " MB settled, " << rssEnd << " MB at the end";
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
    // Every whole response as it went on the line and reached the open port.
    sim->wire().SetOnLine([this](const Bytes& b, bool) {
      if (sim->isOpen())
        sent.push_back(std::visit([](const auto& q) { return Key(q); }, DecodeFrame(b.data(), b.size(), ",")));
    });
    QObject::connect(dm.get(), &TDM_1::FrameDecoded, [this](int) { ++signalled; });
    win = std::make_unique<TForm_Main>(*dm, [this] { return PortSearch(*dm, *en); });
    win->SetSettingsFactory([this](QWidget* owner) { return new TForm_Settings(*dm, test::Records(), owner); });
    win->SetKalibrFactory([this](QWidget* owner) { return new TForm_Kalibrovka(*dm, test::Bench(), owner); });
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
  f.cut = 0.05;
  f.fakeHeader = 0.05;
  f.mark55 = 0.1;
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
  // Those a save kept for itself (what the meter held before it) reach no window.
  EXPECT_EQ(handled + dm->KeptBySenders(), signalled);
  // Each record is one the meter sent, in order, once; nothing else.
  EXPECT_EQ(notSent, 0u);
  EXPECT_LE(uint64_t(Rx()), w.intact + w.torn) << "only whole responses";
  for (uint64_t n : {w.split, w.joined, w.stalled, w.noisy, w.dropped}) EXPECT_GT(n, 0u);
  // Past the first minute only the chart histories may grow (a point is well under 1 kB
  // with its decimated copies).
  if (rssBase > 0 && rssEnd > 0) {
    EXPECT_LT(rssEnd - rssBase, 16.0 + double(points) / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
