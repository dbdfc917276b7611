// Window places between openings: each window comes back where it was left, however
// often it is opened; the calibration window's open tab. Offscreen windows have frame
// margins, so a place saved as the client corner and restored as the frame corner shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTabWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "ComPorts.h"
#include "DM1.h"
#include "FormKalibrovka.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "SimPort.h"

// Readable places in failure messages.
void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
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
    if (section == "FSetting") return new TForm_Settings(*dm);
    return new TForm_Kalibrovka(*dm);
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
    auto* w = new TForm_Kalibrovka(*dm);
    EXPECT_EQ(w->PageControl1->currentIndex(), c.want);
    EXPECT_EQ(w->PageControl1->tabText(TForm_Kalibrovka::kTabRashod), QStringLiteral("Калибровка расхода"));
    delete w;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir settingsDir;
  // The verification grid and the calibration history go to the scratch folder too.
  qputenv("XDG_DATA_HOME", QFile::encodeName(settingsDir.path() + QStringLiteral("/data")));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
