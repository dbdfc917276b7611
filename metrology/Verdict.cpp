/*
 * Judges the verification table from its entries and puts the outcome into words. JudgePoverka
 * parses the tolerance and Q Max once, then checks for each filled row that the last recalculation
 * used the same values before it judges the reduced error. The outcome is a kind plus counts, and
 * the two text functions only translate that, sharing the wording for a bad Q Max and for stale
 * rows.
 */
#include "Verdict.h"

#include <cmath>

#include "NumberText.h"

namespace dravo {

std::optional<double> ParseTolerance(std::string_view text) {
  const auto v = ParseDecimal(text);
  // NaN passes a `<= 0` test as false, so finiteness has to be checked separately.
  if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
  return double(*v);  // the same float as an error's text gives: 0,3 passes 0,300%
}

std::optional<float> ParseVerdictQMax(std::string_view text) {
  const auto v = ParseDecimal(text);
  if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
  return v;
}

namespace {

// A row holding just spaces or tabs is no test point and cannot block the verdict.
bool Blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// An entry as the recalculation reads it.
std::optional<float> Entry(std::string_view text, std::string_view dec) {
  return ParseDecimal(NormaliseDecimal(text, dec));
}

}  // namespace

TPoverkaVerdict JudgePoverka(const std::vector<TVerdictRowIn>& rows, std::string_view qmaxText,
                             std::string_view toleranceText, std::string_view dec) {
  using K = TPoverkaVerdict::TKind;
  TPoverkaVerdict v;
  const std::optional<double> tol = ParseTolerance(toleranceText);
  // Q Max is parsed twice on purpose. A value such as 0 still parses here, so it can match the
  // row's basis and the row counts as computed; the stricter `qmax` then withholds the reduced
  // error and the verdict.
  const std::optional<float> qmaxAny = ParseDecimal(qmaxText);
  const std::optional<float> qmax = ParseVerdictQMax(qmaxText);
  int filled = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TVerdictRowIn& in = rows[i];
    TVerdictRow out;
    out.filled = !Blank(in.et) || !Blank(in.pr);
    if (out.filled) {
      ++filled;
      const auto et = Entry(in.et, dec);
      const auto pr = Entry(in.pr, dec);
      // The shown errors are stale once the row or Q Max changed after the recalculation.
      out.computed = et && pr && qmaxAny && in.computed && *in.computed == TPoverkaBasis{*et, *pr, *qmaxAny};
      // The number is the row's place in the whole table, blank rows included: if row 1 is blank
      // and row 2 is stale, 2 is listed.
      if (!out.computed) v.notComputed.push_back(int(i) + 1);
      if (out.computed) {
        out.err = PoverkaErrors(*et, *pr, *qmaxAny, dec);
        if (!qmax) out.err.red.clear();  // no reduced error without Q Max
      }
      if (out.computed && qmax && tol) {
        // Judged at the resolution the error is shown and reported with.
        const double red = std::round(double(PoverkaReduced(*et, *pr, *qmax)) * 1000.0) / 1000.0;
        out.pass = std::fabs(red) <= *tol;
        ++v.judged;
        v.failed += *out.pass ? 0 : 1;
      }
    }
    // Blank rows are kept too, so an index in `rows` is the same in the input and the result.
    v.rows.push_back(std::move(out));
  }
  // The order picks which cause is named. An unreadable Q Max also leaves the filled rows not
  // computed, so BadQMax must be tested before NotComputed or the text would blame the rows.
  if (!tol) v.kind = K::BadTolerance;
  else if (filled == 0) v.kind = K::NoRows;
  else if (!qmax) v.kind = K::BadQMax;
  else if (!v.notComputed.empty()) v.kind = K::NotComputed;
  else {
    v.kind = K::Judged;
    // Here the tolerance and Q Max are valid and the filled rows are all computed, so `judged`
    // equals `filled` and is above zero; a pass never comes from an empty table.
    v.pass = v.failed == 0;
  }
  return v;
}

namespace {

std::string NoVerdictText(const TPoverkaVerdict& v) {
  using K = TPoverkaVerdict::TKind;
  switch (v.kind) {
    case K::BadQMax:
      return "Заключения нет: Q Max не является числом больше нуля";
    case K::NotComputed: {
      // Rows 2 and 5 give "(строки 2, 5)"; a single row takes the singular noun.
      std::string s = v.notComputed.size() == 1 ? "Заключения нет: погрешности не пересчитаны (строка "
                                                 : "Заключения нет: погрешности не пересчитаны (строки ";
      for (size_t i = 0; i < v.notComputed.size(); ++i) s += (i ? ", " : "") + std::to_string(v.notComputed[i]);
      return s + ")";
    }
    default:
      return {};
  }
}

}  // namespace

std::string VerdictText(const TPoverkaVerdict& v) {
  using K = TPoverkaVerdict::TKind;
  switch (v.kind) {
    case K::BadTolerance:
      return "Допуск не является числом";
    case K::NoRows:
      return {};
    // `pass` is read unchecked: JudgePoverka sets it together with Judged, and whoever builds a
    // verdict by hand must do the same.
    case K::Judged:
      // «1 из 1 точки», «2 из 3 точек»: after «из» the noun follows the total.
      return "Заключение: " + VerdictWord(*v.pass) + " (" + std::to_string(v.judged - v.failed) + " из " +
             std::to_string(v.judged) + " " + std::string(Plural(v.judged, "точки", "точек", "точек")) + " в допуске)";
    default:
      return NoVerdictText(v);
  }
}

std::string VerdictLineText(const TPoverkaVerdict& v) {
  using K = TPoverkaVerdict::TKind;
  switch (v.kind) {
    case K::BadTolerance:
      return "Заключения нет: допуск не является числом";
    case K::NoRows:
      return "Заключение: нет строк с погрешностями";
    case K::Judged:
      return "Заключение: " + VerdictWord(*v.pass);
    default:
      return NoVerdictText(v);
  }
}

std::string VerdictWord(bool pass) { return pass ? "годен" : "не годен"; }

}  // namespace dravo
