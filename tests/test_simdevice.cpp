// The simulated meter and its wire, driven by frames as the host sends them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ProtokolUSB.h"
#include "SimDevice.h"
#include "SimWire.h"

namespace {

using namespace dravo;
using namespace dravo::sim;

// Reads two hex digits per byte: the inner ++i skips the second digit and the loop's ++i moves on,
// so "1F 00" gives 0x1F at index 0, passes the space at 2 and gives 0x00 at 3. Spaces belong only
// between pairs, and std::stoi throws on text that is not hex.
Bytes Hex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') continue;
    b.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    ++i;
  }
  return b;
}

// Exactly one response expected.
Bytes Ask(TSimDevice& d, const Bytes& request) {
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value. On no answer the caller gets empty bytes, so it must check the size before
  // indexing.
  const std::vector<Bytes> r = d.Receive(request);
  EXPECT_EQ(r.size(), 1u) << HexBytes(request);
  return r.empty() ? Bytes{} : r.front();
}

// Two registers make an 11-byte response: 6 header bytes, 4 data bytes and the end byte. The 7
// passed to GetFloatInBufer counts from one, as the data starts at index 6. A wrong size gives
// NAN, which fails the EXPECT_NEAR and EXPECT_EQ checks built on it.
float ReadFloat(TSimDevice& d, Fn fn, uint16_t adr) {
  const Bytes r = Ask(d, FrameRead(fn, adr, 2));
  return r.size() == 11 ? GetFloatInBufer(r.data(), 7) : NAN;
}
float RFloat(TSimDevice& d, uint16_t adr) { return ReadFloat(d, Fn::ReadR, adr); }

// Holds only while replies to writes are off, which is how a new device starts. After
// SetReplyToWrites(true) a stored write is answered and this helper would fail.
void Write(TSimDevice& d, const Bytes& frame) { EXPECT_TRUE(d.Receive(frame).empty()); }
void Cmd(TSimDevice& d, uint16_t code) { Write(d, FrameWriteUint16(RW_Command, code)); }

// Averages R[reg] (a float) over `seconds` with the device's own averaging.
double Averaged(TSimDevice& d, uint16_t reg, double seconds) {
  // The reset has to come first: start continues from an earlier stop, so without it the previous
  // run would be mixed into the mean.
  Cmd(d, CMD_SredReset);
  Cmd(d, CMD_SredStart);
  d.Advance(seconds);
  Cmd(d, CMD_SredStop);
  return RFloat(d, reg);
}

// Mean of a live float register read once per sample, as a host would do it.
double Polled(TSimDevice& d, uint16_t reg, int samples) {
  double sum = 0;
  for (int i = 0; i < samples; ++i) {
    // The simulated clock moves only through Advance, so each read is preceded by one sample
    // period. Without it every read would see the same moment and the mean would smooth nothing.
    d.Advance(1.0 / TModel::kSampleHz);
    sum += RFloat(d, reg);
  }
  return sum / samples;
}

// ---- frames ----

TEST(SimDevice, AnswersReadsByteExact) {
  TSimDevice d(7);
  Write(d, FrameWriteFloat(RW_Plotnost_FIX, 1.0f));
  Write(d, FrameWriteUint16(RW_Plotnost_FIX_En, 1));
  // Three registers from 2 hold the fixed density and then its enable flag. 1.0f is 0x3F800000,
  // sent low register first as 00 00 3F 80, followed by 00 01 for the flag.
  EXPECT_EQ(HexBytes(Ask(d, FrameRead(Fn::ReadRW, 2, 3))), "1F 01 00 02 00 03 00 00 3F 80 00 01 55");
  EXPECT_EQ(HexBytes(Ask(d, FrameRead(Fn::ReadR, 1, 1))), "1F 00 00 01 00 01 00 00 55");
  // Low-order register first, each high byte first: -199.5f is 0xC3478000.
  d.SetRFloat(16, -199.5f);
  const Bytes r = Ask(d, FrameRead(Fn::ReadR, 16, 2));
  EXPECT_EQ(HexBytes(r), "1F 00 00 10 00 02 80 00 C3 47 55");
  EXPECT_EQ(GetFloatInBufer(r.data(), 7), -199.5f);
  // The whole areas, edge to edge.
  EXPECT_EQ(Ask(d, FrameRead(Fn::ReadR, 1, 49)).size(), 7u + 98);
  // A response is 7 bytes of framing plus 2 per register, so 74 registers give 155 bytes. Reading
  // R49 alone then shows that the last register is still a valid start address.
  EXPECT_EQ(Ask(d, FrameRead(Fn::ReadRW, 1, 74)).size(), 7u + 148);
  EXPECT_EQ(Ask(d, FrameRead(Fn::ReadR, 49, 1)).size(), 9u);
}

