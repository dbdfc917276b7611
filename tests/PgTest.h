// The test programs' way to the PostgreSQL server: a skip where there is none (a
// failure on CI), a new database per test, the server stopped when the program ends.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "PgServer.h"
#include "StoreUrl.h"

namespace dravo::test {

// Stops the server when the program ends.
struct TPgEnvironment : ::testing::Environment {
  void TearDown() override { TPgServer::StopAll(); }
};

// The server for a test, or a skip (a failure on CI, where it must be there).
#define DRAVO_NEED_PG(server)                                               \
  QString pgWhy_;                                                           \
  TPgServer* server = TPgServer::Get(&pgWhy_);                              \
  if (!server) {                                                            \
    if (!qEnvironmentVariableIsEmpty("CI")) FAIL() << pgWhy_.toStdString(); \
    GTEST_SKIP() << pgWhy_.toStdString();                                   \
  }

// A new database on the test's server.
inline QString NewDatabase(TPgServer& pg) {
  QString why;
  const QString url = pg.NewDatabase(&why);
  EXPECT_FALSE(url.isEmpty()) << why.toStdString();
  return url;
}

// A test body run once per engine: the parameter "sqlite" (a file in a scratch folder) or
// "postgresql" (a new database on the test's server).
struct TEngineTest : ::testing::TestWithParam<const char*> {
  QTemporaryDir tmp;
  records::TStoreUrl url;
  void SetUp() override {
    if (QLatin1String(GetParam()) == QLatin1String("sqlite")) {
      url = records::TStoreUrl::Local(tmp.filePath(QStringLiteral("records.sqlite")));
      return;
    }
    DRAVO_NEED_PG(pg);
    QString why;
    ASSERT_TRUE(records::TStoreUrl::Parse(NewDatabase(*pg), &url, &why)) << why.toStdString();
  }
};

}  // namespace dravo::test
