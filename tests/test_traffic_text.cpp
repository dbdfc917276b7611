// Lines of the traffic log: one per frame, with what the frame means.
#include <gtest/gtest.h>

#include "FrameAssembler.h"
#include "TrafficText.h"

using namespace dravo;

namespace {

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
      {"garbage", TTrafficDir::Dropped, {0xAA, 0x1F, 0x02}, "мусор, 3 байт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = FormatTrafficLine(1234, c.dir, c.frame.data(), c.frame.size());
    const std::string dir = c.dir == TTrafficDir::Tx ? "TX" : "RX";
    EXPECT_EQ(line, "      1234  " + dir + "  " + HexBytes(c.frame) + "  " + c.meaning);
  }
}

TEST(TrafficText, LongGarbageIsCutButCountedWhole) {
  const Bytes junk(300, 0xEE);
  const std::string line = FormatTrafficLine(0, TTrafficDir::Dropped, junk.data(), junk.size());
  EXPECT_NE(line.find(HexBytes(junk.data(), kLogHexMax) + " ...  мусор, 300 байт"), std::string::npos);
}

TEST(TrafficText, AssemblerHandsOverTheBytesItSkipped) {
  TFrameAssembler a;
  Bytes in = {0xAA, 0xBB};
  const Bytes resp = Response(R_Termo_ADC);
  in.insert(in.end(), resp.begin(), resp.end());
  in.push_back(0xCC);
  const auto frames = a.Feed(in.data(), in.size(), 0.0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(a.TakeSkipped(), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_TRUE(a.TakeSkipped().empty());
  // A started frame that never completes is skipped when it goes stale.
  const Bytes half(resp.begin(), resp.begin() + 4);
  a.Feed(half.data(), half.size(), 10.0);
  a.Expire(10.0 + a.IdleMs());
  EXPECT_EQ(a.TakeSkipped(), half);
  EXPECT_EQ(a.SkippedBytes(), 7u);
}
