// A calibration session from as-found to as-left: who, with what reference, on which
// meter; the verification before, every checked save and recompute in between, the
// verification after; and the conclusion, judged from the values, never from texts.
// Plain C++, so the certificate's contents are tested without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::session {

// Times are milliseconds since the epoch (UTC); the certificate shows them local.
using TTimeMs = std::int64_t;

struct THeader {
  std::string documentNumber;  // "BENCH1-2026-0007"
  std::string operatorName;
  // The reference installation.
  std::string referenceName, referenceCertificate, referenceCertificateDate;
  std::optional<double> referenceUncertainty;  // expanded, percent
  // Medium and conditions.
  std::string medium;
  std::optional<double> mediumTemperature, mediumPressure, ambientTemperature;  // °C, МПа, °C
  // The meter: as on its nameplate, and as the program sees it.
  std::string model, nameplateSerial, identity;
  TTimeMs started = 0;
};

// One verification point: the reference and the meter's value, kg/h.
struct TPoint {
  float reference = 0, meter = 0;
  TTimeMs time = 0;
  double averagingS = 0;  // how long the averages were taken over
  int repeats = 1;
  std::string note;  // "Q Max", "0,5 Q Max" …
};

struct TVerification {
  TTimeMs taken = 0;                       // when it was taken into the session
  float qMax = 0;                          // kg/h, the reduced error's base
  double reducedTolerance = 0;             // percent, above zero
  std::optional<double> relativeTolerance;  // percent; nothing: not judged
  std::vector<TPoint> points;
};

// A checked save made in the session: what the meter held and what was written.
struct TAdjustment {
  TTimeMs time = 0;
  std::string kind;  // "termo", "zero", "rashod", "density", "flag"
  std::vector<std::string> names;
  std::vector<float> before, after;
  bool ok = false;  // the read-back matched
  std::string outcome;
  // How much of it reached the meter: "none" (the meter is unchanged), "part", "all";
  // empty when not known (an older record, a write cut off by a crash).
  std::string wrote;
};

// «Пересчет коэффициентов»: A–D read before and after.
struct TRecompute {
  TTimeMs time = 0;
  std::vector<float> before, after;  // 4 each when read
  bool ok = false;
};

enum class TStep { AsFound, Adjustment, AsLeft, Conclusion };

// A verification taken again: the earlier one stays in the record.
struct TSuperseded {
  bool asFound = false;
  TVerification verification;
  TTimeMs replaced = 0;
};

struct TSession {
  THeader header;
  std::optional<TVerification> asFound, asLeft;
  std::vector<TAdjustment> adjustments;
  std::vector<TRecompute> recomputes;
  std::vector<TSuperseded> superseded;  // in the order they were replaced
  bool closed = false;
};

// Why the as-found verification can no longer be taken (the session's first write to
// the meter made it final); empty while it can.
std::string AsFoundLock(const TSession& s);
// Takes `v` (taken at `now`) as the as-found or as-left verification; one taken before
// stays in the record as superseded. False, with nothing changed, for an as-found
// that AsFoundLock refuses.
bool TakeVerification(TSession& s, bool asFound, TVerification v, TTimeMs now);
// The kinds of write whose last attempt that reached the meter failed its check
// ("recompute" for «Пересчет коэффициентов»); a write that sent nothing holds nothing.
std::vector<std::string> HeldBack(const TSession& s);

// The step the checklist marks as the next one to do.
TStep NextStep(const TSession& s);

struct TJudgedPoint {
  double absolute = 0;                 // kg/h
  std::optional<double> relative;      // percent; nothing when the reference is 0
  double reduced = 0;                  // percent of Q Max
  std::optional<bool> reducedPass;     // nothing without a valid Q Max and tolerance
  std::optional<bool> relativePass;    // nothing when not judged
  bool pass = false;                   // every judged error within its tolerance
};
// Each error at the resolution it is shown with (0,001 %), within ±its tolerance.
std::vector<TJudgedPoint> Judge(const TVerification& v);
// Every point judged and within tolerance; nothing when it cannot be judged (no points,
// no Q Max, no tolerance).
std::optional<bool> Passes(const TVerification& v);

struct TConclusion {
  enum class TKind { Pending, Withheld, Pass, Fail };
  TKind kind = TKind::Pending;
  std::string text;  // "Заключение: годен", or why there is none
};
// Judged on the as-left verification; withheld while a save or recompute of the session
// failed its check (HeldBack), since the meter may then hold neither the old nor the new
// values, until a later checked write of the same kind succeeded.
TConclusion Conclude(const TSession& s);

// The prefix of a bench's document numbers: letters, digits and '-' of its name, upper
// case; "DL" when nothing is left. Numbers are counted per prefix and year.
std::string BenchPrefix(std::string_view bench);
// A bench's own code, unique among the lab's benches: 1 to 8 of A–Z and 0–9 with at
// least one letter (a code of digits alone could read as the year of a server's number).
bool IsBenchCode(std::string_view code);
// "PREFIX-2026-0007": the bench's prefix (letters, digits and '-' kept, others dropped;
// "DL" when nothing is left), the year and a four-digit sequence. With a bench code
// (letters and digits kept, upper case) "PREFIX-2026-CODE-0007": a number this bench
// counted on its own, which no other bench and no server can give.
std::string DocumentNumber(std::string_view benchPrefix, int year, int sequence, std::string_view benchCode = {});

}  // namespace dravo::session
