#include "SredSdvig.h"

namespace dravo {

float TSredSdvig::AddValue(float val) {
  Arr_Sr[FCnt] = val;
  if (++FCnt >= kLen) FCnt = 0;
  if (FFilled < kLen) ++FFilled;
  double sum = 0.0;
  for (float v : Arr_Sr) sum += double(v);
  // Divide by the samples actually held: an average of the first few samples must not
  // read as a fraction of the value (it could be copied into a calibration point).
  FSred = float(sum / double(FFilled));
  return FSred;
}

}  // namespace dravo
