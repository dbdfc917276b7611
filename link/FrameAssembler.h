// Turns the received byte stream into whole response frames, whatever the chunking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ProtokolUSB.h"

namespace dravo {

// Finds the start byte, takes the frame length from a header that matches one of the
// twelve response shapes, waits for the rest and checks the end byte. Anything else is
// skipped one byte at a time, so a real frame behind garbage is still found. A partial
// frame that gets no new byte for `idleMs` is given up (see Expire).
class TFrameAssembler {
 public:
  explicit TFrameAssembler(double idleMs = 100.0) : FIdleMs(idleMs) {}

  // Appends bytes received at `nowMs` and returns every frame completed by them.
  std::vector<Bytes> Feed(const uint8_t* data, size_t n, double nowMs);
  // Gives up a stale partial frame: when nothing came for idleMs, the candidate's start
  // byte is skipped and the rest re-scanned (a frame hidden behind a false start is
  // still returned). Call it from an idle timer.
  std::vector<Bytes> Expire(double nowMs);

  bool HasPartial() const { return !FBuf.empty(); }
  size_t Pending() const { return FBuf.size(); }
  double IdleMs() const { return FIdleMs; }
  // Bytes skipped as not belonging to any frame, for diagnostics and tests.
  uint64_t SkippedBytes() const { return FSkipped; }
  // The skipped bytes themselves since the last call (the traffic log shows them);
  // at most kKeepSkipped are kept between calls.
  Bytes TakeSkipped();
  static constexpr size_t kKeepSkipped = 4096;
  void Clear() { FBuf.clear(); }

 private:
  void Scan(std::vector<Bytes>& out);
  void Skip(uint8_t b);
  Bytes FBuf;
  Bytes FSkippedBytes;
  double FIdleMs;
  double FLastMs = 0.0;
  uint64_t FSkipped = 0;
};

}  // namespace dravo
