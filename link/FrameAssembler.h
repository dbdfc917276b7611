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
//
// With matching on, only a header that answers a read written and not yet answered
// (see Expect) can start a frame; anything else is garbage. The meter answers in
// order: an answer settles the oldest read of its block still awaited, and every read
// written before that one is missed (its answer will not come). When a later header
// inside a candidate frame makes a whole frame of its own, and its read is the
// candidate's or one written after it, the candidate was a cut (or forged) response
// glued to the next one and the later frame wins; a header of an older read inside
// the data of a newer read's answer is data.
class TFrameAssembler {
 public:
  // Below the 50 ms quiet time between requests, so a response cut short is given up
  // before the next response can arrive; above the 33 ms a 64-byte USB packet takes
  // on the wire, so a whole response is never torn.
  static constexpr double kIdleMs = 45.0;
  // How long a written read waits for its answer.
  static constexpr double kAnswerWindowMs = 1500.0;

  explicit TFrameAssembler(double idleMs = kIdleMs) : FIdleMs(idleMs) {}

  // Appends bytes received at `nowMs` and returns every frame completed by them. With
  // `mayExpire`, a partial frame that got nothing for idleMs before `nowMs` is given up
  // first; a reader that may have been late to take the bytes passes false and leaves
  // that to its idle timer, which knows whether bytes still wait.
  std::vector<Bytes> Feed(const uint8_t* data, size_t n, double nowMs, bool mayExpire = true);
  // Gives up a stale partial frame: when nothing came for idleMs, what can still be
  // read as whole frames is returned and the rest dropped. Call it from an idle timer.
  std::vector<Bytes> Expire(double nowMs);

  // Only answers to reads noted with Expect are taken (the link turns this on).
  void SetMatching(bool on) { FMatching = on; }
  bool Matching() const { return FMatching; }
  // A read request of block `block` (index into kBlocks) was written at nowMs. Returns
  // the read's id (from 1 up), which the answer or the miss of that read carries.
  uint64_t Expect(int block, double nowMs);
  // Takes back a read that never reached the wire (its write failed).
  void Retract(uint64_t id);
  // Reads written and not yet answered, as of the last Feed or Expire.
  size_t Outstanding() const { return FExpect.size(); }
  // The ids of the reads of `block` still awaited, oldest first.
  std::vector<uint64_t> Awaited(int block) const;
  // The read each frame of the last Feed or Expire answers, in the frames' order
  // (0 with matching off).
  const std::vector<uint64_t>& AnsweredIds() const { return FAnswered; }
  // Reads given up since the last call: passed over by a newer answer, or awaited
  // longer than kAnswerWindowMs.
  std::vector<uint64_t> TakeMissed();
  // Gives up reads awaited longer than kAnswerWindowMs (a timer calls it when no
  // byte comes at all).
  void ForgetStale(double nowMs) { Forget(nowMs); }
  // When the oldest awaited read runs out of time; negative when none is awaited.
  double NextDeadlineMs() const { return FExpect.empty() ? -1.0 : FExpect.front().atMs + kAnswerWindowMs; }

  bool HasPartial() const { return !FBuf.empty(); }
  size_t Pending() const { return FBuf.size(); }
  double IdleMs() const { return FIdleMs; }
  // Bytes skipped as not belonging to any frame, for diagnostics and tests.
  uint64_t SkippedBytes() const { return FSkipped; }
  // The skipped bytes themselves since the last call (the traffic log shows them);
  // at most kKeepSkipped are kept between calls.
  Bytes TakeSkipped();
  static constexpr size_t kKeepSkipped = 4096;
  // Forgets the partial frame (and, with ClearExpected, the reads waiting for answers).
  void Clear() { FBuf.clear(); }
  void ClearExpected() { FExpect.clear(); }

 private:
  struct TExpect {
    int block;
    double atMs;
    uint64_t id;
  };
  bool Wanted(int block) const;
  bool HeaderPrefixOk(const uint8_t* h, size_t n) const;
  // Index in FExpect of the oldest read of `block` after index `after`; -1 if none.
  int ReadOf(int block, int after = -1) const;
  // Could a frame starting with h[0..n) answer FExpect[outer] or a read written after it?
  bool InnerMayWin(const uint8_t* h, size_t n, int after) const;
  // A frame answered FExpect[idx]: the reads before it are missed.
  void Settle(int idx);
  void MissUpTo(int idx);
  void Forget(double nowMs);
  void ExpireInto(std::vector<Bytes>& out, double nowMs);
  void Scan(std::vector<Bytes>& out, bool flush);
  void Skip(uint8_t b);

  Bytes FBuf;
  Bytes FSkippedBytes;
  std::vector<TExpect> FExpect;  // in the order the reads were written
  std::vector<uint64_t> FAnswered, FMissed;
  uint64_t FNextId = 1;
  double FIdleMs;
  double FLastMs = 0.0;
  uint64_t FSkipped = 0;
  bool FMatching = false;
};

// Index into kBlocks of the block a read request or response header names, or -1.
int BlockOfHeader(const uint8_t* h);

}  // namespace dravo
