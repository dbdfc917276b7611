/*
 * Turns one complete response frame into a typed record, holding values as text, as raw floats or
 * as both. DecodeFrame checks the two end bytes, MatchShape finds the frame's position in kBlocks,
 * and that position selects the case that reads fields at fixed offsets through Reader.
 * ShapeLength serves the frame assembler earlier, when only the six header bytes may have arrived
 * and the length is still to be learned. No state is kept between calls.
 */
#include "Decoder.h"

#include "NumberText.h"

namespace dravo {

namespace {

constexpr const char* kM3 = "##0.000";
constexpr const char* kM2 = "##0.00";
constexpr const char* kM4 = "##0.0000";
// One decimal is always kept and up to three are shown: 1 gives 1.0 and 0.85 stays 0.85.
constexpr const char* kMDens = "##0.0##";
// No decimal is forced, so 3 gives 3 without a separator and 2.5 gives 2.5.
constexpr const char* kMTab = "##0.###";

// Borrows both the frame and the separator, so it must not outlive them. Offsets count from the
// start byte and are not checked here; the shape match has to come first.
struct Reader {
  const uint8_t* f;
  const std::string& dec;
  float F(size_t n) const { return GetFloatInBufer(f, n); }
  uint16_t W(size_t n) const { return GetUINT16InBufer(f, n); }
  std::string M(size_t n, const char* mask) const { return FormatMask(F(n), mask, dec); }
  // Keeps significant digits instead of fixed decimals: a coefficient of 0.001 would become 0.00
  // under kM2.
  std::string G(size_t n) const { return FormatGeneral(F(n), dec); }
};

}  // namespace

int ShapeLength(const uint8_t* h) {
  if (h[0] != kStartByte || h[2] != 0 || h[4] != 0) return 0;
  for (const TBlock& b : kBlocks)
    if (h[1] == uint8_t(b.fn) && h[3] == b.adr && h[5] == b.len) return b.responseBytes();
  return 0;
}

int MatchShape(const uint8_t* h, size_t len) {
  if (h[0] != kStartByte || h[2] != 0 || h[4] != 0) return -1;
  for (int i = 0; i < 12; ++i) {
    const TBlock& b = kBlocks[i];
    if (size_t(b.responseBytes()) == len && h[1] == uint8_t(b.fn) && h[3] == b.adr && h[5] == b.len)
      return i;
  }
  return -1;
}

// A raw 25500 becomes 255.0 and then 100 percent; the result is not clamped, so larger raw values
// go above 100.
float AruPercent(uint16_t raw) {
  // Two single-precision steps, as the device's own display rounds them.
  float x = float(double(raw) / 100.0);
  x = float(double(x) / 2.55);
  return x;
}

TDecoded DecodeFrame(const uint8_t* f, size_t len, const std::string& dec) {
  // The length test comes first because it guards f[len - 1] and the six header bytes read by
  // MatchShape.
  if (len < 7 || f[0] != kStartByte || f[len - 1] != kEndByte) return {};
  const int shape = MatchShape(f, len);
  if (shape < 0) return {};
  const Reader r{f, dec};
  // The case numbers are positions in kBlocks, so reordering that table means renumbering these
  // cases.
  switch (shape) {
    case 0: {  // R_Main
      TQ_main q;
      q.Status = std::to_string(r.W(7));
      q.Rashod_M = r.M(9, kM3);
      q.Rashod_O = r.M(13, kM3);
      q.Plotnost = r.M(17, kMDens);
      q.TempMCU = r.M(21, kM2);
      q.TempTube = r.M(25, kM2);
      q.FRQ = r.M(29, kM4);
      q.TimePostCer0 = r.M(33, kM4);
      q.ARU = FormatMask(AruPercent(r.W(45)), kM2, dec);
      return q;
    }
    case 1: {  // RW_Settings
      TQ_settings q;
      q.Plotnost_FIX_Float = r.F(7);
      q.Plotnost_FIX = r.M(7, kM2);
      q.Plotnost_FIX_En = r.W(11) != 0;
      return q;
    }
    case 2: {  // RW_Termo
      TQ_kalibr_Termo q;
      q.Temp_20 = r.M(7, kM2);
      q.ADC_20 = r.M(11, kM2);
      q.Temp_60 = r.M(15, kM2);
      q.ADC_60 = r.M(19, kM2);
      for (int i = 0; i < 4; ++i) q.Points[i] = r.F(7 + 4 * i);
      // Cases 2 and 3 fill different fields of the same record type; Kf tells the receiver which
      // set is valid.
      q.Kf = false;
      return q;
    }
    case 3: {  // R_Termo_Kf
      TQ_kalibr_Termo q;
      q.A = r.G(7);
      q.B = r.G(11);
      q.Kf = true;
      return q;
    }
    case 4: {  // R_Termo_ADC
      TQ_kalibr_Termo_ADC q;
      q.ADC_float = r.F(7);
      q.ADC_str = FormatMask(q.ADC_float, kM2, dec);
      return q;
    }
    case 5: {  // RW_0_Termo
      TQ_kalibr_0_Termo q;
      q.Temp_20 = r.M(7, kM2);
      q.t_20 = r.M(11, kM2);
      q.Temp_60 = r.M(15, kM2);
      q.t_60 = r.M(19, kM2);
      for (int i = 0; i < 4; ++i) q.Points[i] = r.F(7 + 4 * i);
      q.Kf = false;
      return q;
    }
    case 6: {  // R_0_Termo_Kf
      TQ_kalibr_0_Termo q;
      q.A = r.G(7);
      q.B = r.G(11);
      q.Kf = true;
      return q;
    }
    case 7: {  // R_Termo_ns
      TQ_kalibr_Termo_ns q;
      q.T_float = r.F(7);
      q.T_str = FormatMask(q.T_float, kM2, dec);
      q.ns_float = r.F(47);
      q.ns_str = FormatMask(q.ns_float, kM2, dec);
      return q;
    }
    case 8: {  // R_Rashod_Kf
      TQ_Rashod_Kf q;
      q.A = r.G(7);
      q.B = r.G(11);
      q.C = r.G(15);
      q.D = r.G(19);
      q.Kf = true;
      return q;
    }
    case 9: {  // RW_Rashod
      TQ_Rashod_Kf q;
      q.Q_Max_Float = r.F(7);
      q.Q_Max = FormatMask(q.Q_Max_Float, kMTab, dec);
      // Two consecutive tables of 13 four-byte floats: the first starts at 11 and ends where the
      // second begins, 11 + 4 * 13 = 63.
      for (int k = 0; k < 13; ++k) {
        q.Etalon_Float[k] = r.F(11 + 4 * k);
        q.Pribor_Float[k] = r.F(63 + 4 * k);
        q.Etalon[k] = FormatMask(q.Etalon_Float[k], kMTab, dec);
        q.Pribor[k] = FormatMask(q.Pribor_Float[k], kMTab, dec);
      }
      q.Kf = false;
      return q;
    }
    case 10: {  // R_Q_Ns
      TQ_kalibr_Rashod q;
      q.Q_Qm_float = r.F(7);
      q.Q_Qm_str = FormatMask(q.Q_Qm_float, kM3, dec);
      q.Q_Ns_float = r.F(31);
      q.Q_Ns_str = FormatMask(q.Q_Ns_float, kM3, dec);
      // Tells this record from the averaging one in case 11, which has the same type.
      q.type_Q_Ns = true;
      return q;
    }
    case 11: {  // R_Q_Sred
      TQ_kalibr_Rashod q;
      q.sred_times_val = r.M(7, kMTab);
      q.Time_ms = r.M(11, kMTab);
      q.sred_Qm_val = r.M(15, kMTab);
      q.type_Q_Ns = false;
      return q;
    }
  }
  return {};
}

}  // namespace dravo
