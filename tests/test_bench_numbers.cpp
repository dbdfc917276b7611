// Document numbers that never repeat: each bench's own code, carried by the numbers it
// counts while the lab's server is away or refuses it; the code registered on the
// server, where two installations cannot hold one; a session whose number the server
// already holds refused, told, and the rest sent. Two benches are two TRecords on two
// store files, with the same host name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "PgTest.h"
#include "RecordService.h"
#include "RecordStore.h"
#include "Session.h"

namespace dravo::test {

namespace {

using records::TNumber;
using records::TRecords;
using records::TRecordStore;
using records::TSessionRow;
using records::TStoreUrl;

const QString kPrefix = QStringLiteral("VM");

// One bench: its records, the notices it gave.
struct TBench {
  TRecords rec;
  QStringList notices;
  TBench(const QTemporaryDir& tmp, const char* name)
      : rec(tmp.filePath(QLatin1String(name) + QStringLiteral(".sqlite")), tmp.filePath(QStringLiteral("history"))) {
    QObject::connect(&rec, &TRecords::Notice, [this](const QString& t) { notices << t; });
  }
  TNumber Take(int floor = 0) { return rec.Number(kPrefix, 2026, floor, true).result(); }
  TNumber Look() { return rec.Number(kPrefix, 2026, 0, false).result(); }
  bool Settle() { return QTest::qWaitFor([&] { return rec.Idle(); }, 60000); }
  void Keep(const QString& id, const QString& number, const QString& meter = QStringLiteral("M-1")) {
    TSessionRow row{id, meter, number, {}, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), false,
                    QStringLiteral("{}")};
    QString why;
    EXPECT_TRUE(rec.KeepSession(&row, &why)) << why.toStdString();
  }
  QStringList Told(const QString& part) const {
    QStringList out;
    for (const QString& n : notices)
      if (n.contains(part)) out << n;
    return out;
  }
};

// A store of the lab's server, as another program reads it.
struct TServer {
  TRecordStore s;
  explicit TServer(const QString& url) : s(Parsed(url)) {
    QString why;
    EXPECT_TRUE(s.Open(&why)) << why.toStdString();
  }
  static TStoreUrl Parsed(const QString& url) {
    TStoreUrl u;
    TStoreUrl::Parse(url, &u, nullptr);
    return u;
  }
  QString Holder(const QString& number) {
    TSessionRow row;
    bool found = false;
    QString why;
    EXPECT_TRUE(s.SessionByNumber(number, &row, &found, &why)) << why.toStdString();
    return found ? row.id : QString();
  }
};

// The store makes its code once and keeps it; a code is set in upper case, and one that
// is none is refused in the operator's words, the code kept as it was.
TEST(BenchCode, MadeOnceKeptAndCheckedWhenSet) {
  QTemporaryDir tmp;
  QString code, installation;
  {
    TBench a(tmp, "a");
    code = a.rec.BenchCode();
    EXPECT_TRUE(session::IsBenchCode(code.toStdString())) << code.toStdString();
    EXPECT_EQ(code.size(), 4);
  }
  TBench again(tmp, "a");
  EXPECT_EQ(again.rec.BenchCode(), code) << "made once per store";
  const auto installationOf = [&](const char* name) {
    TRecordStore s(TStoreUrl::Local(tmp.filePath(QLatin1String(name) + QStringLiteral(".sqlite"))));
    records::TBenchInfo info;
    QString why;
    EXPECT_TRUE(s.Open(&why) && s.BenchInfo(&info, &why)) << why.toStdString();
    return info.installation;
  };
  TBench other(tmp, "b");
  EXPECT_FALSE(other.rec.BenchCode().isEmpty());
  EXPECT_NE(installationOf("a"), installationOf("b"));

  const struct {
    const char* typed;
    const char* kept;  // nullptr: refused
  } cases[] = {{" b2 ", "B2"},  {"7f3a", "7F3A"},    {"ABCDEFGH", "ABCDEFGH"}, {"", nullptr},
               {"2026", nullptr}, {"ABCDEFGHI", nullptr}, {"Б2", nullptr},         {"B-2", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const QString before = again.rec.BenchCode();
    QString why;
    EXPECT_EQ(again.rec.SetBenchCode(QString::fromUtf8(c.typed), &why), c.kept != nullptr);
    if (c.kept) {
      EXPECT_EQ(again.rec.BenchCode(), QString::fromLatin1(c.kept));
    } else {
      EXPECT_TRUE(why.startsWith(QStringLiteral("Код стенда"))) << why.toStdString();
      EXPECT_EQ(again.rec.BenchCode(), before);
    }
  }
  TBench third(tmp, "a");
  EXPECT_EQ(third.rec.BenchCode(), QStringLiteral("ABCDEFGH")) << "kept in the store";
}

// Two benches of one host name with no server: each counts its own numbers, which carry
// its code, so none is the other's; the number looked at is the one then taken.
TEST(BenchNumbers, TwoBenchesOfOneHostNameAwayFromTheServerNeverShareANumber) {
  QTemporaryDir tmp;
  TBench a(tmp, "a"), b(tmp, "b");
  QString why;
  // One store in 65536 makes the code another made; the server's register tells them
  // apart, here it is set.
  if (a.rec.BenchCode() == b.rec.BenchCode()) {
    ASSERT_TRUE(b.rec.SetBenchCode(QStringLiteral("OTHER"), &why)) << why.toStdString();
  }
  QSet<QString> all;
  for (TBench* bench : {&a, &b}) {
    const QString code = bench->rec.BenchCode();
    for (int i = 1; i <= 2; ++i) {
      const TNumber look = bench->Look();
      const TNumber n = bench->Take();
      ASSERT_TRUE(n.error.isEmpty()) << n.error.toStdString();
      EXPECT_TRUE(n.local);
      EXPECT_TRUE(n.refused.isEmpty());
      EXPECT_EQ(n.code, code);
      EXPECT_EQ(n.number, i);
      EXPECT_EQ(n.text, QStringLiteral("VM-2026-%1-%2").arg(code).arg(i, 4, 10, QLatin1Char('0')));
      EXPECT_EQ(look.text, n.text);
      all.insert(n.text);
    }
  }
  EXPECT_EQ(all.size(), 4);
}

// The case: two benches of one host name share the lab's server; bench B takes
// a number there and keeps its session; the server stops; bench A takes a number on its
// own. The two differ, and the server takes both sessions when it is back.
TEST(BenchNumbers, ANumberTakenWhileTheServerIsAwayIsNoneTheServerGave) {
  DRAVO_NEED_PG(pg);
  QTemporaryDir tmp;
  const QString url = NewDatabase(*pg);
  TBench a(tmp, "a"), b(tmp, "b");
  QString why;
  for (TBench* bench : {&a, &b}) {
    ASSERT_TRUE(bench->rec.SetServer(url, &why)) << why.toStdString();
    ASSERT_TRUE(bench->Settle());
  }
  const TNumber fromServer = b.Take(2);
  ASSERT_TRUE(fromServer.error.isEmpty()) << fromServer.error.toStdString();
  EXPECT_FALSE(fromServer.local);
  EXPECT_EQ(fromServer.text, QStringLiteral("VM-2026-0003"));
  EXPECT_TRUE(fromServer.code.isEmpty());
  b.Keep(QStringLiteral("sb"), fromServer.text);
  ASSERT_TRUE(b.Settle());

  ASSERT_TRUE(pg->Stop(&why)) << why.toStdString();
  const TNumber own = a.Take();
  ASSERT_TRUE(own.error.isEmpty()) << own.error.toStdString();
  EXPECT_TRUE(own.local);
  EXPECT_FALSE(own.away.isEmpty());
  EXPECT_EQ(own.text, QStringLiteral("VM-2026-%1-0001").arg(a.rec.BenchCode()));
  EXPECT_NE(own.text, fromServer.text);
  a.Keep(QStringLiteral("sa"), own.text);
  ASSERT_TRUE(a.Settle());
  ASSERT_TRUE(pg->Start(&why)) << why.toStdString();
  a.rec.Send();
  ASSERT_TRUE(a.Settle());
  EXPECT_FALSE(a.rec.ServerAway());
  EXPECT_TRUE(a.Told(QStringLiteral("не принят")).isEmpty()) << a.notices.join(u'\n').toStdString();
  TServer server(url);
  EXPECT_EQ(server.Holder(fromServer.text), QStringLiteral("sb"));
  EXPECT_EQ(server.Holder(own.text), QStringLiteral("sa"));
  // The server goes on from its own count.
  EXPECT_EQ(a.Take().text, QStringLiteral("VM-2026-0004"));
}

// A code another installation registered first gets this bench no number from the
// server: it counts its own, and the operator is told once. The records still go; a
// code of its own brings the server's numbers back.
TEST(BenchNumbers, ACodeAnotherBenchHoldsGetsNoNumberFromTheServer) {
  DRAVO_NEED_PG(pg);
  QTemporaryDir tmp;
  const QString url = NewDatabase(*pg);
  TBench a(tmp, "a"), b(tmp, "b");
  QString why;
  ASSERT_TRUE(a.rec.SetBenchCode(QStringLiteral("LAB1"), &why)) << why.toStdString();
  ASSERT_TRUE(b.rec.SetBenchCode(QStringLiteral("LAB1"), &why)) << why.toStdString();
  ASSERT_TRUE(a.rec.SetServer(url, &why)) << why.toStdString();
  ASSERT_TRUE(a.Settle());
  ASSERT_TRUE(b.rec.SetServer(url, &why)) << why.toStdString();
  ASSERT_TRUE(b.Settle());
  const TNumber n = b.Take();
  b.rec.Send();
  ASSERT_TRUE(b.Settle());
  const QString told = QStringLiteral("Код стенда LAB1 уже занят другим стендом (%1) на сервере записей: выберите "
                                      "другой код в «Хранилище записей».")
                           .arg(QSysInfo::machineHostName());
  EXPECT_EQ(b.notices, QStringList{told}) << "once, for the sender and the number alike";
  EXPECT_TRUE(a.notices.isEmpty()) << a.notices.join(u'\n').toStdString();
  ASSERT_TRUE(n.error.isEmpty()) << n.error.toStdString();
  EXPECT_TRUE(n.local);
  EXPECT_TRUE(n.away.isEmpty()) << "the server answered";
  EXPECT_TRUE(n.refused.contains(QStringLiteral("LAB1"))) << n.refused.toStdString();
  EXPECT_EQ(n.text, QStringLiteral("VM-2026-LAB1-0001"));
  EXPECT_FALSE(b.rec.ServerAway());

  history::TRecord r;
  r.time = QDateTime::currentDateTime();
  r.meter = QStringLiteral("M-1");
  r.kind = QString::fromLatin1(history::kDensity);
  r.names = QStringList{QStringLiteral("Плотность")};
  r.newValues = {998.2f};
  ASSERT_TRUE(b.rec.Save(&r, &why)) << why.toStdString();
  ASSERT_TRUE(b.Settle());
  QList<history::TRecord> onServer;
  TServer server(url);
  ASSERT_TRUE(server.s.Page(QStringLiteral("M-1"), 0, 10, &onServer, &why)) << why.toStdString();
  ASSERT_EQ(onServer.size(), 1);
  EXPECT_EQ(onServer[0].id, r.id);

  ASSERT_TRUE(b.rec.SetBenchCode(QStringLiteral("LAB2"), &why)) << why.toStdString();
  const TNumber back = b.Take();
  EXPECT_FALSE(back.local);
  EXPECT_TRUE(back.refused.isEmpty());
  EXPECT_EQ(back.text, QStringLiteral("VM-2026-0001"));
}

// A session whose number the server holds for another session (kept by an older build)
// is refused there: the operator is told once, the bench is not taken for away, and its
// other sessions and records still go. The refused one waits here.
TEST(BenchNumbers, ASessionWhoseNumberTheServerHoldsIsToldAndTheRestGoOn) {
  DRAVO_NEED_PG(pg);
  QTemporaryDir tmp;
  const QString url = NewDatabase(*pg);
  TBench a(tmp, "a"), b(tmp, "b");
  QString why;
  ASSERT_TRUE(a.rec.SetServer(url, &why)) << why.toStdString();
  a.Keep(QStringLiteral("sa"), QStringLiteral("VM-2026-0007"));
  ASSERT_TRUE(a.Settle());
  b.Keep(QStringLiteral("sb"), QStringLiteral("VM-2026-0007"));
  b.Keep(QStringLiteral("sb2"), QStringLiteral("VM-2026-0008"));
  ASSERT_TRUE(b.rec.SetServer(url, &why)) << why.toStdString();
  ASSERT_TRUE(b.Settle());
  b.rec.Send();
  ASSERT_TRUE(b.Settle());
  EXPECT_EQ(b.Told(QStringLiteral("не принят")),
            QStringList{QStringLiteral("Сеанс № VM-2026-0007 не принят сервером записей: этот номер уже у другого сеанса.")});
  EXPECT_FALSE(b.rec.ServerAway());
  EXPECT_TRUE(b.Told(QStringLiteral("недоступен")).isEmpty()) << b.notices.join(u'\n').toStdString();
  TServer server(url);
  EXPECT_EQ(server.Holder(QStringLiteral("VM-2026-0007")), QStringLiteral("sa"));
  EXPECT_EQ(server.Holder(QStringLiteral("VM-2026-0008")), QStringLiteral("sb2"));
  TRecordStore here(TStoreUrl::Local(b.rec.LocalPath()));
  QList<TSessionRow> waiting;
  ASSERT_TRUE(here.Open(&why) && here.PendingSessions(10, &waiting, &why)) << why.toStdString();
  ASSERT_EQ(waiting.size(), 1);
  EXPECT_EQ(waiting[0].id, QStringLiteral("sb"));
}

// The sessions list: every bench's from the server while it answers; this computer's,
// with a note, while it does not. A number is looked up on the server, and here when
// the server does not have it.
TEST(BenchNumbers, SessionsComeFromTheServerForAllBenchesElseFromHere) {
  DRAVO_NEED_PG(pg);
  QTemporaryDir tmp;
  const QString url = NewDatabase(*pg);
  TBench a(tmp, "a"), b(tmp, "b");
  QString why;
  for (TBench* bench : {&a, &b}) ASSERT_TRUE(bench->rec.SetServer(url, &why)) << why.toStdString();
  a.Keep(QStringLiteral("sa"), QStringLiteral("VM-2026-0001"), QStringLiteral("M-1"));
  b.Keep(QStringLiteral("sb"), QStringLiteral("VM-2026-0002"), QStringLiteral("M-2"));
  ASSERT_TRUE(a.Settle() && b.Settle());
  const auto ids = [](const records::TSessionList& l) {
    QStringList out;
    for (const TSessionRow& r : l.rows) out << r.id;
    out.sort();
    return out;
  };
  records::TSessionList l = a.rec.Sessions({}).result();
  EXPECT_TRUE(l.error.isEmpty() && l.note.isEmpty()) << l.error.toStdString() << l.note.toStdString();
  EXPECT_EQ(ids(l), (QStringList{"sa", "sb"}));
  records::TSessionFilter m2;
  m2.meter = QStringLiteral("M-2");
  EXPECT_EQ(ids(a.rec.Sessions(m2).result()), QStringList{"sb"});
  EXPECT_EQ(ids(a.rec.SessionByNumber(QStringLiteral("VM-2026-0002")).result()), QStringList{"sb"});

  ASSERT_TRUE(pg->Stop(&why)) << why.toStdString();
  a.Keep(QStringLiteral("sa2"), QStringLiteral("VM-2026-A1-0001"));
  l = a.rec.Sessions({}).result();
  EXPECT_TRUE(l.error.isEmpty()) << l.error.toStdString();
  EXPECT_TRUE(l.note.startsWith(QStringLiteral("Сервер записей недоступен"))) << l.note.toStdString();
  EXPECT_EQ(ids(l), (QStringList{"sa", "sa2"}));
  ASSERT_TRUE(pg->Start(&why)) << why.toStdString();
  // The server answers, without a session kept here and not sent (yet).
  {
    TRecordStore here(TStoreUrl::Local(a.rec.LocalPath()));
    const TSessionRow row{QStringLiteral("sa3"), QStringLiteral("M-1"), QStringLiteral("VM-2026-A1-0002"), {},
                          QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), false, QStringLiteral("{}")};
    ASSERT_TRUE(here.Open(&why) && here.PutSession(row, &why)) << why.toStdString();
  }
  l = a.rec.SessionByNumber(QStringLiteral("VM-2026-A1-0002")).result();
  EXPECT_TRUE(l.note.isEmpty()) << l.note.toStdString();
  EXPECT_EQ(ids(l), QStringList{"sa3"});
  EXPECT_EQ(ids(a.rec.SessionByNumber(QStringLiteral("VM-2026-0001")).result()), QStringList{"sa"});
  EXPECT_TRUE(a.rec.SessionByNumber(QStringLiteral("VM-2026-0009")).result().rows.isEmpty());
  ASSERT_TRUE(a.Settle());
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new dravo::test::TPgEnvironment);
  return RUN_ALL_TESTS();
}
