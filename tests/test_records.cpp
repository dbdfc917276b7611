// The records store on its real engines: SQLite in a scratch folder and a PostgreSQL
// server of the test's own.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>

#include "PgTest.h"
#include "RecordStore.h"
#include "RecordService.h"
#include "StoreUrl.h"

namespace dravo::test {

namespace {

using records::TRecordStore;
using records::TStoreUrl;

quint32 Bits(float f) {
  quint32 b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

history::TRecord Rec(const QString& id, const QDateTime& time, const QString& outcome = {}) {
  history::TRecord r;
  r.id = id;
  r.time = time;
  r.meter = QStringLiteral("M-1");
  r.kind = QString::fromLatin1(history::kTermo);
  r.names = QStringList{"t1", "c1", "t2", "c2"};
  r.oldValues = {20.5f, 1234.25f, 60.25f, 2345.5f};
  r.newValues = {21.f, 1300.f, 61.f, 2400.f};
  r.ok = true;
  r.outcome = outcome;
  return r;
}

const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Opens a plain connection to the store's database, as another program would.
struct TRaw {
  QString name;
  explicit TRaw(const TStoreUrl& u) : name(QStringLiteral("raw-%1").arg(quintptr(this))) {
    QSqlDatabase db = QSqlDatabase::addDatabase(u.engine == TStoreUrl::Sqlite ? "QSQLITE" : "QPSQL", name);
    db.setDatabaseName(u.engine == TStoreUrl::Sqlite ? u.path : u.database);
    if (!u.host.isEmpty()) db.setHostName(u.host);
    if (!u.user.isEmpty()) db.setUserName(u.user);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
  }
  ~TRaw() {
    QSqlDatabase::database(name).close();
    QSqlDatabase::removeDatabase(name);
  }
  void Exec(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(name));
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }
};

// One test body per engine.
struct Engine : TEngineTest {
  QList<history::TRecord> All(TRecordStore& s, const QString& meter = QStringLiteral("M-1")) {
    QList<history::TRecord> out;
    QString why;
    EXPECT_TRUE(s.Page(meter, 0, 1000, &out, &why)) << why.toStdString();
    return out;
  }
};

// Values come back bit for bit, a resent record is kept once, newest first, each meter
// its own.
TEST_P(Engine, KeepsExactFloatsOnceByIdNewestFirst) {
  TRecordStore s(url);
  QString why;
  ASSERT_TRUE(s.Open(&why)) << why.toStdString();
  EXPECT_EQ(s.Version(), records::kSchemaVersion);
  history::TRecord a = Rec(QStringLiteral("a"), kT0), b = Rec(QStringLiteral("b"), kT0.addMSecs(1));
  a.oldValues = {0.1f, -748.6f, FLT_MIN, 1.4e-45f};
  a.newValues = {FLT_MAX, -0.0f, std::nanf(""), -INFINITY};
  a.bench = QStringLiteral("bench-7");
  a.oper = QStringLiteral("ivanov");
  a.ok = false;
  a.outcome = QStringLiteral("Прибор не ответил.");
  a.wrote = QString::fromLatin1(history::kWrotePart);
  // A NaN with its own bits, as a meter may hold one.
  const quint32 payload = 0x7fa00001u;
  std::memcpy(&b.newValues[2], &payload, sizeof payload);
  history::TRecord other = Rec(QStringLiteral("c"), kT0.addSecs(5));
  other.meter = QStringLiteral("M-2");
  ASSERT_TRUE(s.Put({a}, &why)) << why.toStdString();
  ASSERT_TRUE(s.Put({b, a, other}, &why)) << why.toStdString();
  const auto got = All(s);
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].id, QStringLiteral("b"));
  EXPECT_EQ(Bits(got[0].newValues.at(2)), payload);
  const history::TRecord& r = got[1];
  EXPECT_EQ(r.id, QStringLiteral("a"));
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Bits(r.oldValues.at(i)), Bits(a.oldValues[i])) << i;
    EXPECT_EQ(Bits(r.newValues.at(i)), Bits(a.newValues[i])) << i;
  }
  EXPECT_EQ(r.time, kT0);
  EXPECT_EQ(r.names, a.names);
  EXPECT_EQ(r.bench, a.bench);
  EXPECT_EQ(r.oper, a.oper);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.outcome, a.outcome);
  EXPECT_EQ(r.wrote, a.wrote);
  EXPECT_TRUE(got[0].wrote.isEmpty()) << "not known stays not known";
  EXPECT_TRUE(r.damage.isEmpty());
  EXPECT_EQ(All(s, QStringLiteral("M-2")).size(), 1);
}

