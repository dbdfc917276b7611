// Decoded device data: plain value records of display texts and numbers.
#pragma once

#include <string>

namespace dravo {

struct TQ_main {
  std::string Status, Rashod_M, Rashod_O, Plotnost, TempMCU, TempTube, FRQ, TimePostCer0, ARU;
};

struct TQ_settings {
  std::string Plotnost_FIX;
  float Plotnost_FIX_Float = 0.0f;  // the stored float itself, for checking a write
  bool Plotnost_FIX_En = false;
};

// The stored floats of the two-point tables come along with their texts, so that a
// save can be checked against what went out, bit for bit. Register order: the point
// at 20 °C (temperature, its second value), then the point at 60 °C.
struct TQ_kalibr_Termo {
  std::string Temp_20, Temp_60, ADC_20, ADC_60, A, B;
  bool Kf = false;
  float Points[4] = {};  // Temp_20, ADC_20, Temp_60, ADC_60
};

struct TQ_kalibr_0_Termo {
  std::string Temp_20, Temp_60, t_20, t_60, A, B;
  bool Kf = false;
  float Points[4] = {};  // Temp_20, t_20, Temp_60, t_60
};

struct TQ_kalibr_Termo_ADC {
  std::string ADC_str;
  float ADC_float = 0.0f;
};

struct TQ_kalibr_Termo_ns {
  std::string ns_str;
  float ns_float = 0.0f;
  std::string T_str;
  float T_float = 0.0f;
};

struct TQ_Rashod_Kf {
  std::string A, B, C, D;
  std::string Q_Max;
  float Q_Max_Float = 0.0f;
  std::string Etalon[13];  // Etalon_1 … Etalon_13
  std::string Pribor[13];  // Pribor_1 … Pribor_13
  float Etalon_Float[13] = {};  // the stored floats behind the texts
  float Pribor_Float[13] = {};
  bool Kf = false;
};

struct TQ_kalibr_Rashod {
  std::string Q_Ns_str;
  float Q_Ns_float = 0.0f;
  std::string Q_Qm_str;
  float Q_Qm_float = 0.0f;
  std::string sred_times_val, sred_Qm_val, Time_ms;
  bool type_Q_Ns = false;
};

}  // namespace dravo
