// A calibration session as JSON, kept as it goes so that a crash or a restart resumes
// it: every value as the exact float (its shortest text), times in ms since the epoch.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "Session.h"

namespace dravo::sessionfile {

QJsonObject ToJson(const session::TSession& s);
// Nothing, with `error` set, for anything that is not a whole session (a value that
// is no number, a missing header).
std::optional<session::TSession> FromJson(const QJsonObject& o, QString* error);

// The open session's file in the user's data folder.
QString OpenSessionFile();
bool Save(const session::TSession& s, const QString& path, QString* error);
// Nothing when there is no file; `error` set when there is one that cannot be read.
std::optional<session::TSession> Load(const QString& path, QString* error);

}  // namespace dravo::sessionfile