// The tables this version adds answer after a migration: a session kept and found open,
// numbers counted.
void ExpectSessionsAndNumbers(TRecordStore& s) {
  QString why;
  records::TSessionRow row{QStringLiteral("s1"), QStringLiteral("M-1"), QStringLiteral("B-2026-0001"),
                           QStringLiteral("bench-7"), kT0, kT0.addSecs(1), false, QStringLiteral("{}")};
  ASSERT_TRUE(s.PutSession(row, &why, true)) << why.toStdString();
  records::TSessionRow back;
  bool found = false;
  ASSERT_TRUE(s.OpenSession(QStringLiteral("bench-7"), &back, &found, &why)) << why.toStdString();
  ASSERT_TRUE(found);
  EXPECT_EQ(back.documentNumber, row.documentNumber);
  EXPECT_EQ(back.updated, row.updated);
  int n = 0;
  ASSERT_TRUE(s.TakeNumber(QStringLiteral("B"), 2026, 0, &n, &why)) << why.toStdString();
  EXPECT_EQ(n, 1);
}

// A database made by the first version of the program is brought up to date and keeps
// its records.
TEST_P(Engine, MigratesFromTheFirstVersion) {
  {
    TRaw raw(url);
    raw.Exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
    raw.Exec("CREATE TABLE records (id TEXT PRIMARY KEY, meter TEXT NOT NULL, time TEXT NOT NULL, "
             "kind TEXT NOT NULL, names TEXT NOT NULL, old_values TEXT NOT NULL, new_values TEXT NOT NULL, "
             "ok INTEGER NOT NULL, outcome TEXT NOT NULL)");
    raw.Exec("CREATE INDEX records_meter_time ON records (meter, time)");
    raw.Exec("INSERT INTO schema_version (version) VALUES (1)");
    raw.Exec("INSERT INTO records VALUES ('old', 'M-1', '2026-03-01T10:00:00.000Z', 'termo', "
             "'[\"t1\",\"c1\",\"t2\",\"c2\"]', '[\"20.5\",\"1234.25\",\"60.25\",\"2345.5\"]', "
             "'[\"21\",\"1300\",\"61\",\"2400\"]', 1, 'Записано и проверено.')");
  }
  TRecordStore s(url);
  QString why;
  ASSERT_TRUE(s.Open(&why)) << why.toStdString();
  EXPECT_EQ(s.Version(), records::kSchemaVersion);
  history::TRecord n = Rec(QStringLiteral("new"), kT0.addSecs(1));
  n.bench = QStringLiteral("bench-7");
  ASSERT_TRUE(s.Put({n}, &why, true)) << why.toStdString();
  const auto got = All(s);
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].bench, QStringLiteral("bench-7"));
  EXPECT_EQ(got[1].id, QStringLiteral("old"));
  EXPECT_EQ(got[1].oldValues, (std::vector<float>{20.5f, 1234.25f, 60.25f, 2345.5f}));
  EXPECT_EQ(got[1].time, kT0);
  EXPECT_TRUE(got[1].bench.isEmpty());
  QList<history::TRecord> pending;
  ASSERT_TRUE(s.Pending(10, &pending, &why));
  ASSERT_EQ(pending.size(), 1);
  ExpectSessionsAndNumbers(s);
}

