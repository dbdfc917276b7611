// dravoctl sessions and certificate: the records store's calibration sessions, no meter.
#include <QDate>
#include <QDir>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <limits>

#include "Bench.h"
#include "Certificate.h"
#include "Ctl.h"
#include "PoverkaReport.h"
#include "RecordService.h"
#include "SessionView.h"

namespace dravo::ctl {

namespace {

// Results go to stdout and Note's remarks to stderr, so JSON piped into another program stays free
// of remarks. The flush hands the text over at once, ahead of any remark that follows.
void Print(const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
  std::fflush(stdout);
}

void Note(const QString& text) {
  const QByteArray b = (QStringLiteral("dravoctl: ") + text + u'\n').toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
  std::fflush(stderr);
}

// ISO 8601 with the local offset: a script reads the moment, a person the local time.
QJsonValue Moment(const QDateTime& t) {
  // A time that is not set becomes JSON null, so the key is there in every session's object.
  if (!t.isValid()) return QJsonValue();
  const QDateTime local = t.toLocalTime();
  // ISODate writes no offset for a plain local time. Fixing the offset first adds it: noon at
  // UTC+3 ends in "T12:00:00+03:00".
  return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonObject SessionJson(const records::TSessionView& v) {
  const records::TSessionRow& r = v.row;
  QJsonObject o;
  o[QStringLiteral("number")] = r.documentNumber;
  o[QStringLiteral("meter")] = r.meter;
  o[QStringLiteral("bench")] = r.bench;
  o[QStringLiteral("operator")] = v.operatorName;
  o[QStringLiteral("opened")] = Moment(r.opened);
  o[QStringLiteral("updated")] = Moment(r.updated);
  o[QStringLiteral("closed")] = r.closed;
  o[QStringLiteral("conclusion")] = v.conclusion;
  o[QStringLiteral("verdict")] = v.verdict;
  // This key is present only for a damaged record; a reader of the JSON has to allow for its
  // absence.
  if (!v.damage.isEmpty()) o[QStringLiteral("damage")] = v.damage;
  return o;
}

// Columns padded to their widest cell; the last one runs on.
QString Table(const QList<QStringList>& rows) {
  QList<int> width;
  for (const QStringList& r : rows)
    for (int i = 0; i < r.size(); ++i) {
      // `i` grows by one from zero, so a single append is enough to make width[i] exist, also when
      // a later row is longer than the first.
      if (width.size() <= i) width << 0;
      width[i] = std::max(width[i], int(r[i].size()));
    }
  QString out;
  for (const QStringList& r : rows) {
    QString line;
    // Two spaces part the columns: with "7" and "125" in one column the width is 3 and both cells
    // are padded to 5. The last cell gets no padding, which avoids trailing blanks.
    for (int i = 0; i < r.size(); ++i) line += i + 1 < r.size() ? r[i].leftJustified(width[i] + 2) : r[i];
    out += line + u'\n';
  }
  return out;
}

// A day that was not given is empty text and becomes an invalid QDate; other text has already
// passed IsDay.
QDate Day(const std::string& text) { return QDate::fromString(QString::fromStdString(text), Qt::ISODate); }

}  // namespace

// Returns at once. The answer arrives on the event loop, where the handler below ends the command
// through Finish or Fail on each of its paths.
void TCtl::Sessions() {
  records::TSessionFilter f;
  f.meter = QString::fromStdString(FArgs.meter);
  f.from = Day(FArgs.from);
  f.to = Day(FArgs.to);
  f.limit = std::numeric_limits<int>::max();  // a script wants them all
  auto* watch = new QFutureWatcher<records::TSessionList>(this);
  connect(watch, &QFutureWatcherBase::finished, this, [this, watch] {
    // The watcher is still emitting its signal, so it is deleted later, from the event loop;
    // result() stays usable until then.
    watch->deleteLater();
    const records::TSessionList list = watch->result();
    // Shown before the error is looked at, so the remark appears whether or not the list could be
    // read.
    if (!list.note.isEmpty()) Note(list.note);
    if (!list.error.isEmpty()) return Fail(QStringLiteral("сеансы не прочитаны: %1").arg(list.error));
    QList<records::TSessionView> views;
    for (const records::TSessionRow& r : list.rows) views << records::ViewOf(r);
    // An empty list still prints as a JSON array here; the words for "no sessions" are for people
    // only.
    if (FArgs.json) {
      QJsonArray a;
      for (const records::TSessionView& v : views) a.append(SessionJson(v));
      Print(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented)));
      return Finish(0);
    }
    if (views.isEmpty()) {
      Print(QStringLiteral("Сеансов нет.\n"));
      return Finish(0);
    }
    QList<QStringList> rows{{QStringLiteral("Номер"), QStringLiteral("Прибор"), QStringLiteral("Открыт"),
                             QStringLiteral("Изменен"), QStringLiteral("Состояние"), QStringLiteral("Стенд"),
                             QStringLiteral("Оператор"), QStringLiteral("Заключение")}};
    for (const records::TSessionView& v : views)
      rows << QStringList{records::NumberText(v.row), v.row.meter, records::LocalText(v.row.opened),
                          records::LocalText(v.row.updated), records::StateText(v.row), v.row.bench,
                          v.operatorName.isEmpty() ? QStringLiteral("—") : v.operatorName, v.conclusion};
    Print(Table(rows));
    // Damage follows the table on stderr, one remark for each damaged session; in JSON it is part
    // of the session's object.
    for (const records::TSessionView& v : views)
      if (!v.damage.isEmpty()) Note(records::DamageText(v));
    Finish(0);
  });
  // Set after the connection is made, so that a future already finished cannot signal before
  // anyone listens.
  watch->setFuture(FBench.records.Sessions(f));
}

