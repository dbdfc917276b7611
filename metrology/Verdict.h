// Pass or fail of the verification table. Every row is judged on errors computed from
// its own reference and device values with the current Q Max, never on the grid's
// texts. Plain C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KalibrMath.h"

namespace dravo {

// The limit of the reduced error in percent from the operator's text ("0,5" or "0.5"):
// a finite number above zero, else nothing.
std::optional<double> ParseTolerance(std::string_view text);

// Q Max as the verdict takes it: a number above zero, else nothing (no reduced error).
std::optional<float> ParseVerdictQMax(std::string_view text);

// The values a row's shown errors were computed from by the last recalculation.
struct TPoverkaBasis {
  float et = 0, pr = 0, qmax = 0;
  bool operator==(const TPoverkaBasis& o) const { return et == o.et && pr == o.pr && qmax == o.qmax; }
};

struct TVerdictRowIn {
  std::string et, pr;                      // columns 1 and 2 as they stand
  std::optional<TPoverkaBasis> computed;   // nothing: never recalculated
};

struct TVerdictRow {
  bool filled = false;    // a reference or a device value: a test point
  bool computed = false;  // its shown errors are those of its current values and Q Max
  TPoverkaErrors err;     // computed rows: the errors as texts (reduced empty without Q Max)
  std::optional<bool> pass;
};

struct TPoverkaVerdict {
  enum class TKind { NoRows, BadTolerance, BadQMax, NotComputed, Judged };
  TKind kind = TKind::NoRows;
  std::vector<TVerdictRow> rows;  // one per row given
  std::vector<int> notComputed;   // numbers (from 1) of the filled rows not computed
  int judged = 0, failed = 0;
  std::optional<bool> pass;       // only when every filled row was judged
};

// A row passes when its reduced error, at the resolution it is shown with (0,001 %),
// lies within ±limit. A verdict needs a valid tolerance, Q Max above zero and every
// filled row computed from its current values.
TPoverkaVerdict JudgePoverka(const std::vector<TVerdictRowIn>& rows, std::string_view qmaxText,
                             std::string_view toleranceText, std::string_view dec);

// The verdict line of the tab: "Заключение: годен (3 из 3 точек в допуске)", or why
// there is none ("" for an empty table).
std::string VerdictText(const TPoverkaVerdict& v);
// The same without the count, for the report.
std::string VerdictLineText(const TPoverkaVerdict& v);

// "годен" / "не годен".
std::string VerdictWord(bool pass);

}  // namespace dravo
