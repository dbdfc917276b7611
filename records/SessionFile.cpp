/*
 * Turns a calibration session into a JSON object and back, and keeps such an object in a file.
 * Floats and times travel as strings, doubles as JSON numbers, and the writing and reading halves
 * agree only through key names spelled out in both, so a key must be changed in the two together.
 * Reading passes one TReader through all parts of the session; it notes the first bad field while
 * parsing goes on, and FromJson looks at it once at the end.
 */
#include "SessionFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include "History.h"

namespace dravo::sessionfile {

namespace {

using namespace session;

QString S(const std::string& s) { return QString::fromStdString(s); }
// A missing key or a value that is not a string reads as empty text and does not refuse the
// session.
std::string S(const QJsonValue& v) { return v.toString().toStdString(); }

// Text and not a JSON number, which Qt holds as a double: 0.1f would be written as
// 0.10000000149011612.
QJsonValue F(float v) { return history::KeptText(v); }
QJsonArray Fs(const std::vector<float>& v) {
  QJsonArray a;
  for (float x : v) a.append(F(x));
  return a;
}
// No value becomes JSON null, which TReader::D reads back as no value.
QJsonValue D(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(); }
// Must stay a string: TReader::Ms reads with toString(), which gives empty text for a JSON number,
// and the session would be refused.
QJsonValue Ms(TTimeMs t) { return QString::number(t); }

// Reading: the first bad value is kept in `bad` and the session refused.
struct TReader {
  // The key name of the first field that failed, not its content; empty while nothing has failed.
  // Later failures do not overwrite it.
  QString bad;
  // After a failure the returned number means nothing; callers may go on with it because FromJson
  // discards the session when `bad` is set.
  float F(const QJsonValue& v, const char* what) {
    float x = 0;
    if (!history::ReadFloat(v.toString(), &x) && bad.isEmpty()) bad = QString::fromLatin1(what);
    return x;
  }
  // A missing key or a value that is not an array gives an empty vector without setting `bad`;
  // only an element inside an array can fail.
  std::vector<float> Fs(const QJsonValue& v, const char* what) {
    std::vector<float> out;
    for (const QJsonValue& x : v.toArray()) out.push_back(F(x, what));
    return out;
  }
  // Lenient, unlike F and Ms: null, a missing key or a string all mean "not given" and leave `bad`
  // alone.
  std::optional<double> D(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    return std::nullopt;
  }
  // A missing key reads as empty text, which is no number, so it sets `bad`. A time that may be
  // absent has to be checked with contains() before the call.
  TTimeMs Ms(const QJsonValue& v, const char* what) {
    bool ok = false;
    const qint64 t = v.toString().toLongLong(&ok);
    if (!ok && bad.isEmpty()) bad = QString::fromLatin1(what);
    return t;
  }
};

QJsonObject Verification(const TVerification& v) {
  QJsonArray points;
  for (const TPoint& p : v.points)
    points.append(QJsonObject{{"reference", F(p.reference)}, {"meter", F(p.meter)}, {"time", Ms(p.time)},
                              {"averagingS", p.averagingS}, {"repeats", p.repeats}, {"note", S(p.note)}});
  return {{"taken", Ms(v.taken)},         {"qMax", F(v.qMax)},   {"reducedTolerance", v.reducedTolerance},
          {"relativeTolerance", D(v.relativeTolerance)}, {"points", points}};
}

// Nothing for a missing key or a value that is not an object, which is how a verification not yet
// taken looks; this does not set `bad`.
std::optional<TVerification> Verification(const QJsonValue& j, TReader& r) {
  if (!j.isObject()) return std::nullopt;
  const QJsonObject o = j.toObject();
  TVerification v;
  // May be absent, and the field then keeps its default; asking Ms without this check would refuse
  // the session.
  if (o.contains("taken")) v.taken = r.Ms(o["taken"], "taken");
  v.qMax = r.F(o["qMax"], "qMax");
  v.reducedTolerance = o["reducedTolerance"].toDouble();
  v.relativeTolerance = r.D(o["relativeTolerance"]);
  // Within the braces the fields are read left to right, so `bad` names the earliest broken one of
  // a point. A missing or non-integer "repeats" counts as 1.
  for (const QJsonValue& pv : o["points"].toArray()) {
    const QJsonObject p = pv.toObject();
    v.points.push_back({r.F(p["reference"], "reference"), r.F(p["meter"], "meter"), r.Ms(p["time"], "time"),
                        p["averagingS"].toDouble(), p["repeats"].toInt(1), S(p["note"])});
  }
  return v;
}

}  // namespace

QJsonObject ToJson(const TSession& s) {
  const THeader& h = s.header;
  const QJsonObject header{{"documentNumber", S(h.documentNumber)},
                           {"operator", S(h.operatorName)},
                           {"referenceName", S(h.referenceName)},
                           {"referenceCertificate", S(h.referenceCertificate)},
                           {"referenceCertificateDate", S(h.referenceCertificateDate)},
                           {"referenceUncertainty", D(h.referenceUncertainty)},
                           {"medium", S(h.medium)},
                           {"mediumTemperature", D(h.mediumTemperature)},
                           {"mediumPressure", D(h.mediumPressure)},
                           {"ambientTemperature", D(h.ambientTemperature)},
                           {"model", S(h.model)},
                           {"nameplateSerial", S(h.nameplateSerial)},
                           {"identity", S(h.identity)},
                           {"started", Ms(h.started)}};
  QJsonArray adjustments, recomputes;
  for (const TAdjustment& a : s.adjustments) {
    QJsonArray names;
    for (const std::string& n : a.names) names.append(S(n));
    adjustments.append(QJsonObject{{"time", Ms(a.time)}, {"kind", S(a.kind)}, {"names", names}, {"before", Fs(a.before)},
                                   {"after", Fs(a.after)}, {"ok", a.ok}, {"outcome", S(a.outcome)},
                                   {"wrote", S(a.wrote)}});
  }
  for (const TRecompute& r : s.recomputes)
    recomputes.append(QJsonObject{{"time", Ms(r.time)}, {"before", Fs(r.before)}, {"after", Fs(r.after)}, {"ok", r.ok}});
  QJsonArray superseded;
  for (const TSuperseded& x : s.superseded)
    superseded.append(QJsonObject{{"asFound", x.asFound}, {"replaced", Ms(x.replaced)},
                                  {"verification", Verification(x.verification)}});
  // FromJson accepts version 1 only, so this number and its check have to change together.
  QJsonObject o{{"version", 1},           {"header", header},         {"adjustments", adjustments},
                {"recomputes", recomputes}, {"superseded", superseded}, {"closed", s.closed}};
  // An unset verification is left out altogether; the missing key is what makes the reader return
  // nothing for it.
  if (s.asFound) o["asFound"] = Verification(*s.asFound);
  if (s.asLeft) o["asLeft"] = Verification(*s.asLeft);
  return o;
}

std::optional<TSession> FromJson(const QJsonObject& o, QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return std::nullopt;
  };
  // Also catches text that did not parse at all: callers that pass QJsonDocument::object() hand
  // over an empty object then, whose version reads as 0.
  if (o["version"].toInt() != 1 || !o["header"].isObject()) return fail(QStringLiteral("это не сеанс калибровки"));
  TReader r;
  TSession s;
  const QJsonObject h = o["header"].toObject();
  THeader& x = s.header;
  x.documentNumber = S(h["documentNumber"]);
  x.operatorName = S(h["operator"]);
  x.referenceName = S(h["referenceName"]);
  x.referenceCertificate = S(h["referenceCertificate"]);
  x.referenceCertificateDate = S(h["referenceCertificateDate"]);
  x.referenceUncertainty = r.D(h["referenceUncertainty"]);
  x.medium = S(h["medium"]);
  x.mediumTemperature = r.D(h["mediumTemperature"]);
  x.mediumPressure = r.D(h["mediumPressure"]);
  x.ambientTemperature = r.D(h["ambientTemperature"]);
  x.model = S(h["model"]);
  x.nameplateSerial = S(h["nameplateSerial"]);
  x.identity = S(h["identity"]);
  x.started = r.Ms(h["started"], "started");
  s.asFound = Verification(o["asFound"], r);
  s.asLeft = Verification(o["asLeft"], r);
  for (const QJsonValue& av : o["adjustments"].toArray()) {
    const QJsonObject a = av.toObject();
    // The names start empty and are filled in below; the other fields follow the member order of
    // TAdjustment, as aggregate initialization needs.
    TAdjustment adj{r.Ms(a["time"], "time"), S(a["kind"]), {}, r.Fs(a["before"], "before"), r.Fs(a["after"], "after"),
                    a["ok"].toBool(), S(a["outcome"]), S(a["wrote"])};
    for (const QJsonValue& n : a["names"].toArray()) adj.names.push_back(S(n));
    s.adjustments.push_back(std::move(adj));
  }
  for (const QJsonValue& rv : o["recomputes"].toArray()) {
    const QJsonObject c = rv.toObject();
    s.recomputes.push_back({r.Ms(c["time"], "time"), r.Fs(c["before"], "before"), r.Fs(c["after"], "after"),
                            c["ok"].toBool()});
  }
  for (const QJsonValue& xv : o["superseded"].toArray()) {
    const QJsonObject x = xv.toObject();
    if (auto v = Verification(x["verification"], r))
      s.superseded.push_back({x["asFound"].toBool(), std::move(*v), r.Ms(x["replaced"], "replaced")});
  }
  s.closed = o["closed"].toBool();
  // One check for the whole session. An adjustment with "time": "abc" sets `bad` to "time", the
  // rest is still read, and the message then names that key.
  if (!r.bad.isEmpty()) return fail(QStringLiteral("значение \"%1\" не является числом").arg(r.bad));
  return s;
}

