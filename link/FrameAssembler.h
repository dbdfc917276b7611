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
// A whole frame of a known shape is never split: a frame inside its data is data, never
// an answer of its own, even when a read of that block is awaited (a slow meter leaves
// several reads on the wire, and measured values can hold any bytes). Only when the
// candidate turns out no frame (its end byte is wrong, or it stops short) is its data
// searched for frames. A whole frame that starts inside the candidate and runs over its
// end byte is no data of it: the candidate was an answer cut short and glued to the
// next, and that one wins when it answers a read no older than the candidate's.
//
// With matching on, only a frame that answers a read written and not yet answered (see
// Expect) is taken; any other header is noise. The meter answers in order, so an
// answer settles the oldest awaited read of its block written after the last read
// answered; reads passed over stay awaited until their time is up (kAnswerWindowMs):
// a stray answer can never give up reads that are still to be answered. The same frame
// again right behind itself, for a read written before it came, is a repeat and settles
// nothing (two answers with the same values taken together look the same: the second
// is given up with the first's values already shown).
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
  // The read each frame of the last Feed or Expire answers, in the frames' order: 0
  // with matching off, and for an answer whose read a look-alike repeat took before
  // it (it goes to its block's slot).
  const std::vector<uint64_t>& AnsweredIds() const { return FAnswered; }
  // Reads given up since the last call: awaited longer than kAnswerWindowMs.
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
  // Whole frames dropped as repeats.
  uint64_t RepeatsDropped() const { return FRepeats; }
  // A repeat comes right behind its frame: within the frame's own time on the wire at
  // 19200 baud and this much more.
  static constexpr double kRepeatSlackMs = 20.0;
  // The skipped bytes themselves since the last call (the traffic log shows them);
  // at most kKeepSkipped are kept between calls.
  Bytes TakeSkipped();
  static constexpr size_t kKeepSkipped = 4096;
  // Forgets the partial frame (and, with ClearExpected, the reads waiting for answers).
  void Clear() { FBuf.clear(); }
  void ClearExpected() {
    FExpect.clear();
    FLastFrame.clear();
    FDoubtBlock = -1;
  }

 private:
  struct TExpect {
    int block;
    double atMs;
    uint64_t id;
  };
  // Index in FExpect of the read a frame of `block` answers; -1 if none.
  int ReadOf(int block) const;
  bool StartsFrame(const uint8_t* h, size_t n) const;
  // A whole frame across the end of the candidate at FBuf[pos, pos + len): 1 it wins,
  // -1 undecided, 0 none.
  int Crossing(size_t pos, size_t len, bool flush) const;
  // A frame of `block` may be the answer of a read a repeat-like frame took (FDoubtBlock).
  bool DoubtOpen(int block) const;
  // Is `frame`, completed at FLastMs, the last frame again, right behind it?
  bool RightBehind(const uint8_t* frame, size_t len) const;
  // A frame answered FExpect[idx] (-1: matching off).
  void Settle(int idx);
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
  uint64_t FSkipped = 0, FRepeats = 0;
  uint64_t FLastAnswered = 0;  // id of the newest read answered
  Bytes FLastFrame;            // the last frame taken, and when it came
  double FLastFrameMs = -1e9;
  int FDoubtBlock = -1;  // a read taken to be answered by a frame that may have been a repeat
  double FDoubtMs = 0;
  double FTurnMs = 0;  // how long the meter took to answer the last read
  bool FMatching = false;
};

// Index into kBlocks of the block a read request or response header names, or -1.
int BlockOfHeader(const uint8_t* h);

}  // namespace dravo
