// The line between host and simulated meter: 19200 baud 8N1 both ways, responses
// handed to the host in USB packets of at most 64 bytes, and optional faults.
// Time is passed in (ms), so it runs as fast as a test likes. Plain C++: no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "SimDevice.h"

namespace dravo::sim {

// Probability per response of each fault, 0..1; all off by default.
struct TFaults {
  double split = 0;   // response cut in two deliveries with a short gap
  double join = 0;    // response held back and delivered together with the next
  double noise = 0;   // garbage before, after, or inside a gap of a response
  double drop = 0;    // response never sent
  double stall = 0;   // response stops mid-frame for up to kMaxStallMs
  double unplug = 0;  // device vanishes instead of answering, back after kAutoReplugMs
  double cut = 0;     // response stops mid-frame; the rest never comes
  double fakeHeader = 0;  // before or after a response: a response header and a few bytes
  double mark55 = 0;  // data bytes 0x55 where a cut response glued to this one would end
  double silence = 0;  // the meter answers nothing for kSilenceMs..2x, the port stays open
};

struct TWireCounters {
  uint64_t responses = 0;   // responses the device produced
  uint64_t intact = 0;      // taken by the host whole and contiguous (stalled/split count)
  uint64_t torn = 0;        // taken whole, but with a pause inside longer than kTornGapMs
  uint64_t dropped = 0;     // never sent
  uint64_t corrupted = 0;   // sent with garbage inside: a host cannot recover them
  uint64_t lost = 0;        // pending when the device was unplugged or the port cleared
  uint64_t split = 0, joined = 0, stalled = 0, noisy = 0, unplugs = 0;  // faults applied
  uint64_t noiseBytes = 0;  // garbage bytes injected
  uint64_t cut = 0, fakeHeaders = 0, marked = 0, silences = 0;  // faults applied
  uint64_t silenced = 0;    // responses not given while silent (counted as dropped)
};

class TSimWire {
 public:
  static constexpr double kByteMs = 1000.0 * 10 / 19200;  // 8N1: ten bits a byte
  static constexpr size_t kPacket = 64;                    // USB full-speed bulk packet
  static constexpr double kReplyDelayMs = 1.0;             // device turnaround
  static constexpr double kUsbLatencyMs = 1.0;             // bytes to host after the packet closes
  static constexpr double kPacketGapMs = 2.0;              // a line pause this long closes a packet
  static constexpr double kMaxStallMs = 150.0;
  static constexpr double kMaxJoinHoldMs = 100.0;  // a held response waits no longer for the next
  static constexpr double kAutoReplugMs = 1000.0;
  static constexpr double kSilenceMs = 1500.0;
  // The line is quiet this long after a response cut short: longer than a host waits
  // for the rest of a frame.
  static constexpr double kCutQuietMs = 100.0;
  // A whole response whose pieces the host takes further apart than this is torn: a
  // host may give it up. A full 64-byte packet takes 33.3 ms on the line.
  static constexpr double kTornGapMs = 34.0;

  // Each whole response as the host takes it (after the faults that change its bytes),
  // and whether it came without a pause longer than kTornGapMs inside.
  using TOnLine = std::function<void(const Bytes& response, bool intact)>;
  void SetOnLine(TOnLine f) { FOnLine = std::move(f); }

  // The wire advances `dev` along with its own clock; `dev` must outlive it.
  explicit TSimWire(TSimDevice& dev, uint32_t seed = 1);

  void SetFaults(const TFaults& f) { FFaults = f; }
  // A meter slow to answer: every response starts this much later (ms). Responses
  // still leave in order, one after the other.
  void SetReplyDelayMs(double ms) { FExtraDelayMs = ms; }
  // Sees every response the meter makes, in order, before the faults: it may change
  // its bytes (a flipped bit) or return false to lose it.
  using TTamper = std::function<bool(Bytes& response)>;
  void SetTamper(TTamper f) { FTamper = std::move(f); }
  const TFaults& Faults() const { return FFaults; }

  // Sees every frame the host writes: true loses it on the way (handed to the system,
  // never reaching the meter: the cable pulled while it was still in the buffers).
  using THostLoss = std::function<bool(const uint8_t* data, size_t n)>;
  void SetHostLoss(THostLoss f) { FHostLoss = std::move(f); }
  // Host bytes written at nowMs. False (bytes lost) while unplugged.
  bool HostWrite(const uint8_t* data, size_t n, double nowMs);
  bool HostWrite(const Bytes& b, double nowMs) { return HostWrite(b.data(), b.size(), nowMs); }
  // Deliveries due by nowMs, in order, each at most kPacket bytes.
  std::vector<Bytes> TakeDue(double nowMs);
  // When the next delivery or plug event is due; -1 when nothing is pending.
  double NextDueMs() const;

  void Unplug(double nowMs);
  void Replug(double nowMs);
  bool Plugged() const { return FPlugged; }
  // Forget everything in flight (the host port was opened or closed).
  void ClearPending();

  const TWireCounters& Counters() const { return FCount; }
  TSimDevice& Device() { return FDev; }

 private:
  struct TTrack {
    Bytes bytes;
    double lastTakeMs = -1, maxGapMs = 0;
  };
  struct TDelivery {
    double dueMs;
    Bytes bytes;
    int intactEnds;  // intact responses whose last byte is in this delivery
    // Whole responses with bytes in this delivery, and those that end in it. Whether
    // one is torn is judged by when the host took its pieces.
    std::vector<std::shared_ptr<TTrack>> touches, whole;
  };
  struct TRun {
    double gapMs;  // line idle before this run
    Bytes bytes;
  };

  void Events(double nowMs);
  void SyncDevice(double nowMs);
  void Send(Bytes response, double readyMs);
  void Enqueue(const std::vector<TRun>& runs, double startMs, size_t held,
               const std::vector<size_t>& ends, const std::vector<size_t>& lens);
  void FlushHeld();
  void DropAll();
  Bytes Noise();
  Bytes FakeHeader();
  void Mark55(Bytes& response);
  size_t Below(size_t n);  // 0..n-1
  double Uniform();        // [0, 1)
  bool Roll(double p) { return p > 0 && Uniform() < p; }

  TSimDevice& FDev;
  std::mt19937 FRng;
  TFaults FFaults;
  TWireCounters FCount;
  std::deque<TDelivery> FOut;
  Bytes FHeld;                    // joined responses waiting for the next one
  std::vector<size_t> FHeldEnds;  // ends of intact responses in FHeld
  std::vector<size_t> FHeldLens;  // and their lengths
  double FHeldUntilMs = 0;
  double FUpFreeMs = 0, FDownFreeMs = 0;
  double FUnplugAtMs = -1, FReplugAtMs = -1;
  bool FPlugged = true;
  double FSilentUntilMs = -1;
  size_t FCutLen = 0, FCutKept = 0;  // the last response cut short: its length and what went
  TOnLine FOnLine;
  double FExtraDelayMs = 0;
  TTamper FTamper;
  THostLoss FHostLoss;
};

}  // namespace dravo::sim
