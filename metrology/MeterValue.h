// Whether a value may go into the meter: every path that writes (typed fields, a
// configuration load, a history restore, dravoctl) asks this one check before its
// first frame. Plain C++: no Qt here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravo {

// What a value means, for its physical range; `Any` is only held to be a number.
enum class TQuantity { Any, Density, Temperature, FlowMax, Flag };

// The quantity of a register by its configuration name ("Plotnost_FIX" → Density).
TQuantity QuantityOfRegister(std::string_view name);

// Why `v` may not go to the meter as a `q` («не число», «должна быть больше 0 кг/м³»);
// empty when it may.
std::string ValueRefusal(TQuantity q, float v);

struct TRefusedValue {
  std::string field;  // as the operator sees it: a label, or a register of a file
  float value;
  std::string why;
};

// The refused among `values` (one quantity per value; missing ones are `Any`).
struct TBoundValue {
  std::string field;
  float value;
  TQuantity quantity = TQuantity::Any;
};
std::vector<TRefusedValue> RefusedValues(const std::vector<TBoundValue>& values);

// «Ничего не записано: значение не годится для прибора:» and one line per value.
std::string RefusedValuesMessage(const std::vector<TRefusedValue>& r, std::string_view dec);

}  // namespace dravo
