#include <gtest/gtest.h>

#include "Decoder.h"
#include "FrameAssembler.h"
#include "ResponseFixture.h"

using namespace dravo;
using dravo::test::TResp;

namespace {

// A few real responses back to back: the long table, the main block and a short one.
Bytes Stream(std::vector<Bytes>* frames = nullptr) {
  TResp tab(RW_Rashod);
  for (int r = 21; r < 75; r += 2) tab.F(r, float(r) * 1.5f);
  std::vector<Bytes> fs = {TResp(R_Main).W(1, 7).F(2, 1.0f), tab, TResp(RW_Settings).W(4, 1),
                           TResp(R_Q_Sred).F(44, 3.0f)};
  Bytes all;
  for (const auto& f : fs) all.insert(all.end(), f.begin(), f.end());
  if (frames) *frames = fs;
  return all;
}

std::vector<Bytes> FeedChunks(TFrameAssembler& a, const Bytes& s, size_t chunk, double& t) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < s.size(); i += chunk) {
    auto got = a.Feed(s.data() + i, std::min(chunk, s.size() - i), t);
    out.insert(out.end(), got.begin(), got.end());
    t += 1.0;
  }
  return out;
}

}  // namespace

TEST(Assembler, EveryChunkingGivesEveryFrameOnce) {
  std::vector<Bytes> want;
  const Bytes s = Stream(&want);
  for (size_t chunk = 1; chunk <= s.size(); ++chunk) {
    TFrameAssembler a;
    double t = 0;
    EXPECT_EQ(FeedChunks(a, s, chunk, t), want) << "chunk " << chunk;
    EXPECT_FALSE(a.HasPartial());
  }
}

TEST(Assembler, GarbageBeforeBetweenAndInsideIsSkipped) {
  std::vector<Bytes> want;
  Stream(&want);
  // Noise that looks like frame parts: start bytes, end bytes, a false header.
  const Bytes noise = {0x55, 0x1F, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x18, 0x01, 0x55, 0xAA};
  Bytes s = noise;
  for (const auto& f : want) {
    s.insert(s.end(), f.begin(), f.end());
    s.insert(s.end(), noise.begin(), noise.begin() + 3);
  }
  for (size_t chunk : {1, 7, 64, 1000}) {
    TFrameAssembler a;
    double t = 0;
    auto got = FeedChunks(a, s, chunk, t);
    // The trailing noise starts like a header that might still complete.
    auto rest = a.Expire(t + 200);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want) << "chunk " << chunk;
    EXPECT_FALSE(a.HasPartial());
  }
}

TEST(Assembler, WrongEndByteResynchronises) {
  Bytes bad = TResp(R_Main);
  bad.back() = 0x00;
  const Bytes good = TResp(RW_Settings).W(4, 1);
  Bytes s = bad;
  s.insert(s.end(), good.begin(), good.end());
  TFrameAssembler a;
  EXPECT_EQ(a.Feed(s.data(), s.size(), 0), std::vector<Bytes>{good});
}

TEST(Assembler, StalePartialIsDroppedAfterIdle) {
  const Bytes f = TResp(R_Main);
  TFrameAssembler a(100);
  EXPECT_TRUE(a.Feed(f.data(), 30, 0).empty());
  EXPECT_TRUE(a.Expire(99).empty());
  EXPECT_TRUE(a.HasPartial()) << "not yet stale";
  EXPECT_TRUE(a.Expire(100).empty());
  EXPECT_FALSE(a.HasPartial());
  // The tail arriving late is garbage now, and the next whole frame still decodes.
  EXPECT_TRUE(a.Feed(f.data() + 30, 25, 150).empty());
  EXPECT_EQ(a.Feed(f.data(), f.size(), 160), std::vector<Bytes>{f});
}

TEST(Assembler, LateBytesAfterIdleStartAfresh) {
  // A partial frame whose rest comes after the idle time is not glued to new bytes.
  const Bytes f = TResp(R_Q_Sred);
  TFrameAssembler a(100);
  a.Feed(f.data(), 10, 0);
  EXPECT_EQ(a.Feed(f.data(), f.size(), 500), std::vector<Bytes>{f});
}

TEST(Assembler, FrameHiddenBehindFalseHeaderIsFoundOnIdle) {
  // Noise that reads as the header of the 115-byte table, then a whole main block: the
  // whole frame inside the false one is taken at once, not only after the idle time.
  const Bytes f = TResp(R_Main);
  Bytes s = {0x1F, 0x01, 0x00, 0x15, 0x00, 0x36};
  s.insert(s.end(), f.begin(), f.end());
  TFrameAssembler a(100);
  EXPECT_EQ(a.Feed(s.data(), s.size(), 0), std::vector<Bytes>{f});
  EXPECT_TRUE(a.Expire(100).empty());
  // Cut short at the end, the main block waits for the idle time and is then dropped.
  TFrameAssembler b(100);
  EXPECT_TRUE(b.Feed(s.data(), s.size() - 1, 0).empty());
  EXPECT_TRUE(b.Expire(100).empty());
  EXPECT_FALSE(b.HasPartial());
}