QString OpenSessionFile() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/session.json");
}

bool Save(const TSession& s, const QString& path, QString* error) {
  // QSaveFile does not create folders. A failure here is not tested, as it shows up as a failed
  // open below.
  QDir().mkpath(QFileInfo(path).path());
  QSaveFile f(path);
  const QByteArray data = QJsonDocument(ToJson(s)).toJson(QJsonDocument::Indented);
  // QSaveFile writes to a temporary file and puts it in place on commit(), so a crash or a short
  // write leaves the previous file as it was.
  if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit()) return true;
  if (error) *error = QStringLiteral("не удалось записать файл %1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString());
  return false;
}

std::optional<TSession> Load(const QString& path, QString* error) {
  QFile f(path);
  // `error` is left untouched here, which is how a caller tells "no file" from "a file that cannot
  // be read".
  if (!f.exists()) return std::nullopt;
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("не удалось прочитать файл %1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString());
    return std::nullopt;
  }
  QJsonParseError pe;
  const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &pe);
  // A failed parse yields a null document, which is no object either, so this test covers broken
  // JSON too.
  if (!d.isObject()) {
    if (error) *error = QStringLiteral("файл %1 поврежден (%2)").arg(QDir::toNativeSeparators(path), pe.errorString());
    return std::nullopt;
  }
  return FromJson(d.object(), error);
}

}  // namespace dravo::sessionfile
