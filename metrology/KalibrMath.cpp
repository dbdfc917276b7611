/*
 * Evaluates the flow cubic and prepares the numbers and texts for its chart, for a table of device
 * errors and for the clipboard. The chart functions all rest on GetRashod. CalcPoverka unifies the
 * separators, parses each row and hands it to PoverkaErrors, which takes the reduced error from
 * PoverkaReduced. The polynomial and the percentages are computed in TExtended, and results depend
 * on the arguments alone.
 */
#include "KalibrMath.h"

#include <algorithm>

#include "Extended.h"
#include "NumberText.h"

namespace dravo {

float GetRashod(float ns, const TFormCurveCreateData& d) {
  using E = TExtended;
  const E x(ns);
  // Each operation rounds to 64 bits, so regrouping the terms, for instance into Horner form, can
  // change the last digit of the result.
  const E r = (E(d.B) * x + E(d.A)) + E(d.C) * x * x + E(d.D) * x * x * x;
  return r.ToFloat();
}

std::vector<TCurvePoint> CurvePolynomPoints(const TFormCurveCreateData& d) {
  using E = TExtended;
  const float step = ((E(d.Pr[12]) - E(d.Pr[0])) / E::FromInt(100)).ToFloat();
  std::vector<TCurvePoint> pts;
  pts.reserve(101);
  for (int i = 0; i <= 100; ++i) {
    // x is computed from i, not by adding up steps, so rounding errors do not accumulate. With
    // Pr[0] = 0 and Pr[12] = 50 the step is 0.5 and i = 100 gives 50.
    const float x = (E::FromInt(i) * E(step) + E(d.Pr[0])).ToFloat();
    pts.push_back({x, GetRashod(x, d)});
  }
  // A table entered from the forward end has Pr[12] < Pr[0]; the chart wants x rising.
  if (step < 0) std::reverse(pts.begin(), pts.end());
  return pts;
}

// The deviation is reference minus curve, in % of Q Max, or in kg/h when Q Max is 0 and cannot
// divide. For y = 50.5, a curve value of 50 and Q Max 200 it is 0.5 / 200 * 100 = 0.25 %.
std::string CurveMarkText(double x, double y, const TFormCurveCreateData& d, std::string_view dec) {
  const TExtended dev = TExtended(y) - TExtended(GetRashod(static_cast<float>(x), d));
  if (d.Qmax == 0) return FormatMask(dev.ToDouble(), "##0.000", dec) + " кг/ч";
  return FormatMask((dev / TExtended(d.Qmax) * TExtended::FromInt(100)).ToDouble(), "##0.000", dec) + "%";
}

std::vector<TCurveMarkedPoint> CurveTablePoints(const TFormCurveCreateData& d, std::string_view dec) {
  std::vector<TCurveMarkedPoint> pts;
  pts.reserve(13);
  // The number is fixed before sorting, so a point keeps its table row; the stable sort leaves
  // equal Δt in table order.
  for (int k = 0; k < 13; ++k) pts.push_back({d.Pr[k], d.Et[k], k + 1, CurveMarkText(d.Pr[k], d.Et[k], d, dec)});
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  return pts;
}

std::string NormaliseDecimal(std::string_view text, std::string_view dec) {
  std::string s(text);
  char other;
  if (dec == ",") other = '.';
  else if (dec == ".") other = ',';
  else return s;  // a separator the entry parser does not know: leave the text as typed
  std::replace(s.begin(), s.end(), other, dec[0]);
  return s;
}

// Errors are device minus reference, the opposite sign to CurveMarkText. For et = 50, pr = 51,
// qmax = 200: absolute 1, relative 2 %, reduced 0.5 %. A zero et leaves the relative error unset.
TPoverkaErrors PoverkaErrors(float et, float pr, float qmax, std::string_view dec) {
  const float abs = pr - et;
  TPoverkaErrors e;
  e.abs = FormatMask(abs, "#0.000", dec);
  const TExtended hundred = TExtended::FromInt(100);
  if (et != 0) e.rel = FormatMask((TExtended(abs) / TExtended(et) * hundred).ToFloat(), "#0.000", dec) + "%";
  e.red = FormatMask(PoverkaReduced(et, pr, qmax), "#0.000", dec) + "%";
  return e;
}

float PoverkaReduced(float et, float pr, float qmax) {
  const float abs = pr - et;
  return qmax != 0 ? (TExtended(abs) / TExtended(qmax) * TExtended::FromInt(100)).ToFloat() : 0.0f;
}

TPoverkaCalc CalcPoverka(std::string_view qmaxText, const std::vector<TPoverkaRowIn>& rows,
                         std::string_view dec) {
  TPoverkaCalc c;
  const std::optional<float> qmax = ParseDecimal(qmaxText);
  if (!qmax) {
    c.error = "Правильно введите значение \"Q Max\".";
    return c;
  }
  c.rows.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const TPoverkaRowIn& in = rows[i];
    TPoverkaRowOut out;
    // A blank row still adds an entry, so output indices match input rows. A row with just one
    // cell filled is not skipped.
    if (in.et.empty() && in.pr.empty()) {
      c.rows.push_back(out);
      continue;
    }
    out.skipped = false;
    out.et = NormaliseDecimal(in.et, dec);
    out.pr = NormaliseDecimal(in.pr, dec);
    const std::string row = std::to_string(i + 1);
    const std::optional<float> et = ParseDecimal(out.et);
    if (!et) {
      c.error = "В строке № " + row + ", столбец \"Эталон\" не число!";
      return c;  // the rows before keep their results
    }
    const std::optional<float> pr = ParseDecimal(out.pr);
    if (!pr) {
      c.error = "В строке № " + row + ", столбец \"Прибор\" не число!";
      return c;
    }
    out.err = PoverkaErrors(*et, *pr, *qmax, dec);
    c.rows.push_back(std::move(out));
  }
  return c;
}

std::string PoverkaEtalonText(float et, std::string_view dec) { return FormatMask(et, "##0.000#######", dec); }

std::optional<std::string> PoverkaClipboardText(const TCellText& cell, int colCount, int rowCount,
                                                int col1, int row1, int col2, int row2) {
  // The rectangle is clamped to the table: columns 3 to 9 of a 5-column table become 3 to 4.
  // Reversed corners are not swapped; they give nullopt, as does an empty table.
  col1 = std::max(col1, 0);
  row1 = std::max(row1, 0);
  col2 = std::min(col2, colCount - 1);
  row2 = std::min(row2, rowCount - 1);
  if (col1 > col2 || row1 > row2) return std::nullopt;
  // The header is fixed, whatever the rectangle; spreadsheets built on it expect it so.
  std::string s =
      "Эталон\tПрибор\tΔt\tПогрешн. абсолют.\tПогрешн. относит. %\tПогрешн. привед. %\tПпримечание\r\n";
  for (int r = row1; r <= row2; ++r) {
    for (int c = col1; c <= col2; ++c) {
      if (c > col1) s += '\t';
      s += cell(c, r);
    }
    s += "\r\n";
  }
  return s;
}

}  // namespace dravo
