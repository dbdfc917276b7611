// Checking a save against its read-back, and the words for every way a save can end.
// Plain C++: no Qt here.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "MeterValue.h"
#include "RashodMath.h"

namespace dravo {

// One value a save sent, named as the operator sees its field.
struct TSentValue {
  std::string name;  // "точка 3 (-450 кг/ч), Δt (нс)"
  float sent;
  TQuantity quantity = TQuantity::Any;  // for the check before it goes out
};

struct TMismatch {
  std::string name;
  float sent;
  float held;
};

// The float that went out against the float that came back, bit for bit (a NaN that
// comes back as the same NaN is the same value; -0 is not +0).
bool SameBits(float a, float b);

// The values whose read-back differs; `held` holds one value per sent value, in order.
std::vector<TMismatch> CompareReadBack(const std::vector<TSentValue>& sent, const float* held);

// "Прибор хранит не то, что записано:" and one line per value, with both numbers.
std::string MismatchMessage(const std::vector<TMismatch>& m, std::string_view dec);

// Values the fields showed from an earlier read (`sent` holds them) that the meter no
// longer holds, by the read just before a save: nothing is written, the operator
// reads again. `held` holds one value per entry, in order.
std::string HeldOtherwiseMessage(const std::vector<TMismatch>& m, std::string_view dec);
// The read just before a save got no answer: nothing is written.
std::string NoOldValuesMessage();

// The flow table goes out in seven blocks and is then read back (two reads). What the
// operator is told when the link breaks: `delivered` blocks proved to have reached the
// meter (a later frame went out after them), and with `unsure` the block after them,
// handed to the system, that may or may not have reached it before the link broke.
std::string RashodLinkLostMessage(size_t delivered, bool unsure);
// The same for a two-point table (one write, two reads).
std::string TwoPointLinkLostMessage(size_t delivered, bool unsure);
// The read-back did not come.
std::string NoReadBackMessage();

// The question before a save that would write empty fields as 0 (n > 0), with the
// Russian plural: "1 пустое поле будет записано как 0", "3 пустых поля будут …".
std::string EmptyFieldsQuestion(int n);

// Names of the table fields, as their headings and labels show them.
std::string RashodFieldName(int field, std::string_view pointLabel);  // 0 Q Max, 1…13 refs, 14…26 Δt
// The four points of the two-point tables, in the order they are written.
extern const std::array<const char*, 4> kTermoFieldNames;  // "~ 20 °C, Температура (°C)", …
extern const std::array<const char*, 4> kZeroFieldNames;   // "~ 20 °C, Δt (нс)", …

// The name the windows give the value that a configuration file calls by its register:
// "Pribor_1" is "точка 1 (-1000 кг/ч), Δt (нс)" with the flow tab's point labels
// `points` (RashodPointLabels), "Zero_t_20" is "Калибровка 0 по температуре: ~ 20 °C,
// Δt (нс)" (the tab, as the thermometer's points read the same). Empty for a name that
// is no register.
std::string RegisterFieldName(std::string_view reg, const std::array<std::string, kRashodPoints>& points);

}  // namespace dravo