TEST(SimDevice, IgnoresBadRequestsAndRecovers) {
  struct Case {
    const char* name;
    Bytes bytes;
    // Only the truncated write needs this. Its header announces 8 registers, 16 data bytes, but 2
    // arrive, so the device is still waiting for the rest and would take the next request as data
    // until the pause ends the frame. The other cases must recover with no time passing.
    double silenceS;  // quiet line after the bad bytes
  };
  const Case cases[] = {
      {"R address 0", FrameRead(Fn::ReadR, 0, 1), 0},
      {"R past the end", FrameRead(Fn::ReadR, 49, 2), 0},
      {"R count 0", FrameRead(Fn::ReadR, 1, 0), 0},
      {"R count 50", FrameRead(Fn::ReadR, 1, 50), 0},
      {"RW past the end", FrameRead(Fn::ReadRW, 74, 2), 0},
      {"unknown function", Hex("1F 03 00 01 00 01 55"), 0},
      {"wrong end byte", Hex("1F 00 00 01 00 01 54"), 0},
      {"garbage with start and end bytes", Hex("55 1F 1F 00 55 AA 1F"), 0},
      {"write of 3 registers", Hex("1F 02 00 05 00 03 01 02 03 04 05 06 55"), 0},
      {"write past the end", FrameWriteFloat(74, 1.0f), 0},
      {"write at 0", FrameWriteUint16(0, 24), 0},
      {"truncated write, then silence", Hex("1F 02 00 15 00 08 00 00"), 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimDevice d(1);
    // With replies on, a bad write that was accepted would give itself away by an answer, so the
    // empty result below covers the writes as well as the reads.
    d.SetReplyToWrites(true);
    const uint16_t rw74 = d.RW(74);
    EXPECT_TRUE(d.Receive(c.bytes).empty());
    // The float write at 74 covers registers 74 and 75. An unchanged RW74 shows that it is refused
    // as a whole, not stored up to the edge.
    EXPECT_EQ(d.RW(74), rw74);
    d.Advance(c.silenceS);
    const Bytes read = FrameRead(Fn::ReadR, 2, 14);
    const Bytes r = Ask(d, read);
    ASSERT_EQ(r.size(), 35u);
    // A response repeats the first 6 bytes of its request: start byte, function, address and
    // count. The host uses this to tell which request is being answered.
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 6, r.begin()));
  }
}

TEST(SimDevice, ParsesAStream) {
  TSimDevice d(1);
  // The expected sizes below follow from the counts: 24 registers give 7 + 48 = 55 bytes and 54
  // give 7 + 108 = 115. The second read starts at 21 and ends on the last RW register, 74.
  const Bytes a = FrameRead(Fn::ReadR, 1, 24), b = FrameRead(Fn::ReadRW, 21, 54);
  // Byte by byte: the answer comes with the last byte, once.
  for (size_t i = 0; i + 1 < a.size(); ++i) EXPECT_TRUE(d.Receive(&a[i], 1).empty());
  EXPECT_EQ(d.Receive(&a.back(), 1).size(), 1u);
  // Glued, with garbage between and around: answers in order.
  Bytes s = Hex("00 55 1F");
  // The garbage before this frame ends in 0x1F, the start byte, so the parser meets a false start
  // directly before the real one and must not lose the frame to it.
  s.insert(s.end(), a.begin(), a.end());
  for (uint8_t g : Hex("1F 1F 55 00")) s.push_back(g);
  s.insert(s.end(), b.begin(), b.end());
  const std::vector<Bytes> r = d.Receive(s);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 55u);
  EXPECT_EQ(r[1].size(), 115u);
  // Byte 3 is the low byte of the address, so this shows that the second answer belongs to the
  // second request and not just that its length fits.
  EXPECT_EQ(r[1][3], 21);
}

