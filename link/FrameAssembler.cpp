#include "FrameAssembler.h"

#include "Decoder.h"

namespace dravo {

namespace {

// Could `h[0..n)` still be the beginning of one of the twelve response headers?
bool HeaderPrefixOk(const uint8_t* h, size_t n) {
  if (n >= 1 && h[0] != kStartByte) return false;
  if (n < 6) {
    for (const TBlock& b : kBlocks) {
      const uint8_t want[6] = {kStartByte, uint8_t(b.fn), 0, uint8_t(b.adr), 0, uint8_t(b.len)};
      bool ok = true;
      for (size_t i = 0; i < n && ok; ++i) ok = h[i] == want[i];
      if (ok) return true;
    }
    return false;
  }
  return ShapeLength(h) > 0;
}

}  // namespace

std::vector<Bytes> TFrameAssembler::Feed(const uint8_t* data, size_t n, double nowMs) {
  std::vector<Bytes> out;
  if (!FBuf.empty() && nowMs - FLastMs >= FIdleMs) {
    // The old partial frame went stale before these bytes came.
    auto old = Expire(nowMs);
    out.insert(out.end(), std::make_move_iterator(old.begin()), std::make_move_iterator(old.end()));
  }
  if (n == 0) return out;
  FLastMs = nowMs;
  FBuf.insert(FBuf.end(), data, data + n);
  Scan(out);
  return out;
}

std::vector<Bytes> TFrameAssembler::Expire(double nowMs) {
  std::vector<Bytes> out;
  if (FBuf.empty() || nowMs - FLastMs < FIdleMs) return out;
  // No more bytes will complete the candidate at the front: skip its start byte and
  // look again; repeat until only nothing is left.
  while (!FBuf.empty()) {
    Skip(FBuf.front());
    FBuf.erase(FBuf.begin());
    Scan(out);
  }
  return out;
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

void TFrameAssembler::Scan(std::vector<Bytes>& out) {
  size_t pos = 0;
  const size_t size = FBuf.size();
  while (pos < size) {
    const uint8_t* p = FBuf.data() + pos;
    const size_t avail = size - pos;
    if (!HeaderPrefixOk(p, avail < 6 ? avail : 6)) {
      Skip(*p);
      ++pos;
      continue;
    }
    if (avail < 6) break;  // a header still arriving
    const size_t len = size_t(ShapeLength(p));
    if (avail < len) break;  // the rest of the frame still arriving
    if (p[len - 1] != kEndByte) {
      Skip(*p);
      ++pos;
      continue;
    }
    out.emplace_back(p, p + len);
    pos += len;
  }
  FBuf.erase(FBuf.begin(), FBuf.begin() + pos);
}

}  // namespace dravo
