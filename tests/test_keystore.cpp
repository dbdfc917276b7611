// The lab server's password lives in the system's key store: the store dialog puts it
// there, every connection finds it there, and it is in no setting, address or file of
// the program. Against a real secret service and a real PostgreSQL server that asks
// one role for a password.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>

#include "FormRecordStore.h"
#include "KalibrFixture.h"
#include "KeyRing.h"
#include "KeyStore.h"
#include "PgServer.h"
#include "RecordService.h"
#include "RecordStore.h"

namespace dravo::test {
namespace {

using records::TRecordStore;
using records::TStoreUrl;

// Without the key ring or the server the tests cannot say anything: under CI that is a
// failure (./dev test installs both), on a developer's machine a skip.
#define NEED(what, why)                                              \
  if (!(what)) {                                                     \
    if (qEnvironmentVariableIsSet("CI")) FAIL() << qPrintable(why);  \
    GTEST_SKIP() << qPrintable(why);                                 \
  }

class KeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    NEED(TKeyRing::Get(&why), why);
    // Nothing may come from a password file of the machine's user.
    qputenv("PGPASSFILE", QFile::encodeName(DataDir() + QStringLiteral("/no-pgpass")));
  }

  // A database on the test server and a role `bench` that must give `password` there.
  bool PasswordServer(TStoreUrl* url, QString* why) {
    TPgServer* pg = TPgServer::Get(why);
    if (!pg) return false;
    const QString db = pg->NewDatabase(why);
    if (db.isEmpty()) return false;
    TStoreUrl admin;
    if (!TStoreUrl::Parse(db, &admin, why)) return false;
    static int roles = 0;
    const QString role = QStringLiteral("bench%1").arg(++roles);
    if (!pg->AddPasswordRole(role, kPassword, admin.database, why)) return false;
    if (!TStoreUrl::Parse(QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(admin.database, admin.host, role), url, why))
      return false;
    // The server takes up its new rule on its own time: until it refuses a connection
    // without a password, nothing here would prove anything.
    return Wait([&] {
      TRecordStore s(*url);
      QString ignored;
      return !s.Open(&ignored);
    }, 20000) || (*why = QStringLiteral("the server still lets the role in without a password"), false);
  }

  static bool Wait(const std::function<bool()>& f, int ms = 10000) { return QTest::qWaitFor(f, ms); }

  // Quotes, a semicolon and Cyrillic: a password is passed on as it is, never as text to parse.
  const QString kPassword = QStringLiteral("Ключ;5\"x y");
};

TEST_F(KeyStore, KeepsOnePasswordPerServerReplacesAndForgetsIt) {
  const QString a = QStringLiteral("bench@lab-db:5432/dravo-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
  const QString b = a + QStringLiteral("-b");
  QString error;
  EXPECT_FALSE(records::keys::Find(a, &error).has_value());
  EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
  ASSERT_TRUE(records::keys::Store(a, kPassword, &error)) << qPrintable(error);
  ASSERT_TRUE(records::keys::Store(b, QStringLiteral("other"), &error)) << qPrintable(error);
  EXPECT_EQ(records::keys::Find(a).value_or(QString()), kPassword);
  ASSERT_TRUE(records::keys::Store(a, QStringLiteral("new"), &error)) << qPrintable(error);
  EXPECT_EQ(records::keys::Find(a).value_or(QString()), QStringLiteral("new"));
  ASSERT_TRUE(records::keys::Forget(a, &error)) << qPrintable(error);
  EXPECT_FALSE(records::keys::Find(a, &error).has_value());
  EXPECT_TRUE(records::keys::Forget(a, &error)) << "forgetting what is not kept is no failure";
  EXPECT_EQ(records::keys::Find(b).value_or(QString()), QStringLiteral("other"));
}

// The account a password is kept under names the user, the server and the database,
// not the options of the address.
TEST_F(KeyStore, TheAccountIsTheUserServerAndDatabase) {
  const struct {
    const char* url;
    const char* account;
  } cases[] = {
      {"postgresql://bench@lab-db/dravo", "bench@lab-db:5432/dravo"},
      {"postgresql://bench@lab-db:6543/dravo?sslmode=require&application_name=x", "bench@lab-db:6543/dravo"},
      {"postgresql:///dravo?host=/run/pg&user=bench", "bench@/run/pg:5432/dravo"},
  };
  for (const auto& c : cases) {
    TStoreUrl u;
    QString error;
    ASSERT_TRUE(TStoreUrl::Parse(QString::fromUtf8(c.url), &u, &error)) << qPrintable(error);
    EXPECT_EQ(u.Account(), QString::fromUtf8(c.account)) << c.url;
  }
}

TEST_F(KeyStore, AServerThatAsksForAPasswordGetsTheKeptOne) {
  TStoreUrl url;
  QString why;
  NEED(PasswordServer(&url, &why), why);
  QString error;
  {
    TRecordStore s(url);
    EXPECT_FALSE(s.Open(&error)) << "no password kept yet";
  }
  ASSERT_TRUE(records::keys::Store(url.Account(), QStringLiteral("wrong"), &error)) << qPrintable(error);
  {
    TRecordStore s(url);
    EXPECT_FALSE(s.Open(&error)) << "a wrong password";
  }
  ASSERT_TRUE(records::keys::Store(url.Account(), kPassword, &error)) << qPrintable(error);
  TRecordStore s(url);
  ASSERT_TRUE(s.Open(&error)) << qPrintable(error);
  history::TRecord r;
  r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  r.time = QDateTime::currentDateTimeUtc();
  r.meter = QStringLiteral("M-1");
  r.kind = QString::fromLatin1(history::kTermo);
  r.names = QStringList{QStringLiteral("t1")};
  r.newValues = {21.f};
  ASSERT_TRUE(s.Put({r}, &error)) << qPrintable(error);
  QList<history::TRecord> back;
  ASSERT_TRUE(s.Page(QStringLiteral("M-1"), 0, 10, &back, &error)) << qPrintable(error);
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0].id, r.id);
}