// So is one of the second version, with what waits to be sent and the mark of an import.
TEST_P(Engine, MigratesFromTheSecondVersion) {
  {
    TRaw raw(url);
    raw.Exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
    raw.Exec("CREATE TABLE records (id TEXT PRIMARY KEY, meter TEXT NOT NULL, time TEXT NOT NULL, "
             "kind TEXT NOT NULL, names TEXT NOT NULL, old_values TEXT NOT NULL, new_values TEXT NOT NULL, "
             "ok INTEGER NOT NULL, outcome TEXT NOT NULL, bench TEXT NOT NULL DEFAULT '', "
             "operator TEXT NOT NULL DEFAULT '')");
    raw.Exec("CREATE INDEX records_meter_time ON records (meter, time)");
    raw.Exec("CREATE TABLE pending (id TEXT PRIMARY KEY)");
    raw.Exec("CREATE TABLE imports (bench TEXT PRIMARY KEY, time TEXT NOT NULL)");
    if (url.engine == TStoreUrl::Postgres) raw.Exec("ALTER TABLE records ADD COLUMN seq BIGSERIAL");
    raw.Exec("INSERT INTO schema_version (version) VALUES (2)");
    raw.Exec("INSERT INTO records (id, meter, time, kind, names, old_values, new_values, ok, outcome, bench, operator) "
             "VALUES ('old', 'M-1', '2026-03-01T10:00:00.000Z', 'termo', '[\"t1\",\"c1\",\"t2\",\"c2\"]', "
             "'[\"20.5\",\"1234.25\",\"60.25\",\"2345.5\"]', '[\"21\",\"1300\",\"61\",\"2400\"]', 1, "
             "'Записано и проверено.', 'bench-7', 'ivanov')");
    raw.Exec("INSERT INTO pending (id) VALUES ('old')");
    raw.Exec("INSERT INTO imports (bench, time) VALUES ('bench-7', '2026-03-01T09:00:00.000Z')");
  }
  TRecordStore s(url);
  QString why;
  ASSERT_TRUE(s.Open(&why)) << why.toStdString();
  EXPECT_EQ(s.Version(), records::kSchemaVersion);
  const auto got = All(s);
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].oper, QStringLiteral("ivanov"));
  EXPECT_EQ(got[0].oldValues, (std::vector<float>{20.5f, 1234.25f, 60.25f, 2345.5f}));
  QList<history::TRecord> pending;
  ASSERT_TRUE(s.Pending(10, &pending, &why));
  EXPECT_EQ(pending.size(), 1);
  bool imported = false;
  ASSERT_TRUE(s.Imported(QStringLiteral("bench-7"), &imported, &why));
  EXPECT_TRUE(imported);
  ExpectSessionsAndNumbers(s);
}

