/*
 * Turns a stored row into what a list of sessions prints. The body goes from text to JSON to a
 * session, which session::Conclude then judges; a failure on the way ends in a damaged view that
 * still carries the row, so the damage text can name the session.
 */
#include "SessionView.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "SessionFile.h"

namespace dravo::records {

TSessionView ViewOf(const TSessionRow& row) {
  TSessionView v;
  v.row = row;
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(row.body.toUtf8(), &parse);
  QString why;
  // A body such as "[1]" parses without an error yet is no object, so it needs a reason of its
  // own.
  if (!doc.isObject()) why = parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("не JSON-объект");
  else v.session = sessionfile::FromJson(doc.object(), &why);
  if (!v.session) {
    v.damage = why.isEmpty() ? QStringLiteral("не читается") : why;
    v.conclusion = QStringLiteral("запись сеанса повреждена");
    v.verdict = QStringLiteral("damaged");
    return v;
  }
  v.operatorName = QString::fromStdString(v.session->header.operatorName);
  const session::TConclusion c = session::Conclude(*v.session);
  v.conclusion = QString::fromStdString(c.text);
  using K = session::TConclusion::TKind;
  // Any kind but the three named comes out as pending.
  v.verdict = c.kind == K::Pass       ? QStringLiteral("pass")
              : c.kind == K::Fail     ? QStringLiteral("fail")
              : c.kind == K::Withheld ? QStringLiteral("withheld")
                                      : QStringLiteral("pending");
  return v;
}

QString StateText(const TSessionRow& row) { return row.closed ? QStringLiteral("закрыт") : QStringLiteral("открыт"); }

QString NumberText(const TSessionRow& row) {
  return row.documentNumber.isEmpty() ? QStringLiteral("(без номера, %1)").arg(row.id) : row.documentNumber;
}

QString LocalText(const QDateTime& t) {
  return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("—");
}

QString DamageText(const TSessionView& v) {
  // One arg call fills both places, so a "%1" inside the damage text stays as it is.
  return QStringLiteral("Запись сеанса № %1 в хранилище повреждена (%2): сертификат по ней не выдается.")
      .arg(NumberText(v.row), v.damage);
}

}  // namespace dravo::records