TEST(SimDevice, StoresWritesAndAnswersThemOnlyWhenAsked) {
  struct Case {
    Bytes frame;
    std::function<bool(const TSimDevice&)> stored;
  };
  const Case cases[] = {
      {FrameWriteUint16(4, 0x1234), [](const TSimDevice& d) { return d.RW(4) == 0x1234; }},
      {FrameWriteFloat(21, 500.5f), [](const TSimDevice& d) { return d.RWFloat(21) == 500.5f; }},
      {FrameWrite4Float(67, 1, 2, 3, -4.25f),  // up to the last register
       [](const TSimDevice& d) { return d.RWFloat(67) == 1 && d.RWFloat(73) == -4.25f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexBytes(c.frame));
    TSimDevice d(1);
    EXPECT_TRUE(d.Receive(c.frame).empty());
    EXPECT_TRUE(c.stored(d));
    d.SetReplyToWrites(true);
    // The reply to a write is its 6-byte header closed by the end byte, 7 bytes however much data
    // was written.
    Bytes echo(c.frame.begin(), c.frame.begin() + 6);
    echo.push_back(kEndByte);
    EXPECT_EQ(HexBytes(Ask(d, c.frame)), HexBytes(echo));
  }
  // The RW area reads back what was written, in response byte order.
  TSimDevice d(1);
  Write(d, FrameWrite4Float(23, 10.0f, 20.0f, 30.0f, 40.0f));
  // Four floats from 23 occupy 23, 25, 27 and 29, so 27 must return the third one.
  EXPECT_EQ(ReadFloat(d, Fn::ReadRW, 27), 30.0f);
}

// ---- commands ----

TEST(SimDevice, RecomputeFitsThermometerZeroAndFlow) {
  TSimDevice d(1);
  // Pairs of temperature and ADC code. The slope is (60 - 20) / (10400 - 8800) = 0.025 and the
  // offset 20 - 0.025 * 8800 = -200, expected in R18 and R16.
  Write(d, FrameWrite4Float(RW_Termo_Adr, 20.0f, 8800.0f, 60.0f, 10400.0f));
  // Pairs of temperature and zero dt. The slope is (4 - 2) / (60 - 20) = 0.05 and the offset 2 -
  // 0.05 * 20 = 1, expected in R34 and R32.
  Write(d, FrameWrite4Float(RW_0_Termo_Adr, 20.0f, 2.0f, 60.0f, 4.0f));
  // 13 points on a known cubic.
  float x[13], y[13];
  for (int k = 0; k < 13; ++k) {
    x[k] = float(-9.0 + 1.5 * k);
    y[k] = float(5 + 100 * x[k] + 0.3 * x[k] * x[k] - 0.02 * x[k] * x[k] * x[k]);
  }
  TRequestSeq seq;
  // Reference flows go in before the device's dt values. Swapping the two arrays would fit dt as a
  // function of flow, and the coefficients in R36 to R42, constant term first, would not match the
  // cubic above.
  AppendRashodTableWrite(seq, 1000.0f, y, x);
  for (const TRequest& r : seq.requests()) Write(d, r.frame);
  Cmd(d, CMD_Recalc);

  EXPECT_NEAR(RFloat(d, 16), -200.0, 1e-4);
  EXPECT_NEAR(RFloat(d, 18), 0.025, 1e-9);
  EXPECT_NEAR(RFloat(d, 32), 1.0, 1e-6);
  EXPECT_NEAR(RFloat(d, 34), 0.05, 1e-8);
  EXPECT_NEAR(RFloat(d, 36), 5.0, 1e-3);
  EXPECT_NEAR(RFloat(d, 38), 100.0, 1e-3);
  EXPECT_NEAR(RFloat(d, 40), 0.3, 1e-4);
  EXPECT_NEAR(RFloat(d, 42), -0.02, 1e-5);
}

TEST(SimDevice, RecomputeKeepsCoefficientsOnDegenerateInput) {
  struct Case {
    const char* name;
    std::function<void(TSimDevice&)> spoil;
  };
  const Case cases[] = {
      {"thermometer points at one ADC code",
       [](TSimDevice& d) { Write(d, FrameWrite4Float(RW_Termo_Adr, 20, 9000, 60, 9000)); }},
      {"zero points at one temperature",
       [](TSimDevice& d) { Write(d, FrameWrite4Float(RW_0_Termo_Adr, 20, 2, 20, 3)); }},
      {"all flow points at one dt",
       [](TSimDevice& d) {
         // Registers 49 to 73 are the dt half of the flow table, one float every two registers.
         // With all 13 equal, no curve over dt can be fitted.
         for (int k = 0; k < 13; ++k) Write(d, FrameWriteFloat(uint16_t(49 + 2 * k), 3.0f));
       }},
      {"three distinct flow points",
       [](TSimDevice& d) {
         // k % 3 yields only 0, 1 and 2. A cubic has four coefficients, so three distinct dt
         // values leave it undetermined even though 13 points are present.
         for (int k = 0; k < 13; ++k) Write(d, FrameWriteFloat(uint16_t(49 + 2 * k), float(k % 3)));
       }},
      {"a NaN among the flow points", [](TSimDevice& d) { Write(d, FrameWriteFloat(23, NAN)); }},
      {"an infinite thermometer point",
       [](TSimDevice& d) { Write(d, FrameWriteFloat(RW_Termo_Adr, INFINITY)); }},
      {"all zeros",
       [](TSimDevice& d) {
         // Starts at 5 so that the fixed density and its flag in registers 2 to 4 keep their
         // values.
         for (int i = 5; i <= 74; ++i) d.SetRW(i, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimDevice d(1);
    c.spoil(d);
    std::vector<uint16_t> before;
    // Taken after the input is spoiled, so only the command is tested. The range also holds live
    // values such as R20, R28 and R30, which compare exactly because no time passes before the
    // second look.
    for (int i = 16; i <= 43; ++i) before.push_back(d.R(i));
    Cmd(d, CMD_Recalc);
    for (int i = 16; i <= 43; ++i) EXPECT_EQ(d.R(i), before[size_t(i - 16)]) << "R" << i;
    // Lets the model recompute its live values with the coefficients that were kept. A NaN or
    // infinity that had slipped into one of them would surface here.
    d.Advance(0.5);
    for (int i = 2; i <= 14; i += 2) EXPECT_TRUE(std::isfinite(d.RFloat(i))) << "R" << i;
  }
}

TEST(SimDevice, Averaging) {
  TSimDevice d(3);
  d.SetTrueFlow(500);
  Cmd(d, CMD_SredReset);
  Cmd(d, CMD_SredStart);
  d.Advance(5.0);
  Cmd(d, CMD_SredStop);
  // R46 is the time spent averaging, in seconds. It stands still while stopped, which is why the
  // restart below reaches 6 and not 9.
  EXPECT_FLOAT_EQ(RFloat(d, 46), 5.0f);
  const float dt = RFloat(d, 44), q = RFloat(d, 48);
  EXPECT_NEAR(dt, TSimDevice::TrueDeltaT(500, TModel::kDefaultTempC), 0.01);  // no zero correction yet
  EXPECT_NEAR(q, RFloat(d, 2), 1.0);

  d.Advance(3.0);  // stopped: nothing moves
  EXPECT_EQ(RFloat(d, 44), dt);
  EXPECT_EQ(RFloat(d, 48), q);
  Cmd(d, CMD_SredStart);  // start goes on from where it stopped
  d.Advance(1.0);
  EXPECT_FLOAT_EQ(RFloat(d, 46), 6.0f);

  // The order matters: CMD_Restart comes last because the check after the loop needs averaging to
  // be stopped, and a reset alone leaves it running. The registers are read before time moves on,
  // so they are zero in both cases.
  for (uint16_t clear : {CMD_SredReset, CMD_Restart}) {
    Cmd(d, CMD_SredStart);
    d.Advance(1.0);
    Cmd(d, clear);
    for (uint16_t reg : {44, 46, 48}) EXPECT_EQ(RFloat(d, reg), 0.0f) << clear << " R" << reg;
  }
  d.Advance(1.0);  // restart also stopped it; reset alone would not have
  EXPECT_EQ(RFloat(d, 46), 0.0f);
  EXPECT_NE(RFloat(d, 2), 0.0f);  // live values go on

  // Codes the device does not know change nothing.
  std::vector<uint16_t> before;
  // No time passes between the two looks, so the live registers can be compared bit for bit along
  // with the rest.
  for (int i = 1; i <= TSimDevice::kRSize; ++i) before.push_back(d.R(i));
  Cmd(d, 99);
  Cmd(d, 0);
  for (int i = 1; i <= TSimDevice::kRSize; ++i) EXPECT_EQ(d.R(i), before[size_t(i - 1)]) << "R" << i;
}

// ---- the model ----

TEST(SimDevice, LiveValuesArePlausible) {
  TSimDevice d(5);
  d.SetTrueFlow(250);
  d.Advance(2.0);
  EXPECT_EQ(d.R(1), 0);
  EXPECT_NEAR(d.RFloat(6), 998, 2);
  EXPECT_NEAR(d.RFloat(4), d.RFloat(2) / d.RFloat(6), 1e-4);
  EXPECT_NEAR(d.RFloat(12), 140, 1);
  EXPECT_NEAR(d.R(20), 12750, 300);
  EXPECT_NEAR(d.RFloat(10), 22.0, 0.05);  // factory thermometer reads 0.5 C high
  EXPECT_GT(d.RFloat(8), d.RFloat(10));
  // Temperature is offset plus slope times ADC code, from R16, R18 and R28, the same line that the
  // recompute command fits.
  EXPECT_NEAR(d.RFloat(10), d.RFloat(16) + d.RFloat(18) * d.RFloat(28), 1e-3);
  EXPECT_EQ(d.RFloat(14), d.RFloat(30));  // no zero correction before calibration
  for (int i = 21; i <= 27; ++i) EXPECT_EQ(d.R(i), 0) << "R" << i;

  // A fixed density replaces the measured one, volume follows it.
  Write(d, FrameWriteFloat(RW_Plotnost_FIX, 850.0f));
  Write(d, FrameWriteUint16(RW_Plotnost_FIX_En, 1));
  d.Advance(0.1);
  EXPECT_EQ(d.RFloat(6), 850.0f);
  EXPECT_NEAR(d.RFloat(4), d.RFloat(2) / 850.0, 1e-5);

  // A pinned preset survives the live updates.
  d.SetR(20, 25500);
  d.PinR(20);
  d.Advance(1.0);
  // The model puts R20 near 12750, so 25500 is far enough away that an update getting past the pin
  // would show.
  EXPECT_EQ(d.R(20), 25500);
}

TEST(SimDevice, IsDeterministicBySeed) {
  const auto run = [](uint32_t seed) {
    TSimDevice d(seed);
    d.SetTrueFlow(120);
    std::string out;
    for (int i = 0; i < 20; ++i) {
      d.Advance(0.37);
      out += HexBytes(Ask(d, FrameRead(Fn::ReadR, 1, 49)));
    }
    return out;
  };
  EXPECT_EQ(run(11), run(11));
  // Without this, a device that ignored its seed would pass the check above.
  EXPECT_NE(run(11), run(12));
}

// A calibration as the host does it, through frames only.
TEST(SimDevice, CalibrationBringsReadingsWithinATenthOfAPercent) {
  TSimDevice d(2024);
  const double fs = TModel::kFullScaleKgh;
  d.SetTrueTemp(21.5);
  for (double q : {100.0, 300.0, 1000.0}) {
    d.SetTrueFlow(q);
    // The uncalibrated device must be more than 1% off at each flow. Otherwise the final check
    // could pass without the calibration having done anything.
    EXPECT_GT(std::fabs(Averaged(d, 48, 5) - q), 0.01 * q) << "factory state at " << q;
  }

  // Thermometer: ADC codes at two reference temperatures.
  float adc[2];
  for (int i = 0; i < 2; ++i) {
    d.SetTrueTemp(i ? 60 : 20);
    // The steps build on each other: the zero step records temperatures from the thermometer
    // fitted here, and the flow step averages dt that is already zero-corrected. Changing the
    // order would fit later steps to uncorrected readings.
    adc[i] = float(Polled(d, 28, 20));
  }
  Write(d, FrameWrite4Float(RW_Termo_Adr, 20, adc[0], 60, adc[1]));
  Cmd(d, CMD_Recalc);
  d.SetTrueTemp(35);
  EXPECT_NEAR(Polled(d, 10, 20), 35.0, 0.05);

  // Zero: raw dt at no flow at two temperatures, against the device's own reading.
  d.SetTrueFlow(0);
  float zt[2], zdt[2];
  for (int i = 0; i < 2; ++i) {
    d.SetTrueTemp(i ? 60 : 20);
    d.Advance(1);
    // The device's own temperature is stored, not the true 20 or 60, because the correction is
    // later looked up by that same reading.
    zt[i] = float(Polled(d, 10, 50));
    zdt[i] = float(Polled(d, 30, 100));
  }
  Write(d, FrameWrite4Float(RW_0_Termo_Adr, zt[0], zdt[0], zt[1], zdt[1]));
  Cmd(d, CMD_Recalc);

  // Flow: averaged corrected dt at 13 reference flows.
  d.SetTrueTemp(21.5);
  float etalon[13], pribor[13];
  for (int k = 0; k < 13; ++k) {
    // Thirteen evenly spaced flows: k = 0 gives -fs, k = 6 gives 0 and k = 12 gives +fs, so both
    // directions are covered.
    etalon[k] = float(fs * (k - 6) / 6.0);
    d.SetTrueFlow(etalon[k]);
    pribor[k] = float(Averaged(d, 44, 10));
  }
  TRequestSeq seq;
  AppendRashodTableWrite(seq, float(fs), etalon, pribor);
  for (const TRequest& r : seq.requests()) Write(d, r.frame);
  Cmd(d, CMD_Recalc);

  // The flow table was measured at 21.5 only. The pass at 40 shows that the zero correction
  // carries it to another temperature, between the two zero points.
  for (double t : {21.5, 40.0}) {
    d.SetTrueTemp(t);
    for (double q : {-1000.0, -777.0, -250.0, 0.0, 50.0, 100.0, 333.0, 640.0, 1000.0}) {
      d.SetTrueFlow(q);
      d.Advance(0.5);
      // The tolerance is a share of full scale, not of the reading, which is what makes the check
      // usable at zero flow.
      EXPECT_NEAR(Averaged(d, 48, 5), q, 0.001 * fs) << q << " kg/h at " << t << " C";
    }
  }
}

// ---- the wire ----

struct TDelivered {
  double at;
  Bytes bytes;
};

// Writes one request every paceMs and collects what the host gets, to the end.
std::vector<TDelivered> Drive(TSimWire& w, const std::vector<Bytes>& requests, double paceMs) {
  std::vector<TDelivered> got;
  const auto drain = [&](double until) {
    // The due time is asked for again after each take, since taking one event can leave or
    // schedule another. A negative value means nothing is pending and ends the loop.
    for (double due; (due = w.NextDueMs()) >= 0 && due <= until;)
      for (Bytes& c : w.TakeDue(due)) got.push_back({due, std::move(c)});
  };
  double t = 0;
  for (const Bytes& r : requests) {
    // Everything due by now is collected before the next write, so the wire sees calls in time
    // order.
    drain(t);
    w.HostWrite(r, t);
    t += paceMs;
  }
  drain(1e15);
  return got;
}

// Matches against the read requests of kBlocks, as a response starts with the same 6 bytes. The
// caller must guarantee that 6 bytes are readable at h.
bool KnownHeader(const uint8_t* h) {
  for (const TBlock& b : kBlocks) {
    const Bytes r = FrameRead(b.fn, b.adr, b.len);
    if (std::equal(r.begin(), r.begin() + 6, h)) return true;
  }
  return false;
}

// The host's way: find a header it asked for, take the length from it, check the
// end byte, else slide on by one byte.
std::vector<Bytes> Frames(const std::vector<TDelivered>& got) {
  Bytes s;
  for (const TDelivered& d : got) s.insert(s.end(), d.bytes.begin(), d.bytes.end());
  std::vector<Bytes> frames;
  size_t p = 0;
  while (p + 6 <= s.size()) {
    const size_t len = 7 + 2 * size_t((s[p + 4] << 8) | s[p + 5]);
    // The order of the tests guards the indexing: the end byte is looked up only once the whole
    // length is known to lie inside the stream. A count of 0x0018, for example, needs 55 bytes.
    if (!KnownHeader(&s[p]) || p + len > s.size() || s[p + len - 1] != kEndByte) {
      // Moves one byte, not the claimed length, so that a real frame beginning inside a false one
      // is still found.
      ++p;
      continue;
    }
    frames.emplace_back(s.begin() + long(p), s.begin() + long(p + len));
    p += len;
  }
  return frames;
}

std::vector<Bytes> Requests(int n) {
  std::vector<Bytes> r;
  for (int i = 0; i < n; ++i) {
    // Cycles through the first 12 blocks, so request 12 repeats request 0 and 300 requests make 25
    // rounds.
    const TBlock& b = kBlocks[size_t(i) % 12];
    r.push_back(FrameRead(b.fn, b.adr, b.len));
  }
  return r;
}

void ExpectWellFormed(const std::vector<TDelivered>& got) {
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_LE(got[i].bytes.size(), TSimWire::kPacket);
    EXPECT_FALSE(got[i].bytes.empty());
    if (i > 0) {
      EXPECT_GE(got[i].at, got[i - 1].at);
    }
  }
}

TEST(SimWire, TimesBytesAndPacketsLikeTheLine) {
  TSimDevice d(1);
  TSimWire w(d, 1);
  EXPECT_EQ(w.NextDueMs(), -1);
  ASSERT_TRUE(w.HostWrite(FrameRead(Fn::ReadR, 1, 24), 100));
  // 7 bytes up, 55 down at 19200 baud, plus turnaround and USB latency.
  const double due = 100 + 62 * TSimWire::kByteMs + TSimWire::kReplyDelayMs + TSimWire::kUsbLatencyMs;
  EXPECT_NEAR(w.NextDueMs(), due, 1e-6);
  EXPECT_TRUE(w.TakeDue(due - 0.01).empty());
  ASSERT_EQ(w.TakeDue(due).size(), 1u);
  EXPECT_NEAR(d.Time(), due / 1000, 1e-9);  // the device's clock went along

  // A long response comes in full packets and a rest.
  const std::vector<TDelivered> got = Drive(w, {FrameRead(Fn::ReadRW, 1, 74)}, 50);
  // 7 + 148 = 155 bytes, split as 64 + 64 + 27.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].bytes.size(), 64u);
  EXPECT_EQ(got[1].bytes.size(), 64u);
  EXPECT_EQ(got[2].bytes.size(), 27u);
  ExpectWellFormed(got);
  EXPECT_EQ(w.Counters().intact, 2u);
}

TEST(SimWire, EachFaultAloneStillDeliversWhatItShould) {
  struct Case {
    const char* name;
    TFaults faults;
    std::function<void(const TWireCounters&)> check;
    bool plainHost = true;  // a host blind to time and to what it asked finds them all
  };
  // The braced cases set the first six rates by position: split, join, noise, drop, stall, unplug.
  // This helper sets the remaining ones by name and leaves the others at their defaults.
  const auto faults = [](std::function<void(TFaults&)> set) {
    TFaults f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {"none", {},
       [](const TWireCounters& c) { EXPECT_EQ(c.intact, c.responses); }},
      {"split", {0.3, 0, 0, 0, 0, 0},
       [](const TWireCounters& c) {
         EXPECT_GT(c.split, 0u);
         EXPECT_EQ(c.intact + c.torn, c.responses);
       }},
      {"join", {0, 0.3, 0, 0, 0, 0},
       [](const TWireCounters& c) {
         EXPECT_GT(c.joined, 0u);
         EXPECT_EQ(c.intact, c.responses);
       }},
      {"noise", {0, 0, 0.3, 0, 0, 0},
       [](const TWireCounters& c) {
         EXPECT_GT(c.noiseBytes, 0u);
         EXPECT_GT(c.corrupted, 0u);
         EXPECT_EQ(c.intact + c.corrupted, c.responses);
       }},
      {"drop", {0, 0, 0, 0.3, 0, 0},
       [](const TWireCounters& c) {
         EXPECT_GT(c.dropped, 0u);
         EXPECT_EQ(c.intact + c.dropped, c.responses);
       }},
      {"stall", {0, 0, 0, 0, 0.3, 0},
       [](const TWireCounters& c) {
         EXPECT_GT(c.stalled, 0u);
         EXPECT_GT(c.torn, 0u) << "a long stall tears the response";
         EXPECT_EQ(c.intact + c.torn, c.responses);
       }},
      {"cut", faults([](TFaults& f) { f.cut = 0.3; }),
       [](const TWireCounters& c) {
         EXPECT_GT(c.cut, 0u);
         EXPECT_EQ(c.cut, c.corrupted);
         EXPECT_EQ(c.intact + c.cut, c.responses);
       },
       false},
      {"header-like noise", faults([](TFaults& f) { f.fakeHeader = 0.3; }),
       [](const TWireCounters& c) {
         EXPECT_GT(c.fakeHeaders, 0u);
         // Noise right behind a response holds its last packet back a little.
         EXPECT_EQ(c.intact + c.torn, c.responses);
       },
       false},
      {"0x55 in the data", faults([](TFaults& f) { f.mark55 = 0.3; }),
       [](const TWireCounters& c) {
         EXPECT_GT(c.marked, 0u);
         EXPECT_EQ(c.intact, c.responses);
       }},
      {"silence", faults([](TFaults& f) { f.silence = 0.02; }),
       [](const TWireCounters& c) {
         EXPECT_GT(c.silences, 0u);
         EXPECT_GT(c.silenced, 20u) << "a silence lasts for many requests";
         EXPECT_EQ(c.silenced, c.dropped);
         EXPECT_EQ(c.intact + c.silenced, c.responses);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimDevice d(1);
    TSimWire w(d, 99);
    w.SetFaults(c.faults);
    std::vector<Bytes> whole;
    w.SetOnLine([&](const Bytes& r, bool) { whole.push_back(r); });
    const std::vector<Bytes> requests = Requests(300);
    const std::vector<TDelivered> got = Drive(w, requests, 60);
    ExpectWellFormed(got);
    const TWireCounters& n = w.Counters();
    EXPECT_EQ(n.responses, requests.size());
    c.check(n);
    // What the wire reports as whole is in the stream, in order, byte for byte.
    Bytes stream;
    for (const TDelivered& g : got) stream.insert(stream.end(), g.bytes.begin(), g.bytes.end());
    EXPECT_EQ(whole.size(), n.intact + n.torn);
    // Each search starts behind the previous match, so repeated identical responses cannot be
    // matched to the same bytes twice, and a swapped order fails.
    auto from = stream.begin();
    for (const Bytes& r : whole) {
      from = std::search(from, stream.end(), r.begin(), r.end());
      ASSERT_NE(from, stream.end()) << "not in the stream: " << HexBytes(r);
      from += long(r.size());
    }
    // Every response ends in exactly one of these five counts. Cut and silenced ones are not
    // added, because they are already part of corrupted and dropped.
    EXPECT_EQ(n.intact + n.torn + n.dropped + n.corrupted + n.lost, n.responses);
    if (!c.plainHost) continue;
    // The host finds exactly the whole ones, in request order.
    const std::vector<Bytes> frames = Frames(got);
    EXPECT_EQ(frames.size(), n.intact + n.torn);
    size_t next = 0;
    for (const Bytes& f : frames) {
      // Skips requests whose answers never arrived whole. Since the position only moves forward, a
      // late or doubled frame runs it to the end and fails the assertion below.
      while (next < requests.size() && !std::equal(f.begin(), f.begin() + 6, requests[next].begin()))
        ++next;
      ASSERT_LT(next++, requests.size()) << "out of order: " << HexBytes(f);
    }
  }
}

TEST(SimWire, IsDeterministicBySeed) {
  const auto run = [](uint32_t wireSeed) {
    TSimDevice d(1);
    TSimWire w(d, wireSeed);
    w.SetFaults({0.2, 0.2, 0.2, 0.2, 0.2, 0});
    std::string out;
    // Delivery times are part of the text, so equal seeds must reproduce the timing as well as the
    // bytes. The device seed is fixed, which leaves the wire's seed as the only difference.
    for (const TDelivered& g : Drive(w, Requests(100), 55))
      out += std::to_string(g.at) + ":" + HexBytes(g.bytes) + "\n";
    return out;
  };
  EXPECT_EQ(run(5), run(5));
  EXPECT_NE(run(5), run(6));
}

TEST(SimWire, UnplugAndReplug) {
  TSimDevice d(1);
  TSimWire w(d, 1);
  const Bytes read = FrameRead(Fn::ReadR, 1, 24);
  ASSERT_TRUE(w.HostWrite(read, 0));
  w.Unplug(10);  // before the answer arrived
  EXPECT_FALSE(w.Plugged());
  EXPECT_EQ(w.NextDueMs(), -1);
  EXPECT_FALSE(w.HostWrite(read, 20));
  EXPECT_TRUE(w.TakeDue(1000).empty());
  // The answer under way when the plug was pulled counts as lost. The write refused at 20 does
  // not, as it never reached the device.
  EXPECT_EQ(w.Counters().lost, 1u);
  w.Replug(1100);
  ASSERT_TRUE(w.HostWrite(read, 1100));
  // With no requests Drive only drains. One frame means that the answer lost before the unplug
  // does not turn up after the replug.
  EXPECT_EQ(Frames(Drive(w, {}, 0)).size(), 1u);

  // The unplug fault: gone instead of answering, back after a while.
  w.SetFaults({0, 0, 0, 0, 0, 1.0});
  ASSERT_TRUE(w.HostWrite(read, 2000));
  const double gone = w.NextDueMs();
  ASSERT_GT(gone, 2000);
  // The due event is the unplug itself, so taking it yields no bytes but changes the state. The
  // replug works the same way and happens when TakeDue is called for its time.
  EXPECT_TRUE(w.TakeDue(gone).empty());
  EXPECT_FALSE(w.Plugged());
  EXPECT_FALSE(w.HostWrite(read, gone + 1));
  const double back = w.NextDueMs();
  EXPECT_NEAR(back - gone, TSimWire::kAutoReplugMs, 1e-6);
  w.TakeDue(back);
  EXPECT_TRUE(w.Plugged());
  // Counts the fault only: the explicit Unplug call earlier in this test is not included.
  EXPECT_EQ(w.Counters().unplugs, 1u);
}

}  // namespace
