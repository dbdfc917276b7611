// Pass or fail of a verification row: its reduced error against the limit. Plain C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravo {

// The limit of the reduced error in percent from the operator's text ("0,5" or "0.5"):
// a finite number above zero, else nothing.
std::optional<double> ParseTolerance(std::string_view text);

// A row passes when |reduced error| <= limit (the text may end in '%'); nothing when
// it is no number (a row without results).
std::optional<bool> RowPasses(std::string_view reducedError, double limit);

// "годен" / "не годен".
std::string VerdictWord(bool pass);

}  // namespace dravo
