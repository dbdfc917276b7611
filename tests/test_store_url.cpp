// The records server's address: read as PostgreSQL clients write it, shown and kept
// without its password (also when refused, by the store dialog and both programs'
// command lines), its options kept as given and passed on to the server as given.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <iterator>

#include "FormRecordStore.h"
#include "KalibrFixture.h"
#include "PgServer.h"
#include "PgTest.h"
#include "RecordService.h"
#include "RecordStore.h"
#include "StoreUrl.h"

namespace dravo::test {
namespace {

using records::TRecordStore;
using records::TStoreUrl;

// Addresses refused, each with the password Hunter2pw in it (whole, split or encoded),
// and what the refusal says instead; empty: the refusal of a password in the address
// (the last, an address that is sound but for its password).
const struct TRefused {
  const char* url;
  const char* says;
} kRefused[] = {
    {"postgresql://bench:Hunter2pw@lab-db:5432/", "«postgresql://bench:***@lab-db:5432/» не понят: не названа база данных"},
    {"http://bench:Hunter2pw@lab-db/dravo", "«http://bench:***@lab-db/dravo» не понят: ожидается postgresql://"},
    {"postgresql://bench:Hunter2pw@lab-db/dravo?port=x", "«postgresql://bench:***@lab-db/dravo?port=x» не понят: порт не число"},
    {"postgresql://bench:Hunter2pw@lab-db/dravo?sslcert=x", "не понят: неизвестный параметр sslcert"},
    {"postgresql:///dravo?host=/run/pg&pass%77ord=Hunter2pw&sslcert=x",
     "«postgresql:///dravo?host=/run/pg&pass%77ord=***&sslcert=x» не понят"},
    {"postgresql://bench:Hunter2pw@lab-db/dravo?application_name=a%3Bsslmode%3Ddisable",
     "не понят: значение параметра application_name содержит «;»"},
    // No address at all: a '/', '?', '@' or space in the password, or no scheme.
    {"postgresql://bench:Hunter/2pw@lab-db/dravo", "«postgresql://bench:***@lab-db/dravo» не понят: это не адрес"},
    {"postgresql://bench:Hun?ter2pw@lab-db/dravo", "«postgresql://bench:***@lab-db/dravo» не понят"},
    {"postgresql://bench:Hun@ter 2pw@lab-db/dravo", "«postgresql://bench:***@lab-db/dravo» не понят"},
    {"postgresql://bench:Hunter%32pw@lab db/dravo", "«postgresql://bench:***@lab db/dravo» не понят: это не адрес"},
    {"bench:Hunter2pw@lab-db/dravo", "«bench:***@lab-db/dravo» не понят"},
    {"postgresql://bench:Hunter2pw@lab-db:5432/dravo", ""},
};

void ExpectRefusal(const QString& text, const char* says) {
  const QString expected = *says ? QString::fromUtf8(says) : records::PasswordRefusal();
  EXPECT_TRUE(text.contains(expected)) << text.toStdString();
  for (const char* piece : {"Hun", "2pw"}) EXPECT_FALSE(text.contains(QLatin1String(piece))) << text.toStdString();
}

// Addresses as PostgreSQL clients write them; a password is never shown nor kept, the
// options are, each as given, and the address shown reads back to the same store.
TEST(StoreUrl, ReadsLibpqAddressesAndNeverShowsThePassword) {
  const struct {
    const char* url;
    const char* host;
    int port;
    const char* db;
    const char* user;
    const char* shown;
    const char* connect;  // what Qt SQL is handed
  } cases[] = {
      {"postgresql://bench@lab-db:5432/dravo", "lab-db", 5432, "dravo", "bench", "postgresql://bench@lab-db:5432/dravo",
       "connect_timeout=3"},
      {"postgresql:///dravo?host=/run/socket/dir&user=bench", "/run/socket/dir", -1, "dravo", "bench",
       "postgresql:///dravo?host=/run/socket/dir&user=bench", "connect_timeout=3"},
      {"postgres://bench:s3cret@lab-db/dravo?sslmode=require", "lab-db", -1, "dravo", "bench",
       "postgresql://bench@lab-db/dravo?sslmode=require", "sslmode='require';connect_timeout=3"},
      {"postgresql:///dravo?host=%2Ftmp%2Fpg&password=s3cret", "/tmp/pg", -1, "dravo", "", "postgresql:///dravo?host=/tmp/pg",
       "connect_timeout=3"},
      {"postgresql://bench@lab-db/dravo?connect_timeout=30&application_name=bench%207", "lab-db", -1, "dravo", "bench",
       "postgresql://bench@lab-db/dravo?connect_timeout=30&application_name=bench%207",
       "connect_timeout='30';application_name='bench 7'"},
      // A quote, a backslash, '&', '=' and a '%' that only looks like an escape: one value each.
      {"postgresql:///dravo?host=/run/pg&application_name=x%27%20sslmode%3D%27disable%5C%26%2541&sslmode=require",
       "/run/pg", -1, "dravo", "",
       "postgresql:///dravo?host=/run/pg&application_name=x%27%20sslmode%3D%27disable%5C%26%2541&sslmode=require",
       R"(application_name='x\' sslmode=\'disable\\&%41';sslmode='require';connect_timeout=3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TStoreUrl u;
    QString why;
    ASSERT_TRUE(TStoreUrl::Parse(QString::fromUtf8(c.url), &u, &why)) << why.toStdString();
    EXPECT_EQ(u.engine, TStoreUrl::Postgres);
    EXPECT_EQ(u.host, QString::fromUtf8(c.host));
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.database, QString::fromUtf8(c.db));
    EXPECT_EQ(u.user, QString::fromUtf8(c.user));
    EXPECT_EQ(u.Shown(), QString::fromUtf8(c.shown));
    EXPECT_FALSE(u.Shown().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(u.ConnectOptions(), QString::fromUtf8(c.connect));
    TStoreUrl back;
    ASSERT_TRUE(TStoreUrl::Parse(u.Shown(), &back, &why)) << why.toStdString();
    EXPECT_EQ(back.Shown(), u.Shown());
    EXPECT_EQ(back.ConnectOptions(), u.ConnectOptions());
    EXPECT_EQ(back.Account(), u.Account());
  }
  for (const char* bad : {"http://lab-db/dravo", "postgresql://lab-db", "postgresql://lab-db/dravo?port=x"}) {
    TStoreUrl u;
    QString why;
    EXPECT_FALSE(TStoreUrl::Parse(QString::fromUtf8(bad), &u, &why)) << bad;
    EXPECT_TRUE(why.startsWith(QStringLiteral("Адрес хранилища"))) << why.toStdString();
  }
}

// Whatever is wrong with an address, the refusal names it with its password hidden.
TEST(StoreUrl, ARefusedAddressNeverShowsItsPassword) {
  records::TRecords rec(QDir::tempPath() + QStringLiteral("/unused.sqlite"));
  for (const TRefused& c : kRefused) {
    SCOPED_TRACE(c.url);
    QString why;
    EXPECT_FALSE(rec.SetServer(QString::fromUtf8(c.url), &why));
    ExpectRefusal(why, c.says);
    EXPECT_TRUE(rec.Server().isEmpty());
  }
}

// A value libpq would read as more options unquoted reaches the server as one value,
// through the address as the program keeps it (shown, then read back).
TEST(StoreUrl, AnOptionValueReachesTheServerAsOneValue) {
  DRAVO_NEED_PG(pg);
  const QString name = QStringLiteral("x' dbname='postgres \\ & port=1");
  TStoreUrl given, kept;
  QString why;
  ASSERT_TRUE(TStoreUrl::Parse(NewDatabase(*pg) + QStringLiteral("&connect_timeout=30&application_name=") +
                                   QString::fromLatin1(QUrl::toPercentEncoding(name)),
                               &given, &why))
      << why.toStdString();
  ASSERT_TRUE(TStoreUrl::Parse(given.Shown(), &kept, &why)) << why.toStdString();
  TRecordStore s(kept);
  ASSERT_TRUE(s.Open(&why)) << why.toStdString();
  // Asked from a connection of its own: the store's is the other one on its database.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("look"));
    db.setHostName(kept.host);
    db.setDatabaseName(kept.database);
    db.setUserName(kept.user);
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT application_name FROM pg_stat_activity "
                                      "WHERE datname = current_database() AND pid <> pg_backend_pid()")))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.next()) << "the store is not connected to its own database";
    EXPECT_EQ(q.value(0).toString(), name);
    EXPECT_FALSE(q.next());
  }
  QSqlDatabase::removeDatabase(QStringLiteral("look"));
}

