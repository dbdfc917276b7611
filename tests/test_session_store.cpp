// Calibration sessions and document numbers in the records store: a session resumed by a
// new keeper from the store alone, an older build's file taken once, a session on the
// lab's server kept as one row; numbers taken at once by two benches, and numbers given
// while the server was away not given again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>
#include <memory>
#include <thread>

#include "PgTest.h"
#include "RecordService.h"
#include "RecordStore.h"
#include "SessionFile.h"
#include "SessionKeeper.h"

namespace dravo::test {

namespace {

using records::TRecords;
using records::TRecordStore;
using records::TSessionRow;
using records::TStoreUrl;

quint32 Bits(float f) {
  quint32 b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

session::THeader Header() {
  session::THeader h;
  h.documentNumber = "BENCH-2026-0007";
  h.operatorName = "Иванов И. И.";
  h.referenceName = "УПМ-2000";
  h.model = "DRAVO-25";
  h.nameplateSerial = "250117";
  h.identity = "SIM-0001";
  h.started = QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
  return h;
}

session::TVerification Verification(float meter) {
  session::TVerification v;
  v.qMax = 1000.1f;
  v.reducedTolerance = 0.25;
  v.points.push_back({1000, meter, 1, 30, 3, "Q Max"});
  v.points.push_back({0.1f, FLT_MIN, 2, 30, 3, "малый расход"});
  return v;
}

// The session's row as the store keeps it.
TSessionRow Row(const QString& path, const QString& id) {
  TRecordStore s(TStoreUrl::Local(path));
  TSessionRow row;
  bool found = false;
  QString why;
  EXPECT_TRUE(s.Open(&why) && s.SessionById(id, &row, &found, &why)) << why.toStdString();
  EXPECT_TRUE(found) << id.toStdString();
  return row;
}

struct SessionStore : ::testing::Test {
  QTemporaryDir tmp;
  QString local = tmp.filePath(QStringLiteral("records.sqlite"));
  QString folder = tmp.filePath(QStringLiteral("sessions"));
  TRecords rec{local, tmp.filePath(QStringLiteral("history"))};
};

// Every change is in the store the moment it is made: a new keeper (as after a crash)
// takes the session up from there, every value exact, and a closed one stays, closed.
TEST_F(SessionStore, ANewKeeperResumesTheSessionFromTheStore) {
  QString id, why;
  {
    TSessionKeeper k(rec, folder);
    EXPECT_TRUE(k.Resume().isEmpty());
    EXPECT_FALSE(k.IsOpen());
    ASSERT_TRUE(k.Start(Header(), &why)) << why.toStdString();
    ASSERT_TRUE(k.SetAsFound(Verification(1012.3f), &why)) << why.toStdString();
    ASSERT_TRUE(k.AddRecompute({5, {1.5f, -2.25e-3f, -4.05483e-8f, 1e-12f}, {1.5f, 0.1f, 0, 0}, true}, &why));
    history::TRecord r;
    r.meter = QStringLiteral("SIM-0001");
    r.time = QDateTime::currentDateTime();
    r.kind = QStringLiteral("rashod");
    r.names = QStringList{"Q Max"};
    r.oldValues = {999.9f};
    r.newValues = {1000.1f};
    r.ok = true;
    emit rec.Recorded(r);
    EXPECT_TRUE(k.KeepError().isEmpty()) << k.KeepError().toStdString();
    id = k.Id();
  }
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/open.json"))) << "no file beside the store";
  TSessionKeeper again(rec, folder);
  EXPECT_TRUE(again.Resume().isEmpty());
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(again.Id(), id);
  const session::TSession& s = again.Session();
  EXPECT_EQ(s.header.documentNumber, "BENCH-2026-0007");
  ASSERT_TRUE(s.asFound);
  EXPECT_EQ(Bits(s.asFound->points[0].meter), Bits(1012.3f));
  EXPECT_EQ(Bits(s.asFound->points[1].meter), Bits(FLT_MIN));
  EXPECT_EQ(Bits(s.asFound->qMax), Bits(1000.1f));
  ASSERT_EQ(s.recomputes.size(), 1u);
  EXPECT_EQ(Bits(s.recomputes[0].before[2]), Bits(-4.05483e-8f));
  ASSERT_EQ(s.adjustments.size(), 1u);
  EXPECT_EQ(Bits(s.adjustments[0].after[0]), Bits(1000.1f));

  ASSERT_TRUE(again.Close(&why)) << why.toStdString();
  EXPECT_FALSE(again.IsOpen());
  TSessionKeeper third(rec, folder);
  EXPECT_TRUE(third.Resume().isEmpty());
  EXPECT_FALSE(third.IsOpen()) << "a closed session is not resumed";
  const TSessionRow row = Row(local, id);
  EXPECT_TRUE(row.closed);
  EXPECT_EQ(row.documentNumber, QStringLiteral("BENCH-2026-0007"));
  EXPECT_EQ(row.meter, QStringLiteral("SIM-0001"));
  EXPECT_EQ(row.bench, rec.Bench());
  const auto body = sessionfile::FromJson(QJsonDocument::fromJson(row.body.toUtf8()).object(), &why);
  ASSERT_TRUE(body) << why.toStdString();
  EXPECT_TRUE(body->closed);
  EXPECT_EQ(body->adjustments.size(), 1u);
}

// The open session an older build kept in its file is taken into the store on the first
// resume and the file moved aside; should the file come back (it could not be moved),
// it does not undo what was done since.
TEST_F(SessionStore, AnOlderBuildsOpenFileIsTakenOnce) {
  session::TSession older;
  older.header = Header();
  older.asFound = Verification(1012.3f);
  QString why;
  const QString file = folder + QStringLiteral("/open.json");
  ASSERT_TRUE(sessionfile::Save(older, file, &why)) << why.toStdString();
  QString id;
  {
    TSessionKeeper k(rec, folder);
    EXPECT_TRUE(k.Resume().isEmpty());
    ASSERT_TRUE(k.IsOpen());
    EXPECT_EQ(Bits(k.Session().asFound->points[0].meter), Bits(1012.3f));
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(k.SetAsLeft(Verification(1000.2f), &why)) << why.toStdString();
    id = k.Id();
  }
  ASSERT_TRUE(QFile::copy(file + QStringLiteral(".taken"), file));
  TSessionKeeper k(rec, folder);
  EXPECT_TRUE(k.Resume().isEmpty());
  ASSERT_TRUE(k.IsOpen());
  EXPECT_EQ(k.Id(), id);
  ASSERT_TRUE(k.Session().asLeft) << "the later change stays";
  EXPECT_EQ(Bits(k.Session().asLeft->points[0].meter), Bits(1000.2f));

  // A damaged file is named and left for the operator; the store's session still resumes.
  QFile bad(file);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("{\"version\": 1, \"header\"");
  bad.close();
  TSessionKeeper fourth(rec, folder);
  EXPECT_TRUE(fourth.Resume().contains(QStringLiteral("поврежден")));
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_TRUE(fourth.IsOpen());
}

// With the lab's server chosen the session goes there too, as one row that each later
// change replaces; a change made while the server is away follows when it is back.
TEST_F(SessionStore, ReachesTheServerAsOneRowThatLaterChangesReplace) {
  DRAVO_NEED_PG(pg);
  const QString url = NewDatabase(*pg);
  QString why;
  ASSERT_TRUE(rec.SetServer(url, &why)) << why.toStdString();
  auto settle = [&] { return QTest::qWaitFor([&] { return rec.Idle(); }, 60000); };
  auto onServer = [&](const QString& id) {
    TStoreUrl u;
    TStoreUrl::Parse(url, &u, nullptr);
    TRecordStore s(u);
    TSessionRow row;
    bool found = false;
    QString why;
    EXPECT_TRUE(s.Open(&why) && s.SessionById(id, &row, &found, &why)) << why.toStdString();
    EXPECT_TRUE(found);
    auto body = sessionfile::FromJson(QJsonDocument::fromJson(row.body.toUtf8()).object(), &why);
    EXPECT_TRUE(body) << why.toStdString();
    return std::make_pair(row, body.value_or(session::TSession{}));
  };
  TSessionKeeper k(rec, folder);
  ASSERT_TRUE(k.Start(Header(), &why)) << why.toStdString();
  const QString id = k.Id();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(onServer(id).second.asFound);
  ASSERT_TRUE(k.SetAsFound(Verification(1012.3f), &why)) << why.toStdString();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(onServer(id).second.asFound);

  ASSERT_TRUE(pg->Stop(&why)) << why.toStdString();
  ASSERT_TRUE(k.SetAsLeft(Verification(1000.2f), &why)) << why.toStdString();
  ASSERT_TRUE(k.Close(&why)) << why.toStdString();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(rec.ServerAway());
  ASSERT_TRUE(pg->Start(&why)) << why.toStdString();
  rec.Send();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(rec.ServerAway());
  const auto [row, s] = onServer(id);
  EXPECT_TRUE(row.closed);
  EXPECT_EQ(row.documentNumber, QStringLiteral("BENCH-2026-0007"));
  ASSERT_TRUE(s.asLeft);
  EXPECT_EQ(Bits(s.asLeft->points[0].meter), Bits(1000.2f));
  TRecordStore here(TStoreUrl::Local(local));
  QList<TSessionRow> waiting;
  ASSERT_TRUE(here.Open(&why) && here.PendingSessions(100, &waiting, &why)) << why.toStdString();
  EXPECT_TRUE(waiting.isEmpty()) << "nothing left to send";
}

history::TRecord Write(const char* kind, bool ok, const char* wrote) {
  history::TRecord r;
  r.meter = QStringLiteral("SIM-0001");
  r.time = QDateTime::currentDateTime();
  r.kind = QString::fromLatin1(kind);
  r.names = QStringList{"Q Max"};
  r.oldValues = {999.9f};
  r.newValues = {1000.1f};
  r.ok = ok;
  r.wrote = QString::fromLatin1(wrote);
  return r;
}

// The session belongs to the bench, not to one program: a second program on the same
// store (dravoctl beside the windows) enters its write, the first program's next change
// builds on it, and the first follows it without a change of its own.
TEST_F(SessionStore, TwoProgramsOnOneStoreBuildOnEachOthersChanges) {
  TRecords other{local, tmp.filePath(QStringLiteral("history"))};
  TSessionKeeper window(rec, folder), ctl(other, folder);
  QString why;
  ASSERT_TRUE(window.Start(Header(), &why)) << why.toStdString();
  ASSERT_TRUE(window.SetAsFound(Verification(1012.3f), &why)) << why.toStdString();
  EXPECT_TRUE(ctl.Resume().isEmpty());
  ASSERT_TRUE(ctl.IsOpen());
  QString err;
  history::TRecord r = Write("config", true, "all");
  ASSERT_TRUE(other.Save(&r, &err)) << err.toStdString();
  EXPECT_EQ(ctl.Session().adjustments.size(), 1u);

  window.Follow();
  ASSERT_EQ(window.Session().adjustments.size(), 1u) << "followed without a change of its own";
  EXPECT_FALSE(window.SetAsFound(Verification(1000.0f), &why)) << "the write made the as-found final";
  EXPECT_FALSE(why.isEmpty());
  ASSERT_TRUE(window.SetAsLeft(Verification(1000.2f), &why)) << why.toStdString();
  ASSERT_TRUE(window.SetAsLeft(Verification(1000.1f), &why)) << why.toStdString();
  const auto body = sessionfile::FromJson(QJsonDocument::fromJson(Row(local, window.Id()).body.toUtf8()).object(), &why);
  ASSERT_TRUE(body) << why.toStdString();
  EXPECT_EQ(body->adjustments.size(), 1u) << "dravoctl's write stays";
  EXPECT_EQ(body->adjustments[0].wrote, "all");
  ASSERT_TRUE(body->asLeft);
  EXPECT_EQ(Bits(body->asLeft->points[0].meter), Bits(1000.1f));
  ASSERT_EQ(body->superseded.size(), 1u) << "the as-left taken first stays in the record";
  EXPECT_EQ(Bits(body->superseded[0].verification.points[0].meter), Bits(1000.2f));

  // Closed by one program: the other's next write does not reopen or change it.
  const QString id = window.Id();
  ASSERT_TRUE(ctl.Close(&why)) << why.toStdString();
  history::TRecord late = Write("rashod", true, "all");
  ASSERT_TRUE(rec.Save(&late, &err)) << err.toStdString();
  EXPECT_FALSE(window.IsOpen());
  const TSessionRow closed = Row(local, id);
  EXPECT_TRUE(closed.closed);
  const auto kept = sessionfile::FromJson(QJsonDocument::fromJson(closed.body.toUtf8()).object(), &why);
  ASSERT_TRUE(kept) << why.toStdString();
  EXPECT_EQ(kept->adjustments.size(), 1u);
}

// A write a crash cut off (an intent without an outcome) is told once at the next start,
// enters the meter's history and its open session (holding the conclusion back); the
// write of a program that still runs is left alone.
TEST_F(SessionStore, AWriteACrashCutOffIsToldOnceAndEntersTheSession) {
  TSessionKeeper k(rec, folder);
  QString why;
  ASSERT_TRUE(k.Start(Header(), &why)) << why.toStdString();
  QProcess alive;
  alive.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(alive.waitForStarted(5000));
  auto intent = [&](qint64 pid) {
    records::TIntentRow w;
    w.meter = QStringLiteral("SIM-0001");
    w.port = QStringLiteral("/dev/ttyACM0");
    w.kind = QStringLiteral("rashod");
    w.block = QStringLiteral("RW_Rashod");
    w.names = QStringList{"Q Max", "Эталон 1"};
    w.before = {1000, 10};
    w.values = {1000, 10.5f};
    w.frames = 7;
    w.owner = QStringLiteral("%1:%2").arg(QSysInfo::machineHostName()).arg(pid);
    EXPECT_TRUE(rec.BeginIntent(&w, &why)) << why.toStdString();
    return w.id;
  };
  QProcess gone;
  gone.start(QStringLiteral("true"), {});
  ASSERT_TRUE(gone.waitForFinished(5000));
  const QString cut = intent(gone.processId() ? gone.processId() : 999999);
  intent(alive.processId());

  const auto told = rec.TakeInterrupted(&why);
  ASSERT_EQ(told.size(), 1) << why.toStdString();
  EXPECT_EQ(told[0].intent.id, cut);
  EXPECT_TRUE(told[0].text.contains(QStringLiteral("прервана"))) << told[0].text.toStdString();
  EXPECT_TRUE(told[0].text.contains(QStringLiteral("блоки 1–7 из 7"))) << told[0].text.toStdString();
  EXPECT_TRUE(rec.TakeInterrupted(&why).isEmpty()) << "told once";
  ASSERT_EQ(k.Session().adjustments.size(), 1u);
  EXPECT_EQ(k.Session().adjustments[0].wrote, "part");
  EXPECT_EQ(session::HeldBack(k.Session()), std::vector<std::string>{"rashod"});
  const auto page = rec.Read(QStringLiteral("SIM-0001"), 0, 10).result();
  ASSERT_EQ(page.records.size(), 1);
  EXPECT_EQ(page.records[0].wrote, QStringLiteral("part"));
  alive.kill();
  alive.waitForFinished(3000);
}

records::TSessionFilter Filter(const char* meter, QDate from = {}, QDate to = {}, int limit = 1000) {
  records::TSessionFilter f;
  f.meter = QString::fromLatin1(meter);
  f.from = from;
  f.to = to;
  f.limit = limit;
  return f;
}

// One test body per engine: a store opened on it.
struct SessionRows : TEngineTest {
  std::unique_ptr<TRecordStore> s;
  void SetUp() override {
    TEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s = std::make_unique<TRecordStore>(url);
    QString why;
    ASSERT_TRUE(s->Open(&why)) << why.toStdString();
  }
  static TSessionRow Row(const char* id, const char* number, const QDateTime& opened, const char* meter = "M-1") {
    return {QString::fromLatin1(id), QString::fromLatin1(meter), QString::fromLatin1(number), QStringLiteral("VM"),
            opened,                  opened,                     false,                       QStringLiteral("{}")};
  }
  QString Body(const QString& id) {
    TSessionRow row;
    bool found = false;
    QString why;
    EXPECT_TRUE(s->SessionById(id, &row, &found, &why)) << why.toStdString();
    return found ? row.body : QString();
  }
};

// A version of a session that arrives after a newer one (a resend cut off, a second
// program on the store) leaves the newer where it is; a newer one replaces it.
TEST_P(SessionRows, AnOlderVersionNeverReplacesANewerOne) {
  const QDateTime t = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
  TSessionRow v1 = Row("s", "VM-2026-0001", t), v2 = v1, v3 = v1;
  v1.body = QStringLiteral("{\"v\":1}");
  v2.body = QStringLiteral("{\"v\":2}");
  v2.updated = t.addMSecs(1);
  v3.body = QStringLiteral("{\"v\":3}");
  v3.updated = t.addSecs(1);
  QString why;
  ASSERT_TRUE(s->PutSession(v2, &why)) << why.toStdString();
  ASSERT_TRUE(s->PutSession(v1, &why)) << why.toStdString();
  EXPECT_EQ(Body(QStringLiteral("s")), v2.body);
  ASSERT_TRUE(s->PutSession(v2, &why)) << "the same version again";
  EXPECT_EQ(Body(QStringLiteral("s")), v2.body);
  ASSERT_TRUE(s->PutSession(v3, &why, false, false)) << why.toStdString();
  EXPECT_EQ(Body(QStringLiteral("s")), v2.body) << "kept as it is without replace";
  ASSERT_TRUE(s->PutSession(v3, &why)) << why.toStdString();
  EXPECT_EQ(Body(QStringLiteral("s")), v3.body);
}

// A number is held by one session: another session with it is refused and named as a
// clash, the holder's own changes and sessions without a number are not.
TEST_P(SessionRows, ANumberHeldByAnotherSessionIsRefused) {
  const QDateTime t = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
  QString why;
  bool clash = true;
  ASSERT_TRUE(s->PutSession(Row("a", "VM-2026-0003", t), &why, true, true, &clash)) << why.toStdString();
  EXPECT_FALSE(clash);
  EXPECT_FALSE(s->PutSession(Row("b", "VM-2026-0003", t.addSecs(1)), &why, true, true, &clash));
  EXPECT_TRUE(clash);
  EXPECT_FALSE(why.isEmpty());
  QList<TSessionRow> pending;
  ASSERT_TRUE(s->PendingSessions(10, &pending, &why)) << why.toStdString();
  ASSERT_EQ(pending.size(), 1) << "the refused one is not half kept";
  EXPECT_EQ(pending[0].id, QStringLiteral("a"));
  TSessionRow a = Row("a", "VM-2026-0003", t);
  a.updated = t.addSecs(5);
  a.closed = true;
  EXPECT_TRUE(s->PutSession(a, &why, true, true, &clash)) << why.toStdString();
  EXPECT_TRUE(s->PutSession(Row("c", "VM-2026-7F3A-0003", t), &why)) << why.toStdString();
  EXPECT_TRUE(s->PutSession(Row("d", "", t), &why)) << why.toStdString();
  EXPECT_TRUE(s->PutSession(Row("e", "", t), &why)) << why.toStdString();
  // A failure of another kind is no clash.
  EXPECT_FALSE(s->PutSession(Row("", "VM-2026-0009", t), &why, false, true, &clash));
  EXPECT_FALSE(clash);
}

// The list of sessions: one meter's or all, within local days (both ends inclusive),
// newest first, at most the limit; and a session found by its number.
TEST_P(SessionRows, SessionsAreListedByMeterAndPeriodNewestFirst) {
  const auto at = [](int day, int h, int m = 0, int ms = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(h, m).addMSecs(ms));  // local time
  };
  const TSessionRow rows[] = {
      Row("m1-early", "N1", at(1, 0), "M-1"),           // the first moment of 1 March
      Row("m1-late", "N2", at(1, 23, 59, 59999), "M-1"),  // its last
      Row("m2", "N3", at(2, 12), "M-2"),
      Row("m1-next", "N4", at(3, 0), "M-1"),
      Row("m1-long-ago", "N5", QDateTime(QDate(2025, 12, 31), QTime(23, 0)), "M-1"),
  };
  QString why;
  for (const TSessionRow& r : rows) ASSERT_TRUE(s->PutSession(r, &why)) << why.toStdString();
  const QDate d1(2026, 3, 1), d2(2026, 3, 2), d3(2026, 3, 3);
  const struct {
    const char* what;
    records::TSessionFilter f;
    QStringList ids;
  } cases[] = {
      {"all", Filter(""), {"m1-next", "m2", "m1-late", "m1-early", "m1-long-ago"}},
      {"one meter", Filter("M-1"), {"m1-next", "m1-late", "m1-early", "m1-long-ago"}},
      {"a meter only when it is the whole name", Filter("M"), {}},
      {"one day", Filter("", d1, d1), {"m1-late", "m1-early"}},
      {"from a day on", Filter("", d2), {"m1-next", "m2"}},
      {"up to a day", Filter("", {}, d2), {"m2", "m1-late", "m1-early", "m1-long-ago"}},
      {"meter and period", Filter("M-1", d1, d3), {"m1-next", "m1-late", "m1-early"}},
      {"limited", Filter("", {}, {}, 2), {"m1-next", "m2"}},
  };
  for (const auto& c : cases) {
    QList<TSessionRow> got;
    ASSERT_TRUE(s->Sessions(c.f, &got, &why)) << c.what << ": " << why.toStdString();
    QStringList ids;
    for (const TSessionRow& r : got) ids << r.id;
    EXPECT_EQ(ids, c.ids) << c.what;
  }
  TSessionRow row;
  bool found = false;
  ASSERT_TRUE(s->SessionByNumber(QStringLiteral("N3"), &row, &found, &why)) << why.toStdString();
  ASSERT_TRUE(found);
  EXPECT_EQ(row.id, QStringLiteral("m2"));
  EXPECT_EQ(row.opened, at(2, 12));
  ASSERT_TRUE(s->SessionByNumber(QStringLiteral("N"), &row, &found, &why)) << why.toStdString();
  EXPECT_FALSE(found);
}

INSTANTIATE_TEST_SUITE_P(Store, SessionRows, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// One test body per engine.
struct Numbers : TEngineTest {};

// Two benches taking numbers at the same moments, each on its own connection: every
// number once, together the run 1…2N, each bench's rising.
TEST_P(Numbers, TwoTakersAtOnceGetDifferentConsecutiveNumbers) {
  {
    TRecordStore s(url);
    QString why;
    ASSERT_TRUE(s.Open(&why)) << why.toStdString();
  }
  constexpr int kEach = 25;
  std::atomic<int> failures{0};
  std::vector<int> got[2];
  auto taker = [&](int who) {
    TRecordStore s(url);
    QString why;
    if (!s.Open(&why)) ++failures;
    for (int i = 0; i < kEach; ++i) {
      int n = 0;
      if (s.TakeNumber(QStringLiteral("LAB"), 2026, 0, &n, &why)) got[who].push_back(n);
      else ++failures;
    }
  };
  std::thread a(taker, 0), b(taker, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto& g : got) EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
  std::vector<int> all(got[0]);
  all.insert(all.end(), got[1].begin(), got[1].end());
  std::sort(all.begin(), all.end());
  std::vector<int> expected(2 * kEach);
  for (int i = 0; i < 2 * kEach; ++i) expected[i] = i + 1;
  EXPECT_EQ(all, expected);
  // Each prefix and year counts on its own.
  TRecordStore s(url);
  QString why;
  int n = 0;
  ASSERT_TRUE(s.Open(&why) && s.TakeNumber(QStringLiteral("LAB"), 2027, 0, &n, &why)) << why.toStdString();
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(s.TakeNumber(QStringLiteral("OTHER"), 2026, 0, &n, &why)) << why.toStdString();
  EXPECT_EQ(n, 1);
}

INSTANTIATE_TEST_SUITE_P(Store, Numbers, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// Numbers are taken on the server while it answers and on this computer while it does
// not, with a note, and then they carry the bench's code: the same sequence taken here
// and on the server are two numbers. The older count of the settings is passed here and,
// through the sender, on the server; the number looked at is the one then taken.
TEST(DocumentNumbers, NoNumberGivenWhileTheServerWasAwayIsGivenAgain) {
  DRAVO_NEED_PG(pg);
  QTemporaryDir tmp;
  const QString url = NewDatabase(*pg);
  TRecords rec(tmp.filePath(QStringLiteral("records.sqlite")), tmp.filePath(QStringLiteral("history")));
  QString why;
  const QString code = rec.BenchCode();
  ASSERT_FALSE(code.isEmpty());
  const auto number = [&](bool take, int floor = 0) { return rec.Number(QStringLiteral("B1"), 2026, floor, take).result(); };
  const auto own = [&](int n) { return QStringLiteral("B1-2026-%1-%2").arg(code).arg(n, 4, 10, QLatin1Char('0')); };
  records::TNumber n = number(true, 41);
  EXPECT_TRUE(n.error.isEmpty()) << n.error.toStdString();
  EXPECT_EQ(n.text, own(42)) << "no server chosen: this computer's count, past the older one";
  EXPECT_TRUE(n.local);
  EXPECT_TRUE(n.away.isEmpty());
  EXPECT_EQ(n.code, code);

  TStoreUrl u;
  TStoreUrl::Parse(url, &u, nullptr);
  const auto onServer = [&] {
    TRecordStore s(u);
    int last = 0;
    EXPECT_TRUE(s.Open(&why) && s.LastNumber(QStringLiteral("B1"), 2026, &last, &why)) << why.toStdString();
    return last;
  };
  ASSERT_TRUE(rec.SetServer(url, &why)) << why.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Idle(); }, 60000));
  EXPECT_EQ(onServer(), 41) << "the sender tells the server the older count, before any take asks";
  n = number(false);
  EXPECT_EQ(n.text, QStringLiteral("B1-2026-0042"));
  EXPECT_FALSE(n.local);
  n = number(true);
  EXPECT_EQ(n.text, QStringLiteral("B1-2026-0042"));
  EXPECT_FALSE(n.local);
  EXPECT_TRUE(n.code.isEmpty());

  ASSERT_TRUE(pg->Stop(&why)) << why.toStdString();
  n = number(false);
  EXPECT_EQ(n.text, own(43));
  EXPECT_TRUE(n.local);
  EXPECT_FALSE(n.away.isEmpty());
  n = number(true);
  EXPECT_EQ(n.text, own(43));
  EXPECT_TRUE(n.local);
  ASSERT_TRUE(pg->Start(&why)) << why.toStdString();
  n = number(true);
  EXPECT_EQ(n.text, QStringLiteral("B1-2026-0043")) << "the server's own, not the one taken here";
  EXPECT_FALSE(n.local);
  rec.Send();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Idle(); }, 60000));
  EXPECT_EQ(onServer(), 43) << "this computer's own count stays here";
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new dravo::test::TPgEnvironment);
  return RUN_ALL_TESTS();
}