// A database of the third version whose sessions hold a number twice (two benches of one
// host name, one of them away from the server): the later of each pair gives way, so
// that the number becomes unique there too; what was kept stays.
TEST_P(Engine, MigratesFromTheThirdVersionWithNumbersHeldTwice) {
  {
    TRaw raw(url);
    raw.Exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
    raw.Exec("CREATE TABLE records (id TEXT PRIMARY KEY, meter TEXT NOT NULL, time TEXT NOT NULL, "
             "kind TEXT NOT NULL, names TEXT NOT NULL, old_values TEXT NOT NULL, new_values TEXT NOT NULL, "
             "ok INTEGER NOT NULL, outcome TEXT NOT NULL, bench TEXT NOT NULL DEFAULT '', "
             "operator TEXT NOT NULL DEFAULT '')");
    raw.Exec("CREATE TABLE pending (id TEXT PRIMARY KEY)");
    raw.Exec("CREATE TABLE imports (bench TEXT PRIMARY KEY, time TEXT NOT NULL)");
    if (url.engine == TStoreUrl::Postgres) raw.Exec("ALTER TABLE records ADD COLUMN seq BIGSERIAL");
    raw.Exec("CREATE TABLE sessions (id TEXT PRIMARY KEY, meter TEXT NOT NULL, document_number TEXT NOT NULL, "
             "bench TEXT NOT NULL, opened TEXT NOT NULL, updated TEXT NOT NULL, closed INTEGER NOT NULL, "
             "body TEXT NOT NULL)");
    raw.Exec("CREATE TABLE session_pending (id TEXT PRIMARY KEY)");
    raw.Exec("CREATE TABLE document_numbers (prefix TEXT NOT NULL, year INTEGER NOT NULL, "
             "last_number INTEGER NOT NULL, PRIMARY KEY (prefix, year))");
    raw.Exec("INSERT INTO schema_version (version) VALUES (3)");
    raw.Exec("INSERT INTO records (id, meter, time, kind, names, old_values, new_values, ok, outcome) "
             "VALUES ('old', 'M-1', '2026-03-01T10:00:00.000Z', 'termo', '[\"t1\",\"c1\",\"t2\",\"c2\"]', "
             "'[\"20.5\",\"1234.25\",\"60.25\",\"2345.5\"]', '[\"21\",\"1300\",\"61\",\"2400\"]', 1, '')");
    // Id, number, opened: "late" opened after "first"; "b-tie" opened with "a-tie", its id later.
    for (const char* row : {"'late', 'VM-2026-0003', '2026-03-02T09:00:00.000Z'",
                            "'first', 'VM-2026-0003', '2026-03-01T09:00:00.000Z'",
                            "'b-tie', 'VM-2026-0004', '2026-03-01T09:00:00.000Z'",
                            "'a-tie', 'VM-2026-0004', '2026-03-01T09:00:00.000Z'",
                            "'alone', 'VM-2026-0005', '2026-03-01T09:00:00.000Z'",
                            "'none-1', '', '2026-03-01T09:00:00.000Z'", "'none-2', '', '2026-03-01T09:00:00.000Z'"})
      raw.Exec(QStringLiteral("INSERT INTO sessions (id, document_number, opened, meter, bench, updated, closed, body) "
                              "VALUES (%1, 'M-1', 'VM', '2026-03-03T09:00:00.000Z', 1, '{}')")
                   .arg(QLatin1String(row)));
  }
  TRecordStore s(url);
  QString why;
  ASSERT_TRUE(s.Open(&why)) << why.toStdString();
  EXPECT_EQ(s.Version(), records::kSchemaVersion);
  const auto got = All(s);
  ASSERT_EQ(got.size(), 1);
  EXPECT_TRUE(got[0].wrote.isEmpty());
  QList<records::TSessionRow> rows;
  ASSERT_TRUE(s.Sessions({}, &rows, &why)) << why.toStdString();
  QStringList clashes;
  for (const auto& r : rows)
    if (r.clash) clashes << r.id;
  clashes.sort();
  EXPECT_EQ(clashes, (QStringList{"b-tie", "late"}));
  const struct {
    const char* number;
    const char* holder;
  } holders[] = {{"VM-2026-0003", "first"}, {"VM-2026-0004", "a-tie"}, {"VM-2026-0005", "alone"}};
  for (const auto& h : holders) {
    records::TSessionRow row;
    bool found = false;
    ASSERT_TRUE(s.SessionByNumber(QString::fromLatin1(h.number), &row, &found, &why)) << why.toStdString();
    ASSERT_TRUE(found) << h.number;
    EXPECT_EQ(row.id, QString::fromLatin1(h.holder)) << h.number;
  }
  // From now on a number is held once: a new session with it is refused, while the rows
  // that gave way are still kept up to date.
  records::TSessionRow fresh{QStringLiteral("fresh"), QStringLiteral("M-1"), QStringLiteral("VM-2026-0005"),
                             QStringLiteral("VM"), kT0, kT0, false, QStringLiteral("{}")};
  bool clash = false;
  EXPECT_FALSE(s.PutSession(fresh, &why, false, true, &clash));
  EXPECT_TRUE(clash) << why.toStdString();
  records::TSessionRow late;
  bool found = false;
  ASSERT_TRUE(s.SessionById(QStringLiteral("late"), &late, &found, &why) && found);
  late.updated = late.updated.addSecs(60);
  late.closed = false;
  EXPECT_TRUE(s.PutSession(late, &why, false, true, &clash)) << why.toStdString();
  ExpectSessionsAndNumbers(s);
}

