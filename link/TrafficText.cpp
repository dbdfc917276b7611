/*
 * Turns raw link frames into readable log text, keeping no state between calls. FormatTrafficLine
 * picks the description by direction, then appends the bytes in hex. A request is named by
 * comparing its header with kBlocks. A response is named by the index from MatchShape, which
 * selects both the block name and the kRecordOf entry, so the two tables must keep the same order;
 * its decoded record then goes through TValues. Unrecognised input yields a fallback text, not an
 * error.
 */
#include "TrafficText.h"

#include "Decoder.h"
#include "NumberText.h"

namespace dravo {

namespace {

// The record each block decodes into, in kBlocks order.
const char* const kRecordOf[12] = {
    "TQ_main",           "TQ_settings",          "TQ_kalibr_Termo",       "TQ_kalibr_Termo, Kf",
    "TQ_kalibr_Termo_ADC", "TQ_kalibr_0_Termo",  "TQ_kalibr_0_Termo, Kf", "TQ_kalibr_Termo_ns",
    "TQ_Rashod_Kf, Kf",  "TQ_Rashod_Kf",         "TQ_kalibr_Rashod, Q_Ns", "TQ_kalibr_Rashod, Sred"};

const char* CommandName(unsigned code) {
  switch (code) {
    case CMD_Restart: return "перезагрузка";
    case CMD_Recalc: return "пересчет коэффициентов";
    case CMD_SredReset: return "сброс усреднения";
    case CMD_SredStart: return "старт усреднения";
    case CMD_SredStop: return "стоп усреднения";
    default: return "неизвестная";
  }
}

// Header words come high byte first: 00 18 gives 0 * 256 + 24 = 24.
unsigned Word(const uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }

std::string Regs(char area, unsigned adr, unsigned cnt) {
  return std::string(area == 'R' ? "R" : "RW") + std::to_string(adr) + ", " + std::to_string(cnt) +
         " рег.";
}

}  // namespace

std::string DescribeRequest(const uint8_t* f, size_t n) {
  // The smallest request is 7 bytes: start, function, two of address, two of count, end. Testing
  // the length first keeps f[n - 1] and the header reads below inside the frame.
  if (n < 7 || f[0] != kStartByte || f[n - 1] != kEndByte) return "неизвестный кадр";
  const unsigned fn = f[1], adr = Word(f + 2), cnt = Word(f + 4);
  if (fn == unsigned(Fn::ReadR) || fn == unsigned(Fn::ReadRW)) {
    const char area = fn == unsigned(Fn::ReadR) ? 'R' : 'W';
    // Function, first register and count must all match; a read of part of a block gets the bare
    // register range.
    for (const TBlock& b : kBlocks)
      if (unsigned(b.fn) == fn && b.adr == adr && b.len == cnt)
        return std::string("чтение ") + b.name + ": " + Regs(area, adr, cnt);
    return "чтение " + Regs(area, adr, cnt);
  }
  if (fn != unsigned(Fn::WriteRW)) return "неизвестная функция " + std::to_string(fn);
  // One register makes 6 header bytes + 2 of payload + the end byte = 9; other sizes are described
  // as an ordinary write.
  if (adr == RW_Command && cnt == 1 && n == 9) {
    const unsigned code = f[6] | (unsigned(f[7]) << 8);  // payload low byte first
    return "команда " + std::to_string(code) + " (" + CommandName(code) + ")";
  }
  std::string s = "запись " + Regs('W', adr, cnt);
  // Blocks are listed under their read function, so a write is looked up among the ReadRW ones.
  // Only its first register must lie inside: a block at 10 with length 4 matches writes starting
  // at 10 to 13.
  for (const TBlock& b : kBlocks)
    if (b.fn == Fn::ReadRW && adr >= b.adr && adr < unsigned(b.adr + b.len))
      return s + " (" + b.name + ")";
  return s;
}

namespace {

// The values of a record, named as the windows name them, with "." as the separator.
struct TValues {
  // Empty text makes DescribeResponse stop after the record name. std::visit needs an overload for
  // each alternative of the variant, or it does not compile.
  std::string operator()(const std::monostate&) const { return {}; }
  std::string operator()(const TQ_main& q) const {
    return "статус " + q.Status + ", Qm " + q.Rashod_M + ", Qv " + q.Rashod_O + ", плотность " + q.Plotnost +
           ", T " + q.TempTube + ", T MCU " + q.TempMCU + ", f " + q.FRQ + ", Δt " + q.TimePostCer0 + ", АРУ " +
           q.ARU;
  }
  std::string operator()(const TQ_settings& q) const {
    return "плотность " + q.Plotnost_FIX + (q.Plotnost_FIX_En ? ", используется" : ", не используется");
  }
  std::string operator()(const TQ_kalibr_Termo& q) const {
    // Kf tells which of two contents the record carries: coefficients or measured points.
    if (q.Kf) return "A " + q.A + ", B " + q.B;
    return "~20 °C: T " + q.Temp_20 + ", АЦП " + q.ADC_20 + "; ~60 °C: T " + q.Temp_60 + ", АЦП " + q.ADC_60;
  }
  std::string operator()(const TQ_kalibr_0_Termo& q) const {
    if (q.Kf) return "A " + q.A + ", B " + q.B;
    return "~20 °C: T " + q.Temp_20 + ", Δt " + q.t_20 + "; ~60 °C: T " + q.Temp_60 + ", Δt " + q.t_60;
  }
  std::string operator()(const TQ_kalibr_Termo_ADC& q) const { return "АЦП " + q.ADC_str; }
  std::string operator()(const TQ_kalibr_Termo_ns& q) const { return "Δt " + q.ns_str + ", T " + q.T_str; }
  std::string operator()(const TQ_Rashod_Kf& q) const {
    if (q.Kf) return "A " + q.A + ", B " + q.B + ", C " + q.C + ", D " + q.D;
    std::string s = "Q Max " + q.Q_Max + "; эталон";
    for (const std::string& e : q.Etalon) s += " " + e;
    s += "; Δt";
    for (const std::string& p : q.Pribor) s += " " + p;
    return s;
  }
  std::string operator()(const TQ_kalibr_Rashod& q) const {
    if (q.type_Q_Ns) return "Δt " + q.Q_Ns_str + ", Q " + q.Q_Qm_str;
    return "Δt сред. " + q.sred_times_val + ", Q сред. " + q.sred_Qm_val + ", время " + q.Time_ms;
  }
};

}  // namespace

std::string DescribeResponse(const uint8_t* f, size_t n) {
  const int i = n >= 6 ? MatchShape(f, n) : -1;
  if (i < 0) return "неизвестный ответ";
  std::string s = std::string("ответ ") + kBlocks[i].name + " -> " + kRecordOf[i];
  const std::string values = std::visit(TValues{}, DecodeFrame(f, n, "."));
  return values.empty() ? s : s + ": " + values;
}

std::string FormatTrafficLine(const std::string& time, TTrafficDir dir, const uint8_t* f, size_t n) {
  std::string s = time;
  s += dir == TTrafficDir::Tx ? "  TX  " : "  RX  ";
  switch (dir) {
    case TTrafficDir::Tx: s += DescribeRequest(f, n); break;
    case TTrafficDir::Rx: s += DescribeResponse(f, n); break;
    case TTrafficDir::Dropped: s += "мусор, " + CountText(n, "байт", "байта", "байт"); break;
  }
  s += "  |  ";
  // Only skipped bytes are cut: 128 print whole, 129 print as the first 128 and dots.
  if (dir == TTrafficDir::Dropped && n > kLogHexMax) {
    s += HexBytes(f, kLogHexMax) + " ...";
  } else {
    s += HexBytes(f, n);
  }
  return s;
}

std::string SkippedLinesMarker(long long n, const std::string& from, const std::string& to) {
  // «пропущена 1 строка», «пропущены 3 строки», «пропущено 5 строк».
  const std::string when = to.empty() ? "пауза с " + from + ", продолжается" : "пауза " + from + "–" + to;
  // Verb and noun are both chosen from n, so they agree in number.
  return "… " + std::string(Plural(n, "пропущена", "пропущены", "пропущено")) + " " +
         CountText(n, "строка", "строки", "строк") + " (" + when + ") …";
}

}  // namespace dravo
