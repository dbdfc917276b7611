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

// "18:15:03.120  TX  чтение R_Main: R1, 24 рег.  |  1F 00 00 01 00 18 55": the meaning
// before the bytes, so that a line reads at a window's width. `time` is the line's clock
// text. Bytes the assembler skipped are "мусор, 3 байта" (in the count's own form); more
// than kLogHexMax of them are cut in the hex column.
std::string FormatTrafficLine(const std::string& time, TTrafficDir dir, const uint8_t* f, size_t n);

// The line that stands for `n` lines a pause of the log let go, from `from` to `to`
// (clock texts); an empty `to`: the pause goes on.
// "… пропущено 12 строк (пауза 18:15:03.120–18:15:10.004) …"
std::string SkippedLinesMarker(long long n, const std::string& from, const std::string& to);

constexpr size_t kLogHexMax = 128;

}  // namespace dravo
