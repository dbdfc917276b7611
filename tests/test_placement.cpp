// Window places between openings: each window comes back where it was left, however
// often it is opened; the calibration window's open tab. Offscreen windows have frame
// margins, so a place saved as the client corner and restored as the frame corner shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "TestBench.h"
#include "ComPorts.h"
#include "DM1.h"
#include "FormKalibrovka.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "SimPort.h"

// Readable places in failure messages.
void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " × " << s.height(); }
void PrintTo(const QRect& r, std::ostream* os) {
  *os << "(" << r.x() << ", " << r.y() << ") " << r.width() << " × " << r.height();
}

using namespace dravo;

namespace {

struct PlacementFixture : ::testing::Test {
  sim::TSimPort* sim = nullptr;
  std::unique_ptr<TDM_1> dm;
  std::unique_ptr<TSimEnumerator> en;

  void SetUp() override {
    QSettings(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7")).clear();
    auto p = std::make_unique<sim::TSimPort>();
    sim = p.get();
    en = std::make_unique<TSimEnumerator>(sim);
    dm = std::make_unique<TDM_1>(std::move(p));
    dm->SetDecimalSeparator(",");
    dm->PortRecovery = [this] { PortRecovery(*dm, *en); };
  }
  void TearDown() override { dm.reset(); }

  // Each window as the program makes it; it is closed and deleted by the caller.
  QWidget* Make(const QString& section) {
    if (section == "MAIN") return new TForm_Main(*dm, [this] { return PortSearch(*dm, *en); });
    if (section == "FSetting") return new TForm_Settings(*dm, test::Records());
    return new TForm_Kalibrovka(*dm, test::Bench());
  }
  static void Show(QWidget* w) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  }
  static void CloseAndDelete(QWidget* w) {
    w->close();
    delete w;
  }
};

TEST_F(PlacementFixture, EveryWindowReopensWhereItWasLeft) {
  for (const QString section : {"MAIN", "FSetting", "FKalibr"}) {
    SCOPED_TRACE(section.toStdString());
    QWidget* w = Make(section);
    Show(w);
    w->move(137, 151);
    w->resize(w->width() + 21, w->height() + 13);
    QTest::qWait(20);
    const QPoint pos = w->pos();
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    CloseAndDelete(w);
    for (int reopen = 1; reopen <= 2; ++reopen) {
      SCOPED_TRACE(reopen);
      w = Make(section);
      Show(w);
      EXPECT_EQ(w->pos(), pos);
      EXPECT_EQ(w->frameGeometry(), frame);
      EXPECT_EQ(w->geometry(), client);
      CloseAndDelete(w);
    }
  }
}

TEST_F(PlacementFixture, MaximisedWindowKeepsItsNormalPlace) {
  QWidget* w = Make("FSetting");
  Show(w);
  w->move(90, 80);
  QTest::qWait(20);
  const QRect normal = w->geometry();
  w->showMaximized();
  QTest::qWait(20);
  CloseAndDelete(w);
  w = Make("FSetting");
  Show(w);
  EXPECT_TRUE(w->isMaximized());
  w->showNormal();
  QTest::qWait(20);
  EXPECT_EQ(w->geometry(), normal);
  CloseAndDelete(w);
}

// Damaged values in the settings file: a window never grows past the screen it lands
// on, a density no screen has is taken for none, and what is kept afterwards is the
// window's real place, not the damaged one.
// A main window left at its old width, before «Запись показаний» joined the tool bar,
// opens wide enough for every button: «Выход» at the bar's right end, no «»» overflow.
TEST_F(PlacementFixture, MainWindowLeftNarrowOpensWithEveryButton) {
  for (const int width : {400, 200}) {
    SCOPED_TRACE(width);
    QSettings st(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7"));
    st.beginGroup(QStringLiteral("MAIN"));
    for (const auto& [key, v] : {std::pair<const char*, int>{"Left", 10}, {"Top", 10}, {"Width", width}, {"Height", 396},
                                 {"PixelsPerInch", 96}, {"WindowState", 0}})
      st.setValue(QLatin1String(key), v);
    st.endGroup();
    st.sync();
    auto* w = static_cast<TForm_Main*>(Make(QStringLiteral("MAIN")));
    Show(w);
    auto* ext = w->ToolBar1->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(!ext || !ext->isVisible());
    EXPECT_TRUE(w->ToolButton_Exit->isVisible());
    // At the right end: the bar's few pixels of margin after it, and nothing else.
    EXPECT_GE(w->ToolButton_Exit->geometry().right(), w->ToolBar1->width() - 8);
    for (QToolButton* b : {w->ToolButton_Port, w->ToolButton_Settings, w->ToolButton_Kalibr, w->ToolButton_Log,
                           w->ToolButton_Record}) {
      EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
      EXPECT_LT(b->geometry().right(), w->ToolButton_Exit->geometry().left()) << b->objectName().toStdString();
    }
    CloseAndDelete(w);
  }
}

TEST_F(PlacementFixture, StoredPlaceIsBoundedToTheScreen) {
  const QSize asStored(520, 410);  // fits the screen and the windows' least widths: only a density would change it
  const struct {
    const char* what;
    QVariant left, top, width, height, ppi;
    bool keepsSize;
    int screen;  // the screen it must stay on (see main), -1: any
  } cases[] = {
      {"two billion pixels", 10, 10, 2000000000, 2000000000, 96, false, 0},
      {"density 1", 10, 10, asStored.width(), asStored.height(), 1, true, 0},
      {"density 0.001", 10, 10, asStored.width(), asStored.height(), 0.001, true, 0},
      {"density 10^9", 10, 10, asStored.width(), asStored.height(), 1e9, true, 0},
      {"far left, wide enough to reach back", -2000000000, 10, 2000000000, 400, 96, false, -1},
      {"past the bottom edge", 100, 1060, asStored.width(), asStored.height(), 96, true, 0},
      {"on the smaller second screen, larger than it", 2000, 10, 1800, 1060, 96, false, 1},
  };
  for (const QString section : {"MAIN", "FSetting"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(section.toStdString() + ": " + c.what);
      QSettings st(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7"));
      st.beginGroup(section);
      st.setValue("Left", c.left);
      st.setValue("Top", c.top);
      st.setValue("Width", c.width);
      st.setValue("Height", c.height);
      st.setValue("PixelsPerInch", c.ppi);
      st.setValue("WindowState", 0);
      st.endGroup();
      st.sync();
      QWidget* w = Make(section);
      Show(w);
      const QRect frame = w->frameGeometry();
      const QScreen* on = c.screen >= 0 ? QGuiApplication::screens().value(c.screen)
                                         : QGuiApplication::screenAt(frame.center());
      ASSERT_NE(on, nullptr);
      EXPECT_TRUE(on->availableGeometry().contains(frame)) << ::testing::PrintToString(frame);
      if (c.keepsSize) {
        EXPECT_EQ(w->size(), asStored);
      }
      const QPoint pos = w->pos();
      const QSize size = w->size();
      CloseAndDelete(w);
      st.sync();
      EXPECT_EQ(QPoint(st.value(section + "/Left").toInt(), st.value(section + "/Top").toInt()), pos);
      EXPECT_EQ(QSize(st.value(section + "/Width").toInt(), st.value(section + "/Height").toInt()), size);
    }
  }
}

TEST_F(PlacementFixture, StoredTabOutsideTheTabsOpensTheFlowTab) {
  const struct {
    QVariant stored;
    int want;
  } cases[] = {
      {QVariant(), TForm_Kalibrovka::kTabRashod},      // nothing stored
      {0, 0},
      {4, 4},
      {5, TForm_Kalibrovka::kTabRashod},
      {-1, TForm_Kalibrovka::kTabRashod},
      {1000, TForm_Kalibrovka::kTabRashod},
      {"abc", TForm_Kalibrovka::kTabRashod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    QSettings st(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7"));
    if (c.stored.isValid()) st.setValue("FKalibr/TabIndex", c.stored);
    else st.remove("FKalibr/TabIndex");
    st.sync();
    auto* w = new TForm_Kalibrovka(*dm, test::Bench());
    EXPECT_EQ(w->PageControl1->currentIndex(), c.want);
    EXPECT_EQ(w->PageControl1->tabText(TForm_Kalibrovka::kTabRashod), QStringLiteral("Калибровка расхода"));
    delete w;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir settingsDir;
  // Offscreen, a desk of two screens of common sizes (the plugin's own is 800 × 800,
  // smaller than the calibration window).
  const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
  if (qpa.isEmpty() || qpa == "offscreen") {
    const QString conf = settingsDir.filePath(QStringLiteral("screens.json"));
    QFile f(conf);
    if (f.open(QIODevice::WriteOnly))
      f.write(R"({"screens": [{"name": "A", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96},
                              {"name": "B", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(conf));
  }
  // The verification grid and the calibration history go to the scratch folder too.
  qputenv("XDG_DATA_HOME", QFile::encodeName(settingsDir.path() + QStringLiteral("/data")));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  dravo::test::BenchSlot().reset();
  return rc;
}
