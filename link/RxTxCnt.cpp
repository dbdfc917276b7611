/*
 * Formats both counters as status text, with trailing blanks as spacing.
 */
#include "RxTxCnt.h"

namespace dravo {

std::string TRxTxCnt::GetString() const {
  return "Tx:" + std::to_string(FTX_cnt) + "  Rx:" + std::to_string(FRX_cnt) + "  ";
}

}  // namespace dravo
