/*
 * Turns records of calibration saves into JSON and back, keeps them in one JSON-lines file per
 * meter, and decides whether a record's earlier values may go back into the meter. Append sends a
 * record through ToJson to the end of its file; Read brings lines back through ParseLine and
 * FromJson. Unsound contents do not drop a record: FromJson notes them in `damage`, and
 * RestoreRefusal later refuses on that text. Values travel as strings, written by KeptText and
 * read by ReadFloat, and the two must change together.
 */
#include "History.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <limits>

#include "DM1.h"
#include "SaveCheck.h"

#include <cstring>

namespace dravo::history {

namespace {

// Strings, not JSON numbers: JSON has no NaN or infinity, and a number would not keep a NaN's
// bits.
QJsonArray Values(const std::vector<float>& v) {
  QJsonArray a;
  for (float x : v) a.append(KeptText(x));
  return a;
}

// The values of one column; `damage` names the first text that is no number.
std::vector<float> Floats(const QJsonArray& a, const QString& column, QStringList* texts, QString* damage) {
  // `out` and `texts` get one entry per element even when a text cannot be read, so an index still
  // means the same value in both and in the names.
  std::vector<float> out;
  for (const QJsonValue& v : a) {
    // An element that is a JSON number is accepted too, through its text form.
    const QString text = v.isString() ? v.toString() : v.toVariant().toString();
    float x = std::nanf("");
    // ReadFloat leaves `x` alone when it fails, so the NaN stays in the bad value's place.
    // FromJson passes the same `damage` for both columns, so the first bad text of the record is
    // the one named.
    if (!ReadFloat(text, &x) && damage->isEmpty())
      *damage = QStringLiteral("значение «%1» в столбце «%2» не число").arg(text, column);
    texts->append(text);
    out.push_back(x);
  }
  return out;
}

// How many values a save of the kind writes; 0 for a kind that is not restored.
size_t ValueCount(const QString& kind) {
  // Two (temperature, reading) pairs make 4; Q Max with 13 references and 13 Δt makes 27.
  if (kind == QLatin1String(kTermo) || kind == QLatin1String(kZero)) return 4;
  if (kind == QLatin1String(kRashod)) return 27;
  if (kind == QLatin1String(kDensity)) return 1;
  // The flag and configuration kinds end here, as does an unknown one: FromJson then checks no
  // fixed count, and RestoreRefusal refuses.
  return 0;
}

// Windows opens these as devices, whatever the extension.
bool DeviceName(const QString& stem) {
  const QString u = stem.toUpper();
  if (u == QLatin1String("CON") || u == QLatin1String("PRN") || u == QLatin1String("AUX") || u == QLatin1String("NUL"))
    return true;
  // The length test comes first, so u[3] exists. "com1" matches; "COM10" has five characters and
  // does not.
  return u.size() == 4 && (u.startsWith(QLatin1String("COM")) || u.startsWith(QLatin1String("LPT"))) &&
         u[3] >= u'0' && u[3] <= u'9';
}

}  // namespace

bool ParseLine(const QByteArray& line, TRecord* r) {
  // Malformed text gives a null document, which is no object, so it fails here with `r` untouched.
  const QJsonDocument d = QJsonDocument::fromJson(line);
  return d.isObject() && FromJson(d.object(), r);
}

bool FromJson(const QJsonObject& o, TRecord* r) {
  // Only these two are required, and they are checked before `r` is changed. Other missing keys
  // give an invalid time, empty lists, false or empty text.
  if (!o.value(QStringLiteral("meter")).isString() || !o.value(QStringLiteral("kind")).isString()) return false;
  r->time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
  r->meter = o.value(QStringLiteral("meter")).toString();
  r->kind = o.value(QStringLiteral("kind")).toString();
  // Names and texts are appended, and an earlier `damage` would stay, so `r` has to be a fresh
  // record.
  for (const QJsonValue& n : o.value(QStringLiteral("names")).toArray()) r->names << n.toString();
  r->oldValues = Floats(o.value(QStringLiteral("old")).toArray(), QStringLiteral("Было в приборе"), &r->oldTexts,
                        &r->damage);
  r->newValues = Floats(o.value(QStringLiteral("new")).toArray(), QStringLiteral("Записано"), &r->newTexts,
                        &r->damage);
  r->ok = o.value(QStringLiteral("ok")).toBool();
  r->outcome = o.value(QStringLiteral("outcome")).toString();
  r->wrote = o.value(QStringLiteral("wrote")).toString();
  // The new values must match the names in number, and a known kind its fixed count; old values
  // may be absent but not of another length. A "termo" record with 3 values is marked damaged. An
  // unreadable value found earlier keeps its more exact message.
  const size_t n = r->newValues.size(), want = ValueCount(r->kind);
  if (r->damage.isEmpty() && (size_t(r->names.size()) != n || (!r->oldValues.empty() && r->oldValues.size() != n) ||
                              (want && n != want)))
    r->damage = QStringLiteral("число значений не сходится");
  return true;
}

QJsonObject ToJson(const TRecord& r) {
  QJsonObject o;
  o[QStringLiteral("time")] = r.time.toString(Qt::ISODateWithMs);
  o[QStringLiteral("meter")] = r.meter;
  o[QStringLiteral("kind")] = r.kind;
  o[QStringLiteral("names")] = QJsonArray::fromStringList(r.names);
  o[QStringLiteral("old")] = Values(r.oldValues);
  o[QStringLiteral("new")] = Values(r.newValues);
  o[QStringLiteral("ok")] = r.ok;
  o[QStringLiteral("outcome")] = r.outcome;
  // Older files have none: a record that does not know it stays as they were.
  if (!r.wrote.isEmpty()) o[QStringLiteral("wrote")] = r.wrote;
  return o;
}

QString KindTitle(const QString& kind) {
  if (kind == QLatin1String(kTermo)) return QStringLiteral("Калибровка термометра");
  if (kind == QLatin1String(kZero)) return QStringLiteral("Калибровка нуля");
  if (kind == QLatin1String(kRashod)) return QStringLiteral("Калибровка расхода");
  if (kind == QLatin1String(kDensity)) return QStringLiteral("Плотность");
  if (kind == QLatin1String(kFlag)) return QStringLiteral("Использовать плотность");
  if (kind == QLatin1String(kConfig)) return QStringLiteral("Конфигурация прибора");
  return kind;
}

QString MeterOf(const TDM_1& dm) {
  if (!dm.USBWork.MeterId.isEmpty()) return dm.USBWork.MeterId;
  const TPort* p = dm.ApdComPort_Interface();
  return p ? p->portName() : QString();
}

QString SafeFileStem(const QString& meterId) {
  constexpr int kMax = 48;
  QString stem;
  // Length is judged on the whole identity, since the loop below sees only its first 48
  // characters.
  bool changed = meterId.size() > kMax || meterId.isEmpty();
  for (QChar c : meterId.left(kMax)) {
    // Plain ASCII ranges on purpose: a test for letters in general would let Cyrillic through into
    // the file name.
    const bool fine = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u'-' || c == u'_';
    stem += fine ? c : u'_';
    changed = changed || !fine;
  }
  if (changed || DeviceName(stem)) {
    // Hashing the identity, not the stem, keeps "A/1" apart from "A_1": the first becomes "A_1_"
    // and eight hex digits, the second stays as it is. An empty identity gives the eight digits
    // alone.
    const QByteArray h = QCryptographicHash::hash(meterId.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    stem += (stem.isEmpty() ? QString() : QStringLiteral("_")) + QString::fromLatin1(h);
  }
  return stem;
}

QString Folder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/history");
}

QString FileFor(const QString& meterId) { return Folder() + u'/' + SafeFileStem(meterId) + QStringLiteral(".jsonl"); }

bool Append(const TRecord& r, QString* error) {
  if (!QDir().mkpath(Folder())) {
    if (error) *error = QStringLiteral("нет папки %1").arg(QDir::toNativeSeparators(Folder()));
    return false;
  }
  const QJsonObject o = ToJson(r);
  QFile f(FileFor(r.meter));
  // Compact JSON escapes line breaks inside strings, so the only '\n' is the one that ends the
  // record.
  QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  // Reading is needed as well, to look at the last byte before writing.
  bool fine = f.open(QIODevice::ReadWrite | QIODevice::Append);
  // A crash in the middle of an append leaves a line without its end: the record goes
  // on a line of its own, and the cut one stays a damaged line of its own.
  char last = '\n';
  // A new or empty file skips this, and `last` keeps its '\n', so no blank line is put first.
  if (fine && f.size() > 0) fine = f.seek(f.size() - 1) && f.getChar(&last);
  if (last != '\n') line.prepend('\n');
  // The flush brings a write error out here, while it can still be reported, rather than in
  // close().
  if (!fine || !f.seek(f.size()) || f.write(line) != line.size() || !f.flush()) {
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(f.fileName()), f.errorString());
    return false;
  }
  f.close();
  return true;
}

