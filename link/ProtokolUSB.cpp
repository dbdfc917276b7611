/*
 * Builds the frames sent to the meter and converts numbers to and from the byte order of its
 * answers. The frame builders share one header routine and then fill in their payload. TRequestSeq
 * wraps finished frames with a pause and a flag that marks reads, and appends them in call order
 * without sending anything. Floats travel in two different byte orders, one in write frames and
 * one in responses, so the two sets of helpers are not interchangeable.
 */
#include "ProtokolUSB.h"

#include <algorithm>
#include <cstring>

namespace dravo {

namespace {

// `total` counts the whole frame, end byte included, and must be at least 7. Bytes 6 to total - 2
// stay zero for the caller to fill.
Bytes Header(Fn fn, uint16_t adr, uint16_t count, size_t total) {
  Bytes b(total, 0);
  b[0] = kStartByte;
  b[1] = static_cast<uint8_t>(fn);
  b[2] = static_cast<uint8_t>(adr >> 8);
  b[3] = static_cast<uint8_t>(adr & 0xFF);
  b[4] = static_cast<uint8_t>(count >> 8);
  b[5] = static_cast<uint8_t>(count & 0xFF);
  b[total - 1] = kEndByte;
  return b;
}

uint32_t Bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

// Lowest byte first, so 1.0f (0x3F800000) goes out as 00 00 80 3F.
void PutLE(Bytes& b, size_t at, float v) {
  const uint32_t u = Bits(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

Bytes FrameRead(Fn fn, uint16_t adr, uint16_t len) { return Header(fn, adr, len, 7); }

Bytes FrameWriteUint16(uint16_t adr, uint16_t val) {
  Bytes b = Header(Fn::WriteRW, adr, 1, 9);
  // The value goes low byte first, unlike address and count: 24 is sent as 18 00.
  b[6] = static_cast<uint8_t>(val & 0xFF);
  b[7] = static_cast<uint8_t>(val >> 8);
  return b;
}

Bytes FrameWriteFloat(uint16_t adr, float val) {
  Bytes b = Header(Fn::WriteRW, adr, 2, 11);
  PutLE(b, 6, val);
  return b;
}

Bytes FrameWrite4Float(uint16_t adr, float v1, float v2, float v3, float v4) {
  // The count is in registers, two to a float, hence 8 for four values.
  Bytes b = Header(Fn::WriteRW, adr, 8, 23);
  PutLE(b, 6, v1);
  PutLE(b, 10, v2);
  PutLE(b, 14, v3);
  PutLE(b, 18, v4);
  return b;
}

// The caller must ensure that bytes n to n + 3 exist. 1.0f arrives as 00 00 3F 80.
float GetFloatInBufer(const uint8_t* s, size_t n) {
  const uint8_t* b = s + (n - 1);
  const uint32_t u = (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[0]) << 8) | b[1];
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

uint16_t GetUINT16InBufer(const uint8_t* s, size_t n) {
  const uint8_t* b = s + (n - 1);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

void PutFloatInResponse(Bytes& s, size_t n, float v) {
  const uint32_t u = Bits(v);
  uint8_t* b = s.data() + (n - 1);
  b[0] = static_cast<uint8_t>(u >> 8);
  b[1] = static_cast<uint8_t>(u);
  b[2] = static_cast<uint8_t>(u >> 24);
  b[3] = static_cast<uint8_t>(u >> 16);
}

void PutUINT16InResponse(Bytes& s, size_t n, uint16_t v) {
  s[n - 1] = static_cast<uint8_t>(v >> 8);
  s[n] = static_cast<uint8_t>(v);
}

void TRequestSeq::USB_Read_R(uint16_t adr, uint16_t len) {
  FReq.push_back({FrameRead(Fn::ReadR, adr, len), true, kFramePauseMs});
}
void TRequestSeq::USB_Read_RW(uint16_t adr, uint16_t len) {
  FReq.push_back({FrameRead(Fn::ReadRW, adr, len), true, kFramePauseMs});
}
void TRequestSeq::USB_Write_RW_float(uint16_t adr, float val) {
  FReq.push_back({FrameWriteFloat(adr, val), false, kFramePauseMs});
}
void TRequestSeq::USB_Write_RW_4_float(uint16_t adr, float v1, float v2, float v3, float v4) {
  FReq.push_back({FrameWrite4Float(adr, v1, v2, v3, v4), false, kFramePauseMs});
}
void TRequestSeq::USB_Write_RW_Uint16(uint16_t adr, uint16_t val) {
  FReq.push_back({FrameWriteUint16(adr, val), false, kFramePauseMs});
}
void TRequestSeq::Read(const TBlock& b) {
  if (b.fn == Fn::ReadR)
    USB_Read_R(b.adr, b.len);
  else
    USB_Read_RW(b.adr, b.len);
}
void TRequestSeq::PauseAfterLast(int ms) {
  // Replaces the last frame's pause rather than adding to it; does nothing on an empty sequence.
  if (!FReq.empty()) FReq.back().pauseAfterMs = std::max(kFramePauseMs, ms);
}

void AppendRashodTableWrite(TRequestSeq& seq, float qMax, const float e[13], const float p[13]) {
  const auto block = [&](uint16_t adr, float a, float b, float c, float d) {
    seq.USB_Write_RW_4_float(adr, a, b, c, d);
    seq.PauseAfterLast(kTableBlockPauseMs);
  };
  block(21, qMax, e[0], e[1], e[2]);
  block(29, e[3], e[4], e[5], e[6]);
  block(37, e[7], e[8], e[9], e[10]);
  block(45, e[11], e[12], p[0], p[1]);
  block(53, p[2], p[3], p[4], p[5]);
  block(61, p[6], p[7], p[8], p[9]);
  // p[9] already went to 67 in the block before (61 + 3 * 2), so the overlap repeats the same
  // value.
  block(67, p[9], p[10], p[11], p[12]);
}

std::string HexBytes(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    // A space precedes each byte but the first, so none trails.
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

}  // namespace dravo
