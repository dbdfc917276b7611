/*
 * Computes the point labels of the flow table, reads typed numbers at double precision, words
 * entry errors and fills one half of the table from the other. The mirror fill changes no table
 * itself: it returns a list of texts to set, plus the entry it stopped at. Its numbers go through
 * ParseDecimalExact, except the zero point's Δt, which ParseDecimal reads. Arrays are indexed from
 * 0, while the point numbers handed out count from 1.
 */
#include "RashodMath.h"

#include <charconv>
#include <cmath>

#include "Extended.h"
#include "NumberText.h"

namespace dravo {

namespace {

// Fraction of Q Max that point k (index k-1) stands for, in percent.
constexpr std::array<int, kRashodPoints> kRashodPercent = {-100, -75, -45, -25, -10, -5, 0, 5, 10, 25, 45, 75, 100};

}  // namespace

// Index for index the same order as kRashodPercent: these texts are shown while Q Max is unknown,
// those numbers are multiplied once it is known, so the two must change together.
const std::array<const char*, kRashodPoints> kRashodPercentLabel = {
    "-100%", "-75%", "-45%", "-25%", "-10%", "-5%", "0%", "5%", "10%", "25%", "45%", "75%", "100%"};

std::array<std::string, kRashodPoints> RashodPointLabels(float qMax, std::string_view dec) {
  std::array<std::string, kRashodPoints> out;
  const bool known = qMax > 0;  // NaN included in "not known"
  for (int k = 0; k < kRashodPoints; ++k) {
    if (!known) {
      out[k] = kRashodPercentLabel[k];
    } else if (k == 6) {
      out[k] = "0 кг/ч";
    } else {
      // ±0.45, ±0.10 and ±0.05 are the nearest extended values, as the labels were always
      // made; the division rounds to exactly those.
      const TExtended f = TExtended::FromInt(kRashodPercent[k]) / TExtended::FromInt(100);
      // With Q Max 450, the 25% point gives 112.5 and is labelled 112, while the -75% point gives
      // -337.5 and is labelled -338, since halves go to the even neighbour.
      const TExtended v = (TExtended(qMax) * f).RoundToInt();
      out[k] = FormatMask(v.ToDouble(), "#.#", dec) + " кг/ч";
    }
  }
  return out;
}

namespace {

// Each lambda returns how many bytes to drop, and 0 ends its loop. The no-break space takes two
// bytes in UTF-8, so it must be removed as a pair; the size test in blankBack keeps `size() - 2`
// from wrapping round on a shorter text.
std::string_view Trim(std::string_view t) {
  auto blankFront = [&] {
    if (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n')) return 1;
    if (t.substr(0, 2) == "\xC2\xA0") return 2;
    return 0;
  };
  auto blankBack = [&] {
    if (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n')) return 1;
    if (t.size() >= 2 && t.substr(t.size() - 2) == "\xC2\xA0") return 2;
    return 0;
  };
  while (int n = blankFront()) t.remove_prefix(n);
  while (int n = blankBack()) t.remove_suffix(n);
  return t;
}

}  // namespace

std::optional<double> ParseDecimalExact(std::string_view text) {
  if (!ParseDecimal(text)) return std::nullopt;
  std::string s(Trim(text));
  for (char& c : s)
    if (c == ',') c = '.';
  // std::from_chars takes neither a leading plus nor a comma as separator, hence the replacement
  // above and this skip: "+12,5" is read as 12.5 from index 1.
  size_t from = (!s.empty() && s[0] == '+') ? 1 : 0;
  double v = 0;
  const auto r = std::from_chars(s.data() + from, s.data() + s.size(), v);
  // A number outside the range of double, or characters left over after it, gives no value rather
  // than a partial one.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string RashodBadFieldMessage(const TRashodField& f, std::string_view pointLabel, std::string_view text) {
  std::string where;
  switch (f.column) {
    case TRashodColumn::QMax:
      where = "Поле \"Q Max (кг/ч)\"";
      break;
    case TRashodColumn::Etalon:
    case TRashodColumn::Pribor:
      where = "Точка " + std::to_string(f.point) + " (" + std::string(pointLabel) + "), столбец \"" +
              (f.column == TRashodColumn::Etalon ? "Проливная (кг/ч)" : "Δt (нс)") + "\"";
      break;
    case TRashodColumn::Coefficient:
      where = std::string("Коэффициент \"") + f.coeff + "\"";
      break;
  }
  return BadNumberMessage(where, text);
}

std::string BadNumberMessage(std::string_view where, std::string_view text) {
  // Blankness is judged on the trimmed text, so an entry of spaces counts as not set; the other
  // message quotes the text untrimmed.
  if (Trim(text).empty()) return std::string(where) + ": значение не задано!";
  return std::string(where) + ": значение '" + std::string(text) + "' не является числом!";
}

std::string PointFieldWhere(std::string_view name) {
  // Only a comma followed by a space splits the name, and only the first such pair; a bare comma
  // stays part of the text.
  const size_t comma = name.find(", ");
  if (comma == std::string_view::npos) return "Поле \"" + std::string(name) + "\"";
  return "Точка " + std::string(name.substr(0, comma)) + ", столбец \"" + std::string(name.substr(comma + 2)) + "\"";
}

TMirrorOutcome RashodMirrorFill(int answer, const std::array<std::string, kRashodPoints>& etalon,
                                const std::array<std::string, kRashodPoints>& pribor, std::string_view dec) {
  TMirrorOutcome out;
  if (answer != MirrorForwardFromReverse && answer != MirrorReverseFromForward) return out;
  // The zero point is read before anything is mirrored, so an unreadable Z yields no sets at all,
  // not even the references that do not need it.
  const auto z = ParseDecimal(pribor[6]);
  if (!z) {
    out.badText = pribor[6];  // the zero point's Δt, as badField has it
    return out;
  }
  // Source and target indexes for i = 1 … 6.
  const auto source = [&](int i) { return answer == MirrorForwardFromReverse ? i - 1 : 13 - i; };
  // For i = 1, forward from reverse reads index 0 (point 1) and sets index 12 (point 13); the
  // other answer swaps them. With i up to 6, index 6, the zero point, is never a source or a
  // target.
  const auto target = [&](int i) { return answer == MirrorForwardFromReverse ? 13 - i : i - 1; };
  for (int i = 1; i <= 6; ++i) {
    const auto v = ParseDecimalExact(etalon[source(i)]);
    if (!v) {
      out.badText = etalon[source(i)];
      out.badField = {TRashodColumn::Etalon, source(i) + 1};
      return out;
    }
    out.sets.push_back({false, target(i) + 1, FormatGeneral(-*v, dec, 15)});
  }
  // Mirror about the zero point, not about Δt = 0: the zero point holds the offset.
  const double twoZ = 2.0 * static_cast<double>(*z);
  for (int i = 1; i <= 6; ++i) {
    const auto v = ParseDecimalExact(pribor[source(i)]);
    if (!v) {
      out.badText = pribor[source(i)];
      out.badField = {TRashodColumn::Pribor, source(i) + 1};
      return out;
    }
    // With Z = 2 and a source Δt of -98, the target gets 4 + 98 = 102, as far above Z as the
    // source is below it. If a Δt is bad, the six reference sets are already in the list.
    out.sets.push_back({true, target(i) + 1, FormatGeneral(twoZ - *v, dec, 15)});
  }
  return out;
}

}  // namespace dravo