TEST(Assembler, AnswersToWritesAreDropped) {
  const Bytes echo = {0x1F, 0x02, 0x00, 0x01, 0x00, 0x01, 0x55};
  const Bytes good = TResp(R_Termo_ADC).F(28, 1.0f);
  Bytes s = echo;
  s.insert(s.end(), good.begin(), good.end());
  TFrameAssembler a;
  EXPECT_EQ(a.Feed(s.data(), s.size(), 0), std::vector<Bytes>{good});
  EXPECT_EQ(a.SkippedBytes(), echo.size());
}

namespace {

int Block(const TBlock& b) {
  for (int i = 0; i < 12; ++i)
    if (kBlocks[i].adr == b.adr && kBlocks[i].fn == b.fn) return i;
  return -1;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

// The meter answers in order: each answer names the read it settles, and the reads
// before it that got none are given up at once, never left to be matched later.
TEST(Assembler, AnswersSettleTheirOwnReadsInOrder) {
  const Bytes adc = TResp(R_Termo_ADC).F(28, 777.5f);
  // A whole ADC answer hidden in the data of a table answer (its first Δt values).
  Bytes table = TResp(RW_Rashod).F(21, 1000.0f);
  std::copy(adc.begin(), adc.end(), table.begin() + 9);
  const Bytes fakeHeader = {0x1F, 0x01, 0x00, 0x15, 0x00, 0x36, 0x76};  // the table's header, cut
  const Bytes adcCut(adc.begin(), adc.begin() + 5);

  struct TCase {
    const char* what;
    std::vector<const TBlock*> reads;  // in the order written
    Bytes line;
    std::vector<Bytes> frames;       // decoded
    std::vector<size_t> answers;     // index into reads, per frame
    std::vector<size_t> missed;      // reads given up
  } cases[] = {
      {"a lost read, then an answer whose data holds that read's whole frame: the data stays data",
       {&R_Termo_ADC, &RW_Rashod}, table, {table}, {1}, {0}},
      {"a cut answer, then the next read's answer glued to it: the next one wins",
       {&R_Termo_ADC, &RW_Settings}, Cat({adcCut, TResp(RW_Settings).W(4, 1)}), {TResp(RW_Settings).W(4, 1)}, {1}, {0}},
      {"a forged header of the same read before its answer: the answer is taken once",
       {&RW_Rashod}, Cat({fakeHeader, table}), {table}, {0}, {}},
      {"a newer read answered first: the older read is missed",
       {&R_Main, &R_Termo_ADC}, adc, {adc}, {1}, {0}},
      {"two reads of one block: the first answer settles the first read",
       {&R_Termo_ADC, &R_Termo_ADC}, adc, {adc}, {0}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFrameAssembler a;
    a.SetMatching(true);
    std::vector<uint64_t> ids;
    for (const TBlock* b : c.reads) ids.push_back(a.Expect(Block(*b), 0));
    for (size_t chunk : {size_t(1), size_t(64), c.line.size()}) {
      SCOPED_TRACE(chunk);
      TFrameAssembler b;
      b.SetMatching(true);
      for (const TBlock* r : c.reads) b.Expect(Block(*r), 0);
      std::vector<Bytes> got;
      std::vector<uint64_t> answered;
      for (size_t i = 0; i < c.line.size(); i += chunk) {
        auto f = b.Feed(c.line.data() + i, std::min(chunk, c.line.size() - i), 1, false);
        got.insert(got.end(), f.begin(), f.end());
        answered.insert(answered.end(), b.AnsweredIds().begin(), b.AnsweredIds().end());
      }
      auto f = b.Expire(100);
      got.insert(got.end(), f.begin(), f.end());
      answered.insert(answered.end(), b.AnsweredIds().begin(), b.AnsweredIds().end());
      EXPECT_EQ(got, c.frames);
      std::vector<uint64_t> want, wantMissed;
      for (size_t i : c.answers) want.push_back(ids[i]);
      for (size_t i : c.missed) wantMissed.push_back(ids[i]);
      EXPECT_EQ(answered, want);
      EXPECT_EQ(b.TakeMissed(), wantMissed);
    }
  }
}

TEST(Assembler, ReadsAwaitedTooLongAreGivenUp) {
  TFrameAssembler a;
  a.SetMatching(true);
  const uint64_t first = a.Expect(Block(R_Main), 0);
  const uint64_t second = a.Expect(Block(R_Main), 1000);
  EXPECT_EQ(a.NextDeadlineMs(), TFrameAssembler::kAnswerWindowMs);
  a.ForgetStale(TFrameAssembler::kAnswerWindowMs + 1);
  EXPECT_EQ(a.TakeMissed(), std::vector<uint64_t>{first});
  EXPECT_EQ(a.Outstanding(), 1u);
  a.Retract(second);  // its write failed
  EXPECT_EQ(a.Outstanding(), 0u);
  EXPECT_TRUE(a.TakeMissed().empty());
}