// Both programs refuse a --records address before anything starts, and do not echo its
// password; nor does dravoctl when an address stands where its command should.
TEST(StoreUrl, TheCommandLinesRefuseAnAddressWithoutShowingItsPassword) {
  QTemporaryDir home;
  const TRefused& unread = kRefused[0];
  const TRefused& password = kRefused[std::size(kRefused) - 1];
  const struct {
    const char* program;
    QStringList args;
    const char* says;
  } runs[] = {
      {DRAVOLINK_EXE, {"--simulate", "--records", unread.url}, unread.says},
      {DRAVOLINK_EXE, {"--simulate", "--records", password.url}, password.says},
      {DRAVOCTL_EXE, {"--records", unread.url, "ports"}, unread.says},
      {DRAVOCTL_EXE, {"--records", password.url, "ports"}, password.says},
      {DRAVOCTL_EXE, {"postgresql://bench:Hunter2pw@lab-db/dravo"}, "неизвестная команда postgresql://bench:***@lab-db/dravo"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE((QString::fromUtf8(r.program) + u' ' + r.args.join(u' ')).toStdString());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("DRAVOLINK_INSTANCE_KEY"),
               QStringLiteral("store-url-%1").arg(QCoreApplication::applicationPid()));
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(r.program), r.args);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    ExpectRefusal(QString::fromUtf8(p.readAllStandardError()), r.says);
  }
}

