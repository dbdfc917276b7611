// Writes the seed corpus of fuzz_frames into a folder: the twelve responses as the
// simulated meter sends them, in different chunkings, plus a few mixed streams.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ResponseFixture.h"
#include "SimDevice.h"

using namespace dravo;
using fuzz::MakeInput;
using fuzz::PlanByte;

namespace {

bool Write(const std::filesystem::path& dir, const std::string& name, const Bytes& in) {
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size()));
  return bool(f);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  // A meter with flow, a few seconds of live values and a running average.
  sim::TSimDevice dev(1);
  dev.SetTrueFlow(250.0);
  dev.Receive(FrameWriteUint16(RW_Command, CMD_SredStart));
  dev.Advance(3.0);

  const std::vector<std::vector<uint8_t>> plans = {
      {PlanByte(64, fuzz::kNoPause)},                                   // one USB packet
      {PlanByte(1, fuzz::kNoPause)},                                    // byte by byte
      {PlanByte(7, fuzz::kShortPause)},                                 // slow packets
      {PlanByte(5, fuzz::kNoPause), PlanByte(13, fuzz::kShortPause)},  // uneven
  };
  bool ok = true;
  Bytes all;
  for (size_t i = 0; i < 12; ++i) {
    const TBlock& b = kBlocks[i];
    const auto resp = dev.Receive(FrameRead(b.fn, b.adr, b.len));
    if (resp.size() != 1 || resp[0].size() != size_t(b.responseBytes())) {
      std::fprintf(stderr, "fuzz_seeds: no answer to %s\n", b.name);
      return 1;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%02zu_%s", i + 1, b.name);
    ok &= Write(dir, name, MakeInput(resp[0], plans[i % plans.size()]));
    all = Cat({all, {0x55, 0x1F, 0x00}, resp[0]});  // a little garbage before each
  }
  // All twelve in one stream, as 64-byte packets.
  ok &= Write(dir, "13_all", MakeInput(all, {PlanByte(64, fuzz::kShortPause)}));

  // A frame cut off by silence, then a whole one; the idle timer fires in between
  // once, and once it is late.
  const Bytes main = test::TResp(R_Main).W(1, 1).F(2, 12.5f);
  const Bytes settings = test::TResp(RW_Settings).F(2, 998.2f).W(4, 1);
  const Bytes cut(main.begin(), main.begin() + 20);
  const uint8_t half = uint8_t(cut.size());
  ok &= Write(dir, "14_stale_timer",
              MakeInput(Cat({cut, settings}),
                        {PlanByte(half, fuzz::kNoPause), PlanByte(settings.size(), fuzz::kIdleTimer)}));
  ok &= Write(dir, "15_stale_late",
              MakeInput(Cat({cut, settings}),
                        {PlanByte(half, fuzz::kNoPause), PlanByte(settings.size(), fuzz::kIdleLate)}));

  // Values no healthy meter sends: NaN, infinities, denormals, the float limits.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float den = std::numeric_limits<float>::denorm_min();
  const float big = std::numeric_limits<float>::max();
  test::TResp odd(R_Main);
  odd.W(1, 0xFFFF).F(2, nan).F(4, inf).F(6, -inf).F(8, den).F(10, -big).F(12, big).F(14, -den).W(20, 0xFFFF);
  test::TResp tab(RW_Rashod);
  for (int r = 21; r < 75; r += 2) tab.F(r, (r / 2) % 2 ? big : -den);
  ok &= Write(dir, "16_odd_values", MakeInput(Cat({odd, tab}), {PlanByte(64, fuzz::kNoPause)}));
  return ok ? 0 : 1;
}
