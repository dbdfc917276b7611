// The live readings log's file, as dravoctl log and «Запись показаний» write it: times
// with their offset from UTC across a change of summer time, every cell through the
// reports' CSV writer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>

#include "LiveLog.h"

namespace {

using dravo::config::TLiveLogFile;

// Central Europe's rule, written out so that no zone database is needed.
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

QStringList Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QDateTime Utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

// Rows a second apart over both changes of the year: the local clock jumps or repeats
// an hour, the rows' times stay in order and each names one moment.
TEST(LiveLogFile, TimesKeepTheirOffsetAcrossSummerTime) {
#ifndef Q_OS_UNIX
  GTEST_SKIP() << "the zone rule is set through TZ";
#endif
  const struct {
    const char* what;
    bool milliseconds;
    std::vector<std::pair<const char*, const char*>> rows;  // UTC, as written
  } cases[] = {
      {"October, whole seconds", false,
       {{"2026-10-25T00:32:56Z", "2026-10-25T02:32:56+02:00"},
        {"2026-10-25T00:59:59Z", "2026-10-25T02:59:59+02:00"},
        {"2026-10-25T01:00:00Z", "2026-10-25T02:00:00+01:00"},
        {"2026-10-25T01:32:56Z", "2026-10-25T02:32:56+01:00"}}},
      {"October, milliseconds", true,
       {{"2026-10-25T00:59:59.750Z", "2026-10-25T02:59:59.750+02:00"},
        {"2026-10-25T01:00:00.250Z", "2026-10-25T02:00:00.250+01:00"}}},
      {"March", false,
       {{"2026-03-29T00:59:59Z", "2026-03-29T01:59:59+01:00"},
        {"2026-03-29T01:00:00Z", "2026-03-29T03:00:00+02:00"}}},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    TLiveLogFile f;
    TLiveLogFile::THeader h;
    h.start = Utc(c.rows[0].first);
    QString error;
    ASSERT_TRUE(f.Open(path, h, c.milliseconds, &error)) << error.toStdString();
    for (const auto& r : c.rows) ASSERT_TRUE(f.Row(Utc(r.first), nullptr, QStringLiteral("нет связи"), &error));
    f.Close();
    const QStringList lines = Lines(path);
    ASSERT_EQ(lines.size(), 6 + int(c.rows.size()));
    EXPECT_EQ(lines[4], QStringLiteral("Начало;") + QString::fromLatin1(c.rows[0].second));
    QDateTime last;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const QString time = lines[6 + int(i)].section(u';', 0, 0);
      EXPECT_EQ(time, QString::fromLatin1(c.rows[i].second));
      // Read back by any ISO 8601 reader, the text is the moment it was taken.
      const QDateTime back = QDateTime::fromString(time, Qt::ISODateWithMs);
      EXPECT_EQ(back.toUTC(), Utc(c.rows[i].first)) << time.toStdString();
      if (last.isValid()) {
        EXPECT_LT(last, back) << time.toStdString();
      }
      last = back;
    }
  }
}

// The header holds what the device reports of itself: a serial that reads as a formula
// stays text. Readings keep their sign as plain numbers; the headings carry units.
TEST(LiveLogFile, CellsGoThroughTheFormulaGuard) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("log.csv"));
  TLiveLogFile f;
  TLiveLogFile::THeader h;
  h.meter = QStringLiteral("=HYPERLINK(\"http://x\";\"SN\")");
  h.port = QStringLiteral("@ttyACM0");
  h.program = QStringLiteral("dravoctl 0.1.0");
  h.start = QDateTime::currentDateTime();
  QString error;
  ASSERT_TRUE(f.Open(path, h, false, &error)) << error.toStdString();
  dravo::TQ_main q;
  q.Status = "0";
  q.Rashod_M = "-7,848";
  q.Rashod_O = "-0,008";
  q.Plotnost = "997,905";
  q.TempMCU = "+25,49";
  q.TempTube = "-Inf";
  q.FRQ = "140,0034";
  q.TimePostCer0 = "-2,0762";
  q.ARU = "50,06";
  ASSERT_TRUE(f.Row(h.start, &q, QStringLiteral("-1 кадр"), &error)) << error.toStdString();
  f.Close();
  const QStringList lines = Lines(path);
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[1], QStringLiteral("Прибор;\"'=HYPERLINK(\"\"http://x\"\";\"\"SN\"\")\""));
  EXPECT_EQ(lines[2], QStringLiteral("Порт;\"'@ttyACM0\""));
  EXPECT_EQ(lines[5], QStringLiteral("Время;Статус;Массовый расход (кг/ч);Объемный расход (м³/ч);Плотность (кг/м³);"
                                     "Температура MCU (°C);Температура (°C);Частота (Гц);Δt (нс);АРУ (%);Примечание"));
  EXPECT_EQ(lines[6].section(u';', 1),
            QStringLiteral("0;-7,848;-0,008;997,905;+25,49;\"'-Inf\";140,0034;-2,0762;50,06;\"'-1 кадр\""));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_UNIX
  qputenv("TZ", kZone);
  tzset();
#endif
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
