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

bool TFrameAssembler::Wanted(int block) const {
  if (!FMatching) return true;
  return ReadOf(block) >= 0;
}

int TFrameAssembler::ReadOf(int block, int after) const {
  for (int i = after + 1; i < int(FExpect.size()); ++i)
    if (FExpect[size_t(i)].block == block) return i;
  return -1;
}

// Could `h[0..n)` still be the beginning of a header we would take?
bool TFrameAssembler::HeaderPrefixOk(const uint8_t* h, size_t n) const {
  if (n >= 1 && h[0] != kStartByte) return false;
  for (int i = 0; i < 12; ++i) {
    const TBlock& b = kBlocks[i];
    const uint8_t want[6] = {kStartByte, uint8_t(b.fn), 0, uint8_t(b.adr), 0, uint8_t(b.len)};
    if (std::memcmp(h, want, n) == 0 && Wanted(i)) return true;
  }
  return false;
}

// A frame inside another answers a read no older than the outer frame's (the same
// read: the outer header was a cut or forged one); an older read's header there is data.
bool TFrameAssembler::InnerMayWin(const uint8_t* h, size_t n, int after) const {
  if (!FMatching) return HeaderPrefixOk(h, n);
  if (n >= 1 && h[0] != kStartByte) return false;
  for (int i = 0; i < 12; ++i) {
    const TBlock& b = kBlocks[i];
    const uint8_t want[6] = {kStartByte, uint8_t(b.fn), 0, uint8_t(b.adr), 0, uint8_t(b.len)};
    if (std::memcmp(h, want, n) == 0 && ReadOf(i, after - 1) >= 0) return true;
  }
  return false;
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

void TFrameAssembler::MissUpTo(int idx) {
  for (int i = 0; i <= idx && i < int(FExpect.size()); ++i) FMissed.push_back(FExpect[size_t(i)].id);
  FExpect.erase(FExpect.begin(), FExpect.begin() + std::min<long>(idx + 1, long(FExpect.size())));
}

void TFrameAssembler::Settle(int idx) {
  if (idx < 0) {
    FAnswered.push_back(0);
    return;
  }
  FAnswered.push_back(FExpect[size_t(idx)].id);
  MissUpTo(idx - 1);
  FExpect.erase(FExpect.begin());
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

// `flush`: no more bytes will come, so a frame still arriving never completes.
void TFrameAssembler::Scan(std::vector<Bytes>& out, bool flush) {
  size_t pos = 0;
  const size_t size = FBuf.size();
  const uint8_t* const buf = FBuf.data();
  const auto skip = [&] {
    Skip(buf[pos]);
    ++pos;
  };
  while (pos < size) {
    const uint8_t* p = buf + pos;
    const size_t avail = size - pos;
    if (!HeaderPrefixOk(p, std::min<size_t>(avail, 6))) {
      skip();
      continue;
    }
    if (avail < 6) {
      if (flush) {
        skip();
        continue;
      }
      break;  // a header still arriving
    }
    const size_t len = size_t(ShapeLength(p));
    const int outer = FMatching ? ReadOf(BlockOfHeader(p)) : -1;
    // A header inside the candidate that makes a whole frame of its own, answering a
    // read written after the candidate's: the candidate was cut short and the next
    // response follows; that one is the real frame.
    size_t later = 0;
    bool undecided = false;
    const size_t innerEnd = std::min(pos + len, size);
    for (size_t q = pos + 1; q < innerEnd && !later; ++q) {
      const void* hit = std::memchr(buf + q, kStartByte, innerEnd - q);
      if (!hit) break;
      q = size_t(static_cast<const uint8_t*>(hit) - buf);
      const size_t qa = size - q;
      if (!InnerMayWin(buf + q, std::min<size_t>(qa, 6), outer)) continue;
      if (qa < 6) {
        undecided = true;
        continue;
      }
      const size_t qlen = size_t(ShapeLength(buf + q));
      if (qa < qlen) undecided = true;
      else if (buf[q + qlen - 1] == kEndByte) later = q;
    }
    if (later) {
      // The candidate was no frame. Whatever whole frame lies before the later one
      // (an older read's answer behind a forged header) is still found, in order.
      skip();
      continue;
    }
    if (avail < len || undecided) {
      // The rest still arriving, or a later frame inside it may still complete.
      if (flush) {
        skip();
        continue;
      }
      break;
    }
    if (p[len - 1] != kEndByte) {
      skip();
      continue;
    }
    out.emplace_back(p, p + len);
    Settle(outer);
    pos += len;
  }
  FBuf.erase(FBuf.begin(), FBuf.begin() + long(pos));
}

}  // namespace dravo
