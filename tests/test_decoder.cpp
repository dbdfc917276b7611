#include <gtest/gtest.h>

#include "Decoder.h"
#include "ResponseFixture.h"

using namespace dravo;
using dravo::test::TResp;

namespace {

const std::string kComma = ",";

template <class T>
T As(const Bytes& f) {
  TDecoded d = DecodeFrame(f.data(), f.size(), kComma);
  EXPECT_TRUE(std::holds_alternative<T>(d));
  return std::holds_alternative<T>(d) ? std::get<T>(d) : T{};
}

bool Refused(const Bytes& f) {
  return std::holds_alternative<std::monostate>(DecodeFrame(f.data(), f.size(), kComma));
}

}  // namespace

TEST(Decoder, MainBlockFieldsMasksAndAgc) {
  TResp r(R_Main);
  r.W(1, 65535).F(2, 12.3456f).F(4, -0.0004f).F(6, 998.5f).F(8, 35.125f).F(10, -0.126f)
      .F(12, 141.23456f).F(14, 1.0f).W(20, 25500);
  const auto q = As<TQ_main>(r);
  EXPECT_EQ(q.Status, "65535");
  EXPECT_EQ(q.Rashod_M, "12,346");
  EXPECT_EQ(q.Rashod_O, "0,000");  // no "-0,000"
  EXPECT_EQ(q.Plotnost, "998,5");
  EXPECT_EQ(q.TempMCU, "35,13");   // 35.125 is exact: half away from zero
  EXPECT_EQ(q.TempTube, "-0,13");
  EXPECT_EQ(q.FRQ, "141,2346");
  EXPECT_EQ(q.TimePostCer0, "1,0000");
  EXPECT_EQ(q.ARU, "100,00");

  struct { uint16_t raw; const char* text; } agc[] = {{0, "0,00"}, {12750, "50,00"}, {25500, "100,00"}};
  for (auto a : agc) EXPECT_EQ(As<TQ_main>(TResp(R_Main).W(20, a.raw)).ARU, a.text) << a.raw;
}

TEST(Decoder, SettingsFlagIsAnyNonZero) {
  const auto off = As<TQ_settings>(TResp(RW_Settings).F(2, 1.0f).W(4, 0));
  EXPECT_EQ(off.Plotnost_FIX, "1,00");
  EXPECT_FALSE(off.Plotnost_FIX_En);
  for (uint16_t w : {1, 2, 256, 65535})
    EXPECT_TRUE(As<TQ_settings>(TResp(RW_Settings).W(4, w)).Plotnost_FIX_En) << w;
  // The device's own example answer after writing 1.0 and 1.
  const Bytes ex = {0x1F, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x01, 0x55};
  const auto q = As<TQ_settings>(ex);
  EXPECT_EQ(q.Plotnost_FIX, "1,00");
  EXPECT_TRUE(q.Plotnost_FIX_En);
}

TEST(Decoder, SharedRecordsTellTheirBlockApart) {
  const auto pts = As<TQ_kalibr_Termo>(TResp(RW_Termo).F(5, 20.5f).F(7, 8820).F(9, 60).F(11, 10420.25f));
  EXPECT_FALSE(pts.Kf);
  EXPECT_EQ(pts.Temp_20 + "|" + pts.ADC_20 + "|" + pts.Temp_60 + "|" + pts.ADC_60,
            "20,50|8820,00|60,00|10420,25");
  EXPECT_EQ(pts.A, "");

  const auto kf = As<TQ_kalibr_Termo>(TResp(R_Termo_Kf).F(16, 0.1f).F(18, -200.0f));
  EXPECT_TRUE(kf.Kf);
  EXPECT_EQ(kf.A, "0,100000001490116");
  EXPECT_EQ(kf.B, "-200");
  EXPECT_EQ(kf.Temp_20, "");

  const auto z = As<TQ_kalibr_0_Termo>(TResp(RW_0_Termo).F(13, 21).F(15, 2.05f).F(17, 59).F(19, 4.0f));
  EXPECT_FALSE(z.Kf);
  EXPECT_EQ(z.t_20 + "|" + z.t_60, "2,05|4,00");
  const auto zk = As<TQ_kalibr_0_Termo>(TResp(R_0_Termo_Kf).F(32, 1.5f).F(34, 0.05f));
  EXPECT_TRUE(zk.Kf);
  EXPECT_EQ(zk.A, "1,5");

  const auto fk = As<TQ_Rashod_Kf>(TResp(R_Rashod_Kf).F(36, 1).F(38, 2).F(40, 3).F(42, 1e-7f));
  EXPECT_TRUE(fk.Kf);
  EXPECT_EQ(fk.A + "|" + fk.B + "|" + fk.C, "1|2|3");
  EXPECT_EQ(fk.D, "1,0000000116861E-7");  // the single nearest 1e-7, to 15 digits
  EXPECT_EQ(fk.Q_Max, "");
  EXPECT_EQ(fk.Etalon[0], "");

  TResp tab(RW_Rashod);
  tab.F(21, 1000.0f);
  for (int k = 0; k < 13; ++k) tab.F(23 + 2 * k, -1000.0f + 1000.0f * k / 6).F(49 + 2 * k, 0.5f * k - 3);
  const auto t = As<TQ_Rashod_Kf>(tab);
  EXPECT_FALSE(t.Kf);
  EXPECT_EQ(t.Q_Max, "1000");
  EXPECT_EQ(t.Q_Max_Float, 1000.0f);
  EXPECT_EQ(t.Etalon[0], "-1000");
  EXPECT_EQ(t.Etalon[1], "-833,333");
  EXPECT_EQ(t.Etalon[12], "1000");
  EXPECT_EQ(t.Pribor[0], "-3");
  EXPECT_EQ(t.Pribor[7], "0,5");
  EXPECT_EQ(t.Pribor[12], "3");
  EXPECT_EQ(t.A, "");
}