// «Сохранить» with a typed password: the key store has it, the dialog's «Проверить»
// then reaches the server with it, and neither the settings nor the shown address hold it.
TEST_F(KeyStore, TheStoreDialogKeepsThePasswordInTheKeyStoreOnly) {
  TStoreUrl url;
  QString why;
  NEED(PasswordServer(&url, &why), why);
  TForm_RecordStore d(test::Records(), nullptr);
  d.Edit_Url->setText(url.Shown());
  d.Button_Check->click();
  ASSERT_TRUE(Wait([&] { return !d.Checking(); }, 20000));
  EXPECT_TRUE(d.Label_Check->text().startsWith(QStringLiteral("Сервер не отвечает: "))) << qPrintable(d.Label_Check->text());

  d.Edit_Password->setText(kPassword);
  d.Button_Check->click();
  ASSERT_TRUE(Wait([&] { return !d.Checking(); }, 20000));
  EXPECT_TRUE(d.Label_Check->text().startsWith(QStringLiteral("Сервер отвечает"))) << qPrintable(d.Label_Check->text());
  EXPECT_FALSE(records::keys::Find(url.Account()).has_value()) << "«Проверить» keeps nothing";

  d.Button_Save->click();
  EXPECT_TRUE(d.Saving());
  ASSERT_TRUE(Wait([&] { return !d.Saving(); }, 20000));
  EXPECT_EQ(d.result(), int(QDialog::Accepted)) << qPrintable(d.Label_Check->text());
  EXPECT_EQ(records::keys::Find(url.Account()).value_or(QString()), kPassword);
  EXPECT_TRUE(d.Edit_Password->text().isEmpty());
  EXPECT_EQ(records::SavedServer(), url.Shown());
  EXPECT_EQ(test::Records().Server(), url.Shown());
  // Not in any file the program wrote: its settings, its records, its data.
  QDirIterator files(QFileInfo(DataDir()).absolutePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  int seen = 0;
  while (files.hasNext()) {
    QFile f(files.next());
    if (!f.open(QIODevice::ReadOnly)) continue;
    ++seen;
    EXPECT_FALSE(f.readAll().contains(kPassword.toUtf8())) << qPrintable(f.fileName());
  }
  EXPECT_GT(seen, 0);

  // With the field empty the kept password is used.
  TForm_RecordStore again(test::Records(), nullptr);
  EXPECT_TRUE(again.Edit_Password->text().isEmpty());
  again.Button_Check->click();
  ASSERT_TRUE(Wait([&] { return !again.Checking(); }, 20000));
  EXPECT_TRUE(again.Label_Check->text().startsWith(QStringLiteral("Сервер отвечает"))) << qPrintable(again.Label_Check->text());

  ASSERT_TRUE(test::Records().SetServer(QString(), &why));
  records::SaveServer(QString());
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) {
  const int rc = dravo::test::RunWidgetTests(argc, argv);
  dravo::test::TPgServer::StopAll();
  return rc;
}
