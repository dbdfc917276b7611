#include "Verdict.h"

#include <cmath>

#include "NumberText.h"

namespace dravo {

std::optional<double> ParseTolerance(std::string_view text) {
  const auto v = ParseDecimal(text);
  if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
  return double(*v);  // the same float as an error's text gives: 0,3 passes 0,300%
}

std::optional<bool> RowPasses(std::string_view reducedError, double limit) {
  // The grid shows "0,300%".
  while (!reducedError.empty() && (reducedError.back() == '%' || reducedError.back() == ' ')) reducedError.remove_suffix(1);
  const auto v = ParseDecimal(reducedError);
  if (!v || std::isnan(*v)) return std::nullopt;
  // The error is shown rounded; its text is what the operator and the report see.
  return std::fabs(double(*v)) <= limit;
}

std::string VerdictWord(bool pass) { return pass ? "годен" : "не годен"; }

}  // namespace dravo
