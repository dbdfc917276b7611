// The link counters shown in every status bar.
#pragma once

#include <cstdint>
#include <string>

namespace dravo {

class TRxTxCnt {
 public:
  TRxTxCnt() { Reset(); }
  void Reset() { FRX_cnt = 0; FTX_cnt = 0; }
  void IncRx() { ++FRX_cnt; }
  // Counts a read request when it goes out; the wire pacing is the send queue's.
  void IncTx() { ++FTX_cnt; }
  int32_t RX_cnt() const { return FRX_cnt; }
  int32_t TX_cnt() const { return FTX_cnt; }
  std::string GetString() const;

 private:
  int32_t FRX_cnt = 0;
  int32_t FTX_cnt = 0;
};

}  // namespace dravo
