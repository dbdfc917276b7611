// One line of the traffic log per frame on the wire: time, direction, bytes, meaning.
// Plain C++: the log window and the --log file share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ProtokolUSB.h"

namespace dravo {

enum class TTrafficDir { Tx, Rx, Dropped };

// What a request frame asks for: the block and its registers, or what it writes
// (command codes by name).
std::string DescribeRequest(const uint8_t* f, size_t n);
// What a response frame is: its block, the record it decodes into and that record's
// values ("ответ R_Main -> TQ_main: статус 0, Qm 7.256, …").
std::string DescribeResponse(const uint8_t* f, size_t n);

// "<ms>  TX  1F 00 ...  чтение R_Main: R1, 24 рег." Bytes the assembler skipped are
// "мусор, N байт"; more than kLogHexMax of them are cut in the hex column.
std::string FormatTrafficLine(long long ms, TTrafficDir dir, const uint8_t* f, size_t n);

constexpr size_t kLogHexMax = 128;

}  // namespace dravo
