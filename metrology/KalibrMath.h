// The arithmetic behind the curve window and the verification table. Plain C++: no Qt.
// Texts come out with the decimal separator passed in (the user's locale).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CurveData.h"

namespace dravo {

// Q(ns) = A + B·ns + C·ns² + D·ns³ in kg/h, evaluated in extended precision as
// (B·ns + A) + C·ns·ns + D·ns·ns·ns and rounded to single, like the device does.
float GetRashod(float ns, const TFormCurveCreateData& d);

struct TCurvePoint {
  double x = 0;  // Δt, ns
  double y = 0;  // flow, kg/h
};

// The polynomial over the table's Δt range: 101 points from Pr[0] to Pr[12] in 100 equal
// steps, sorted by ascending x so the line runs left to right.
std::vector<TCurvePoint> CurvePolynomPoints(const TFormCurveCreateData& d);

// The mark of a table point: its deviation from the polynomial, (y − Q(x)) ÷ Q Max × 100,
// as "##0.000%". With Q Max 0 there is no percentage to give; the mark then shows the
// deviation itself in kg/h ("##0.000 кг/ч").
std::string CurveMarkText(double x, double y, const TFormCurveCreateData& d, std::string_view dec);

struct TCurveMarkedPoint {
  double x = 0;  // Δt of the point, ns
  double y = 0;  // reference flow, kg/h
  int k = 0;     // table point 1 … 13
  std::string mark;
};

// The 13 table points (Pr[k], Et[k]) with their marks, sorted by ascending x (points with
// the same Δt keep the table order).
std::vector<TCurveMarkedPoint> CurveTablePoints(const TFormCurveCreateData& d, std::string_view dec);

// ---- Verification table ----

// Entries of the verification table normalised to the locale's separator: the other one
// of "." and "," becomes `dec`.
std::string NormaliseDecimal(std::string_view text, std::string_view dec);

// The errors of one row as shown in columns 4–6: absolute "#0.000", relative "#0.000%"
// (empty when the reference is 0), reduced "#0.000%" (0 when Q Max is 0).
struct TPoverkaErrors {
  std::string abs, rel, red;
};
TPoverkaErrors PoverkaErrors(float et, float pr, float qmax, std::string_view dec);
// The reduced error in percent as column 6 shows it (0 when Q Max is 0).
float PoverkaReduced(float et, float pr, float qmax);

// One row of the grid as the computation sees it (columns 1 and 2).
struct TPoverkaRowIn {
  std::string et, pr;
};
struct TPoverkaRowOut {
  bool skipped = true;   // both entries empty: the row is left as it is
  std::string et, pr;    // the entries, normalised
  TPoverkaErrors err;
};
struct TPoverkaCalc {
  // Set when something did not convert: the computation stopped there, and `rows` holds
  // the rows before the bad one (none when Q Max is bad), which keep their results.
  std::optional<std::string> error;
  std::vector<TPoverkaRowOut> rows;  // one per input row done, in order
};
// The whole computation: Q Max first, then every row 1 … n in order. Row numbers in
// the messages count from 1.
TPoverkaCalc CalcPoverka(std::string_view qmaxText, const std::vector<TPoverkaRowIn>& rows,
                         std::string_view dec);

// The reference flow of a new row: "##0.000#######".
std::string PoverkaEtalonText(float et, std::string_view dec);

// Tab-separated text of the grid rectangle (col1, row1) … (col2, row2) under the fixed
// header line; every row of the rectangle (empty ones too), each line ended by CR LF.
// Clamped to the grid; nothing when the rectangle is empty.
using TCellText = std::function<std::string(int col, int row)>;
std::optional<std::string> PoverkaClipboardText(const TCellText& cell, int colCount, int rowCount,
                                                int col1, int row1, int col2, int row2);

}  // namespace dravo
