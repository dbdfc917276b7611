// Request frames and the register map of the meter. Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dravo {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStartByte = 0x1F;
constexpr uint8_t kEndByte = 0x55;

// Function byte: which register area a frame addresses.
enum class Fn : uint8_t { ReadR = 0x00, ReadRW = 0x01, WriteRW = 0x02 };

// One register block the program reads, always with the same address and count.
struct TBlock {
  const char* name;
  Fn fn;
  uint16_t adr;
  uint16_t len;
  constexpr int responseBytes() const { return 7 + 2 * len; }
};

constexpr TBlock R_Main{"R_Main", Fn::ReadR, 1, 24};
constexpr TBlock RW_Settings{"RW_Settings", Fn::ReadRW, 2, 3};
constexpr TBlock RW_Termo{"RW_Termo", Fn::ReadRW, 5, 8};
constexpr TBlock R_Termo_Kf{"R_Termo_Kf", Fn::ReadR, 16, 4};
constexpr TBlock R_Termo_ADC{"R_Termo_ADC", Fn::ReadR, 28, 2};
constexpr TBlock RW_0_Termo{"RW_0_Termo", Fn::ReadRW, 13, 8};
constexpr TBlock R_0_Termo_Kf{"R_0_Termo_Kf", Fn::ReadR, 32, 4};
constexpr TBlock R_Termo_ns{"R_Termo_ns", Fn::ReadR, 10, 22};
constexpr TBlock R_Rashod_Kf{"R_Rashod_Kf", Fn::ReadR, 36, 8};
constexpr TBlock RW_Rashod{"RW_Rashod", Fn::ReadRW, 21, 54};
constexpr TBlock R_Q_Ns{"R_Q_Ns", Fn::ReadR, 2, 14};
constexpr TBlock R_Q_Sred{"R_Q_Sred", Fn::ReadR, 44, 6};

// The twelve blocks in the order the decoder tests them.
constexpr TBlock kBlocks[12] = {R_Main,       RW_Settings, RW_Termo,    R_Termo_Kf,
                                R_Termo_ADC,  RW_0_Termo,  R_0_Termo_Kf, R_Termo_ns,
                                R_Rashod_Kf,  RW_Rashod,   R_Q_Ns,      R_Q_Sred};

constexpr int kBlockCount = 12;

// Index into kBlocks, or -1.
constexpr int IndexOfBlock(const TBlock& b) {
  for (int i = 0; i < kBlockCount; ++i)
    if (kBlocks[i].fn == b.fn && kBlocks[i].adr == b.adr && kBlocks[i].len == b.len) return i;
  return -1;
}

// Registers of the RW area that are written.
constexpr uint16_t RW_Command = 1;
constexpr uint16_t RW_Plotnost_FIX = 2;     // float
constexpr uint16_t RW_Plotnost_FIX_En = 4;  // word: 1 on, 0 off
constexpr uint16_t RW_Termo_Adr = 5;        // Temp_20, ADC_20, Temp_60, ADC_60
constexpr uint16_t RW_0_Termo_Adr = 13;     // Temp_20, t_20, Temp_60, t_60

// Words written to RW_Command.
enum TCommand : uint16_t {
  CMD_Restart = 11,
  CMD_Recalc = 24,
  CMD_SredReset = 37,
  CMD_SredStart = 38,
  CMD_SredStop = 39,
};

constexpr int kFramePauseMs = 50;     // after every frame on the wire
constexpr int kTableBlockPauseMs = 150;  // after each block of the flow table save

// Frame builders: exact bytes as the device expects them.
Bytes FrameRead(Fn fn, uint16_t adr, uint16_t len);
Bytes FrameWriteUint16(uint16_t adr, uint16_t val);
Bytes FrameWriteFloat(uint16_t adr, float val);
Bytes FrameWrite4Float(uint16_t adr, float v1, float v2, float v3, float v4);

// Response byte order (registers high byte first, low-order register first).
// `n` is 1-based as in the frame layout tables.
float GetFloatInBufer(const uint8_t* s, size_t n);
uint16_t GetUINT16InBufer(const uint8_t* s, size_t n);
// The inverse, used by the simulated device to build answers.
void PutFloatInResponse(Bytes& s, size_t n, float v);
void PutUINT16InResponse(Bytes& s, size_t n, uint16_t v);

// One frame of a sequence, as the send queue paces it.
struct TRequest {
  Bytes frame;
  bool countTx = false;          // read requests count in Tx when written
  int pauseAfterMs = kFramePauseMs;  // quiet time on the wire after this frame
};

// The requests one handler sends, in order. The request operations keep their
// historical names; they only append, the link module's queue sends.
class TRequestSeq {
 public:
  void USB_Read_R(uint16_t adr, uint16_t len);
  void USB_Read_RW(uint16_t adr, uint16_t len);
  void USB_Write_RW_float(uint16_t adr, float val);
  void USB_Write_RW_4_float(uint16_t adr, float v1, float v2, float v3, float v4);
  void USB_Write_RW_Uint16(uint16_t adr, uint16_t val);
  void Read(const TBlock& b);  // a read of a named block
  // Longer quiet time after the last appended frame (never shorter than 50 ms).
  void PauseAfterLast(int ms);

  const std::vector<TRequest>& requests() const { return FReq; }
  bool empty() const { return FReq.empty(); }
  size_t size() const { return FReq.size(); }

 private:
  std::vector<TRequest> FReq;
};

// The flow table write: seven 4-float blocks at 21, 29, 37, 45, 53, 61, 67.
// The last block starts at 67 (not 69) and so writes Pribor_10 twice; the device
// is used to it. Each block is followed by a 150 ms pause.
void AppendRashodTableWrite(TRequestSeq& seq, float qMax, const float etalon[13],
                            const float pribor[13]);

std::string HexBytes(const uint8_t* p, size_t n);  // "1F 00 ..." for logs and tests
inline std::string HexBytes(const Bytes& b) { return HexBytes(b.data(), b.size()); }

}  // namespace dravo
