// dravoctl run as a script runs it: a subprocess with scratch data, settings and runtime
// folders of its own, its exit status and both outputs kept.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

namespace dravo::test {

struct TRun {
  int code = -1;
  QString out, err;
};

struct CtlFixture : ::testing::Test {
  QTemporaryDir dir;
  QString runtime, data;
  QMap<QString, QString> extraEnv;  // for the runs of one test

  void SetUp() override {
    runtime = dir.filePath("run");
    data = dir.filePath("data");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  TRun Run(const QStringList& args, QProcess* keep = nullptr) {
    QProcess local;
    QProcess& p = keep ? *keep : local;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_DATA_HOME", data);
    // Not the developer's own settings (a records server chosen there).
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    for (auto i = extraEnv.cbegin(); i != extraEnv.cend(); ++i) env.insert(i.key(), i.value());
    env.insert("DRAVOLINK_INSTANCE_KEY", "ctl-test");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DRAVOCTL_EXE), args);
    TRun r;
    if (keep) return r;
    if (!p.waitForFinished(60000)) p.kill();
    p.waitForFinished(3000);
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  QString Write(const QString& name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return f.fileName();
  }
};

#define EXPECT_RUN(r, c) EXPECT_EQ((r).code, c) << (r).out.toStdString() << (r).err.toStdString()

}  // namespace dravo::test
