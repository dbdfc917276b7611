// Where the records live: the local SQLite file, or a PostgreSQL server named by a
// libpq-style URL (postgresql://user@host:5432/dravo,
// postgresql:///dravo?host=/run/socket/dir&user=bench).
#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace dravo::records {

struct TStoreUrl {
  enum TEngine { Sqlite, Postgres } engine = Sqlite;
  QString path;      // SQLite: the file
  QString host;      // PostgreSQL: a host name, or a socket folder starting with '/'
  int port = -1;
  QString database;
  QString user;
  QString password;  // only when the URL held one; never kept
  // libpq's options as the URL gave them, in its order (sslmode, connect_timeout,
  // application_name), values decoded.
  QList<std::pair<QString, QString>> options;

  // Parses `url`; false with `error` (in Russian, the address without its password) for
  // one that is no store address.
  static bool Parse(const QString& url, TStoreUrl* out, QString* error);
  // A SQLite store in `path`.
  static TStoreUrl Local(const QString& path);
  // The address without its password, as it may be shown and kept; Parse reads it back
  // to the same store and options.
  QString Shown() const;
  // Whose password the key store keeps: user, server and database, whatever the options.
  QString Account() const;
  // The options for QSqlDatabase::setConnectOptions: each value quoted for libpq, and a
  // short connect_timeout when the URL gave none.
  QString ConnectOptions() const;
};

// The text for a URL that holds a password.
QString PasswordRefusal();

// `text` (an address, or a message holding one) with its password, after the user's ':'
// or as password=, replaced by «***»; for an address that may not even parse, so that
// no message or log shows the password.
QString HidePassword(const QString& text);

}  // namespace dravo::records
