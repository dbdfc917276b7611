// The simulated meter: register areas, the request parser, the commands and a
// small physical model running on its own clock. Plain C++: no Qt here.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "ProtokolUSB.h"

namespace dravo::sim {

using dravo::Bytes;

// Every constant of the modelled meter, in one place.
struct TModel {
  static constexpr double kSampleHz = 10.0;  // live values and averaging step
  static constexpr double kRxIdleS = 0.02;   // a partial request older than this is dropped

  // Flow sensor: raw dt = zero(T) + k*Q*(1 + c2*q + c3*q^2) + noise, q = Q/full scale.
  static constexpr double kZeroNs = 2.0;  // zero offset at 20 C
  static constexpr double kZeroNsPerC = 0.05;
  static constexpr double kNsPerKgh = 0.01;
  static constexpr double kFullScaleKgh = 1000.0;
  static constexpr double kCurve2 = 2e-3;
  static constexpr double kCurve3 = -3e-3;
  static constexpr double kDtNoiseNs = 0.002;

  // Thermometer: adc = kAdc0 + kAdcPerC * T.
  static constexpr double kAdc0 = 8000.0;
  static constexpr double kAdcPerC = 40.0;
  static constexpr double kAdcNoise = 0.5;
  static constexpr double kMcuAboveTubeC = 4.0;
  static constexpr double kDefaultTempC = 21.5;

  // Medium and tube.
  static constexpr double kDensity20 = 998.2;
  static constexpr double kDensityPerC = -0.21;
  static constexpr double kDensityNoise = 0.02;
  static constexpr double kFreqHz = 140.0;          // with kDensity20 in the tube
  static constexpr double kTubeMassDensity = 3000;  // tube mass as an equivalent density
  static constexpr double kAgcRaw = 12750, kAgcWander = 40, kAgcNoise = 8;

  // Factory state: what an uncalibrated meter holds.
  static constexpr double kFactoryTempErrC = 0.5;  // its thermometer reads this much high
  static constexpr double kFactoryGain = 1.03;     // its flow reads this much high
};

class TSimDevice {
 public:
  static constexpr int kRSize = 49;   // R1..R49, read only for the host
  static constexpr int kRWSize = 74;  // RW1..RW74

  enum class TLogKind { Rx, Tx, Ignored, Garbage };
  // Rx: a well-formed request; Tx: a response; Ignored: a well-formed request that
  // gets no answer (out of range); Garbage: bytes skipped while resynchronising.
  using TLogFn = std::function<void(TLogKind, const Bytes&)>;

  explicit TSimDevice(uint32_t seed = 1);

  // Host bytes in (a stream: frames may be split or glued); whole responses out.
  std::vector<Bytes> Receive(const uint8_t* data, size_t n);
  std::vector<Bytes> Receive(const Bytes& b) { return Receive(b.data(), b.size()); }
  void ClearInput() { FIn.clear(); }

  // Simulated time: live values are sampled at kSampleHz.
  void Advance(double seconds);
  double Time() const { return FTime; }

  void SetTrueFlow(double kgh) { FTrueFlow = kgh; }
  double TrueFlow() const { return FTrueFlow; }
  void SetTrueTemp(double c) { FTrueTemp = c; }
  double TrueTemp() const { return FTrueTemp; }
  void SetReplyToWrites(bool on) { FReplyWrites = on; }
  bool ReplyToWrites() const { return FReplyWrites; }
  void SetLog(TLogFn fn) { FLog = std::move(fn); }

  // Raw register access, 1-based. A float spans i (bits 0..15) and i+1.
  uint16_t R(int i) const;
  uint16_t RW(int i) const;
  float RFloat(int i) const;
  float RWFloat(int i) const;
  void SetR(int i, uint16_t v);
  void SetRW(int i, uint16_t v);
  void SetRFloat(int i, float v);
  void SetRWFloat(int i, float v);
  // A pinned R register keeps its preset value while live values update.
  void PinR(int i, bool on = true);
  // A faulty RW register: it keeps its value whatever the host writes into it.
  void StickRW(int i, bool on = true);

  // The noise-free raw dt of the modelled tube.
  static double TrueDeltaT(double flowKgh, double tempC);

 private:
  void Handle(const Bytes& frame, std::vector<Bytes>& out);
  void Command(uint16_t code);
  void Recompute();
  void Sample();
  void Live(int i, float v);
  void LiveWord(int i, uint16_t v);
  void PublishAverages();
  double Gauss();
  double Uniform();
  void Log(TLogKind k, const Bytes& b) const {
    if (FLog) FLog(k, b);
  }

  std::array<uint16_t, kRSize + 2> FR{};  // [0] unused, one spare so floats never overrun
  std::array<uint16_t, kRWSize + 2> FRW{};
  std::bitset<kRSize + 2> FPinned;
  std::bitset<kRWSize + 2> FStuck;
  Bytes FIn;
  double FLastRx = 0;
  double FTime = 0;
  uint64_t FSamples = 0;
  double FTrueFlow = 0;
  double FTrueTemp = TModel::kDefaultTempC;
  bool FReplyWrites = false;

  bool FAvgRunning = false;
  uint64_t FAvgN = 0;
  double FAvgDt = 0, FAvgQ = 0;

  std::mt19937 FRng;
  TLogFn FLog;
};

}  // namespace dravo::sim
