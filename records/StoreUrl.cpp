#include "StoreUrl.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace dravo::records {

QString PasswordRefusal() {
  return QStringLiteral(
      "Пароль в адресе хранилища не сохраняется. Уберите его из адреса: программа возьмёт пароль "
      "из хранилища ключей системы (поле «Пароль» в окне «Хранилище записей») или из файла "
      "~/.pgpass (либо файла, названного в PGPASSFILE).");
}

QString HidePassword(const QString& text) {
  const QLatin1String stars("***");
  QString s = text;
  const qsizetype slashes = s.indexOf(QLatin1String("://"));
  const qsizetype from = slashes < 0 ? 0 : slashes + 3;
  // In an address QUrl reads, the user's part ends at the authority's last '@'. In one
  // it cannot read, the password may hold '/', '?' or '#' as well: the last '@' of all
  // ends it then, at the risk of hiding more than the password.
  qsizetype end = s.size();
  if (QUrl(s, QUrl::StrictMode).isValid())
    for (qsizetype i = from; i < s.size(); ++i)
      if (s[i] == u'/' || s[i] == u'?' || s[i] == u'#') {
        end = i;
        break;
      }
  qsizetype queryFrom = from;
  const qsizetype at = end > from ? s.lastIndexOf(u'@', end - 1) : -1;
  if (at >= from) {
    const qsizetype colon = s.indexOf(u':', from);
    if (colon >= 0 && colon < at) {
      s.replace(colon + 1, at - colon - 1, stars);
      queryFrom = colon + 1 + stars.size() + 1;
    } else {
      queryFrom = at + 1;
    }
  }
  // password=… in the query; its value runs to the next '&', a '#' in it included.
  const qsizetype q = s.indexOf(u'?', queryFrom);
  if (q < 0) return s;
  QStringList items = s.mid(q + 1).split(u'&');
  for (QString& item : items) {
    const qsizetype eq = item.indexOf(u'=');
    if (eq < 0) continue;
    const QString key = QUrl::fromPercentEncoding(item.left(eq).toUtf8()).trimmed();
    if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) item = item.left(eq + 1) + stars;
  }
  return s.left(q + 1) + items.join(u'&');
}

TStoreUrl TStoreUrl::Local(const QString& path) {
  TStoreUrl u;
  u.path = path;
  return u;
}

bool TStoreUrl::Parse(const QString& text, TStoreUrl* out, QString* error) {
  const QString t = text.trimmed();
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("Адрес хранилища «%1» не понят: %2.").arg(HidePassword(t), why);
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
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    bool ok = true;
    if (key == QLatin1String("host")) u.host = value;
    else if (key == QLatin1String("port")) u.port = value.toInt(&ok);
    else if (key == QLatin1String("user")) u.user = value;
    else if (key == QLatin1String("dbname")) u.database = value;
    else if (key == QLatin1String("password")) u.password = value;
    else if (key == QLatin1String("sslmode") || key == QLatin1String("connect_timeout") ||
             key == QLatin1String("application_name")) {
      // Qt's PostgreSQL driver turns every ';' of its options into a space, quoted or
      // not: such a value would reach the server changed, or as two options.
      if (value.contains(u';'))
        return fail(QStringLiteral("значение параметра %1 содержит «;», которую подключение к серверу не передаёт")
                        .arg(key));
      u.options.append({key, value});
    } else return fail(QStringLiteral("неизвестный параметр %1").arg(key));
    if (!ok) return fail(QStringLiteral("порт не число"));
  }
  if (u.database.isEmpty()) return fail(QStringLiteral("не названа база данных"));
  *out = u;
  return true;
}

QString TStoreUrl::Account() const {
  return QStringLiteral("%1@%2:%3/%4").arg(user, host.isEmpty() ? QStringLiteral("localhost") : host).arg(port > 0 ? port : 5432).arg(database);
}

QString TStoreUrl::ConnectOptions() const {
  // Qt joins these into libpq's conninfo: quoted, a value stays one value whatever it
  // holds (but ';', which Parse refuses).
  QStringList parts;
  bool timeout = false;
  for (const auto& [key, value] : options) {
    QString v = value;
    v.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    parts << key + QLatin1String("='") + v + u'\'';
    timeout = timeout || key == QLatin1String("connect_timeout");
  }
  // A server that is away must not hold a save or a window for long.
  if (!timeout) parts << QStringLiteral("connect_timeout=3");
  return parts.join(u';');
}

QString TStoreUrl::Shown() const {
  if (engine == Sqlite) return QStringLiteral("sqlite://") + QUrl::toPercentEncoding(path, "/");
  QUrl url;
  url.setScheme(QStringLiteral("postgresql"));
  QList<std::pair<QString, QString>> query;
  if (host.startsWith(u'/')) query.append({QStringLiteral("host"), host});
  else if (!host.isEmpty()) url.setHost(host);
  if (!user.isEmpty()) {
    if (host.startsWith(u'/') || host.isEmpty()) query.append({QStringLiteral("user"), user});
    else url.setUserName(user, QUrl::DecodedMode);
  }
  if (port > 0) {
    if (url.host().isEmpty()) query.append({QStringLiteral("port"), QString::number(port)});
    else url.setPort(port);
  }
  // Decoded: a '%' in a name is the name's own.
  url.setPath(u'/' + database, QUrl::DecodedMode);
  query += options;
  QString s = url.toString(QUrl::FullyEncoded);
  // QUrl drops the empty authority of postgresql:///db.
  if (url.host().isEmpty() && !s.startsWith(QLatin1String("postgresql://")))
    s.replace(0, int(qstrlen("postgresql:")), QStringLiteral("postgresql://"));
  // Encoded here: QUrlQuery would take a value's "%41" for an escape, not as given.
  QStringList items;
  for (const auto& [key, value] : query) items << key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value, "/:@"));
  if (!items.isEmpty()) s += u'?' + items.join(u'&');
  return s;
}

}  // namespace dravo::records
