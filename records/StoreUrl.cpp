#include "StoreUrl.h"

#include <QUrl>
#include <QUrlQuery>

namespace dravo::records {

QString PasswordRefusal() {
  return QStringLiteral(
      "Пароль в адресе хранилища не сохраняется. Уберите его из адреса: программа возьмёт пароль "
      "из хранилища ключей системы (поле «Пароль» в окне «Хранилище записей») или из файла "
      "~/.pgpass (либо файла, названного в PGPASSFILE).");
}

TStoreUrl TStoreUrl::Local(const QString& path) {
  TStoreUrl u;
  u.path = path;
  return u;
}

bool TStoreUrl::Parse(const QString& text, TStoreUrl* out, QString* error) {
  const QString t = text.trimmed();
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("Адрес хранилища «%1» не понят: %2.").arg(t, why);
    return false;
  };
  const QUrl url(t, QUrl::StrictMode);
  if (!url.isValid()) return fail(QStringLiteral("это не адрес"));
  TStoreUrl u;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("sqlite")) {
    u.path = url.path(QUrl::FullyDecoded);
    if (u.path.isEmpty()) return fail(QStringLiteral("нет пути к файлу"));
    *out = u;
    return true;
  }
  if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
    return fail(QStringLiteral("ожидается postgresql://…"));
  u.engine = Postgres;
  u.host = url.host(QUrl::FullyDecoded);
  u.port = url.port(-1);
  u.database = url.path(QUrl::FullyDecoded).mid(1);
  u.user = url.userName(QUrl::FullyDecoded);
  u.password = url.password(QUrl::FullyDecoded);
  QStringList options;
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    bool ok = true;
    if (key == QLatin1String("host")) u.host = value;
    else if (key == QLatin1String("port")) u.port = value.toInt(&ok);
    else if (key == QLatin1String("user")) u.user = value;
    else if (key == QLatin1String("dbname")) u.database = value;
    else if (key == QLatin1String("password")) u.password = value;
    else if (key == QLatin1String("sslmode") || key == QLatin1String("connect_timeout") ||
             key == QLatin1String("application_name"))
      options << key + u'=' + value;
    else return fail(QStringLiteral("неизвестный параметр %1").arg(key));
    if (!ok) return fail(QStringLiteral("порт не число"));
  }
  if (u.database.isEmpty()) return fail(QStringLiteral("не названа база данных"));
  // A server that is away must not hold a save or a window for long.
  if (!options.join(u';').contains(QLatin1String("connect_timeout"))) options << QStringLiteral("connect_timeout=3");
  u.options = options.join(u';');
  *out = u;
  return true;
}

QString TStoreUrl::Account() const {
  return QStringLiteral("%1@%2:%3/%4").arg(user, host.isEmpty() ? QStringLiteral("localhost") : host).arg(port > 0 ? port : 5432).arg(database);
}

QString TStoreUrl::Shown() const {
  if (engine == Sqlite) return QStringLiteral("sqlite://") + QUrl::toPercentEncoding(path, "/");
  QUrl url;
  url.setScheme(QStringLiteral("postgresql"));
  QUrlQuery q;
  if (host.startsWith(u'/')) q.addQueryItem(QStringLiteral("host"), host);
  else if (!host.isEmpty()) url.setHost(host);
  if (!user.isEmpty()) {
    if (host.startsWith(u'/') || host.isEmpty()) q.addQueryItem(QStringLiteral("user"), user);
    else url.setUserName(user);
  }
  if (port > 0) {
    if (url.host().isEmpty()) q.addQueryItem(QStringLiteral("port"), QString::number(port));
    else url.setPort(port);
  }
  url.setPath(u'/' + database);
  for (const QString& o : options.split(u';', Qt::SkipEmptyParts))
    if (!o.startsWith(QLatin1String("connect_timeout=3"))) q.addQueryItem(o.section(u'=', 0, 0), o.section(u'=', 1));
  if (!q.isEmpty()) url.setQuery(q);
  QString s = url.toString(QUrl::FullyEncoded);
  // QUrl drops the empty authority of postgresql:///db.
  if (url.host().isEmpty() && !s.startsWith(QLatin1String("postgresql://")))
    s.replace(0, int(qstrlen("postgresql:")), QStringLiteral("postgresql://"));
  return s;
}

}  // namespace dravo::records
