/*
 * Converts a meter's register values between JSON text, the decoded block records and the write
 * frames of a request sequence. Everything hangs on one fixed register table: a position in it is
 * the index into TValues, and within a group the table order is also the order in which group
 * values are unpacked and sent. An empty optional means no value and is carried through as such,
 * while comparisons and float text work on exact bits.
 */
#include "ConfigFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "MeterValue.h"
#include "SaveCheck.h"

namespace dravo::config {

namespace {

// Written by ToJson and demanded by FromJson, so changing it makes files saved earlier unreadable.
const char kKind[] = "dravolink-configuration";

// The push order is a contract: GroupValues and AppendGroupWrite address values by position within
// the group. A float advances the register number by 2 and the word by 1, so the flag at 4 is
// followed by Termo_Temp_20 at 5, and Etalon_13 at 23 + 2 * 12 = 47 by Pribor_1 at 49.
std::vector<TRegister> MakeRegisters() {
  std::vector<TRegister> r;
  r.push_back({QStringLiteral("Plotnost_FIX"), 2, false, GSettings});
  r.push_back({QStringLiteral("Plotnost_FIX_En"), 4, true, GSettings});
  const char* termo[] = {"Termo_Temp_20", "Termo_ADC_20", "Termo_Temp_60", "Termo_ADC_60"};
  for (int i = 0; i < 4; ++i) r.push_back({QString::fromLatin1(termo[i]), 5 + 2 * i, false, GTermo});
  const char* zero[] = {"Zero_Temp_20", "Zero_t_20", "Zero_Temp_60", "Zero_t_60"};
  for (int i = 0; i < 4; ++i) r.push_back({QString::fromLatin1(zero[i]), 13 + 2 * i, false, GZero});
  r.push_back({QStringLiteral("Q_Max"), 21, false, GRashod});
  for (int k = 1; k <= 13; ++k) r.push_back({QStringLiteral("Etalon_%1").arg(k), 23 + 2 * (k - 1), false, GRashod});
  for (int k = 1; k <= 13; ++k) r.push_back({QStringLiteral("Pribor_%1").arg(k), 49 + 2 * (k - 1), false, GRashod});
  return r;
}

// Unlike ==, this finds a NaN equal to an identical NaN and tells 0 from -0.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

QString ShortFloat(float v) {
  if (std::isnan(v)) return QStringLiteral("nan");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  // The fewest significant digits, in plain decimals where a meter's values live.
  for (int p = 1; p <= 12; ++p) {
    // Precision grows until the text parses back to the same bits: 1500 fails with one digit and
    // passes at p = 2 as "1.5e+03".
    const QString g = QString::number(double(v), 'g', p);
    if (!SameBits(g.toFloat(), v)) continue;
    if (!g.contains(u'e') || v == 0) return g;
    const int e = int(std::floor(std::log10(std::fabs(double(v)))));
    if (e < -6 || e > 12) return g;
    // Turns the exponent form into plain decimals with the same digits: for 1500, e is 3 and p is
    // 2, so max(0, 2 - 1 - 3) = 0 decimals give "1500". The result is parsed once more, and g is
    // kept if the bits no longer match.
    const QString fixed = QString::number(double(v), 'f', std::max(0, p - 1 - e));
    return SameBits(fixed.toFloat(), v) ? fixed : g;
  }
  return QString::number(double(v), 'g', 9);
}

namespace {

// Accepts a float either as a JSON number or as text, since ToJson writes floats as text and JSON
// has no number for nan or inf. A word must be a JSON number; the text "1" is refused.
std::optional<float> ReadValue(const TRegister& r, const QJsonValue& j) {
  if (r.word) {
    if (!j.isDouble()) return std::nullopt;
    const double d = j.toDouble();
    if (d != 0 && d != 1) return std::nullopt;  // the meter knows only on and off
    return float(d);
  }
  if (j.isDouble()) {
    const double d = j.toDouble();
    // The limit is the largest finite float. A larger double must be stopped here because casting
    // it to float is undefined.
    if (!std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38) return std::nullopt;
    return float(d);
  }
  if (!j.isString()) return std::nullopt;
  const QString t = j.toString().trimmed();
  if (t == QLatin1String("nan")) return std::numeric_limits<float>::quiet_NaN();
  if (t == QLatin1String("inf")) return std::numeric_limits<float>::infinity();
  if (t == QLatin1String("-inf")) return -std::numeric_limits<float>::infinity();
  bool ok = false;
  const double d = t.toDouble(&ok);  // C locale: "." only
  if (!ok || !std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38) return std::nullopt;
  return float(d);
}

}  // namespace

// The table follows the TGroup order, and group is not range-checked: it must be from 0 to
// kGroupCount - 1.
const TBlock& GroupBlock(int group) {
  static const TBlock blocks[kGroupCount] = {RW_Settings, RW_Termo, RW_0_Termo, RW_Rashod};
  return blocks[group];
}

const std::vector<TRegister>& Registers() {
  static const std::vector<TRegister> r = MakeRegisters();
  return r;
}

int IndexOf(const QString& name) {
  const auto& regs = Registers();
  for (size_t i = 0; i < regs.size(); ++i)
    if (regs[i].name == name) return int(i);
  return -1;
}

// The variant must hold the record type that belongs to the group, otherwise the result is empty.
// For the last three groups a record with Kf set is also turned away.
std::optional<std::vector<float>> GroupValues(int group, const TDecoded& record) {
  switch (group) {
    case GSettings:
      if (const auto* s = std::get_if<TQ_settings>(&record))
        return std::vector<float>{s->Plotnost_FIX_Float, s->Plotnost_FIX_En ? 1.0f : 0.0f};
      break;
    case GTermo:
      if (const auto* t = std::get_if<TQ_kalibr_Termo>(&record); t && !t->Kf)
        return std::vector<float>(t->Points, t->Points + 4);
      break;
    case GZero:
      if (const auto* z = std::get_if<TQ_kalibr_0_Termo>(&record); z && !z->Kf)
        return std::vector<float>(z->Points, z->Points + 4);
      break;
    case GRashod:
      if (const auto* q = std::get_if<TQ_Rashod_Kf>(&record); q && !q->Kf) {
        std::vector<float> v{q->Q_Max_Float};
        v.insert(v.end(), q->Etalon_Float, q->Etalon_Float + 13);
        v.insert(v.end(), q->Pribor_Float, q->Pribor_Float + 13);
        return v;
      }
      break;
  }
  return std::nullopt;
}

// Expects a full group without gaps: 2 values for GSettings, 4 for GTermo and GZero, 27 for
// GRashod. Sizes are not checked here.
void AppendGroupWrite(int group, const std::vector<float>& v, TRequestSeq& seq) {
  switch (group) {
    case GSettings:
      seq.USB_Write_RW_float(RW_Plotnost_FIX, v[0]);
      seq.USB_Write_RW_Uint16(RW_Plotnost_FIX_En, v[1] != 0 ? 1 : 0);
      break;
    case GTermo:
      seq.USB_Write_RW_4_float(RW_Termo_Adr, v[0], v[1], v[2], v[3]);
      break;
    case GZero:
      seq.USB_Write_RW_4_float(RW_0_Termo_Adr, v[0], v[1], v[2], v[3]);
      break;
    case GRashod:
      // Same layout as GroupValues builds: Q_Max at 0, the 13 Etalon values at 1 to 13, the 13
      // Pribor values from 14.
      AppendRashodTableWrite(seq, v[0], v.data() + 1, v.data() + 14);
      break;
  }
}

// Gathers just the registers that have a value and hands them to the shared check together with
// the quantity each one measures. c.values must be as long as Registers(), as a default TConfig
// makes it.
QString Refusal(const TConfig& c, const QString& dec) {
  std::vector<TBoundValue> bound;
  const auto& regs = Registers();
  for (size_t i = 0; i < regs.size(); ++i)
    if (c.values[i]) {
      // The message quotes each name: the register and its field without quotes of their own.
      const QString name = regs[i].name + QStringLiteral(" — ") + FieldName(int(i), c.values, dec);
      bound.push_back({name.toStdString(), *c.values[i], QuantityOfRegister(regs[i].name.toStdString())});
    }
  const auto bad = RefusedValues(bound);
  return bad.empty() ? QString() : QString::fromStdString(RefusedValuesMessage(bad, dec.toStdString()));
}

QString FieldName(int i, const TValues& values, const QString& dec) {
  const int q = IndexOf(QStringLiteral("Q_Max"));
  // The size test lets callers pass a short or empty list; a missing Q_Max then falls back to 0.
  const float qMax = values.size() > size_t(q) && values[size_t(q)] ? *values[size_t(q)] : 0.0f;  // 0: by percent
  return QString::fromStdString(
      RegisterFieldName(Registers()[size_t(i)].name.toStdString(), RashodPointLabels(qMax, dec.toStdString())));
}

QString FileFieldName(int i, const TValues& values, const QString& dec) {
  // Both texts go in through one arg call, so a percent sign followed by a digit inside a label is
  // not taken for a placeholder.
  return QStringLiteral("%1 «%2»").arg(Registers()[size_t(i)].name, FieldName(int(i), values, dec));
}

QString RegisterLabel(int i) { return QStringLiteral("RW%1").arg(Registers()[size_t(i)].rw); }

QString ValueText(int i, float v) {
  return Registers()[size_t(i)].word ? QString::number(int(v)) : ShortFloat(v);
}

// Registers without a value are left out rather than written as null, so FromJson restores them as
// empty.
QByteArray ToJson(const TConfig& c) {
  QJsonObject o;
  o[QStringLiteral("kind")] = QLatin1String(kKind);
  o[QStringLiteral("format")] = 1;
  o[QStringLiteral("meter")] = c.meter;
  o[QStringLiteral("port")] = c.port;
  o[QStringLiteral("date")] = c.date;
  o[QStringLiteral("program")] = c.program;
  QJsonArray regs;
  const auto& all = Registers();
  for (size_t i = 0; i < all.size(); ++i) {
    if (!c.values[i]) continue;
    QJsonObject r;
    r[QStringLiteral("name")] = all[i].name;
    r[QStringLiteral("register")] = RegisterLabel(int(i));
    // Floats as text: the shortest that reads back to the same bits (also nan, inf).
    if (all[i].word) r[QStringLiteral("value")] = int(*c.values[i]);
    else r[QStringLiteral("value")] = ShortFloat(*c.values[i]);
    regs.append(r);
  }
  o[QStringLiteral("registers")] = regs;
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Stops at the first fault and returns no partial configuration. Missing meter, port, date or
// program are tolerated and become empty strings; the kind, the register list and each entry in it
// are not optional.
std::optional<TConfig> FromJson(const QByteArray& data, QString* error) {
  const auto fail = [error](const QString& text) {
    if (error) *error = text;
    return std::nullopt;
  };
  QJsonParseError pe{};
  const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
  if (pe.error != QJsonParseError::NoError)
    return fail(QStringLiteral("файл не читается как JSON (%1, позиция %2)").arg(pe.errorString()).arg(pe.offset));
  const QJsonObject o = doc.object();
  if (!doc.isObject() || o.value(QStringLiteral("kind")).toString() != QLatin1String(kKind))
    return fail(QStringLiteral("это не файл конфигурации прибора"));
  const QJsonValue regs = o.value(QStringLiteral("registers"));
  if (!regs.isArray()) return fail(QStringLiteral("в файле нет списка регистров"));
  TConfig c;
  c.meter = o.value(QStringLiteral("meter")).toString();
  c.port = o.value(QStringLiteral("port")).toString();
  c.date = o.value(QStringLiteral("date")).toString();
  c.program = o.value(QStringLiteral("program")).toString();
  int n = 0;
  for (const QJsonValue& e : regs.toArray()) {
    ++n;
    const QJsonObject r = e.toObject();
    const QString name = r.value(QStringLiteral("name")).toString();
    const int i = IndexOf(name);
    // The message gives the entry's position, counted from 1, because an entry that is no object
    // has no name to show.
    if (!e.isObject() || i < 0)
      return fail(QStringLiteral("регистр %1 («%2») прибору неизвестен").arg(n).arg(name));
    // The label may be absent, but if present it must agree with the table: Plotnost_FIX marked
    // "RW4" is refused, as it sits at RW2.
    const QJsonValue label = r.value(QStringLiteral("register"));
    if (!label.isUndefined() && label.toString() != RegisterLabel(i))
      return fail(QStringLiteral("%1: в файле %2, а это %3").arg(name, label.toString(), RegisterLabel(i)));
    // A filled slot can only come from an earlier entry, since each accepted entry stores a value.
    if (c.values[size_t(i)]) return fail(QStringLiteral("%1 в файле дважды").arg(name));
    const auto v = ReadValue(Registers()[size_t(i)], r.value(QStringLiteral("value")));
    if (!v)
      return fail(QStringLiteral("%1: значение «%2» не подходит").arg(name, r.value(QStringLiteral("value")).toVariant().toString()));
    c.values[size_t(i)] = v;
  }
  if (n == 0) return fail(QStringLiteral("в файле нет ни одного регистра"));
  return c;
}

// Looks at the common length only. Two empty slots count as equal, a value against an empty slot
// as a difference.
std::vector<TDiff> Compare(const TValues& a, const TValues& b) {
  std::vector<TDiff> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (!a[i] && !b[i]) continue;
    if (a[i] && b[i] && SameBits(*a[i], *b[i])) continue;
    out.push_back({int(i), a[i], b[i]});
  }
  return out;
}

}  // namespace dravo::config
