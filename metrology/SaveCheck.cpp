/*
 * Compares what a save sent with what the meter holds, and composes the operator's messages for a
 * mismatch, a lost link or a missing answer. CompareReadBack produces the list that
 * MismatchMessage or HeldOtherwiseMessage prints. The link-loss messages depend on how much is
 * proved delivered and whether one more block is in doubt. The field-naming functions translate
 * field numbers and register names into on-screen wording.
 */
#include "SaveCheck.h"

#include <cstdint>
#include <cstring>

#include "NumberText.h"

namespace dravo {

// The bits are copied with memcpy because reading a float through an integer pointer would break
// the aliasing rules of C++.
bool SameBits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

// The caller must supply at least as many floats in `held` as there are entries in `sent`, since
// no length is passed to check. An empty result means every value matched.
std::vector<TMismatch> CompareReadBack(const std::vector<TSentValue>& sent, const float* held) {
  std::vector<TMismatch> out;
  for (size_t i = 0; i < sent.size(); ++i)
    if (!SameBits(sent[i].sent, held[i])) out.push_back({sent[i].name, sent[i].sent, held[i]});
  return out;
}

// Both numbers are printed with 9 digits, enough to tell neighbouring floats apart; with fewer, a
// mismatch in the last bit could show the same number twice.
std::string MismatchMessage(const std::vector<TMismatch>& m, std::string_view dec) {
  std::string s = "Прибор хранит не то, что записано:";
  for (const TMismatch& x : m)
    s += "\n  " + x.name + ": записано " + FormatGeneral(x.sent, dec, 9) + ", в приборе " +
         FormatGeneral(x.held, dec, 9);
  s += "\nВведенные значения остались в полях.";
  return s;
}

std::string HeldOtherwiseMessage(const std::vector<TMismatch>& m, std::string_view dec) {
  std::string s = "Ничего не записано: прибор хранит не то, что показано в полях:";
  for (const TMismatch& x : m)
    s += "\n  " + x.name + ": в поле " + FormatGeneral(x.sent, dec, 9) + ", в приборе " + FormatGeneral(x.held, dec, 9);
  s += "\nВведенные значения остались в полях. Нажмите «Прочитать», чтобы прочитать заново, и проверьте их.";
  return s;
}

std::string NoOldValuesMessage() {
  return "Ничего не записано: прибор не ответил на чтение перед записью.\nВведенные значения остались в полях."
         "\nПроверьте связь и сохраните еще раз.";
}

namespace {

// The count also appears as a literal 7 in the texts of RashodLinkLostMessage, and kBlockFields
// must hold one entry per block; all of these change together.
constexpr int kBlocks = 7;
// What each block of the flow table write carries (the last one repeats Δt 10).
constexpr const char* kBlockFields[kBlocks] = {
    "Q Max, проливные 1–3", "проливные 4–7", "проливные 8–11", "проливные 12–13, Δt 1–2",
    "Δt 3–6",               "Δt 7–10",       "Δt 10–13"};

std::string Range(int from, int to) {
  return from == to ? std::to_string(from) : std::to_string(from) + "–" + std::to_string(to);
}

// The caller keeps both bounds within 1 … kBlocks, as they index kBlockFields unchecked; a `from`
// above `to` gives an empty text.
std::string Fields(int from, int to) {  // blocks from … to, 1-based
  std::string s;
  for (int b = from; b <= to; ++b) {
    if (!s.empty()) s += "; ";
    s += kBlockFields[b - 1];
  }
  return s;
}

// This is a plain pointer, so expressions that append it must begin with a std::string; two
// character pointers cannot be added.
const char* kKept = "Введенные значения остались в полях.";

}  // namespace

// Sorts the blocks into written, doubtful and not written. With 2 delivered and `unsure`, it names
// blocks 1–2 as written, block 3 as possibly lost and 4–7 as not written. With 0 delivered and
// `unsure`, the text opens with block 1 in doubt, and the meter may still hold the old table.
std::string RashodLinkLostMessage(size_t delivered, bool unsure) {
  const int k = int(delivered < size_t(kBlocks) ? delivered : size_t(kBlocks));
  // Once all seven blocks are proved delivered, there is no next block to doubt, so `unsure` is
  // ignored.
  const bool maybe = unsure && k < kBlocks;
  if (k == 0 && !maybe)
    return std::string("Связь с прибором потеряна: таблица не записана, прибор хранит прежнюю.\n") + kKept;
  if (k == kBlocks)
    return std::string("Таблица записана, но связь с прибором потеряна до проверки.\n") + kKept +
           "\nПосле восстановления связи прочитайте таблицу или сохраните ее еще раз.";
  std::string s = "Связь с прибором потеряна во время записи таблицы.\n";
  if (k > 0) s += (k == 1 ? "Записан блок " : "Записаны блоки ") + Range(1, k) + " из 7 (" + Fields(1, k) + ")";
  int next = k + 1;  // the first block that surely did not go out
  if (maybe) {
    s += k > 0 ? ", блок " : "Блок ";
    s += std::to_string(k + 1) + (k == 0 ? " из 7" : "") + " (" + Fields(k + 1, k + 1) + ") мог не дойти до прибора";
    ++next;
  }
  // After 6 delivered blocks and a doubtful seventh, `next` is 8 and this part is left out. It can
  // begin with a comma because the case with nothing written and nothing doubtful returned
  // earlier.
  if (next <= kBlocks)
    s += (next == kBlocks ? ", не записан блок " : ", не записаны блоки ") + Range(next, kBlocks) + " (" +
         Fields(next, kBlocks) + ")";
  return s + ".\nПрибор может хранить " + (k == 0 ? "прежнюю или " : "") + "частично записанную таблицу. " + kKept +
         "\nПосле восстановления связи нажмите «Сохранить», чтобы записать всю таблицу.";
}

// The points go out in a single write, so any non-zero `delivered` means all were written and
// `unsure` no longer matters.
std::string TwoPointLinkLostMessage(size_t delivered, bool unsure) {
  if (delivered == 0 && !unsure)
    return std::string("Связь с прибором потеряна: точки не записаны, прибор хранит прежние.\n") + kKept;
  if (delivered == 0)
    return std::string("Связь с прибором потеряна во время записи: точки могли не дойти до прибора, он может "
                       "хранить прежние.\n") +
           kKept + "\nПосле восстановления связи прочитайте точки и сохраните их еще раз.";
  return std::string("Точки записаны, но связь с прибором потеряна до проверки.\n") + kKept +
         "\nПосле восстановления связи прочитайте точки или сохраните их еще раз.";
}

std::string NoReadBackMessage() {
  return std::string("Прибор не ответил на проверку записи: неизвестно, что он теперь хранит.\n") + kKept +
         "\nПроверьте связь и сохраните еще раз.";
}

std::string EmptyFieldsQuestion(int n) {
  return CountText(n, "пустое поле", "пустых поля", "пустых полей") + " " +
         std::string(Plural(n, "будет записано", "будут записаны", "будут записаны")) + " как 0. Продолжить?";
}

std::string RashodFieldName(int field, std::string_view pointLabel) {
  if (field <= 0) return "Q Max (кг/ч)";
  const bool pribor = field > 13;
  // Field 13 is the reference of point 13, field 14 the Δt of point 1 and field 26 the Δt of point
  // 13. Nothing checks the upper end; the caller keeps to 26.
  const int k = pribor ? field - 13 : field;
  return "точка " + std::to_string(k) + " (" + std::string(pointLabel) + "), " +
         (pribor ? "Δt (нс)" : "Проливная (кг/ч)");
}

// The order must match the `termo` and `zero` register lists in RegisterFieldName, which pair with
// these names by index.
const std::array<const char*, 4> kTermoFieldNames = {"~ 20 °C, Температура (°C)", "~ 20 °C, Коды АЦП",
                                                     "~ 60 °C, Температура (°C)", "~ 60 °C, Коды АЦП"};
const std::array<const char*, 4> kZeroFieldNames = {"~ 20 °C, Температура (°C)", "~ 20 °C, Δt (нс)",
                                                    "~ 60 °C, Температура (°C)", "~ 60 °C, Δt (нс)"};

std::string RegisterFieldName(std::string_view reg, const std::array<std::string, kRashodPoints>& points) {
  if (reg == "Plotnost_FIX") return "Плотность";
  if (reg == "Plotnost_FIX_En") return "Использовать плотность";
  if (reg == "Q_Max") return RashodFieldName(0, {});
  // Returns the point number after the prefix, or 0 when the prefix differs, no digits follow,
  // another character appears or the number is outside 1 … 13.
  const auto point = [&](std::string_view prefix) {
    if (reg.substr(0, prefix.size()) != prefix) return 0;
    int k = 0;
    for (const char c : reg.substr(prefix.size())) {
      // The test on k stops a long run of digits before the int can overflow: "999999" is given up
      // at the third digit, when k is already 99.
      if (c < '0' || c > '9' || k > kRashodPoints) return 0;
      k = k * 10 + (c - '0');
    }
    return k >= 1 && k <= kRashodPoints ? k : 0;
  };
  if (const int k = point("Etalon_")) return RashodFieldName(k, points[size_t(k - 1)]);
  // The offset of 13 moves the point into the Δt range of field numbers: "Pribor_3" becomes field
  // 16, which RashodFieldName turns back into point 3.
  if (const int k = point("Pribor_")) return RashodFieldName(k + kRashodPoints, points[size_t(k - 1)]);
  static const char* const termo[] = {"Termo_Temp_20", "Termo_ADC_20", "Termo_Temp_60", "Termo_ADC_60"};
  static const char* const zero[] = {"Zero_Temp_20", "Zero_t_20", "Zero_Temp_60", "Zero_t_60"};
  for (size_t i = 0; i < 4; ++i) {
    if (reg == termo[i]) return std::string("Термометр: ") + kTermoFieldNames[i];
    if (reg == zero[i]) return std::string("Калибровка 0 по температуре: ") + kZeroFieldNames[i];
  }
  return {};
}

}  // namespace dravo
