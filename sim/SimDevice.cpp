/*
 * Simulates the meter at the level of its wire bytes and registers. Receive cuts the host's byte
 * stream into requests and Handle applies each to the R and RW areas, passing a write that starts
 * at the command register on to Command. Advance moves the simulated clock and calls Sample, which
 * turns the true flow and temperature into noisy readings and then into live R registers. The two
 * paths meet in the registers: Recompute derives coefficients in R from calibration points in RW,
 * and the next Sample uses them. Written points therefore change no reading until the
 * recalculation command arrives.
 */
#include "SimDevice.h"

#include "CubicFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dravo::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Registers of the R area.
constexpr int R_Status = 1, R_Flow = 2, R_Volume = 4, R_Density = 6, R_TempMcu = 8,
              R_TempTube = 10, R_Freq = 12, R_Dt = 14, R_TermoA = 16, R_TermoB = 18, R_Agc = 20,
              R_Adc = 28, R_DtRaw = 30, R_ZeroA = 32, R_ZeroB = 34, R_FlowA = 36,
              R_AvgDt = 44, R_AvgTime = 46, R_AvgFlow = 48;
// Registers of the RW area.
constexpr int RW_Termo = 5, RW_Zero = 13, RW_QMax = 21, RW_Etalon = 23, RW_Pribor = 49;
// The two flow tables lie back to back, two registers per point: RW23..RW48 and RW49..RW74. The
// second ends exactly at kRWSize, so one more point would not fit.
constexpr int kPoints = 13;

