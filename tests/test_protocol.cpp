/*
 * Checks the meter protocol on plain bytes, with no window and no simulated device. The frame
 * builders make requests, TRequestSeq queues them with a pause and a counting flag, and the
 * response helpers read and write register values. Byte order differs by direction, so literal
 * bytes are compared as well as round trips.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "ProtokolUSB.h"
#include "RxTxCnt.h"

using namespace dravo;

namespace {
std::string Hex(const Bytes& b) { return HexBytes(b); }
}  // namespace

// A frame is 1F, the function, the address and the register count (both high byte first), the data
// low byte first, then 55. So 0x1234 to register 300 has the address 01 2C and the data 34 12.
TEST(Frames, EveryOperationByteExact) {
  struct Case {
    const char* what;
    Bytes frame;
    const char* hex;
  } cases[] = {
      {"read R_Main", FrameRead(Fn::ReadR, 1, 24), "1F 00 00 01 00 18 55"},
      {"read RW_Rashod", FrameRead(Fn::ReadRW, 21, 54), "1F 01 00 15 00 36 55"},
      {"command 24", FrameWriteUint16(1, 24), "1F 02 00 01 00 01 18 00 55"},
      {"density on", FrameWriteUint16(4, 1), "1F 02 00 04 00 01 01 00 55"},
      {"word high byte", FrameWriteUint16(300, 0x1234), "1F 02 01 2C 00 01 34 12 55"},
      {"float 1.0", FrameWriteFloat(2, 1.0f), "1F 02 00 02 00 02 00 00 80 3F 55"},
      {"four floats", FrameWrite4Float(5, 1.0f, -2.0f, 0.5f, 0.0f),
       "1F 02 00 05 00 08 00 00 80 3F 00 00 00 C0 00 00 00 3F 00 00 00 00 55"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.frame), c.hex) << c.what;
}

TEST(Frames, SequenceCountsReadsOnlyAndKeepsPacing) {
  TRequestSeq s;
  s.Read(R_Main);
  s.Read(RW_Settings);
  s.USB_Write_RW_Uint16(RW_Command, CMD_Recalc);
  s.USB_Write_RW_float(RW_Plotnost_FIX, 998.2f);
  s.PauseAfterLast(10);  // never shorter than the wire's 50 ms
  ASSERT_EQ(s.size(), 4u);
  // Address 2 with three registers.
  EXPECT_EQ(Hex(s.requests()[1].frame), "1F 01 00 02 00 03 55");
  const bool counted[] = {true, true, false, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.requests()[i].countTx, counted[i]) << i;
    EXPECT_EQ(s.requests()[i].pauseAfterMs, 50) << i;
  }
}

// Q Max and 26 points are 27 floats in registers 21 to 74. Seven blocks of four carry 28, so the
// last starts at 67 instead of 69 and repeats one value.
TEST(Frames, FlowTableIsSevenPacedBlocksWithPribor10Twice) {
  float e[13], p[13];
  for (int k = 0; k < 13; ++k) {
    e[k] = float(100 + k);
    p[k] = float(200 + k);
  }
  TRequestSeq s;
  AppendRashodTableWrite(s, 1000.0f, e, p);
  ASSERT_EQ(s.size(), 7u);
  const uint16_t adr[] = {21, 29, 37, 45, 53, 61, 67};
  for (size_t i = 0; i < 7; ++i) {
    const Bytes& f = s.requests()[i].frame;
    // Six header bytes, four floats of 4 bytes and the end byte: 6 + 16 + 1 = 23.
    ASSERT_EQ(f.size(), 23u);
    EXPECT_EQ((f[2] << 8) | f[3], adr[i]);
    EXPECT_EQ(s.requests()[i].pauseAfterMs, 150);
    EXPECT_FALSE(s.requests()[i].countTx);
  }
  const auto floatAt = [&](size_t block, int k) {
    const Bytes& f = s.requests()[block].frame;
    float v;
    std::memcpy(&v, &f[6 + 4 * k], 4);
    return v;
  };
  EXPECT_EQ(floatAt(0, 0), 1000.0f);  // Q_Max first
  EXPECT_EQ(floatAt(3, 2), 200.0f);   // Pribor_1 follows Etalon_13
  EXPECT_EQ(floatAt(5, 3), 209.0f);   // Pribor_10 …
  EXPECT_EQ(floatAt(6, 0), 209.0f);   // … and again at 67
  EXPECT_EQ(floatAt(6, 3), 212.0f);
}

TEST(Frames, ResponseByteOrder) {
  // The low word comes first, each word high byte first: 1.0 is 3F800000, sent as 0000 3F80.
  // Addresses count from 1, two bytes per register.
  const uint8_t one[] = {0x00, 0x00, 0x3F, 0x80};
  EXPECT_EQ(GetFloatInBufer(one, 1), 1.0f);
  const uint8_t w[] = {0x01, 0x2C};
  EXPECT_EQ(GetUINT16InBufer(w, 1), 300);
  Bytes b(8, 0);
  PutFloatInResponse(b, 3, -123.456f);
  EXPECT_EQ(GetFloatInBufer(b.data(), 3), -123.456f);
  PutUINT16InResponse(b, 1, 65535);
  EXPECT_EQ(GetUINT16InBufer(b.data(), 1), 65535);
}

TEST(Counters, TextAndReset) {
  TRxTxCnt c;
  // The two trailing spaces belong to the text.
  EXPECT_EQ(c.GetString(), "Tx:0  Rx:0  ");
  for (int i = 0; i < 3; ++i) c.IncTx();
  c.IncRx();
  EXPECT_EQ(c.GetString(), "Tx:3  Rx:1  ");
  c.Reset();
  EXPECT_EQ(c.GetString(), "Tx:0  Rx:0  ");
}
