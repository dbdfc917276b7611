#include "ServerWords.h"

#include <QRegularExpression>

namespace dravo::records {

TServerWords ServerWords(const QString& driverText) {
  const QString t = driverText.simplified();
  // A text of our own (Russian words in it) is already the reason.
  static const QRegularExpression ours(QStringLiteral("[А-Яа-яЁё]{2,}"));
  if (t.isEmpty() || ours.match(t).hasMatch()) return {t, {}};
  const auto has = [&t](const char* s) { return t.contains(QLatin1String(s), Qt::CaseInsensitive); };
  QString reason;
  if (has("could not translate host name") || has("Name or service not known") || has("nodename nor servname"))
    reason = QStringLiteral("имя сервера не найдено");
  else if (has("Connection refused"))
    reason = QStringLiteral("сервер не принимает подключения: он не запущен или закрыт для сети");
  else if (has("timeout expired") || has("timed out"))
    reason = QStringLiteral("сервер не ответил за отведенное время");
  else if (has("Network is unreachable") || has("No route to host"))
    reason = QStringLiteral("сеть до сервера недоступна");
  else if (has("No such file or directory") && has("socket"))
    reason = QStringLiteral("сервер на этом компьютере не запущен");
  else if (has("password authentication failed"))
    reason = QStringLiteral("сервер не принял имя пользователя или пароль");
  else if (has("no password supplied"))
    reason = QStringLiteral("сервер требует пароль, а он не задан");
  else if (has("database") && has("does not exist"))
    reason = QStringLiteral("на сервере нет такой базы данных");
  else if (has("role") && has("does not exist"))
    reason = QStringLiteral("на сервере нет такого пользователя");
  else if (has("pg_hba.conf"))
    reason = QStringLiteral("сервер не разрешает подключение с этого компьютера");
  else if (has("SSL"))
    reason = QStringLiteral("защищенное соединение с сервером не установлено");
  else if (has("closed the connection") || has("terminating connection") || has("connection not open"))
    reason = QStringLiteral("сервер прервал соединение");
  else if (has("permission denied"))
    reason = QStringLiteral("у пользователя нет прав на записи на сервере");
  else
    reason = QStringLiteral("сервер ответил ошибкой");
  return {reason, t};
}

QString WithDetail(const TServerWords& w) {
  return w.detail.isEmpty() ? w.reason : QStringLiteral("%1 (ответ сервера: %2)").arg(w.reason, w.detail);
}

}  // namespace dravo::records
