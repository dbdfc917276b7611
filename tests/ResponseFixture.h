// Builds device responses for tests: a block's header, its registers, the end byte.
#pragma once

#include <initializer_list>
#include <utility>

#include "ProtokolUSB.h"

namespace dravo::test {

struct TResp {
  Bytes b;
  TBlock blk;
  explicit TResp(const TBlock& block) : b(size_t(block.responseBytes()), 0), blk(block) {
    Bytes req = FrameRead(block.fn, block.adr, block.len);
    std::copy(req.begin(), req.begin() + 6, b.begin());
    b.back() = kEndByte;
  }
  // Position of register `reg` of the block (1-based, as the frame tables count).
  size_t Pos(int reg) const { return size_t(7 + 2 * (reg - blk.adr)); }
  TResp& F(int reg, float v) { PutFloatInResponse(b, Pos(reg), v); return *this; }
  TResp& W(int reg, uint16_t v) { PutUINT16InResponse(b, Pos(reg), v); return *this; }
  operator const Bytes&() const { return b; }
};

}  // namespace dravo::test
