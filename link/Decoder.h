// Recognises a whole response frame by its shape and decodes it into its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "ProtokolUSB.h"
#include "Records.h"

namespace dravo {

// Index into kBlocks of the block whose response has this header and length, or -1.
// `hdr` holds at least 6 bytes: start, function, address, count.
int MatchShape(const uint8_t* hdr, size_t frameLen);
// The length of the response whose header is `hdr` (6 bytes), or 0 when no block has it.
int ShapeLength(const uint8_t* hdr);

using TDecoded = std::variant<std::monostate, TQ_main, TQ_settings, TQ_kalibr_Termo,
                              TQ_kalibr_Termo_ADC, TQ_kalibr_0_Termo, TQ_kalibr_Termo_ns,
                              TQ_Rashod_Kf, TQ_kalibr_Rashod>;

// Decodes one candidate frame; std::monostate when it is not a recognised response
// (wrong start or end byte, or a header/length that matches no block).
// `dec` is the locale's decimal separator.
TDecoded DecodeFrame(const uint8_t* f, size_t len, const std::string& dec);

// AGC percent as the device defines it, in single precision steps.
float AruPercent(uint16_t raw);

}  // namespace dravo
