// How a fuzz input becomes a byte stream in chunks with pauses between them.
// Stream bytes are taken from the front of the input, one plan byte per chunk from
// the back, so a real response followed by a short plan is a valid seed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dravo::fuzz {

// Plan byte: bits 0..5 chunk length - 1 (one USB packet at most), bits 6..7 the pause
// before the chunk.
enum TPause : uint8_t {
  kNoPause = 0,     // same read
  kShortPause = 1,  // a few ms: the next USB packet
  kIdleTimer = 2,   // longer than the idle time, and the idle timer fired first
  kIdleLate = 3,    // longer than the idle time, the bytes came before the timer
};

constexpr uint8_t PlanByte(size_t chunk, TPause pause) {
  return uint8_t((uint8_t(pause) << 6) | uint8_t((chunk - 1) & 0x3F));
}

struct TChunk {
  const uint8_t* data;
  size_t n;
  TPause pause;
};

class TInputReader {
 public:
  TInputReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool Done() const { return FSize == 0; }
  // Call only while !Done().
  TChunk Next() {
    const uint8_t plan = FData[--FSize];
    const size_t n = std::min(FSize, size_t(plan & 0x3F) + 1);
    TChunk c{FData, n, TPause(plan >> 6)};
    FData += n;
    FSize -= n;
    return c;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
};

// The inverse, for seed files: `stream` cut into the chunks of `plan`, repeated as
// needed. Exactly one plan byte per chunk, so the plan never eats stream bytes.
inline std::vector<uint8_t> MakeInput(const std::vector<uint8_t>& stream,
                                      const std::vector<uint8_t>& plan) {
  std::vector<uint8_t> used;
  for (size_t pos = 0, i = 0; pos < stream.size(); ++i) {
    const uint8_t p = plan[i % plan.size()];
    used.push_back(p);
    pos += size_t(p & 0x3F) + 1;
  }
  std::vector<uint8_t> in(stream);
  in.insert(in.end(), used.rbegin(), used.rend());
  return in;
}

}  // namespace dravo::fuzz
