// A real PostgreSQL server for the tests: a cluster made with initdb in a scratch
// folder, listening only on a Unix socket of its own, started on first use and stopped
// when the program ends. As root the server runs as the postgres user. Used by the
// records tests and the records benchmark.
#pragma once

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "StoreUrl.h"

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace dravo::test {

class TPgServer {
 public:
  // The one server of this program, started if needed; nullptr with `why` when there is
  // no PostgreSQL here.
  static TPgServer* Get(QString* why) {
    std::unique_ptr<TPgServer>& s = Slot();
    static QString failed;
    if (!s && failed.isEmpty()) {
      auto p = std::unique_ptr<TPgServer>(new TPgServer);
      if (p->Init(&failed)) s = std::move(p);
    }
    if (why) *why = failed;
    return s.get();
  }
  // Before the first Get: the server syncs its writes to disk (the tests need not).
  static bool& Durable() {
    static bool on = false;
    return on;
  }
  static void StopAll() {
    QString ignored;
    if (Slot()) Slot()->Stop(&ignored);
  }

  bool Start(QString* why) {
    return Run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), Data(), QStringLiteral("-l"), FDir.path() + QStringLiteral("/log"),
                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                QStringLiteral("-k %1 -c listen_addresses= -p 5432%2")
                    .arg(FDir.path(), Durable() ? QString() : QStringLiteral(" -c fsync=off")),
                QStringLiteral("start")},
               why);
  }
  bool Stop(QString* why) {
    return Run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), Data(), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                QStringLiteral("stop")},
               why);
  }
  // A new empty database on the server; its address, empty with `why` when it cannot be made.
  QString NewDatabase(QString* why) {
    static int n = 0;
    const QString name = QStringLiteral("t%1").arg(++n);
    if (!Run(QStringLiteral("createdb"),
             {QStringLiteral("-h"), FDir.path(), QStringLiteral("-U"), QStringLiteral("dravo"), name}, why))
      return {};
    return Url(name);
  }
  // A login role that must give `password` (every other role is trusted), with the
  // rights of the lab's benches on database `db`.
  bool AddPasswordRole(const QString& role, const QString& password, const QString& db, QString* why) {
    QFile hba(Data() + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadOnly)) return (*why = QStringLiteral("no pg_hba.conf")), false;
    const QByteArray rest = hba.readAll();
    hba.close();
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) return (*why = QStringLiteral("pg_hba.conf not writable")), false;
    hba.write(QStringLiteral("local all %1 scram-sha-256\n").arg(role).toUtf8() + rest);
    hba.close();
    return Run(QStringLiteral("psql"),
               {QStringLiteral("-h"), FDir.path(), QStringLiteral("-U"), QStringLiteral("dravo"), QStringLiteral("-d"), db,
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'; GRANT ALL ON SCHEMA public TO %1;").arg(role, password)},
               why) &&
           Run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), Data(), QStringLiteral("reload")}, why);
  }
  QString Url(const QString& db) const {
    return QStringLiteral("postgresql:///%1?host=%2&user=dravo").arg(db, FDir.path());
  }

 private:
  static std::unique_ptr<TPgServer>& Slot() {
    static std::unique_ptr<TPgServer> s;
    return s;
  }
  TPgServer() : FDir(QDir::tempPath() + QStringLiteral("/dravo-pg-XXXXXX")) {}
  QString Data() const { return FDir.path() + QStringLiteral("/data"); }

  static QString BinDir() {
    const QString env = qEnvironmentVariable("DRAVO_PG_BIN");
    if (!env.isEmpty()) return env;
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
      const QString d = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
      if (QFile::exists(d + QStringLiteral("/initdb"))) return d;
    }
    QProcess p;
    p.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (p.waitForFinished(10000) && p.exitCode() == 0) {
      const QString d = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
      if (QFile::exists(d + QStringLiteral("/initdb"))) return d;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
  }

  bool Init(QString* why) {
    FBin = BinDir();
    if (FBin.isEmpty()) {
      *why = QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl); ./dev test installs postgresql");
      return false;
    }
    if (!FDir.isValid()) {
      *why = QStringLiteral("no scratch folder");
      return false;
    }
#ifdef Q_OS_UNIX
    // The server refuses to run as root: the cluster belongs to postgres then.
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw) {
        *why = QStringLiteral("running as root and there is no postgres user");
        return false;
      }
      FAs = true;
      if (chown(QFile::encodeName(FDir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
        *why = QStringLiteral("cannot hand the scratch folder to postgres");
        return false;
      }
    }
#endif
    return Run(QStringLiteral("initdb"),
               {QStringLiteral("-D"), Data(), QStringLiteral("-U"), QStringLiteral("dravo"), QStringLiteral("-A"),
                QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                QStringLiteral("--no-sync")},
               why) &&
           Start(why);
  }

  bool Run(const QString& tool, const QStringList& args, QString* why) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString exe = FBin + u'/' + tool;
    if (FAs) p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), exe} + args);
    else p.start(exe, args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) *why = tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
    return ok;
  }

  QTemporaryDir FDir;
  QString FBin;
  bool FAs = false;
};

}  // namespace dravo::test
