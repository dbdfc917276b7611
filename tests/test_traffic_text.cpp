// Lines of the traffic log: one per frame, with what the frame means.
#include <gtest/gtest.h>

#include "FrameAssembler.h"
#include "TrafficText.h"

using namespace dravo;

namespace {

// Bytes not set here stay zero, so every value decoded from such an answer is zero, and the answer
// cases below expect just that: "Qm 0.000", "T 0.00".
Bytes Response(const TBlock& b) {
  Bytes f(size_t(b.responseBytes()), 0);
  f[0] = kStartByte;
  f[1] = uint8_t(b.fn);
  f[3] = uint8_t(b.adr);
  f[5] = uint8_t(b.len);
  f.back() = kEndByte;
  return f;
}

Bytes ReadOf(const TBlock& b) { return FrameRead(b.fn, b.adr, b.len); }

}  // namespace

TEST(TrafficText, EachKindOfFrameSaysWhatItIs) {
  const float ten[13] = {};
  TRequestSeq table;
  // Thirteen zeros stand for both the references and the Δt, as only the address and count of the
  // last request matter. RW_Rashod is 54 registers from RW21, so it ends at RW74, and the last
  // write, 8 registers from RW67, ends there too.
  AppendRashodTableWrite(table, 1.0f, ten, ten);
  struct Case {
    const char* what;
    TTrafficDir dir;
    Bytes frame;
    const char* meaning;
  } cases[] = {
      {"poll of the main block", TTrafficDir::Tx, ReadOf(R_Main), "чтение R_Main: R1, 24 рег."},
      {"read of an RW block", TTrafficDir::Tx, ReadOf(RW_Rashod), "чтение RW_Rashod: RW21, 54 рег."},
      {"read no window sends", TTrafficDir::Tx, FrameRead(Fn::ReadR, 5, 3), "чтение R5, 3 рег."},
      {"recompute command", TTrafficDir::Tx, FrameWriteUint16(RW_Command, CMD_Recalc),
       "команда 24 (пересчет коэффициентов)"},
      {"averaging stop", TTrafficDir::Tx, FrameWriteUint16(RW_Command, CMD_SredStop), "команда 39 (стоп усреднения)"},
      {"unknown command code", TTrafficDir::Tx, FrameWriteUint16(RW_Command, 77), "команда 77 (неизвестная)"},
      {"fixed density", TTrafficDir::Tx, FrameWriteFloat(RW_Plotnost_FIX, 1.0f), "запись RW2, 2 рег. (RW_Settings)"},
      {"density switch", TTrafficDir::Tx, FrameWriteUint16(RW_Plotnost_FIX_En, 1), "запись RW4, 1 рег. (RW_Settings)"},
      {"last flow table block", TTrafficDir::Tx, table.requests().back().frame, "запись RW67, 8 рег. (RW_Rashod)"},
      // Answers carry their decoded values, named as the windows name them.
      {"main answer", TTrafficDir::Rx, Response(R_Main),
       "ответ R_Main -> TQ_main: статус 0, Qm 0.000, Qv 0.000, плотность 0.0, T 0.00, T MCU 0.00, f 0.0000, "
       "Δt 0.0000, АРУ 0.00"},
      {"thermometer coefficients", TTrafficDir::Rx, Response(R_Termo_Kf),
       "ответ R_Termo_Kf -> TQ_kalibr_Termo, Kf: A 0, B 0"},
      {"device average", TTrafficDir::Rx, Response(R_Q_Sred),
       "ответ R_Q_Sred -> TQ_kalibr_Rashod, Sred: Δt сред. 0, Q сред. 0, время 0"},
      {"garbage", TTrafficDir::Dropped, {0xAA, 0x1F, 0x02}, "мусор, 3 байта"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = FormatTrafficLine("18:15:03.120", c.dir, c.frame.data(), c.frame.size());
    // Only Tx prints as TX. Dropped bytes came from the line as well, so they share RX with real
    // answers, and the word "мусор" tells them apart.
    const std::string dir = c.dir == TTrafficDir::Tx ? "TX" : "RX";
    // The meaning first: it reads at the window's width, the bytes follow.
    EXPECT_EQ(line, "18:15:03.120  " + dir + "  " + c.meaning + "  |  " + HexBytes(c.frame));
  }
}

TEST(TrafficText, LongGarbageIsCutButCountedWhole) {
  const Bytes junk(300, 0xEE);
  // The count comes from the full size, 300, while the hex stops after kLogHexMax bytes and " ..."
  // marks the cut.
  const std::string line = FormatTrafficLine("00:00:00.000", TTrafficDir::Dropped, junk.data(), junk.size());
  EXPECT_EQ(line, "00:00:00.000  RX  мусор, 300 байт  |  " + HexBytes(junk.data(), kLogHexMax) + " ...");
}

TEST(TrafficText, SkippedLinesAreCountedInTheirNumber) {
  const struct {
    // The last digit picks the form, except for the teens: 21 reads as 1 does and 104 as 3 does,
    // but 11, 12 and 111 take the same form as 5.
    long long n;
    const char* words;
  } cases[] = {{1, "пропущена 1 строка"},   {3, "пропущены 3 строки"},   {5, "пропущено 5 строк"},
               {11, "пропущено 11 строк"},  {12, "пропущено 12 строк"},  {21, "пропущена 21 строка"},
               {104, "пропущены 104 строки"}, {111, "пропущено 111 строк"}};
  for (const auto& c : cases)
    EXPECT_EQ(SkippedLinesMarker(c.n, "18:15:03.120", "18:15:10.004"),
              std::string("… ") + c.words + " (пауза 18:15:03.120–18:15:10.004) …");
  // An empty end time means the pause is still running, so the marker gives only its start.
  EXPECT_EQ(SkippedLinesMarker(2, "18:15:03.120", ""), "… пропущены 2 строки (пауза с 18:15:03.120, продолжается) …");
}

TEST(TrafficText, AssemblerHandsOverTheBytesItSkipped) {
  TFrameAssembler a;
  Bytes in = {0xAA, 0xBB};
  const Bytes resp = Response(R_Termo_ADC);
  in.insert(in.end(), resp.begin(), resp.end());
  in.push_back(0xCC);
  // The junk on both sides of the good frame comes back as one run, in order of arrival, without
  // the frame between.
  const auto frames = a.Feed(in.data(), in.size(), 0.0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(a.TakeSkipped(), (Bytes{0xAA, 0xBB, 0xCC}));
  // Taking the skipped bytes empties the store, so the same junk is not handed over twice.
  EXPECT_TRUE(a.TakeSkipped().empty());
  // A started frame that never completes is skipped when it goes stale.
  const Bytes half(resp.begin(), resp.begin() + 4);
  a.Feed(half.data(), half.size(), 10.0);
  // The time given is exactly IdleMs after the last feed, so the limit itself already counts as
  // stale.
  a.Expire(10.0 + a.IdleMs());
  EXPECT_EQ(a.TakeSkipped(), half);
  // The total is not reset by TakeSkipped: 3 bytes of junk and 4 of the stale frame make 7.
  EXPECT_EQ(a.SkippedBytes(), 7u);
}
