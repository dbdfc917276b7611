// libFuzzer target: the frame assembler and the decoder on any byte stream, cut into
// chunks with pauses that the input itself chooses (see FuzzInput.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Decoder.h"
#include "FrameAssembler.h"
#include "FuzzInput.h"

using namespace dravo;

namespace {

constexpr double kIdleMs = 100.0;

#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "fuzz_frames: broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

// The record each of the twelve blocks decodes to, as its index in TDecoded.
constexpr size_t kRecordOf[12] = {1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 8};

void CheckFrame(const Bytes& f) {
  FUZZ_CHECK(f.size() >= 7);
  FUZZ_CHECK(f.front() == kStartByte && f.back() == kEndByte);
  FUZZ_CHECK(size_t(ShapeLength(f.data())) == f.size());
  const int shape = MatchShape(f.data(), f.size());
  FUZZ_CHECK(shape >= 0 && shape < 12);
  FUZZ_CHECK(DecodeFrame(f.data(), f.size(), ",").index() == kRecordOf[shape]);
  FUZZ_CHECK(DecodeFrame(f.data(), f.size(), ".").index() == kRecordOf[shape]);
}

// Frames are whole pieces of the stream, in stream order, never overlapping, and
// every byte fed is in a frame, skipped or still pending.
void CheckAgainstStream(const std::vector<Bytes>& frames, const Bytes& stream,
                        const TFrameAssembler& a) {
  auto from = stream.begin();
  size_t inFrames = 0;
  for (const Bytes& f : frames) {
    CheckFrame(f);
    from = std::search(from, stream.end(), f.begin(), f.end());
    FUZZ_CHECK(from != stream.end());
    from += long(f.size());
    inFrames += f.size();
  }
  FUZZ_CHECK(inFrames + a.SkippedBytes() + a.Pending() == stream.size());
}

void Take(std::vector<Bytes>& to, std::vector<Bytes>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The decoder alone on the raw input, whatever its length.
  if (DecodeFrame(data, size, ",").index() != 0) FUZZ_CHECK(MatchShape(data, size) >= 0);

  // `many` gets the chunks as the input plans them. `runs` gets every run of chunks
  // between two idle pauses in one piece: it must give the same frames.
  TFrameAssembler many(kIdleMs), runs(kIdleMs);
  std::vector<Bytes> gotMany, gotRuns;
  Bytes stream, run;
  bool inRun = false;
  double t = 0, runEnd = 0;
  auto endRun = [&] {
    if (inRun) Take(gotRuns, runs.Feed(run.data(), run.size(), runEnd));
    run.clear();
    inRun = false;
  };

  fuzz::TInputReader in(data, size);
  while (!in.Done()) {
    const fuzz::TChunk c = in.Next();
    switch (c.pause) {
      case fuzz::kNoPause:
        break;
      case fuzz::kShortPause:
        t += 1.0 + double(c.n % 8);
        break;
      case fuzz::kIdleTimer:
        endRun();
        t += kIdleMs + double(c.n % 8);
        Take(gotMany, many.Expire(t));
        Take(gotRuns, runs.Expire(t));
        break;
      case fuzz::kIdleLate:
        endRun();
        t += kIdleMs + double(c.n % 8);
        break;
    }
    Take(gotMany, many.Feed(c.data, c.n, t));
    run.insert(run.end(), c.data, c.data + c.n);
    stream.insert(stream.end(), c.data, c.data + c.n);
    inRun = true;
    runEnd = t;
  }
  endRun();

  CheckAgainstStream(gotMany, stream, many);
  FUZZ_CHECK(gotMany == gotRuns);
  FUZZ_CHECK(many.Pending() == runs.Pending());

  // Nothing more comes: the idle timer gives up what is left, frames behind false
  // starts included, and both end empty with the same frames.
  t += 10 * kIdleMs;
  Take(gotMany, many.Expire(t));
  Take(gotRuns, runs.Expire(t));
  FUZZ_CHECK(!many.HasPartial() && !runs.HasPartial());
  CheckAgainstStream(gotMany, stream, many);
  FUZZ_CHECK(gotMany == gotRuns);
  FUZZ_CHECK(many.SkippedBytes() == runs.SkippedBytes());
  return 0;
}