TLoaded Read(const QString& path, const QString& meterId) {
  TLoaded out;
  QFile f(path);
  if (!f.exists()) return out;  // no save yet
  const QString where = QDir::toNativeSeparators(path);
  if (!f.open(QIODevice::ReadOnly)) {
    out.error = QStringLiteral("%1: %2").arg(where, f.errorString());
    return out;
  }
  const QByteArray all = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    out.error = QStringLiteral("%1: %2").arg(where, f.errorString());
    return out;
  }
  qsizetype from = 0;
  bool any = false;  // a line that is a record, anyone's
  while (from < all.size()) {
    qsizetype end = all.indexOf('\n', from);
    // A last line without its '\n' runs to the end of the data.
    if (end < 0) end = all.size();
    const QByteArray line = all.mid(from, end - from).trimmed();
    from = end + 1;
    if (line.isEmpty()) continue;
    TRecord r;
    if (!ParseLine(line, &r)) {
      ++out.damagedLines;
      continue;
    }
    // Set before the meter is compared: a file with only another meter's records is still a
    // history file, and gives an empty list without an error.
    any = true;
    if (r.meter != meterId) continue;  // a file is one meter's; another's record is not shown
    // Append writes at the end, so prepending puts the newest first.
    out.records.prepend(r);
  }
  // Without a single record, the first character decides: a file holding just a cut record still
  // starts with '{' and counts as damaged lines, while other text is reported as not a history.
  if (!any && out.damagedLines > 0 && !all.trimmed().startsWith('{')) {
    out.error = QStringLiteral("%1 не файл истории калибровок").arg(where);
    out.damagedLines = 0;
  }
  return out;
}

