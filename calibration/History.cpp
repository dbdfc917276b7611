/*
 * Keeps the records of saves in one file per meter, one JSON object a line. Append adds a line and
 * then tells the listeners through Notifier; Load reads the lines back with the last written
 * first. Both find the file through FileFor, and Load also compares the id inside each record, so
 * it needs exactly the id the record was saved with.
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

#include "DM1.h"

namespace dravo::history {

namespace {

// Values are stored as text because JSON numbers cannot hold NaN or infinity.
QJsonArray Values(const std::vector<float>& v) {
  QJsonArray a;
  for (float x : v) a.append(FloatText(x));
  return a;
}

std::vector<float> Floats(const QJsonArray& a) {
  std::vector<float> out;
  for (const QJsonValue& v : a) {
    bool ok = false;
    const float x = v.toString().toFloat(&ok);
    // An unreadable value becomes NaN and is not skipped, so the later ones keep their places:
    // "1.5", "x", "2" gives 1.5, NaN, 2.
    out.push_back(ok ? x : std::nanf(""));
  }
  return out;
}

}  // namespace

QString KindTitle(const QString& kind) {
  if (kind == QLatin1String(kTermo)) return QStringLiteral("Калибровка термометра");
  if (kind == QLatin1String(kZero)) return QStringLiteral("Калибровка нуля");
  if (kind == QLatin1String(kRashod)) return QStringLiteral("Калибровка расхода");
  if (kind == QLatin1String(kDensity)) return QStringLiteral("Плотность");
  if (kind == QLatin1String(kFlag)) return QStringLiteral("Использовать плотность");
  return kind;
}

QString MeterOf(const TDM_1& dm) {
  if (!dm.USBWork.MeterId.isEmpty()) return dm.USBWork.MeterId;
  const TPort* p = dm.ApdComPort_Interface();
  return p ? p->portName() : QString();
}

// An id that had to be altered gets 8 hex digits of its SHA-1, taken over the whole id: "A/1"
// becomes "A_1_" plus the digits and stays apart from a meter really called "A_1", as do long ids
// alike in their first 48 characters. An empty id gives the digits alone.
QString SafeFileStem(const QString& meterId) {
  constexpr int kMax = 48;
  QString stem;
  bool changed = meterId.size() > kMax || meterId.isEmpty();
  for (QChar c : meterId.left(kMax)) {
    const bool fine = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u'-' || c == u'_';
    stem += fine ? c : u'_';
    changed = changed || !fine;
  }
  if (changed) {
    const QByteArray h = QCryptographicHash::hash(meterId.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    stem += (stem.isEmpty() ? QString() : QStringLiteral("_")) + QString::fromLatin1(h);
  }
  return stem;
}

TNotifier& Notifier() {
  static TNotifier n;
  return n;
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
  QJsonObject o;
  o[QStringLiteral("time")] = r.time.toString(Qt::ISODateWithMs);
  o[QStringLiteral("meter")] = r.meter;
  o[QStringLiteral("kind")] = r.kind;
  o[QStringLiteral("names")] = QJsonArray::fromStringList(r.names);
  o[QStringLiteral("old")] = Values(r.oldValues);
  o[QStringLiteral("new")] = Values(r.newValues);
  o[QStringLiteral("ok")] = r.ok;
  o[QStringLiteral("outcome")] = r.outcome;
  QFile f(FileFor(r.meter));
  const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  // Compact JSON escapes line breaks inside strings, so a record stays on one line. The flush
  // brings out a failed write while it can still be reported.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(line) != line.size() || !f.flush()) {
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(f.fileName()), f.errorString());
    return false;
  }
  f.close();
  // Sent after the close, so a listener that calls Load at once finds the new record.
  emit Notifier().Appended(r.meter);
  return true;
}

QList<TRecord> Load(const QString& meterId) {
  QList<TRecord> out;
  QFile f(FileFor(meterId));
  if (!f.open(QIODevice::ReadOnly)) return out;
  while (!f.atEnd()) {
    const QJsonDocument d = QJsonDocument::fromJson(f.readLine());
    // A damaged line, such as one cut short, costs only its own record; reading goes on with the
    // next.
    if (!d.isObject()) continue;
    const QJsonObject o = d.object();
    TRecord r;
    r.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    r.meter = o.value(QStringLiteral("meter")).toString();
    r.kind = o.value(QStringLiteral("kind")).toString();
    for (const QJsonValue& n : o.value(QStringLiteral("names")).toArray()) r.names << n.toString();
    r.oldValues = Floats(o.value(QStringLiteral("old")).toArray());
    r.newValues = Floats(o.value(QStringLiteral("new")).toArray());
    r.ok = o.value(QStringLiteral("ok")).toBool();
    r.outcome = o.value(QStringLiteral("outcome")).toString();
    if (r.meter != meterId) continue;  // a file is one meter's; another's record is not shown
    out.prepend(r);
  }
  return out;
}

QString FloatText(float v) {
  if (std::isnan(v)) return QStringLiteral("nan");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  // Nine significant digits bring a float back exactly: 0.1f is written as 0.100000001 and reads
  // as the same float.
  return QString::number(double(v), 'g', 9);
}

}  // namespace dravo::history
