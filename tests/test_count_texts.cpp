// Counts in the program's messages take the Russian form their number asks for; a
// configuration's registers go by the names their windows give them.
#include <gtest/gtest.h>

#include "SaveCheck.h"
#include "TrafficText.h"
#include "Verdict.h"

namespace dravo {
namespace {

TEST(CountTexts, EveryMessageTakesTheFormOfItsNumber) {
  struct Case {
    int n;
    const char* verdict;  // the verification tab's verdict line, every point in tolerance
    const char* empty;    // the question before a save with empty fields
    const char* skipped;  // the traffic log's mark for lines it left out
    const char* dropped;  // a frame of noise on the line
  };
  const Case cases[] = {
      {1, "Заключение: годен (1 из 1 точки в допуске)", "1 пустое поле будет записано как 0. Продолжить?",
       "… пропущена 1 строка (пауза 10:00–10:01) …", "мусор, 1 байт"},
      {2, "Заключение: годен (2 из 2 точек в допуске)", "2 пустых поля будут записаны как 0. Продолжить?",
       "… пропущены 2 строки (пауза 10:00–10:01) …", "мусор, 2 байта"},
      {5, "Заключение: годен (5 из 5 точек в допуске)", "5 пустых полей будут записаны как 0. Продолжить?",
       "… пропущено 5 строк (пауза 10:00–10:01) …", "мусор, 5 байт"},
      {11, "Заключение: годен (11 из 11 точек в допуске)", "11 пустых полей будут записаны как 0. Продолжить?",
       "… пропущено 11 строк (пауза 10:00–10:01) …", "мусор, 11 байт"},
      {21, "Заключение: годен (21 из 21 точки в допуске)", "21 пустое поле будет записано как 0. Продолжить?",
       "… пропущена 21 строка (пауза 10:00–10:01) …", "мусор, 21 байт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    TPoverkaVerdict v;
    v.kind = TPoverkaVerdict::TKind::Judged;
    v.judged = c.n;
    v.pass = true;
    EXPECT_EQ(VerdictText(v), c.verdict);
    EXPECT_EQ(EmptyFieldsQuestion(c.n), c.empty);
    EXPECT_EQ(SkippedLinesMarker(c.n, "10:00", "10:01"), c.skipped);
    const std::vector<uint8_t> noise(size_t(c.n), 0x55);
    const std::string line = FormatTrafficLine("10:00:00.000", TTrafficDir::Dropped, noise.data(), noise.size());
    EXPECT_NE(line.find(std::string("  ") + c.dropped + "  |"), std::string::npos) << line;
  }
}

TEST(FieldNames, ConfigurationRegistersAreNamedAsTheirWindowsNameThem) {
  const auto points = RashodPointLabels(1000, ",");
  struct Case {
    const char* reg;
    const char* shown;
  };
  const Case cases[] = {
      {"Pribor_1", "точка 1 (-1000 кг/ч), Δt (нс)"},
      {"Etalon_13", "точка 13 (1000 кг/ч), Проливная (кг/ч)"},
      {"Q_Max", "Q Max (кг/ч)"},
      {"Zero_t_20", "Калибровка 0 по температуре: ~ 20 °C, Δt (нс)"},
      {"Termo_Temp_60", "Термометр: ~ 60 °C, Температура (°C)"},
      {"Plotnost_FIX", "Плотность"},
      {"Pribor_14", ""},
      {"Pribor_", ""},
      {"точка 1 (-1000 кг/ч), Δt (нс)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RegisterFieldName(c.reg, points), c.shown) << c.reg;
  EXPECT_EQ(RegisterFieldName("Pribor_1", RashodPointLabels(0, ",")), "точка 1 (-100%), Δt (нс)") << "Q Max unknown";
}

}  // namespace
}  // namespace dravo