TEST(Decoder, LiveSamples) {
  const auto adc = As<TQ_kalibr_Termo_ADC>(TResp(R_Termo_ADC).F(28, 8862.375f));
  EXPECT_EQ(adc.ADC_str, "8862,38");
  EXPECT_EQ(adc.ADC_float, 8862.375f);

  const auto ns = As<TQ_kalibr_Termo_ns>(TResp(R_Termo_ns).F(10, 21.5f).F(14, 99.0f).F(30, 2.075f));
  EXPECT_EQ(ns.T_str, "21,50");
  EXPECT_EQ(ns.T_float, 21.5f);
  EXPECT_EQ(ns.ns_float, 2.075f);
  EXPECT_EQ(ns.ns_str, "2,08");  // the single 2.075 is 2.0750000476…

  const auto q = As<TQ_kalibr_Rashod>(TResp(R_Q_Ns).F(2, 500.25f).F(14, 5.1234f));
  EXPECT_TRUE(q.type_Q_Ns);
  EXPECT_EQ(q.Q_Qm_str, "500,250");
  EXPECT_EQ(q.Q_Ns_str, "5,123");
  EXPECT_EQ(q.Q_Ns_float, 5.1234f);
  EXPECT_EQ(q.sred_times_val, "");

  const auto s = As<TQ_kalibr_Rashod>(TResp(R_Q_Sred).F(44, 5.12345f).F(46, 30).F(48, 500.5f));
  EXPECT_FALSE(s.type_Q_Ns);
  EXPECT_EQ(s.sred_times_val, "5,123");
  EXPECT_EQ(s.Time_ms, "30");
  EXPECT_EQ(s.sred_Qm_val, "500,5");
  EXPECT_EQ(s.Q_Ns_str, "");
}

TEST(Decoder, NearMissesAreRefused) {
  const Bytes good = TResp(R_Main);
  auto with = [&](size_t i, uint8_t v) { Bytes b = good; b[i] = v; return b; };
  EXPECT_FALSE(Refused(good));
  EXPECT_TRUE(Refused(with(0, 0x1E))) << "start byte";
  EXPECT_TRUE(Refused(with(54, 0x54))) << "end byte";
  EXPECT_TRUE(Refused(with(2, 0x01))) << "address high byte";
  EXPECT_TRUE(Refused(with(4, 0x01))) << "count high byte";
  EXPECT_TRUE(Refused(with(1, 0x01))) << "R_Main read from the RW area";
  EXPECT_TRUE(Refused(Bytes(good.begin(), good.end() - 1))) << "one byte short";
  // Function 0x00, address 36, count 8 is the flow coefficients; 0x01/5/8 the thermometer
  // points; 0x00/5/8 is a block never read that way.
  Bytes b(23, 0);
  b[0] = 0x1F; b[22] = 0x55; b[5] = 8;
  b[1] = 0x00; b[3] = 36;
  EXPECT_TRUE(std::holds_alternative<TQ_Rashod_Kf>(DecodeFrame(b.data(), 23, kComma)));
  b[1] = 0x01; b[3] = 5;
  EXPECT_TRUE(std::holds_alternative<TQ_kalibr_Termo>(DecodeFrame(b.data(), 23, kComma)));
  b[1] = 0x00;
  EXPECT_TRUE(Refused(b));
  // An answer to a write (function 0x02) and tiny frames.
  EXPECT_TRUE(Refused({0x1F, 0x02, 0x00, 0x01, 0x00, 0x01, 0x55}));
  EXPECT_TRUE(Refused({0x1F}));
  EXPECT_TRUE(Refused({}));
}

TEST(Decoder, BadDeviceValuesGiveClearTexts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto q = As<TQ_main>(TResp(R_Main).F(2, nan).F(4, inf).F(6, -inf).F(8, 1e-45f).F(10, 3.4e38f));
  EXPECT_EQ(q.Rashod_M, "NaN");
  EXPECT_EQ(q.Rashod_O, "+Inf");
  EXPECT_EQ(q.Plotnost, "-Inf");
  EXPECT_EQ(q.TempMCU, "0,00");
  EXPECT_EQ(q.TempTube.size(), 39u + 3u);  // every integer digit, no exponent
}
