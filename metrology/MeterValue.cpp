/*
 * Decides whether a number may be written to the meter and words the refusal when it may not. A
 * register name is mapped to a quantity, the quantity selects the range test, and an empty text
 * from ValueRefusal means the value is accepted. RefusedValues applies that test to a list,
 * keeping its order, and RefusedValuesMessage turns the result into one text. Nothing is stored
 * between calls.
 */
#include "MeterValue.h"

#include <cmath>

#include "NumberText.h"

namespace dravo {

TQuantity QuantityOfRegister(std::string_view name) {
  if (name == "Plotnost_FIX") return TQuantity::Density;
  if (name == "Plotnost_FIX_En") return TQuantity::Flag;
  if (name == "Q_Max") return TQuantity::FlowMax;
  // The match may sit anywhere in the name, so "Termo_Temp_20" and "Zero_Temp_60" are both
  // temperatures, while "Termo_ADC_20" falls through to Any.
  if (name.find("_Temp_") != std::string_view::npos) return TQuantity::Temperature;
  return TQuantity::Any;
}

std::string ValueRefusal(TQuantity q, float v) {
  // NaN has to be caught before the switch: each comparison with it is false, so tests such as `v
  // < 0` would let it pass.
  if (std::isnan(v)) return "не число";
  if (std::isinf(v)) return "бесконечность, а не число";
  switch (q) {
    case TQuantity::Density:
      if (!(v > 0)) return "плотность должна быть больше 0 кг/м³";
      break;
    case TQuantity::Temperature:
      // Below absolute zero is no temperature; the float of -273.15 itself is allowed.
      if (v < -273.15f) return "температура ниже абсолютного нуля (−273,15 °C)";
      break;
    case TQuantity::FlowMax:
      // 0 is the meter's own "not set" (an empty field saves as 0).
      if (v < 0) return "Q Max не может быть отрицательным";
      break;
    case TQuantity::Flag:
      // Negative zero compares equal to 0 and is accepted as a flag.
      if (v != 0 && v != 1) return "флаг бывает только 0 или 1";
      break;
    case TQuantity::Any:
      break;
  }
  return {};
}

std::vector<TRefusedValue> RefusedValues(const std::vector<TBoundValue>& values) {
  std::vector<TRefusedValue> out;
  for (const TBoundValue& b : values) {
    std::string why = ValueRefusal(b.quantity, b.value);
    if (!why.empty()) out.push_back({b.field, b.value, std::move(why)});
  }
  return out;
}

std::string RefusedValuesMessage(const std::vector<TRefusedValue>& r, std::string_view dec) {
  std::string s = r.size() == 1 ? "Ничего не записано: значение не годится для прибора:"
                                : "Ничего не записано: значения не годятся для прибора:";
  for (const TRefusedValue& x : r) {
    const std::string text = std::isnan(x.value)   ? "nan"
                             : std::isinf(x.value) ? (x.value > 0 ? "inf" : "-inf")
                                                   : FormatGeneral(x.value, dec, 9);
    s += "\n  «" + x.field + "» = " + text + ": " + x.why;
  }
  return s;
}

}  // namespace dravo