TQuantity ValueQuantity(const QString& kind, size_t i) {
  // Both two-point tables hold (temperature, reading) pairs.
  if (kind == QLatin1String(kTermo) || kind == QLatin1String(kZero))
    return i % 2 == 0 ? TQuantity::Temperature : TQuantity::Any;
  if (kind == QLatin1String(kRashod)) return i == 0 ? TQuantity::FlowMax : TQuantity::Any;
  if (kind == QLatin1String(kDensity)) return TQuantity::Density;
  if (kind == QLatin1String(kFlag)) return TQuantity::Flag;
  return TQuantity::Any;
}

QStringList ShownNames(const TRecord& r, const QString& dec) {
  // In a damaged record the names can outnumber the values, hence the bounds check on the index.
  const qsizetype q = r.names.indexOf(QStringLiteral("Q_Max"));
  const float qMax = q >= 0 && size_t(q) < r.newValues.size() ? r.newValues[size_t(q)] : 0.0f;  // 0: by percent
  const auto points = RashodPointLabels(qMax, dec.toStdString());
  QStringList out;
  for (const QString& n : r.names) {
    const std::string shown = RegisterFieldName(n.toStdString(), points);
    out << (shown.empty() ? n : QString::fromStdString(shown));
  }
  return out;
}

QString RestoreRefusal(const TRecord& r) {
  if (!r.damage.isEmpty())
    return QStringLiteral("Запись повреждена (%1): восстановить из неё нельзя.").arg(r.damage);
  if (!ValueCount(r.kind)) return QStringLiteral("%1 из истории не восстанавливается.").arg(KindTitle(r.kind));
  if (r.oldValues.empty())
    return QStringLiteral("Прибор не ответил перед этим сохранением: прежних значений в записи нет.");
  // The damage check above has already matched the old values to the names in number, so index `i`
  // fits both. The first value refused is the one named.
  for (size_t i = 0; i < r.oldValues.size(); ++i)
    if (const std::string why = ValueRefusal(ValueQuantity(r.kind, i), r.oldValues[i]); !why.empty())
      return QStringLiteral("Прибор хранил перед этим сохранением «%1» = %2 (%3): восстановить это нельзя.")
          .arg(ShownNames(r, QStringLiteral(",")).value(qsizetype(i)), FloatText(r.oldValues[i]), QString::fromStdString(why));
  return {};
}

