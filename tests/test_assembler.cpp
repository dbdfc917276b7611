#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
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

TEST(Assembler, FrameBehindAFalseHeaderIsFoundOnceTheHeaderProvesNone) {
  // Noise that reads as the header of the 115-byte table, then a whole main block. The
  // main block may be data of the table still arriving: it is taken once the line goes
  // idle, or at once when the bytes that would end the table do not end a frame.
  const Bytes f = TResp(R_Main);
  Bytes s = {0x1F, 0x01, 0x00, 0x15, 0x00, 0x36};
  s.insert(s.end(), f.begin(), f.end());
  TFrameAssembler a(100);
  EXPECT_TRUE(a.Feed(s.data(), s.size(), 0).empty());
  EXPECT_EQ(a.Expire(100), std::vector<Bytes>{f});
  EXPECT_FALSE(a.HasPartial());
  const Bytes g = TResp(R_Q_Sred).F(44, 3.0f);
  const Bytes h = TResp(R_Termo_ns);
  const Bytes more = Cat({g, h});  // 6 + 55 + 19 + 51 bytes: the table's end byte is a 0x00
  TFrameAssembler b(100);
  EXPECT_TRUE(b.Feed(s.data(), s.size(), 0).empty());
  EXPECT_EQ(b.Feed(more.data(), more.size(), 1), (std::vector<Bytes>{f, g, h}));
  // Cut short at the end, the main block waits for the idle time and is then dropped.
  TFrameAssembler c(100);
  EXPECT_TRUE(c.Feed(s.data(), s.size() - 1, 0).empty());
  EXPECT_TRUE(c.Expire(100).empty());
  EXPECT_FALSE(c.HasPartial());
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

}  // namespace

