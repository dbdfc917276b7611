// The calibration history: one record per save of calibration points, what the meter
// held before and what was written. The records live in the records store
// (RecordService.h); this file holds the record itself, its JSON form, the value texts,
// and the older JSON-lines file per meter that the store imports once.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <QString>
#include <QStringList>
#include <vector>

#include "MeterValue.h"

namespace dravo {

class TDM_1;

namespace history {

// What a record is about; also picks the save that can restore it.
inline constexpr char kTermo[] = "termo";    // thermometer points
inline constexpr char kZero[] = "zero";      // zero by temperature points
inline constexpr char kRashod[] = "rashod";  // flow table (Q Max, 13 references, 13 Δt)
inline constexpr char kDensity[] = "density";
inline constexpr char kFlag[] = "flag";      // whether the meter uses the fixed density
inline constexpr char kConfig[] = "config";  // a configuration file written into the meter

// How much of a save reached the meter (TRecord::wrote).
inline constexpr char kWroteNone[] = "none";
inline constexpr char kWrotePart[] = "part";
inline constexpr char kWroteAll[] = "all";

struct TRecord {
  QDateTime time;
  QString meter;
  QString kind;
  QStringList names;            // one per value, as the operator sees the field
  std::vector<float> oldValues;  // empty when the meter's values did not come
  std::vector<float> newValues;
  bool ok = false;               // the save's check passed
  QString outcome;               // the result text of the save
  // How much of it reached the meter: "none" (the meter is as it was), "part", "all";
  // empty when not known (older records).
  QString wrote;
  // Kept by the records store: the record's own id (a UUID, so that sending it twice
  // keeps it once), the bench's host name and the operator.
  QString id, bench, oper;
  // Read back from a file: the values as the file holds them, and why the record cannot
  // be trusted (a value that is no number, counts that do not match); empty when sound.
  QStringList oldTexts, newTexts;
  QString damage;
};

// "Калибровка термометра" and so on.
QString KindTitle(const QString& kind);

// The meter's identity as the open link knows it: its serial, else the port name.
QString MeterOf(const TDM_1& dm);

// A file name made from the identity, which comes from outside: letters, digits,
// '-' and '_' only (anything else becomes '_'), at most 48 of them; when anything was
// replaced or cut, or the name is one Windows keeps for a device (NUL, COM1…), a hash
// of the whole identity follows so that two meters never share a file. Never empty,
// never with a path separator or "..".
QString SafeFileStem(const QString& meterId);

// The folder (AppDataLocation/history) and a meter's file in it.
QString Folder();
QString FileFor(const QString& meterId);

// Appends the record to its meter's file (the older history files). False with
// `error` set when it cannot.
bool Append(const TRecord& r, QString* error);

// What a meter's file holds.
struct TLoaded {
  QList<TRecord> records;  // newest first
  int damagedLines = 0;    // lines that are no record (a line cut by a crash), skipped
  QString error;           // the file cannot be read; no records then
};
// Reads `path` for the meter's records; a missing file is an empty history. Touches
// nothing but the file: it may run on any thread.
TLoaded Read(const QString& path, const QString& meterId);

// A record as one JSON object, and back; false when the object is no record. A value
// that is no number leaves NaN in its place and says so in `damage`.
QJsonObject ToJson(const TRecord& r);
bool FromJson(const QJsonObject& o, TRecord* r);
// One line of a history file; false when it is no record at all.
bool ParseLine(const QByteArray& line, TRecord* r);

// What value `i` of a record of `kind` means, for the check before it goes to the meter:
// the temperatures of the two-point tables, Q Max of the flow table, the density.
TQuantity ValueQuantity(const QString& kind, size_t i);

// The record's names as the windows show them: a value named by its register (a
// configuration written before the names were the windows' own) gets its field's name,
// the flow points labelled by the record's Q Max.
QStringList ShownNames(const TRecord& r, const QString& dec);

// Why the record's «Было в приборе» cannot go back into the meter; empty when it can.
QString RestoreRefusal(const TRecord& r);

// One value as the file keeps it: the shortest text that reads back to the same
// float ("nan", "inf" and "-inf" for those).
QString FloatText(float v);
// As a record keeps it: FloatText, but a NaN other than the plain one keeps its bits
// ("nan:0x7fa00001"), so that what a meter held comes back exactly.
QString KeptText(float v);
// The reverse of both, strict: the whole text is one number (or "nan", "nan:0x" and
// eight hex digits of a NaN, "inf", "-inf"); false for anything else.
bool ReadFloat(const QString& text, float* v);

}  // namespace history
}  // namespace dravo