float FromBits(uint16_t lo, uint16_t hi) {
  const uint32_t u = (uint32_t(hi) << 16) | lo;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

uint32_t ToBits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

bool Finite(std::initializer_list<double> v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

// 0 when h cannot start a request; a read of any count is 7 bytes, writes carry
// one word, one float or four floats.
size_t RequestLength(const uint8_t* h) {
  // Reads h[5], so the caller must have at least six bytes in hand. A write of 8 registers gives 7
  // + 16 = 23 bytes.
  switch (h[1]) {
    case uint8_t(Fn::ReadR):
    case uint8_t(Fn::ReadRW):
      return 7;
    case uint8_t(Fn::WriteRW): {
      const unsigned cnt = (unsigned(h[4]) << 8) | h[5];
      return (cnt == 1 || cnt == 2 || cnt == 8) ? 7 + 2 * cnt : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

TSimDevice::TSimDevice(uint32_t seed) : FRng(seed) {
  using M = TModel;
  // Factory state: points recorded against a thermometer reading kFactoryTempErrC
  // low, no zero correction, and a flow table with a gain error.
  const auto adcAt = [](double t) { return M::kAdc0 + M::kAdcPerC * t; };
  SetRWFloat(RW_Termo + 0, 20.0f);
  // The point for 20 C stores the ADC value of 19.5 C, 8780 instead of 8800. The line fitted
  // through both points then turns a true 20 C into 20.5.
  SetRWFloat(RW_Termo + 2, float(adcAt(20.0 - M::kFactoryTempErrC)));
  SetRWFloat(RW_Termo + 4, 60.0f);
  SetRWFloat(RW_Termo + 6, float(adcAt(60.0 - M::kFactoryTempErrC)));
  SetRWFloat(RW_Zero + 0, 20.0f);
  SetRWFloat(RW_Zero + 2, 0.0f);
  SetRWFloat(RW_Zero + 4, 60.0f);
  SetRWFloat(RW_Zero + 6, 0.0f);
  SetRWFloat(RW_QMax, float(M::kFullScaleKgh));
  // The table's points stand at fixed fractions of Q max, reverse flow first.
  static const double kFraction[kPoints] = {-1, -0.75, -0.45, -0.25, -0.10, -0.05, 0,
                                            0.05, 0.10, 0.25, 0.45, 0.75, 1};
  for (int k = 0; k < kPoints; ++k) {
    const double q = M::kFullScaleKgh * kFraction[k];
    SetRWFloat(RW_Etalon + 2 * k, float(q));
    // At 1000 kg/h the table holds 2 + 10 / 1.03 = 11.71 ns, while the tube gives about 11.99 ns
    // at 20 C, so the flow reads roughly 3% high.
    SetRWFloat(RW_Pribor + 2 * k, float(M::kZeroNs + M::kNsPerKgh * q / M::kFactoryGain));
  }
  SetRWFloat(RW_Plotnost_FIX, float(M::kDensity20));
  // Sample computes with the coefficients Recompute leaves in R, so this order matters. It also
  // fills the live registers before the first Advance.
  Recompute();
  Sample();
}

// ---- registers ----

uint16_t TSimDevice::R(int i) const { return (i >= 1 && i <= kRSize) ? FR[i] : 0; }
uint16_t TSimDevice::RW(int i) const { return (i >= 1 && i <= kRWSize) ? FRW[i] : 0; }
float TSimDevice::RFloat(int i) const { return FromBits(R(i), R(i + 1)); }
float TSimDevice::RWFloat(int i) const { return FromBits(RW(i), RW(i + 1)); }

void TSimDevice::SetR(int i, uint16_t v) {
  if (i >= 1 && i <= kRSize) FR[i] = v;
}
void TSimDevice::SetRW(int i, uint16_t v) {
  if (i >= 1 && i <= kRWSize) FRW[i] = v;
}
// The low word goes first: 1.0f (0x3F800000) puts 0 into i and 0x3F80 into i + 1.
void TSimDevice::SetRFloat(int i, float v) {
  const uint32_t u = ToBits(v);
  SetR(i, uint16_t(u));
  SetR(i + 1, uint16_t(u >> 16));
}
void TSimDevice::SetRWFloat(int i, float v) {
  const uint32_t u = ToBits(v);
  SetRW(i, uint16_t(u));
  SetRW(i + 1, uint16_t(u >> 16));
}
// Pins are honoured by Live and LiveWord only; Recompute and PublishAverages write their registers
// regardless.
void TSimDevice::PinR(int i, bool on) {
  if (i >= 1 && i <= kRSize) FPinned[size_t(i)] = on;
}

void TSimDevice::StickRW(int i, bool on) {
  if (i >= 1 && i <= kRWSize) FStuck[size_t(i)] = on;
}

// One pinned half holds back the whole float, so a preset word is never paired with half of a new
// value.
void TSimDevice::Live(int i, float v) {
  if (!FPinned[size_t(i)] && !FPinned[size_t(i + 1)]) SetRFloat(i, v);
}
void TSimDevice::LiveWord(int i, uint16_t v) {
  if (!FPinned[size_t(i)]) SetR(i, v);
}

// ---- the request parser ----

std::vector<Bytes> TSimDevice::Receive(const uint8_t* data, size_t n) {
  std::vector<Bytes> out;
  // A request never pauses mid-frame; a stale fragment is line noise.
  if (!FIn.empty() && FTime - FLastRx > TModel::kRxIdleS) {
    // The age is measured on the simulated clock, so a fragment goes stale only if Advance runs
    // between two calls.
    Log(TLogKind::Garbage, FIn);
    FIn.clear();
  }
  FLastRx = FTime;
  FIn.insert(FIn.end(), data, data + n);

  Bytes skipped;
  size_t pos = 0;
  const auto skip = [&](size_t count) {
    skipped.insert(skipped.end(), FIn.begin() + long(pos), FIn.begin() + long(pos + count));
    pos += count;
  };
  for (;;) {
    size_t s = pos;
    while (s < FIn.size() && FIn[s] != kStartByte) ++s;
    skip(s - pos);
    if (FIn.size() - pos < 6) break;
    const size_t len = RequestLength(&FIn[pos]);
    if (len == 0) {
      // Only the start byte is given up, not the whole candidate, because a real request may begin
      // inside the bytes just examined.
      skip(1);
      continue;
    }
    if (FIn.size() - pos < len) break;
    if (FIn[pos + len - 1] != kEndByte) {
      skip(1);
      continue;
    }
    // Logged before the frame is handled, so the log keeps the order of the bytes on the wire.
    if (!skipped.empty()) {
      Log(TLogKind::Garbage, skipped);
      skipped.clear();
    }
    const Bytes frame(FIn.begin() + long(pos), FIn.begin() + long(pos + len));
    pos += len;
    Handle(frame, out);
  }
  if (!skipped.empty()) Log(TLogKind::Garbage, skipped);
  // What stays is either nothing or an incomplete request beginning with its start byte; the next
  // call continues from there.
  FIn.erase(FIn.begin(), FIn.begin() + long(pos));
  return out;
}

void TSimDevice::Handle(const Bytes& f, std::vector<Bytes>& out) {
  const auto fn = Fn(f[1]);
  const int adr = (f[2] << 8) | f[3];
  const int cnt = (f[4] << 8) | f[5];
  const int size = fn == Fn::ReadR ? kRSize : kRWSize;
  // Checked before anything is stored, so an out-of-range write changes no register. In the RW
  // area address 74 with count 1 passes; with count 2 it would reach 75 and is ignored.
  if (adr < 1 || cnt < 1 || adr + cnt - 1 > size) {
    Log(TLogKind::Ignored, f);
    return;
  }
  Log(TLogKind::Rx, f);

  if (fn == Fn::WriteRW) {
    for (int k = 0; k < cnt; ++k)
      if (!FStuck[size_t(adr + k)]) FRW[size_t(adr + k)] = uint16_t(f[6 + 2 * k] | (f[7 + 2 * k] << 8));
    // Only a write whose first register is RW_Command triggers a command; one that merely runs
    // across it just stores the word. The code is read back from the register, so a stuck one
    // yields its old value.
    if (adr == RW_Command) Command(FRW[RW_Command]);
    if (!FReplyWrites) return;
    Bytes r(f.begin(), f.begin() + 6);
    r.push_back(kEndByte);
    Log(TLogKind::Tx, r);
    out.push_back(std::move(r));
    return;
  }

  Bytes r(7 + 2 * size_t(cnt), 0);
  std::copy(f.begin(), f.begin() + 6, r.begin());
  const uint16_t* regs = fn == Fn::ReadR ? FR.data() : FRW.data();
  for (int k = 0; k < cnt; ++k) PutUINT16InResponse(r, size_t(7 + 2 * k), regs[adr + k]);
  r.back() = kEndByte;
  Log(TLogKind::Tx, r);
  out.push_back(std::move(r));
}

// ---- commands ----

void TSimDevice::Command(uint16_t code) {
  switch (code) {
    case CMD_Recalc:
      Recompute();
      break;
    case CMD_SredReset:
      // The running flag is left alone: averaging in progress goes on from zero. Start, in turn,
      // clears nothing, so stop and start resume the same average.
      FAvgN = 0;
      FAvgDt = FAvgQ = 0;
      PublishAverages();
      break;
    case CMD_SredStart:
      FAvgRunning = true;
      break;
    case CMD_SredStop:
      FAvgRunning = false;
      break;
    case CMD_Restart:
      FAvgRunning = false;
      FAvgN = 0;
      FAvgDt = FAvgQ = 0;
      PublishAverages();
      break;
    default:
      break;  // the device ignores codes it does not know
  }
}

// Each fit keeps the old coefficients when its points do not define one.
void TSimDevice::Recompute() {
  {
    const double t20 = RWFloat(RW_Termo), a20 = RWFloat(RW_Termo + 2);
    const double t60 = RWFloat(RW_Termo + 4), a60 = RWFloat(RW_Termo + 6);
    const double b = (t60 - t20) / (a60 - a20), a = t20 - b * a20;
    // Equal ADC values make the division above infinite or NaN; this test keeps such results out
    // of the registers. The factory points give b = 40 / 1600 = 0.025 and a = -199.5.
    if (a60 != a20 && Finite({a, b})) {
      SetRFloat(R_TermoA, float(a));
      SetRFloat(R_TermoB, float(b));
    }
  }
  {
    const double t20 = RWFloat(RW_Zero), z20 = RWFloat(RW_Zero + 2);
    const double t60 = RWFloat(RW_Zero + 4), z60 = RWFloat(RW_Zero + 6);
    const double b = (z60 - z20) / (t60 - t20), a = z20 - b * t20;
    if (t60 != t20 && Finite({a, b})) {
      SetRFloat(R_ZeroA, float(a));
      SetRFloat(R_ZeroB, float(b));
    }
  }
  {
    double x[kPoints], y[kPoints], c[4];
    for (int k = 0; k < kPoints; ++k) {
      x[k] = RWFloat(RW_Pribor + 2 * k);
      y[k] = RWFloat(RW_Etalon + 2 * k);
    }
    if (FitCubic(x, y, kPoints, c))
      for (int k = 0; k < 4; ++k) SetRFloat(R_FlowA + 2 * k, float(c[k]));
  }
}

void TSimDevice::PublishAverages() {
  const double n = double(FAvgN);
  SetRFloat(R_AvgDt, FAvgN ? float(FAvgDt / n) : 0.0f);
  // The time comes from the sample count, not the clock: 25 samples at 10 Hz are 2.5 s, with
  // stopped periods left out.
  SetRFloat(R_AvgTime, float(n / TModel::kSampleHz));
  SetRFloat(R_AvgFlow, FAvgN ? float(FAvgQ / n) : 0.0f);
}

// ---- the model ----

double TSimDevice::TrueDeltaT(double flowKgh, double tempC) {
  using M = TModel;
  const double q = flowKgh / M::kFullScaleKgh;
  return M::kZeroNs + M::kZeroNsPerC * (tempC - 20.0) +
         M::kNsPerKgh * flowKgh * (1.0 + M::kCurve2 * q + M::kCurve3 * q * q);
}

void TSimDevice::Advance(double seconds) {
  // Written as a negation so that NaN is turned away along with zero and negative steps.
  if (!(seconds > 0)) return;
  const double end = FTime + seconds;
  for (;;) {
    // Sample times come from the count, so they do not drift and do not depend on how the time is
    // split. Advance(0.25) from zero samples at 0.1 and 0.2; a further 0.1 samples at 0.3.
    const double next = double(FSamples + 1) / TModel::kSampleHz;
    if (next > end) break;
    FTime = next;
    ++FSamples;
    Sample();
  }
  FTime = end;
}

void TSimDevice::Sample() {
  using M = TModel;
  const double T = FTrueTemp;
  const double adc = M::kAdc0 + M::kAdcPerC * T + Gauss() * M::kAdcNoise;
  // The zero correction below uses this device temperature, not the true one, so a thermometer
  // error carries over into the flow.
  const double tDev = RFloat(R_TermoA) + double(RFloat(R_TermoB)) * adc;
  const double raw = TrueDeltaT(FTrueFlow, T) + Gauss() * M::kDtNoiseNs;
  const double dt = raw - (RFloat(R_ZeroA) + double(RFloat(R_ZeroB)) * tDev);
  const double a = RFloat(R_FlowA), b = RFloat(R_FlowA + 2), c = RFloat(R_FlowA + 4),
               d = RFloat(R_FlowA + 6);
  const double q = a + dt * (b + dt * (c + dt * d));

  const double rhoTrue = M::kDensity20 + M::kDensityPerC * (T - 20.0);
  // Noise is drawn only when the density is not fixed, so switching that setting shifts the random
  // sequence for all later values.
  const double rho = RW(RW_Plotnost_FIX_En) ? double(RWFloat(RW_Plotnost_FIX))
                                             : rhoTrue + Gauss() * M::kDensityNoise;
  const double freq = M::kFreqHz * std::sqrt((M::kTubeMassDensity + M::kDensity20) /
                                             (M::kTubeMassDensity + rhoTrue)) +
                      Gauss() * 0.002;
  const double agc =
      M::kAgcRaw + M::kAgcWander * std::sin(2 * kPi * FTime / 60.0) + Gauss() * M::kAgcNoise;

  Live(R_Flow, float(q));
  Live(R_Volume, rho > 0 ? float(q / rho) : 0.0f);
  Live(R_Density, float(rho));
  Live(R_TempMcu, float(T + M::kMcuAboveTubeC + Gauss() * 0.05));
  Live(R_TempTube, float(tDev));
  Live(R_Freq, float(freq));
  Live(R_Dt, float(dt));
  // Clamped before the cast, which would otherwise wrap an out-of-range value around.
  LiveWord(R_Agc, uint16_t(std::clamp(std::lround(agc), 0L, 65535L)));
  Live(R_Adc, float(adc));
  Live(R_DtRaw, float(raw));
  (void)R_Status;  // the status word stays as set: 0 unless preset

  // A single NaN or infinity would spoil the sums until a reset. They take the computed values, so
  // pinned registers do not affect the averages.
  if (FAvgRunning && std::isfinite(dt) && std::isfinite(q)) {
    ++FAvgN;
    FAvgDt += dt;
    FAvgQ += q;
    PublishAverages();
  }
}

// mt19937 output is fixed by the standard; the distributions are not, so the
// model draws its own to stay identical everywhere for a seed.
double TSimDevice::Uniform() { return ((FRng() >> 8) + 0.5) / 16777216.0; }

double TSimDevice::Gauss() {
  // Separate initialisers fix the order of the two draws. Uniform's half-step offset keeps u1
  // above zero, so the logarithm stays finite.
  const double u1 = Uniform(), u2 = Uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * kPi * u2);
}

}  // namespace dravo::sim