// «Хранилище записей»: the store dialog.
struct StoreDialog : ::testing::Test {
  void TearDown() override {
    QString why;
    EXPECT_TRUE(test::Records().SetServer(QString(), &why));
    records::SaveServer(QString());
  }
  static bool Wait(const std::function<bool()>& f, int ms = 5000) { return QTest::qWaitFor(f, ms); }
};

// «Проверить» and «Сохранить» refuse each address with its password hidden, and keep
// nothing of it.
TEST_F(StoreDialog, ShowsNoPasswordOfARefusedAddress) {
  TForm_RecordStore d(test::Records(), nullptr);
  for (const TRefused& c : kRefused) {
    SCOPED_TRACE(c.url);
    d.Edit_Url->setText(QString::fromUtf8(c.url));
    d.Button_Check->click();
    EXPECT_FALSE(d.Checking()) << "refused before any connection";
    ExpectRefusal(d.Label_Check->text(), c.says);
    d.Button_Save->click();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(Wait([&] { return (box = d.findChild<QMessageBox*>()) != nullptr; }));
    ExpectRefusal(box->text(), c.says);
    delete box;
    EXPECT_NE(d.result(), int(QDialog::Accepted));
  }
  EXPECT_TRUE(records::SavedServer().isEmpty());
  EXPECT_TRUE(test::Records().Server().isEmpty());
}

// The options of a saved address come back as given on the next start (connect_timeout=30
// stays 30), and reach Qt SQL quoted.
TEST_F(StoreDialog, KeepsEveryOptionAsGivenThroughSaveAndReload) {
  // No server there: the choice is kept all the same.
  const QString given = QStringLiteral(
                            "postgresql:///dravo?host=%1/no-server&user=bench&connect_timeout=30&"
                            "application_name=x%27%20y%5C%26%3Dz")
                            .arg(DataDir());
  TForm_RecordStore d(test::Records(), nullptr);
  d.Edit_Url->setText(given);
  d.Button_Save->click();
  ASSERT_EQ(d.result(), int(QDialog::Accepted)) << d.Label_Check->text().toStdString();
  EXPECT_EQ(records::SavedServer(), given);

  QTemporaryDir tmp;
  records::TRecords next(tmp.filePath(QStringLiteral("records.sqlite")));
  next.LoadChoice();
  EXPECT_EQ(next.Server(), given);
  TForm_RecordStore again(next, nullptr);
  EXPECT_EQ(again.Edit_Url->text(), given);
  TStoreUrl u;
  QString why;
  ASSERT_TRUE(TStoreUrl::Parse(next.Server(), &u, &why)) << why.toStdString();
  EXPECT_EQ(u.ConnectOptions(), QStringLiteral(R"(connect_timeout='30';application_name='x\' y\\&=z')"));
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) {
  const int rc = dravo::test::RunWidgetTests(argc, argv);
  dravo::test::TPgServer::StopAll();
  return rc;
}