// Two writers saving for the same meter at the same moments: every record lands, and
// each writer's records keep their order.
TEST_P(Engine, TwoWritersAtOnceBothLandInOrder) {
  {
    TRecordStore s(url);
    QString why;
    ASSERT_TRUE(s.Open(&why)) << why.toStdString();
  }
  constexpr int kEach = 30;
  std::atomic<int> failures{0};
  auto writer = [&](const QString& bench) {
    TRecordStore s(url);
    QString why;
    if (!s.Open(&why)) ++failures;
    for (int i = 0; i < kEach; ++i) {
      history::TRecord r = Rec(bench + QString::number(i), kT0.addMSecs(i / 3), QString::number(i));
      r.bench = bench;
      if (!s.Put({r}, &why)) ++failures;
    }
  };
  std::thread a(writer, QStringLiteral("A")), b(writer, QStringLiteral("B"));
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  TRecordStore s(url);
  QString why;
  ASSERT_TRUE(s.Open(&why));
  const auto got = All(s);
  ASSERT_EQ(got.size(), 2 * kEach);
  for (const char* b : {"A", "B"}) {
    const QString bench = QString::fromLatin1(b);
    QList<int> order;
    for (const auto& r : got)
      if (r.bench == bench) order << r.outcome.toInt();
    ASSERT_EQ(order.size(), kEach) << bench.toStdString();
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(order[i], kEach - 1 - i) << bench.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Records, Engine, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// A history line as the older files hold it.
QByteArray Line(const QStringList& old, const char* time = "2026-03-01T10:00:00.000") {
  QJsonObject o;
  o["time"] = time;
  o["meter"] = "M-1";
  o["kind"] = history::kTermo;
  o["names"] = QJsonArray{"t1", "c1", "t2", "c2"};
  o["old"] = QJsonArray::fromStringList(old);
  o["new"] = QJsonArray{"21", "1300", "61", "2400"};
  o["ok"] = true;
  o["outcome"] = "Записано и проверено.";
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The history files are imported on the store's first start and left in place; a cut
// line and a value that is no number are named and skipped, never stored as NaN.
// Saves keep one connection open; a records file removed or replaced meanwhile (a
// backup restored, a cleanup) gets the next save, not the file nobody reads any more.
TEST(Records, ASaveAfterTheFileWasRemovedOrReplacedLandsInTheFileThatIsThere) {
  QTemporaryDir tmp;
  const QString local = tmp.filePath(QStringLiteral("records.sqlite"));
  records::TRecords rec(local, tmp.filePath(QStringLiteral("history")));
  const auto ids = [&] {
    QStringList out;
    for (const history::TRecord& r : rec.Read(QStringLiteral("M-1"), 0, 100).result().records) out << r.id;
    return out;
  };
  QString why;
  history::TRecord a = Rec(QString(), kT0);
  ASSERT_TRUE(rec.Save(&a, &why)) << why.toStdString();
  ASSERT_EQ(ids(), QStringList{a.id});

  // Removed: the next save makes the file again.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(local + QLatin1String(suffix));
  history::TRecord b = Rec(QString(), kT0.addSecs(1));
  ASSERT_TRUE(rec.Save(&b, &why)) << why.toStdString();
  EXPECT_EQ(ids(), QStringList{b.id});

  // Replaced by another store (moved in over it): the save goes into that one.
  const QString other = tmp.filePath(QStringLiteral("other.sqlite"));
  {
    records::TRecords second(other, tmp.filePath(QStringLiteral("history")));
    history::TRecord c = Rec(QString(), kT0.addSecs(2));
    ASSERT_TRUE(second.Save(&c, &why)) << why.toStdString();
  }
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(local + QLatin1String(suffix));
  ASSERT_TRUE(QFile::rename(other, local));
  history::TRecord d = Rec(QString(), kT0.addSecs(3));
  ASSERT_TRUE(rec.Save(&d, &why)) << why.toStdString();
  EXPECT_EQ(ids().size(), 2);
  EXPECT_TRUE(ids().contains(d.id));
}

TEST(Records, ImportsHistoryFilesOnceAndSkipsWhatDoesNotParse) {
  QTemporaryDir tmp;
  const QString folder = tmp.filePath(QStringLiteral("history"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QByteArray good = Line({"20.5", "1234.25", "60.25", "2345.5"});
  QFile f(folder + QStringLiteral("/M-1.jsonl"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(good + '\n' + Line({"20.5", "12.5x", "60.25", "2345.5"}, "2026-03-01T11:00:00.000") + '\n' +
          good.left(good.size() / 2) + '\n' + Line({"1", "2", "3", "4"}, "2026-03-01T12:00:00.000") + '\n');
  f.close();
  const QString local = tmp.filePath(QStringLiteral("records.sqlite"));
  QStringList notices;
  {
    records::TRecords rec(local, folder);
    QObject::connect(&rec, &records::TRecords::Notice, [&](const QString& t) { notices << t; });
    const records::TPage p = rec.Read(QStringLiteral("M-1"), 0, 100).result();
    EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    ASSERT_EQ(p.records.size(), 2);
    EXPECT_EQ(p.records[0].oldValues, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(p.records[1].oldValues, (std::vector<float>{20.5f, 1234.25f, 60.25f, 2345.5f}));
    EXPECT_TRUE(p.note.contains(QStringLiteral("пропущено строк: 2"))) << p.note.toStdString();
    EXPECT_TRUE(p.note.contains(QStringLiteral("M-1.jsonl:2: значение «12.5x»"))) << p.note.toStdString();
  }
  EXPECT_EQ(notices.size(), 1);
  EXPECT_TRUE(QFile::exists(f.fileName())) << "the files stay where they were";
  // A second start imports nothing again.
  records::TRecords again(local, folder);
  const records::TPage p = again.Read(QStringLiteral("M-1"), 0, 100).result();
  EXPECT_EQ(p.records.size(), 2);
  EXPECT_TRUE(p.note.isEmpty()) << p.note.toStdString();
}

// With the server away (at start and mid-session) records wait in the local store with
// a notice, and reach the server once it is back, each exactly once.
TEST(Records, AServerAwayKeepsRecordsLocallyAndSendsThemOnceWhenBack) {
  DRAVO_NEED_PG(pg);
  QTemporaryDir tmp;
  const QString url = NewDatabase(*pg);
  records::TRecords rec(tmp.filePath(QStringLiteral("records.sqlite")), tmp.filePath(QStringLiteral("history")));
  QStringList notices;
  QObject::connect(&rec, &records::TRecords::Notice, [&](const QString& t) { notices << t; });
  auto settle = [&] { return QTest::qWaitFor([&] { return rec.Idle(); }, 60000); };
  auto onServer = [&] {
    TStoreUrl u;
    TStoreUrl::Parse(url, &u, nullptr);
    TRecordStore s(u);
    QList<history::TRecord> got;
    QString why;
    EXPECT_TRUE(s.Open(&why) && s.Page(QStringLiteral("M-1"), 0, 100, &got, &why)) << why.toStdString();
    QStringList ids;
    for (const auto& r : got) ids.prepend(r.id);
    return ids;
  };
  auto save = [&](const char* id, int s) {
    history::TRecord r = Rec(QString::fromLatin1(id), kT0.addSecs(s));
    QString why;
    EXPECT_TRUE(rec.Save(&r, &why)) << why.toStdString();
  };
  QString why;
  ASSERT_TRUE(pg->Stop(&why)) << why.toStdString();
  ASSERT_TRUE(rec.SetServer(url, &why)) << why.toStdString();
  save("r1", 1);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(rec.ServerAway());
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Сервер записей недоступен"))) << notices[0].toStdString();
  // Our words first, on one line; libpq's own text only after them, as the detail.
  const QString ours = notices[0].section(QStringLiteral(" Ответ сервера: "), 0, 0);
  EXPECT_FALSE(ours.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")))) << ours.toStdString();
  EXPECT_NE(ours, notices[0]) << "the server's text is kept as the detail";
  EXPECT_FALSE(notices[0].contains(u'\n'));
  const records::TPage local = rec.Read(QStringLiteral("M-1"), 0, 10).result();
  EXPECT_EQ(local.records.size(), 1) << "the window shows what this bench kept";
  EXPECT_TRUE(local.note.contains(QStringLiteral("Показаны записи этого компьютера")));

  // Nobody asks: the retry timer finds the server back.
  ASSERT_TRUE(pg->Start(&why)) << why.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.ServerAway() && rec.Idle(); }, 60000));
  EXPECT_EQ(onServer(), QStringList{"r1"});
  save("r2", 2);
  ASSERT_TRUE(settle());
  EXPECT_EQ(onServer(), (QStringList{"r1", "r2"}));

  ASSERT_TRUE(pg->Stop(&why)) << why.toStdString();
  save("r3", 3);
  save("r4", 4);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(rec.ServerAway());
  ASSERT_TRUE(pg->Start(&why)) << why.toStdString();
  rec.Send();
  rec.Send();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(rec.ServerAway());
  EXPECT_EQ(onServer(), (QStringList{"r1", "r2", "r3", "r4"}));
  EXPECT_EQ(notices.size(), 4);
  EXPECT_TRUE(notices.last().startsWith(QStringLiteral("Сервер записей снова доступен"))) << notices.last().toStdString();
  // A send cut off after the server took it, before the bench noted so: sent again, kept once.
  {
    TRaw raw(TStoreUrl::Local(rec.LocalPath()));
    raw.Exec("INSERT INTO pending (id) VALUES ('r2')");
  }
  rec.Send();
  ASSERT_TRUE(settle());
  EXPECT_EQ(onServer(), (QStringList{"r1", "r2", "r3", "r4"}));
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new dravo::test::TPgEnvironment);
  return RUN_ALL_TESTS();
}
