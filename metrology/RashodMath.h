// Flow-table arithmetic of the flow calibration tab: point labels from Q Max, the
// mirror fill, and the texts of entry errors. Plain C++: no Qt here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravo {

constexpr int kRashodPoints = 13;

// Point labels while Q Max is unknown ("-100%" … "100%").
extern const std::array<const char*, kRashodPoints> kRashodPercentLabel;

// The 13 point labels for Q Max: percentages when Q Max is not positive; otherwise
// "0 кг/ч" for point 7 and Round(Q Max × f(k)) in kg/h for the others, the product in
// extended precision, halves to the even neighbour.
std::array<std::string, kRashodPoints> RashodPointLabels(float qMax, std::string_view dec);

// A field of the flow table.
enum class TRashodColumn { QMax, Etalon, Pribor, Coefficient };
struct TRashodField {
  TRashodColumn column;
  int point = 0;    // 1 … 13 for Etalon and Pribor
  char coeff = 0;   // 'A' … 'D' for Coefficient
};

// "Точка 5 (-10%), столбец \"Проливная (кг/ч)\": значение 'abc' не является числом!"
// and the like, the columns named by their headings on screen; `pointLabel` is the
// label the point shows now.
std::string RashodBadFieldMessage(const TRashodField& f, std::string_view pointLabel,
                                  std::string_view text);

// "<where>: значение 'abc' не является числом!", or "<where>: значение не задано!" for
// an empty text.
std::string BadNumberMessage(std::string_view where, std::string_view text);
// Where a field of a two-point table is, from its name "~ 20 °C, Температура (°C)":
// "Точка ~ 20 °C, столбец \"Температура (°C)\""; a name without a comma: "Поле \"name\"".
std::string PointFieldWhere(std::string_view name);

// Mirror fill. Answers of the dialog.
enum TMirrorFill { MirrorCancel = 0, MirrorForwardFromReverse = 1, MirrorReverseFromForward = 2 };

struct TMirrorSet {
  bool pribor;  // false: reference column, true: Δt column
  int point;    // 1 … 13
  std::string text;
};
struct TMirrorOutcome {
  std::vector<TMirrorSet> sets;       // in the order they are made
  std::optional<std::string> badText; // the text the fill stopped at, if any
  TRashodField badField{TRashodColumn::Pribor, 7};  // and its field
};

// Fills one half of the table from the other: reference(14 − i) := −reference(i) and
// Δt(14 − i) := 2·Z − Δt(i), Z the Δt of point 7 (the zero point), or the other way
// round. References first, then Δt. The fill stops at the first text that is not a
// number; the sets made before it stand. Entries take "." or ",".
TMirrorOutcome RashodMirrorFill(int answer, const std::array<std::string, kRashodPoints>& etalon,
                                const std::array<std::string, kRashodPoints>& pribor,
                                std::string_view dec);

// An entry at full (double) precision: same grammar as ParseDecimal, which it uses to
// decide what is a number.
std::optional<double> ParseDecimalExact(std::string_view text);

}  // namespace dravo
