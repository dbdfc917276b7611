#include "FrameAssembler.h"

#include <algorithm>
#include <cstring>

#include "Decoder.h"

namespace dravo {

int BlockOfHeader(const uint8_t* h) {
  if (h[0] != kStartByte || h[2] != 0 || h[4] != 0) return -1;
  for (int i = 0; i < 12; ++i) {
    const TBlock& b = kBlocks[i];
    if (h[1] == uint8_t(b.fn) && h[3] == b.adr && h[5] == b.len) return i;
  }
  return -1;
}

// The oldest awaited read of `block` written after the newest read answered: the
// meter answers in order. When there is none, the oldest awaited read of the block (an
// answer behind one that came out of turn).
int TFrameAssembler::ReadOf(int block) const {
  int older = -1;
  for (int i = 0; i < int(FExpect.size()); ++i) {
    const TExpect& e = FExpect[size_t(i)];
    if (e.block != block) continue;
    if (e.id > FLastAnswered) return i;
    if (older < 0) older = i;
  }
  return older;
}

namespace {

// Could `h[0..n)` be the beginning of a header of `block`?
bool PrefixOf(int block, const uint8_t* h, size_t n) {
  const TBlock& b = kBlocks[block];
  const uint8_t want[6] = {kStartByte, uint8_t(b.fn), 0, uint8_t(b.adr), 0, uint8_t(b.len)};
  return std::memcmp(h, want, std::min<size_t>(n, 6)) == 0;
}

}  // namespace

// Could `h[0..n)` start a frame to take? With matching on, only a header of a block
// with a read awaited (or the answer a repeat-like frame may have taken the place of):
// any other header is noise, and a frame behind it is still found.
bool TFrameAssembler::StartsFrame(const uint8_t* h, size_t n) const {
  if (n >= 1 && h[0] != kStartByte) return false;
  for (int i = 0; i < 12; ++i) {
    if (!PrefixOf(i, h, n)) continue;
    if (!FMatching || DoubtOpen(i) ||
        std::any_of(FExpect.begin(), FExpect.end(), [i](const TExpect& e) { return e.block == i; }))
      return true;
  }
  return false;
}

namespace {

// A frame's time on the wire at 19200 baud, ten bits a byte.
double WireMs(size_t bytes) { return double(bytes) * 10.0 * 1000.0 / 19200.0; }

}  // namespace

bool TFrameAssembler::DoubtOpen(int block) const {
  return FDoubtBlock >= 0 && FDoubtBlock == block && FLastMs - FDoubtMs <= kAnswerWindowMs;
}

bool TFrameAssembler::RightBehind(const uint8_t* frame, size_t len) const {
  return FLastFrame.size() == len && std::memcmp(FLastFrame.data(), frame, len) == 0 &&
         FLastMs - FLastFrameMs <= WireMs(len) + kRepeatSlackMs;
}

std::vector<uint64_t> TFrameAssembler::Awaited(int block) const {
  std::vector<uint64_t> ids;
  for (const TExpect& e : FExpect)
    if (e.block == block) ids.push_back(e.id);
  return ids;
}

uint64_t TFrameAssembler::Expect(int block, double nowMs) {
  if (block < 0 || block >= 12) return 0;
  const uint64_t id = FNextId++;
  FExpect.push_back({block, nowMs, id});
  return id;
}

void TFrameAssembler::Retract(uint64_t id) {
  FExpect.erase(std::remove_if(FExpect.begin(), FExpect.end(), [id](const TExpect& e) { return e.id == id; }),
                FExpect.end());
}

void TFrameAssembler::Settle(int idx) {
  if (idx < 0) {
    FAnswered.push_back(0);
    return;
  }
  const uint64_t id = FExpect[size_t(idx)].id;
  FAnswered.push_back(id);
  FLastAnswered = std::max(FLastAnswered, id);
  FExpect.erase(FExpect.begin() + idx);
}

std::vector<uint64_t> TFrameAssembler::TakeMissed() {
  std::vector<uint64_t> out;
  out.swap(FMissed);
  return out;
}

void TFrameAssembler::Forget(double nowMs) {
  // Reads are kept in the order written, so the stale ones lead.
  size_t n = 0;
  while (n < FExpect.size() && nowMs - FExpect[n].atMs > kAnswerWindowMs) FMissed.push_back(FExpect[n++].id);
  FExpect.erase(FExpect.begin(), FExpect.begin() + long(n));
}

std::vector<Bytes> TFrameAssembler::Feed(const uint8_t* data, size_t n, double nowMs, bool mayExpire) {
  std::vector<Bytes> out;
  FAnswered.clear();
  if (mayExpire && !FBuf.empty() && nowMs - FLastMs >= FIdleMs) {
    // The old partial frame went stale before these bytes came.
    ExpireInto(out, nowMs);
  }
  Forget(nowMs);
  if (n == 0) return out;
  FLastMs = nowMs;
  FBuf.insert(FBuf.end(), data, data + n);
  Scan(out, false);
  return out;
}

std::vector<Bytes> TFrameAssembler::Expire(double nowMs) {
  std::vector<Bytes> out;
  FAnswered.clear();
  ExpireInto(out, nowMs);
  return out;
}

void TFrameAssembler::ExpireInto(std::vector<Bytes>& out, double nowMs) {
  if (FBuf.empty() || nowMs - FLastMs < FIdleMs) return;
  // No more bytes will come for what is left: take what is whole, drop the rest.
  Scan(out, true);
  FBuf.clear();
  Forget(nowMs);
}

void TFrameAssembler::Skip(uint8_t b) {
  ++FSkipped;
  if (FSkippedBytes.size() < kKeepSkipped) FSkippedBytes.push_back(b);
}

Bytes TFrameAssembler::TakeSkipped() {
  Bytes out;
  out.swap(FSkippedBytes);
  return out;
}

// A frame that starts inside the candidate [pos, pos + len) and runs over its end byte
// is no data of it: one of the two is false. When that frame is whole and answers a
// read no older than the candidate's, the candidate was an answer cut short with the
// next one glued to it (1). -1 while that frame may still complete; 0 otherwise.
int TFrameAssembler::Crossing(size_t pos, size_t len, bool flush) const {
  const uint8_t* const buf = FBuf.data();
  const size_t size = FBuf.size();
  const size_t end = pos + len;
  const int outer = FMatching ? ReadOf(BlockOfHeader(buf + pos)) : -1;
  const uint64_t outerId = outer >= 0 ? FExpect[size_t(outer)].id : 0;
  const auto later = [&](int block) {
    if (!FMatching) return true;
    for (const TExpect& e : FExpect)
      if (e.block == block && e.id >= outerId) return true;
    return false;
  };
  bool undecided = false;
  for (size_t q = pos + 1; q < end; ++q) {
    const void* hit = std::memchr(buf + q, kStartByte, end - q);
    if (!hit) break;
    q = size_t(static_cast<const uint8_t*>(hit) - buf);
    const size_t qa = size - q;
    if (!StartsFrame(buf + q, std::min<size_t>(qa, 6))) continue;
    if (qa < 6) {
      undecided = true;
      continue;
    }
    const size_t qlen = size_t(ShapeLength(buf + q));
    if (q + qlen < end || !later(BlockOfHeader(buf + q))) continue;  // inside its data: data
    if (qa < qlen) undecided = true;
    else if (buf[q + qlen - 1] == kEndByte) return 1;
  }
  return undecided && !flush ? -1 : 0;
}

// `flush`: no more bytes will come, so a frame still arriving never completes.
void TFrameAssembler::Scan(std::vector<Bytes>& out, bool flush) {
  size_t pos = 0;
  const size_t size = FBuf.size();
  const uint8_t* const buf = FBuf.data();
  const auto skip = [&](size_t n) {
    for (size_t i = 0; i < n; ++i) Skip(buf[pos + i]);
    pos += n;
  };
  while (pos < size) {
    const uint8_t* p = buf + pos;
    const size_t avail = size - pos;
    if (!StartsFrame(p, std::min<size_t>(avail, 6))) {
      // The last frame again, though nothing of its block is awaited any more: a repeat,
      // taken off whole, so that no frame inside its data is taken.
      const size_t last = FLastFrame.size();
      if (FMatching && last && std::memcmp(p, FLastFrame.data(), std::min(avail, last)) == 0) {
        if (avail < last && !flush) break;
        if (avail >= last && RightBehind(p, last)) {
          ++FRepeats;
          skip(last);
          continue;
        }
      }
      skip(1);
      continue;
    }
    const size_t len = avail < 6 ? 0 : size_t(ShapeLength(p));
    if (avail < 6 || avail < len) {
      // The rest still arriving; a frame inside it must not be taken before the
      // outer one is known to be none.
      if (!flush) break;
      skip(1);
      continue;
    }
    if (p[len - 1] != kEndByte) {
      skip(1);  // no frame: what it held may be
      continue;
    }
    const int crossing = Crossing(pos, len, flush);
    if (crossing > 0) {
      skip(1);  // cut short, the next answer glued to it: that one is the frame
      continue;
    }
    if (crossing < 0) break;  // the frame across its end may still complete
    if (!FMatching) {
      out.emplace_back(p, p + len);
      Settle(-1);
      pos += len;
      continue;
    }
    const int block = BlockOfHeader(p);
    const int idx = ReadOf(block);
    // The same bytes right behind the last frame, for a read written before that frame
    // came, are the meter saying it twice; so are they when they came sooner after the
    // read than half the time the meter took for the last one. Otherwise they may be
    // the read's answer with the same values, or still a repeat: taken, and should that
    // read's own answer follow when none is left to answer, it is taken too.
    const bool behind = RightBehind(p, len);
    const bool repeat = behind && idx >= 0 &&
                        (FExpect[size_t(idx)].atMs < FLastFrameMs || FLastMs - FExpect[size_t(idx)].atMs < FTurnMs / 2);
    const bool doubtFollows = idx < 0 && DoubtOpen(block);
    if (repeat) {
      ++FRepeats;
      skip(len);  // whole: what its data holds is data
      continue;
    }
    if (idx < 0 && !doubtFollows) {
      skip(1);
      continue;
    }
    out.emplace_back(p, p + len);
    FLastFrame.assign(p, p + len);
    FLastFrameMs = FLastMs;
    if (doubtFollows) {
      FDoubtBlock = -1;
      FAnswered.push_back(0);  // for the read answered before, handed to its block's slot
    } else {
      if (behind) {
        FDoubtBlock = block;
        FDoubtMs = FLastMs;
      } else {
        FTurnMs = FLastMs - FExpect[size_t(idx)].atMs;
      }
      Settle(idx);
    }
    pos += len;
  }
  FBuf.erase(FBuf.begin(), FBuf.begin() + long(pos));
}

}  // namespace dravo
