// Where the records live: the local SQLite file, or a PostgreSQL server named by a
// libpq-style URL (postgresql://user@host:5432/dravo,
// postgresql:///dravo?host=/run/socket/dir&user=bench).
#pragma once

#include <QString>

namespace dravo::records {

struct TStoreUrl {
  enum TEngine { Sqlite, Postgres } engine = Sqlite;
  QString path;      // SQLite: the file
  QString host;      // PostgreSQL: a host name, or a socket folder starting with '/'
  int port = -1;
  QString database;
  QString user;
  QString password;  // only when the URL held one; never kept
  QString options;   // Qt SQL connect options (sslmode, connect_timeout)

  // Parses `url`; false with `error` (in Russian) for one that is no store address.
  static bool Parse(const QString& url, TStoreUrl* out, QString* error);
  // A SQLite store in `path`.
  static TStoreUrl Local(const QString& path);
  // The address without its password, as it may be shown and kept.
  QString Shown() const;
  // Whose password the key store keeps: user, server and database, whatever the options.
  QString Account() const;
};

// The text for a URL that holds a password.
QString PasswordRefusal();

}  // namespace dravo::records
