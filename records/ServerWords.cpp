/*
 * Looks for known driver phrases in a failure text from the records server and gives the operator
 * a short Russian reason for the first rule that fits. A text that fits no rule gets a general
 * reason, with the driver's words kept beside it as the detail. WithDetail joins the two parts
 * into one line for display.
 */
#include "ServerWords.h"

#include <QRegularExpression>
#include <algorithm>
#include <initializer_list>

namespace dravo::records {

TServerWords ServerWords(const QString& driverText) {
  // Line breaks and runs of spaces become single spaces, so a phrase the driver split over two
  // lines is still found below.
  const QString t = driverText.simplified();
  // A text of our own (Russian words in it) is already the reason.
  static const QRegularExpression ours(QStringLiteral("[А-Яа-яЁё]{2,}"));
  // Two Cyrillic letters in a row are enough to take the whole text as the reason. An empty text
  // comes back with both parts empty, not with the general reason.
  if (t.isEmpty() || ours.match(t).hasMatch()) return {t, {}};
  // Each reason with the driver's words that give it: any of `words`, and `also` when set.
  struct TRule {
    std::initializer_list<const char*> words;
    const char* also;
    const char* reason;
  };
  // Tried from the top, and the first match wins, so order matters when a text holds the words of
  // two rules. `also` keeps broad words apart: "permission denied for database x" holds "database"
  // but not "does not exist", so it passes that rule and is caught by the last one.
  static const TRule rules[] = {
      {{"could not translate host name", "Name or service not known", "nodename nor servname"}, nullptr,
       "имя сервера не найдено"},
      {{"Connection refused"}, nullptr, "сервер не принимает подключения: он не запущен или закрыт для сети"},
      {{"timeout expired", "timed out"}, nullptr, "сервер не ответил за отведенное время"},
      {{"Network is unreachable", "No route to host"}, nullptr, "сеть до сервера недоступна"},
      {{"No such file or directory"}, "socket", "сервер на этом компьютере не запущен"},
      {{"password authentication failed"}, nullptr, "сервер не принял имя пользователя или пароль"},
      {{"no password supplied"}, nullptr, "сервер требует пароль, а он не задан"},
      {{"database"}, "does not exist", "на сервере нет такой базы данных"},
      {{"role"}, "does not exist", "на сервере нет такого пользователя"},
      {{"pg_hba.conf"}, nullptr, "сервер не разрешает подключение с этого компьютера"},
      {{"SSL"}, nullptr, "защищенное соединение с сервером не установлено"},
      {{"closed the connection", "terminating connection", "connection not open"}, nullptr, "сервер прервал соединение"},
      {{"permission denied"}, nullptr, "у пользователя нет прав на записи на сервере"},
  };
  const auto has = [&t](const char* s) { return t.contains(QLatin1String(s), Qt::CaseInsensitive); };
  QString reason = QStringLiteral("сервер ответил ошибкой");
  for (const TRule& r : rules)
    if (std::any_of(r.words.begin(), r.words.end(), has) && (!r.also || has(r.also))) {
      // The reasons are narrow literals with Cyrillic in them, so they are decoded as UTF-8; the
      // search phrases are plain ASCII and can go through QLatin1String.
      reason = QString::fromUtf8(r.reason);
      break;
    }
  return {reason, t};
}

QString WithDetail(const TServerWords& w) {
  return w.detail.isEmpty() ? w.reason : QStringLiteral("%1 (ответ сервера: %2)").arg(w.reason, w.detail);
}

}  // namespace dravo::records
