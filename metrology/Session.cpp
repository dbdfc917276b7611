/*
 * Derives the state of a calibration session from its record: which writes remain unproved, which
 * step is next, how a verification is judged and what conclusion follows. Only TakeVerification
 * changes the session; the others compute their answer afresh from what they are given. Conclude
 * first consults HeldBack, then Passes, which rests on the point results of Judge. The last
 * functions build and check the parts of a document number.
 */
#include "Session.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Extended.h"
#include "KalibrMath.h"

namespace dravo::session {

namespace {

// As the error is shown and reported: 0,001 %.
double Shown(double percent) { return std::round(percent * 1000.0) / 1000.0; }

}  // namespace

std::vector<std::string> HeldBack(const TSession& s) {
  // Per kind, the last write that may have changed the meter decides.
  std::vector<std::pair<std::string, bool>> last;
  // Keeps one entry per kind and overwrites its result, so a failed write followed by a good one
  // of the same kind no longer holds the conclusion back. A good write of another kind does not
  // clear it.
  auto note = [&last](const std::string& kind, bool ok) {
    for (auto& k : last)
      if (k.first == kind) {
        k.second = ok;
        return;
      }
    last.emplace_back(kind, ok);
  };
  for (const TAdjustment& a : s.adjustments)
    if (a.wrote != "none") note(a.kind, a.ok);
  for (const TRecompute& r : s.recomputes) note("recompute", r.ok);
  std::vector<std::string> out;
  for (const auto& k : last)
    if (!k.second) out.push_back(k.first);
  return out;
}

// An empty text means the as-found verification may still be taken. The `ok` flag is not
// consulted: a failed write closes it too, since the meter may have changed.
std::string AsFoundLock(const TSession& s) {
  for (const TAdjustment& a : s.adjustments)
    if (a.wrote != "none")
      return "Поверка до калибровки закрыта: в сеансе уже есть запись в прибор, состояние «до калибровки» "
             "больше не измерить";
  if (!s.recomputes.empty())
    return "Поверка до калибровки закрыта: в сеансе уже был пересчет коэффициентов, состояние «до калибровки» "
           "больше не измерить";
  return {};
}

bool TakeVerification(TSession& s, bool asFound, TVerification v, TTimeMs now) {
  if (asFound && !AsFoundLock(s).empty()) return false;
  v.taken = now;
  std::optional<TVerification>& slot = asFound ? s.asFound : s.asLeft;
  // The earlier verification is copied to `superseded` before the slot is overwritten, so
  // repeating one loses nothing. A refused call returns before touching the session.
  if (slot) s.superseded.push_back({asFound, *slot, now});
  slot = std::move(v);
  return true;
}

TStep NextStep(const TSession& s) {
  if (!s.asFound) return TStep::AsFound;
  if (s.adjustments.empty() && s.recomputes.empty() && !s.asLeft) return TStep::Adjustment;
  if (!s.asLeft) return TStep::AsLeft;
  return TStep::Conclusion;
}

std::vector<TJudgedPoint> Judge(const TVerification& v) {
  std::vector<TJudgedPoint> out;
  const bool canReduce = v.qMax > 0 && std::isfinite(v.qMax);
  const bool reducedTol = v.reducedTolerance > 0 && std::isfinite(v.reducedTolerance);
  const bool relativeTol = v.relativeTolerance && *v.relativeTolerance > 0 && std::isfinite(*v.relativeTolerance);
  for (const TPoint& p : v.points) {
    TJudgedPoint j;
    const float abs = p.meter - p.reference;
    j.absolute = abs;
    if (p.reference != 0)
      j.relative = (TExtended(abs) / TExtended(p.reference) * TExtended::FromInt(100)).ToFloat();
    if (canReduce) j.reduced = PoverkaReduced(p.reference, p.meter, v.qMax);
    if (canReduce && reducedTol) j.reducedPass = std::fabs(Shown(j.reduced)) <= v.reducedTolerance;
    // When a relative tolerance applies, a point with reference 0 has no relative error and does
    // not pass.
    if (relativeTol) j.relativePass = j.relative && std::fabs(Shown(*j.relative)) <= *v.relativeTolerance;
    // The two criteria default differently: a reduced error that could not be judged fails the
    // point, while an absent relative tolerance does not count against it.
    j.pass = j.reducedPass.value_or(false) && j.relativePass.value_or(true);
    out.push_back(j);
  }
  return out;
}

// No value means "not judged", which Conclude reports as pending rather than as a failure. That is
// the case without points, or when Q Max or the reduced tolerance is unusable.
std::optional<bool> Passes(const TVerification& v) {
  const std::vector<TJudgedPoint> js = Judge(v);
  if (js.empty()) return std::nullopt;
  bool pass = true;
  for (const TJudgedPoint& j : js) {
    if (!j.reducedPass) return std::nullopt;
    pass = pass && j.pass;
  }
  return pass;
}

TConclusion Conclude(const TSession& s) {
  using K = TConclusion::TKind;
  // Unproved writes are tested first, so they withhold the conclusion even when the as-left
  // verification passes.
  if (!HeldBack(s).empty())
    return {K::Withheld, "Заключение не выдано: запись в прибор во время калибровки не прошла проверку"};
  if (!s.asLeft || s.asLeft->points.empty())
    return {K::Pending, "Заключение не выдано: нет поверки после калибровки"};
  const std::optional<bool> pass = Passes(*s.asLeft);
  if (!pass) return {K::Pending, "Заключение не выдано: поверка после калибровки не оценена (Q Max или допуск)"};
  return *pass ? TConclusion{K::Pass, "Заключение: годен"} : TConclusion{K::Fail, "Заключение: не годен"};
}

// Keeps letters, digits and inner hyphens in upper case: " -ab 1- " becomes "AB1". If nothing
// remains, "DL" is used, so a number never starts with its separator.
std::string BenchPrefix(std::string_view bench) {
  std::string prefix;
  for (const char c : bench)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') prefix += char(std::toupper(static_cast<unsigned char>(c)));
  while (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
  while (!prefix.empty() && prefix.front() == '-') prefix.erase(prefix.begin());
  if (prefix.empty()) prefix = "DL";
  return prefix;
}

// Accepts 1 to 8 characters, capital Latin letters and digits with at least one letter: "7A"
// passes, "123" and "a1" do not.
bool IsBenchCode(std::string_view code) {
  if (code.empty() || code.size() > 8) return false;
  bool letter = false;
  for (const char c : code) {
    if (c >= 'A' && c <= 'Z') letter = true;
    else if (c < '0' || c > '9') return false;
  }
  return letter;
}

// Prefix "dl", year 2000, sequence 7 and code "b2" give "DL-2000-B2-0007"; without a code the
// result is "DL-2000-0007". A sequence above 9999 is not cut, it just takes more digits.
std::string DocumentNumber(std::string_view benchPrefix, int year, int sequence, std::string_view benchCode) {
  std::string code;
  for (const char c : benchCode)
    if (std::isalnum(static_cast<unsigned char>(c))) code += char(std::toupper(static_cast<unsigned char>(c)));
  char tail[32];
  std::snprintf(tail, sizeof tail, "-%04d-", year);
  std::string out = BenchPrefix(benchPrefix) + tail;
  if (!code.empty()) out += code + '-';
  std::snprintf(tail, sizeof tail, "%04d", sequence);
  return out + tail;
}

}  // namespace dravo::session