QString FloatText(float v) {
  if (std::isnan(v)) return QStringLiteral("nan");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  // -0 compares equal to 0, and the number texts drop its sign.
  if (v == 0) return std::signbit(v) ? QStringLiteral("-0") : QStringLiteral("0");
  // The fewest significant digits that read back as the same float: "-748.6" where
  // 748,6 was written, not the float's "-748.599976".
  // (Up to 12 digits: at the float's very top nine round above its largest value.)
  for (int p = 1; p <= 12; ++p) {
    // For -748.6 the tries are "-7e+02", "-7.5e+02", "-749" and then "-748.6", the first that
    // reads back as the same float.
    const QString g = QString::number(double(v), 'g', p);
    if (g.toFloat() != v) continue;
    if (!g.contains(u'e') || v == 0) return g;
    // Plain decimals read better than an exponent in the range a meter's values live in.
    const int e = int(std::floor(std::log10(std::fabs(double(v)))));
    if (e < -6 || e > 12) return g;
    // `p - 1 - e` decimals keep the same `p` significant digits: 2e+06 has p = 1 and e = 6, so
    // none, giving "2000000"; 2e-05 has e = -5, so five, giving "0.00002".
    const QString fixed = QString::number(double(v), 'f', std::max(0, p - 1 - e));
    return fixed.toFloat() == v ? fixed : g;
  }
  return QString::number(double(v), 'g', 9);
}

namespace {
// The quiet NaN without payload bits, for which the text "nan" is enough.
constexpr quint32 kPlainNan = 0x7fc00000u;
}  // namespace

QString KeptText(float v) {
  if (!std::isnan(v)) return FloatText(v);
  quint32 bits;
  std::memcpy(&bits, &v, sizeof bits);
  if (bits == kPlainNan) return FloatText(v);
  // Padding to eight digits makes the text 14 characters long, the length ReadFloat asks for.
  return QStringLiteral("nan:0x%1").arg(bits, 8, 16, QLatin1Char('0'));
}

bool ReadFloat(const QString& text, float* v) {
  if (text.size() == 14 && text.startsWith(QLatin1String("nan:0x"))) {
    bool ok = false;
    const quint32 bits = text.mid(6).toUInt(&ok, 16);
    float x;
    std::memcpy(&x, &bits, sizeof x);
    // Bits that are no NaN are refused: "nan:0x3f800000" would be 1.0, which has its own text.
    if (!ok || !std::isnan(x)) return false;
    *v = x;
    return true;
  }
  if (text == QLatin1String("nan") || text == QLatin1String("inf") || text == QLatin1String("-inf")) {
    *v = text == QLatin1String("nan") ? std::nanf("") : text == QLatin1String("inf") ? INFINITY : -INFINITY;
    return true;
  }
  bool ok = false;
  const float x = text.toFloat(&ok);
  // toFloat tolerates spaces around a number, so they are refused separately. `v` is written only
  // on success, which Floats relies on.
  if (!ok || text != text.trimmed() || !std::isfinite(x)) return false;
  *v = x;
  return true;
}

}  // namespace dravo::history
