// What the records store's source files share: texts for the columns and errors as
// the operator reads them. Inside records/ only.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QString>
#include <QVariant>

namespace dravo::records::sql {

// A null QString binds as NULL; the columns hold texts, maybe empty.
inline QString Text(const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; }

inline QString Json(const QJsonArray& a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }
inline QJsonArray Array(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

inline QString Why(const QSqlError& e) {
  QString t = e.text().trimmed();
  return t.isEmpty() ? QStringLiteral("неизвестная ошибка базы данных") : t;
}

// A time column back; an empty text is no time.
inline QDateTime Time(const QVariant& v) { return QDateTime::fromString(v.toString(), Qt::ISODateWithMs); }

// The error is a unique key refusing a row: PostgreSQL's SQLSTATE, SQLite's result code
// (plain or extended).
inline bool Unique(const QSqlError& e) {
  const QString c = e.nativeErrorCode();
  return c == QLatin1String("23505") || c == QLatin1String("2067") || c == QLatin1String("1555") ||
         (c == QLatin1String("19") && e.text().contains(QLatin1String("UNIQUE")));
}

}  // namespace dravo::records::sql
