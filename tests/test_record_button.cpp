// «Запись показаний» on the main tool bar, against the simulated meter, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ComPorts.h"
#include "DM1.h"
#include "KalibrFixture.h"
#include "FormMain.h"
#include "LiveLogButton.h"
#include "SimPort.h"

using namespace dravo;

// Started and stopped from the tool bar: while it runs the status panel shows its time
// and size; stopped, the file is whole, and a row per second came from the meter.
TEST(RecordButton, StartsAndStopsTheLogAndShowsItInTheStatusPanel) {
  QSettings(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7")).clear();
  QTemporaryDir dir;
  auto p = std::make_unique<sim::TSimPort>();
  TSimEnumerator en(p.get());
  TDM_1 dm(std::move(p));
  dm.SetDecimalSeparator(",");
  dm.PortRecovery = [&] { PortRecovery(dm, en); };
  TForm_Main win(dm, [&] { return PortSearch(dm, en); });
  win.show();
  const QString csv = dir.filePath("live.csv");
  win.Record()->AskPath = [&] { return csv; };
  win.ToolButton_Port->click();
  ASSERT_TRUE(dm.PortOpen());

  win.ToolButton_Record->click();
  EXPECT_EQ(win.ToolButton_Record->toolTip(), "Остановить запись показаний");
  const auto text = [&] {
    QFile f(csv);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return text().count("\r\n") >= 8; }, 20000)) << text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return win.StatusBar1->Panel(0)->text().contains("Запись показаний: 0:00:0"); }, 5000))
      << win.StatusBar1->Panel(0)->text().toStdString();
  EXPECT_TRUE(win.StatusBar1->Panel(0)->text().contains(" КБ"));

  win.ToolButton_Record->click();
  EXPECT_EQ(win.ToolButton_Record->toolTip(), "Запись показаний");
  const QString all = text();
  EXPECT_TRUE(all.contains("Прибор;" + QString(kSimSerial)));
  EXPECT_TRUE(all.endsWith("\r\n"));
  const QStringList lines = all.split("\r\n", Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size() - 6, win.Record()->Logger().File().Rows());
  EXPECT_TRUE(lines.last().split(';').value(4).contains(',')) << lines.last().toStdString();
  // A row a second: local times to the second, with their offset from UTC, as dravoctl's.
  const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
  EXPECT_TRUE(time.match(lines.last().section(';', 0, 0)).hasMatch()) << lines.last().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !win.StatusBar1->Panel(0)->text().contains("Запись показаний"); }, 5000));
}

// Offscreen, with settings and data in a scratch folder.
int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