void TCtl::Certificate() {
  // ParseArgs lets certificate through with exactly one argument, so words[0] exists. The handler
  // keeps its own copy of the number, as it runs after this method has returned.
  const QString number = QString::fromStdString(FArgs.words[0]);
  auto* watch = new QFutureWatcher<records::TSessionList>(this);
  connect(watch, &QFutureWatcherBase::finished, this, [this, watch, number] {
    watch->deleteLater();
    const records::TSessionList list = watch->result();
    if (!list.note.isEmpty()) Note(list.note);
    if (!list.error.isEmpty())
      return Fail(QStringLiteral("сеанс № %1 не прочитан: %2; сертификат не сохранен").arg(number, list.error));
    // An empty list without an error means that the number was not found. The places searched are
    // named only when a server is set and no note came.
    if (list.rows.isEmpty())
      return Fail(QStringLiteral("сеанса № %1 нет в хранилище записей%2; сертификат не сохранен")
                      .arg(number, FBench.records.Server().isEmpty() || !list.note.isEmpty()
                                       ? QString()  // the note said the server was not asked
                                       : QStringLiteral(" (ни на сервере записей, ни на этом компьютере)")));
    const records::TSessionView v = records::ViewOf(list.rows.front());
    // A record whose session could not be restored ends here, before *v.session is used below.
    if (!v.session) return Fail(records::DamageText(v));
    // An open session is no error: the remark goes to stderr, the certificate is still written and
    // the status stays 0.
    if (!v.row.closed)
      Note(QStringLiteral("сеанс № %1 еще не закрыт: сертификат составлен по его записи на этот момент").arg(number));
    // The decimal comma, as the log and the verification report have it.
    const QChar dec = u',';
    const certificate::TContents c = certificate::Build(*v.session, dec);
    const QString out = QString::fromStdString(FArgs.out);
    QString error;
    if (!certificate::Write(out, c, dec, &error))
      return Fail(QStringLiteral("сертификат сеанса № %1 не сохранен: %2").arg(number, error));
    const QString stem = QDir::toNativeSeparators(report::ReportStem(out));
    // One call of arg fills both places of %2 and does not look for markers inside the inserted
    // path.
    Print(QStringLiteral("Сертификат сеанса № %1 сохранен: %2.pdf и %2.csv\n").arg(number, stem));
    Finish(0);
  });
  watch->setFuture(FBench.records.SessionByNumber(number));
}

}  // namespace dravo::ctl
