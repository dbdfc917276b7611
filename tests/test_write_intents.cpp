// Write intents in the records store: a write kept before its first frame comes back
// exactly (the meter's NaNs with their bits) until its end is kept or it was told; two
// programs on one store file see each other's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "PgTest.h"
#include "RecordService.h"
#include "RecordStore.h"

namespace dravo::test {

namespace {

using records::TIntentRow;
using records::TRecords;
using records::TRecordStore;

quint32 Bits(float f) {
  quint32 b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float FromBits(quint32 b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

TIntentRow Intent(const char* id, const QDateTime& started) {
  TIntentRow w;
  w.id = QString::fromLatin1(id);
  w.meter = QStringLiteral("SIM-0001");
  w.port = QStringLiteral("/dev/ttyACM0");
  w.kind = QStringLiteral("termo");
  w.block = QStringLiteral("R_Termo");
  w.names = QStringList{"T 20 °C", "АЦП 20 °C", "T 60 °C", "АЦП 60 °C"};
  w.before = {20.5f, FromBits(0x7fa00001u), -0.0f, 1.4e-45f};
  w.values = {FLT_MAX, std::nanf(""), -INFINITY, 2345.5f};
  w.frames = 4;
  w.started = started;
  return w;
}

void ExpectSame(const TIntentRow& got, const TIntentRow& w) {
  EXPECT_EQ(got.id, w.id);
  EXPECT_EQ(got.meter, w.meter);
  EXPECT_EQ(got.port, w.port);
  EXPECT_EQ(got.kind, w.kind);
  EXPECT_EQ(got.block, w.block);
  EXPECT_EQ(got.names, w.names);
  EXPECT_EQ(got.frames, w.frames);
  EXPECT_EQ(got.started, w.started);
  EXPECT_FALSE(got.ended.isValid());
  ASSERT_EQ(got.before.size(), w.before.size());
  ASSERT_EQ(got.values.size(), w.values.size());
  for (size_t i = 0; i < w.before.size(); ++i) {
    EXPECT_EQ(Bits(got.before[i]), Bits(w.before[i])) << i;
    EXPECT_EQ(Bits(got.values[i]), Bits(w.values[i])) << i;
  }
}

QStringList Ids(const QList<TIntentRow>& rows) {
  QStringList out;
  for (const TIntentRow& r : rows) out << r.id;
  return out;
}

// One test body per engine.
struct Intents : TEngineTest {};

// Intents come back exactly, oldest first, while neither ended nor told; an end or a
// mark takes one off the list, an end with an unknown outcome or id is refused.
TEST_P(Intents, ComeBackExactlyUntilEndedOrTold) {
  TRecordStore s(url);
  QString why;
  ASSERT_TRUE(s.Open(&why)) << why.toStdString();
  const TIntentRow late = Intent("late", kT0.addMSecs(1)), early = Intent("early", kT0), told = Intent("told", kT0);
  for (const TIntentRow& w : {late, early, told}) ASSERT_TRUE(s.BeginIntent(w, &why)) << why.toStdString();
  EXPECT_FALSE(s.BeginIntent(early, &why)) << "an id is begun once";
  QList<TIntentRow> open;
  ASSERT_TRUE(s.OpenIntents(&open, &why)) << why.toStdString();
  EXPECT_EQ(Ids(open), (QStringList{"early", "told", "late"}));
  ASSERT_EQ(open.size(), 3);
  ExpectSame(open[0], early);
  ExpectSame(open[2], late);

  ASSERT_TRUE(s.MarkIntentReported(QStringLiteral("told"), &why)) << why.toStdString();
  ASSERT_TRUE(s.EndIntent(QStringLiteral("early"), QStringLiteral("part"), 2, true,
                          QStringLiteral("Связь потеряна после 2 кадров записи."), kT0.addSecs(1), &why))
      << why.toStdString();
  const struct {
    const char* id;
    const char* state;
  } refused[] = {{"late", "maybe"}, {"late", ""}, {"nobody", "ok"}};
  for (const auto& r : refused) {
    EXPECT_FALSE(s.EndIntent(QString::fromLatin1(r.id), QString::fromLatin1(r.state), 0, false, {}, kT0, &why))
        << r.id << " " << r.state;
    EXPECT_FALSE(why.isEmpty());
  }
  EXPECT_FALSE(s.MarkIntentReported(QStringLiteral("nobody"), &why));
  open.clear();
  ASSERT_TRUE(s.OpenIntents(&open, &why)) << why.toStdString();
  EXPECT_EQ(Ids(open), QStringList{"late"});
}

INSTANTIATE_TEST_SUITE_P(Store, Intents, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// Two programs on one store file (the window program and dravoctl): an intent one
// begins the other finds, and an end the other keeps the first sees. The id and start
// are filled in where the writer left them out.
TEST(WriteIntents, TwoProgramsOnOneStoreSeeEachOthersIntents) {
  QTemporaryDir tmp;
  const QString path = tmp.filePath(QStringLiteral("records.sqlite"));
  TRecords window(path, tmp.filePath(QStringLiteral("history"))), ctl(path, tmp.filePath(QStringLiteral("history")));
  TIntentRow w = Intent("", QDateTime());
  QString why;
  const QDateTime before = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(window.BeginIntent(&w, &why)) << why.toStdString();
  EXPECT_FALSE(w.id.isEmpty());
  EXPECT_GE(w.started, before.addMSecs(-1));
  QList<TIntentRow> open;
  ASSERT_TRUE(ctl.OpenIntents(&open, &why)) << why.toStdString();
  ASSERT_EQ(open.size(), 1);
  ExpectSame(open[0], w);
  ASSERT_TRUE(ctl.EndIntent(w.id, QStringLiteral("none"), 0, false, QStringLiteral("Ничего не записано."),
                            QDateTime::currentDateTimeUtc(), &why))
      << why.toStdString();
  open.clear();
  ASSERT_TRUE(window.OpenIntents(&open, &why)) << why.toStdString();
  EXPECT_TRUE(open.isEmpty());
  ASSERT_TRUE(window.MarkIntentReported(w.id, &why)) << why.toStdString();
  EXPECT_FALSE(window.EndIntent(QStringLiteral("nobody"), QStringLiteral("ok"), 0, false, {}, QDateTime::currentDateTimeUtc(), &why));
  EXPECT_TRUE(why.contains(QStringLiteral("records.sqlite"))) << "said where: " << why.toStdString();
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new dravo::test::TPgEnvironment);
  return RUN_ALL_TESTS();
}