// The meter answers in order: each answer names the read it settles. Reads passed over
// stay awaited until their time is up: their answer may still come.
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
    std::vector<size_t> unused;
  } cases[] = {
      {"a lost read, then an answer whose data holds that read's whole frame: the data stays data",
       {&R_Termo_ADC, &RW_Rashod}, table, {table}, {1}, {}},
      {"the same while the lost read's answer still comes after it: both are taken",
       {&R_Termo_ADC, &RW_Rashod}, Cat({table, adc}), {table, adc}, {1, 0}, {}},
      {"a cut answer, then the next read's answer glued to it: the next one wins",
       {&R_Termo_ADC, &RW_Settings}, Cat({adcCut, TResp(RW_Settings).W(4, 1)}), {TResp(RW_Settings).W(4, 1)}, {1}, {}},
      {"a forged header of the same read before its answer: the answer is taken once",
       {&RW_Rashod}, Cat({fakeHeader, table}), {table}, {0}, {}},
      {"a newer read answered first: the older read waits for its time",
       {&R_Main, &R_Termo_ADC}, adc, {adc}, {1}, {}},
      {"two reads of one block: the first answer settles the first read",
       {&R_Termo_ADC, &R_Termo_ADC}, adc, {adc}, {0}, {}},
      {"two reads of one block passed over by a third: the next answer of it is the later read's",
       {&R_Termo_ADC, &R_Main, &R_Termo_ADC}, Cat({TResp(R_Main), adc}), {TResp(R_Main), adc}, {1, 2}, {}},
      {"the same answer twice in a row: the second is a repeat and settles nothing",
       {&R_Termo_ADC, &R_Main, &R_Termo_ADC}, Cat({adc, adc, TResp(R_Main)}), {adc, TResp(R_Main)}, {0, 1}, {}},
      {"an answer whose read was never written is noise: a whole frame behind its header is taken",
       {&R_Termo_ADC}, table, {adc}, {0}, {}},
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
      EXPECT_EQ(answered, want);
      EXPECT_TRUE(b.TakeMissed().empty()) << "nothing is given up before its time";
      // Once their time is up, the reads that got no answer are given up.
      b.ForgetStale(TFrameAssembler::kAnswerWindowMs + 2);
      for (size_t i = 0; i < ids.size(); ++i)
        if (std::find(c.answers.begin(), c.answers.end(), i) == c.answers.end()) wantMissed.push_back(ids[i]);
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

namespace {

// A meter that answers late, in order, one answer at a time at 19200 baud; that may say
// an answer twice or not at all, and whose measured values hold whole frames of other
// blocks. The reads go out as a busy bench sends them: one every 60 ms, blocks in turn.
struct THostileMeter {
  double lateMs;
  int repeatEvery;  // every n-th answer is sent twice in a row (0: never)
  int loseEvery;    // every n-th answer never comes (0: never)
  bool framed;      // the data of each answer holds a whole frame of another block
};

struct THostileOutcome {
  int falseFrames = 0;      // frames the meter never sent as a frame
  int misattributed = 0;    // frames handed to a read they do not answer
  int lostInTime = 0;       // answers that came within their read's time and were not taken
  int givenUpAnswered = 0;  // reads given up although their answer came within their time
  int answers = 0;
};

THostileOutcome RunHostile(const THostileMeter& m, size_t chunk) {
  static const TBlock* const kPolls[] = {&R_Main,     &R_Q_Ns,     &R_Q_Sred,   &RW_Settings, &R_Main,
                                         &R_Termo_ADC, &R_Termo_ns, &RW_Termo,   &R_Main,      &R_Termo_Kf,
                                         &RW_0_Termo,  &R_0_Termo_Kf, &R_Rashod_Kf, &RW_Rashod};
  const double byteMs = 10.0 * 1000.0 / 19200.0;
  struct TRead {
    double at;
    int block;
    Bytes answer;
    double answeredAt = -1;  // when its answer's last byte came; -1 never
    uint64_t id = 0;
  };
  struct TByte {
    double at;
    uint8_t b;
  };
  std::vector<TRead> reads;
  std::vector<TByte> wire;
  double meterFree = 0;
  int inner = 0;
  for (int k = 0; k < 330; ++k) {  // 20 s of polls
    TRead r;
    r.at = 60.0 * k;
    r.block = Block(*kPolls[k % std::size(kPolls)]);
    const TBlock& blk = kBlocks[r.block];
    TResp resp(blk);
    PutUINT16InResponse(resp.b, 7, uint16_t(k));  // every answer its own
    if (m.framed) {
      // The next block in turn whose whole frame fits into the data after the first word.
      for (int tries = 0; tries < 12; ++tries, ++inner) {
        const TBlock& ib = kBlocks[inner % 12];
        if (size_t(ib.responseBytes()) + 9 > resp.b.size() - 1) continue;
        TResp in(ib);
        for (size_t i = 7; i + 1 < in.b.size(); ++i) in.b[i] = 0x77;
        std::copy(in.b.begin(), in.b.end(), resp.b.begin() + 9);
        ++inner;
        break;
      }
    }
    r.answer = resp.b;
    const bool lost = m.loseEvery && k % m.loseEvery == m.loseEvery - 1;
    if (!lost) {
      double t = std::max(r.at + 7 * byteMs + m.lateMs, meterFree);
      const int times = m.repeatEvery && k % m.repeatEvery == 0 ? 2 : 1;
      for (int n = 0; n < times; ++n)
        for (uint8_t b : r.answer) wire.push_back({t += byteMs, b});
      r.answeredAt = t - (times - 1) * byteMs * double(r.answer.size());
      meterFree = t;
    }
    reads.push_back(r);
  }
  // What the reader is handed: up to `chunk` bytes, cut where the line falls quiet.
  struct TChunk {
    double at;
    Bytes bytes;
  };
  std::vector<TChunk> chunks;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (chunks.empty() || chunks.back().bytes.size() >= chunk || wire[i].at - chunks.back().at > 2 * byteMs)
      chunks.push_back({wire[i].at, {}});
    chunks.back().bytes.push_back(wire[i].b);
    chunks.back().at = wire[i].at;
  }

  TFrameAssembler a;
  a.SetMatching(true);
  THostileOutcome o;
  std::map<uint64_t, size_t> readOf;
  std::vector<Bytes> taken;
  double lastFeed = 0;
  const auto take = [&](const std::vector<Bytes>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
      taken.push_back(frames[i]);
      const uint64_t id = a.AnsweredIds()[i];
      const auto it = readOf.find(id);
      if (id && (it == readOf.end() || reads[it->second].answer != frames[i])) ++o.misattributed;
    }
    for (uint64_t id : a.TakeMissed()) {
      const TRead& r = reads[readOf[id]];
      if (r.answeredAt >= 0 && r.answeredAt - r.at <= TFrameAssembler::kAnswerWindowMs) ++o.givenUpAnswered;
    }
  };
  size_t ri = 0, ci = 0;
  while (ri < reads.size() || ci < chunks.size()) {
    const bool readFirst = ci >= chunks.size() || (ri < reads.size() && reads[ri].at <= chunks[ci].at);
    const double now = readFirst ? reads[ri].at : chunks[ci].at;
    if (a.HasPartial() && now > lastFeed + a.IdleMs()) take(a.Expire(lastFeed + a.IdleMs() + 1));
    if (readFirst) {
      a.ForgetStale(now);
      take({});
      reads[ri].id = a.Expect(reads[ri].block, now);
      readOf[reads[ri].id] = ri;
      ++ri;
    } else {
      take(a.Feed(chunks[ci].bytes.data(), chunks[ci].bytes.size(), now, false));
      lastFeed = now;
      ++ci;
    }
  }
  take(a.Expire(lastFeed + 1000));
  for (const Bytes& f : taken) {
    bool genuine = false;
    for (const TRead& r : reads) genuine = genuine || (r.answeredAt >= 0 && r.answer == f);
    if (!genuine) ++o.falseFrames;
  }
  for (const TRead& r : reads) {
    if (r.answeredAt < 0 || r.answeredAt - r.at > TFrameAssembler::kAnswerWindowMs) continue;
    ++o.answers;
    if (std::find(taken.begin(), taken.end(), r.answer) == taken.end()) ++o.lostInTime;
  }
  return o;
}

}  // namespace

// Late meters leave several reads on the wire at once; none of that may turn data into
// frames, lose an answer that came in its time, or hand one read another's answer.
TEST(Assembler, LateRepeatingMetersWithFramedDataLoseNothingAndMakeNothingUp) {
  const THostileMeter meters[] = {
      {30, 0, 0, true},   {100, 0, 0, true},  {300, 0, 0, true}, {800, 0, 0, true},
      {30, 7, 0, true},   {100, 7, 0, true},  {300, 7, 0, true}, {800, 7, 0, true},
      {400, 5, 0, false}, {300, 0, 9, true},  {800, 5, 11, true},
  };
  for (const THostileMeter& m : meters) {
    for (size_t chunk : {size_t(1), size_t(64), size_t(100000)}) {
      SCOPED_TRACE(::testing::Message() << "late " << m.lateMs << " ms, repeat every " << m.repeatEvery
                                        << ", lose every " << m.loseEvery << ", framed " << m.framed
                                        << ", chunk " << chunk);
      const THostileOutcome o = RunHostile(m, chunk);
      EXPECT_GT(o.answers, 250);
      EXPECT_EQ(o.falseFrames, 0);
      EXPECT_EQ(o.lostInTime, 0);
      EXPECT_EQ(o.givenUpAnswered, 0);
      EXPECT_EQ(o.misattributed, 0);
    }
  }
}
