// Moving average of the last 30 samples of one live value. Plain C++: no Qt here.
#pragma once

#include <array>
#include <cstdint>

namespace dravo {

class TSredSdvig {
 public:
  static constexpr int kLen = 30;
  // Adds one sample and returns the new average.
  float AddValue(float val);
  float Sred() const { return FSred; }
  int Count() const { return FFilled; }  // samples held, 0 … 30
  int CNT() const { return FCnt; }       // slot the next sample overwrites

 private:
  std::array<float, kLen> Arr_Sr{};
  int32_t FCnt = 0;
  int FFilled = 0;
  float FSred = 0.0f;
};

}  // namespace dravo
