// Calibration sessions as the records store keeps them, for the tests of the lists of
// sessions (the window and dravoctl): two meters, two periods, open and closed, one whose
// body does not read. Their times are Vladivostok's, far east of UTC, where a local day
// is not a UTC day: the tests run in that zone.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QList>
#include <QTimeZone>
#include <optional>

#include "RecordStore.h"
#include "Session.h"
#include "SessionFile.h"

namespace dravo::test {

inline constexpr char kSessionZone[] = "Asia/Vladivostok";
inline constexpr char kMeterA[] = "SIM-0001";  // the simulated meter's identity
inline constexpr char kMeterB[] = "DRV-77";

inline QDateTime EastTime(int month, int day, int h, int m) {
  return QDateTime(QDate(2026, month, day), QTime(h, m), QTimeZone(QByteArray(kSessionZone)));
}

// A session as the keeper writes it; `asLeftOff` the as-left error (nothing: not taken).
inline session::TSession SessionBody(const char* number, const char* meter, std::optional<float> asLeftOff,
                                     int points = 3) {
  session::TSession s;
  session::THeader& h = s.header;
  h.documentNumber = number;
  h.operatorName = "Петров П. П.";
  h.referenceName = "УПМ-2000";
  h.referenceUncertainty = 0.05;
  h.medium = "вода";
  h.mediumTemperature = 20.4;
  h.model = "DRAVO-25";
  h.nameplateSerial = "250117";
  h.identity = meter;
  h.started = EastTime(3, 2, 10, 0).toMSecsSinceEpoch();
  const auto ver = [&](float off, int n) {
    session::TVerification v;
    v.qMax = 1000;
    v.reducedTolerance = 0.25;
    const float refs[] = {1000, 500, 100, 50, 25};
    for (int i = 0; i < n; ++i)
      v.points.push_back({refs[i % 5], refs[i % 5] * (1 + off), h.started + i * 60000, 30, 1, "Q"});
    return v;
  };
  s.asFound = ver(0.008f, 3);
  s.adjustments.push_back(
      {h.started + 600000, "rashod", {"Q Max", "Эталон 1"}, {1000, 980.5f}, {1000, 981.25f}, true, "", "all"});
  if (asLeftOff) s.asLeft = ver(*asLeftOff, points);
  return s;
}

inline records::TSessionRow SessionRow(const session::TSession& s, const char* bench, const QDateTime& opened,
                                       const QDateTime& updated, bool closed) {
  records::TSessionRow r;
  r.id = QString::fromStdString(s.header.documentNumber) + QStringLiteral("-id");
  r.meter = QString::fromStdString(s.header.identity);
  r.documentNumber = QString::fromStdString(s.header.documentNumber);
  r.bench = QString::fromUtf8(bench);
  r.opened = opened;
  r.updated = updated;
  r.closed = closed;
  r.body = QString::fromUtf8(QJsonDocument(sessionfile::ToJson(s)).toJson(QJsonDocument::Compact));
  return r;
}

// The closed session whose certificate is produced again: enough points for two pages.
inline session::TSession ClosedSession() { return SessionBody("VM-2026-0001", kMeterA, 0.001f, 60); }

// Newest opened last: VM-2026-0001 (A, closed, passes), 0002 (B, closed, fails, opened in
// the 10th's last minute), 0003 (A, open, opened in the 11th's first minute), 0004 (B,
// closed, its body damaged).
inline QList<records::TSessionRow> FourSessions() {
  records::TSessionRow damaged = SessionRow(SessionBody("VM-2026-0004", kMeterB, 0.001f), "СТЕНД-2",
                                            EastTime(3, 20, 9, 0), EastTime(3, 20, 11, 0), true);
  // Whole JSON, but a value in it is no number.
  damaged.body = QStringLiteral(R"({"header": {"documentNumber": "VM-2026-0004"}, "asLeft": {"qMax": "1000,5x"}})");
  return {SessionRow(ClosedSession(), "СТЕНД-1", EastTime(3, 2, 10, 0), EastTime(3, 2, 12, 30), true),
          SessionRow(SessionBody("VM-2026-0002", kMeterB, 0.01f), "СТЕНД-1", EastTime(3, 10, 23, 59),
                     EastTime(3, 11, 0, 30), true),
          SessionRow(SessionBody("VM-2026-0003", kMeterA, std::nullopt), "СТЕНД-2", EastTime(3, 11, 0, 1),
                     EastTime(3, 11, 8, 0), false),
          damaged};
}

}  // namespace dravo::test
