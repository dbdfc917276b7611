// A meter's configuration: every RW register that holds a setting or a calibration
// point, by name, as a file (JSON) and as values read from or written to the meter.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Decoder.h"
#include "ProtokolUSB.h"

namespace dravo::config {

// The four blocks that hold the meter's RW registers, in the order they are written.
enum TGroup { GSettings, GTermo, GZero, GRashod, kGroupCount };
const TBlock& GroupBlock(int group);

struct TRegister {
  QString name;    // "Termo_Temp_20"
  int rw = 0;      // first RW register
  bool word = false;
  int group = 0;
};
// Every register of a configuration, in register order.
const std::vector<TRegister>& Registers();
int IndexOf(const QString& name);  // -1 when unknown

// One value per register; nothing where the file or the read did not give one.
using TValues = std::vector<std::optional<float>>;

struct TConfig {
  QString meter, port, date, program;
  TValues values = TValues(Registers().size());
};

// The group's values out of its block record, in register order; nothing for a record
// of another block.
std::optional<std::vector<float>> GroupValues(int group, const TDecoded& record);
// The write frames of a group (RW_Settings: float and flag; the flow table: its
// seven blocks) for `v`, the group's values in register order.
void AppendGroupWrite(int group, const std::vector<float>& v, TRequestSeq& seq);

// The file: JSON with the meter, date, program and the registers by name.
QByteArray ToJson(const TConfig& c);
// Strict: any fault (not JSON, a register that is unknown, named twice or whose
// value is no number of its kind) gives nothing and `error`.
std::optional<TConfig> FromJson(const QByteArray& data, QString* error);

// Why the values the file names may not go into a meter (no number, a density of 0 or
// below, …), register by register; empty when they all may.
QString Refusal(const TConfig& c, const QString& dec = QStringLiteral("."));

// The name the windows give register i ("точка 1 (-1000 кг/ч), Δt (нс)" for Pribor_1):
// the flow points labelled by the Q Max among `values` when they hold one.
QString FieldName(int i, const TValues& values, const QString& dec);
// For texts about a file, which calls the values by their registers:
// "Pribor_1 «точка 1 (-1000 кг/ч), Δt (нс)»".
QString FileFieldName(int i, const TValues& values, const QString& dec);

// "RW2" for the register at index i, its value as the file writes it.
QString RegisterLabel(int i);
QString ValueText(int i, float v);
// The shortest text that reads back to the same float ("nan", "inf", "-inf" for those).
QString ShortFloat(float v);

// Registers where a and b differ (bit for bit), or where one of them has no value.
struct TDiff {
  int index;
  std::optional<float> a, b;
};
std::vector<TDiff> Compare(const TValues& a, const TValues& b);

}  // namespace dravo::config
