// «Конфигурация прибора» of the calibration window against the simulated meter, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ConfigMenu.h"
#include "DM1.h"
#include "ListMessage.h"
#include "KalibrFixture.h"
#include "NumberText.h"
#include "SimPort.h"

using namespace dravo;

namespace {

// Drives the configuration menu of a calibration window from end to end: the menu talks to a TDM_1
// whose port is a simulated meter, and reads and writes one file in a temporary folder. A test
// sets meter registers directly through `sim`, starts Save, Compare or Load, answers the dialog
// that opens, then checks the registers and the outcomes collected from the Ended signal. Dialogs
// appear asynchronously, so each step waits on the event loop before the next one.
struct ConfigMenuFixture : ::testing::Test {
  QTemporaryDir dir;
  sim::TSimPort* sim = nullptr;
  std::unique_ptr<TDM_1> dm;
  // Declared after `dm`, so it is destroyed first, taking the child menu with it while the TDM_1
  // the menu was built on still exists.
  std::unique_ptr<QWidget> win;
  TConfigMenu* menu = nullptr;
  QString path;
  // One entry per Ended signal, in order of arrival. Tests index it by position, so an unexpected
  // extra signal shifts the later checks.
  std::vector<std::pair<bool, QString>> ended;

  void SetUp() override {
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    auto p = std::make_unique<sim::TSimPort>();
    // Taken before the move below: `dm` owns the port from then on, and this pointer only gives
    // tests a way to the simulated registers.
    sim = p.get();
    dm = std::make_unique<TDM_1>(std::move(p));
    ASSERT_TRUE(dm->OpenPort(sim::TSimPort::kName, "SIM-0001"));
    win = std::make_unique<QWidget>();
    auto* b = new QToolButton(win.get());
    menu = new TConfigMenu(*dm, test::Records(), b, win.get());
    path = dir.filePath("meter.json");
    // Stands in for the file dialog and ignores its argument, so saving, comparing and loading
    // share one file.
    menu->AskPath = [this](bool) { return path; };
    QObject::connect(menu, &TConfigMenu::Ended, [this](bool ok, const QString& t) { ended.push_back({ok, t}); });
    win->show();
  }
  // The open message box or list message, answered with `button`; its text and lines.
  QString Answer(QMessageBox::StandardButton button) {
    QDialog* box = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      box = win->findChild<QMessageBox*>();
      if (!box) box = win->findChild<ui::TListMessage*>();
      return box != nullptr;
    }, 10000));
    // The failed wait is already recorded; the empty text makes the caller's content checks fail
    // instead of dereferencing null.
    if (!box) return {};
    QString text;
    QAbstractButton* b = nullptr;
    if (auto* m = qobject_cast<QMessageBox*>(box)) {
      text = m->text();
      b = m->button(button);
    } else {
      auto* l = qobject_cast<ui::TListMessage*>(box);
      text = (QStringList{l->Text()} + l->Lines()).join(u'\n');
      // The cast works because both Qt enums give a standard button the same number, e.g. Ok is
      // 0x400 in each.
      b = l->Button(QDialogButtonBox::StandardButton(int(button)));
    }
    // Must be set before the click, as it turns null when the box is deleted. Waiting for that
    // keeps a later findChild from picking up the answered box.
    QPointer<QDialog> gone(box);
    if (!b) {
      ADD_FAILURE() << "no such button in: " << text.toStdString();
      return text;
    }
    b->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    return text;
  }
  // `n` is the total since SetUp, not the number of new signals.
  bool WaitEnded(size_t n) { return QTest::qWaitFor([&] { return ended.size() >= n; }, 20000); }
};

}  // namespace

// Saved, changed on the meter, compared: the change shows by name; loaded: the preview
// names it, «Нет» writes nothing, «Да» writes it back and the meter holds the file again.
TEST_F(ConfigMenuFixture, SaveCompareAndLoadWithPreview) {
  menu->Save();
  ASSERT_TRUE(WaitEnded(1));
  ASSERT_TRUE(ended[0].first) << ended[0].second.toStdString();
  Answer(QMessageBox::Ok);
  const float before = sim->device().RWFloat(5);
  sim->device().SetRWFloat(5, before + 10.5f);

  menu->Compare();
  ASSERT_TRUE(WaitEnded(2));
  // The meter's value stands left of the arrow and the file's value right.
  EXPECT_TRUE(ended[1].second.contains(QStringLiteral("Termo_Temp_20 (RW5): %1 → %2")
                                           .arg(config::ShortFloat(before + 10.5f), config::ShortFloat(before))))
      << ended[1].second.toStdString();
  Answer(QMessageBox::Ok);

  menu->Load();
  QString preview = Answer(QMessageBox::No);
  EXPECT_TRUE(preview.contains("Termo_Temp_20 (RW5)")) << preview.toStdString();
  EXPECT_EQ(preview.count("(RW"), 1);
  // Gives a mistaken write time to reach the meter before the register is checked.
  QTest::qWait(300);
  EXPECT_EQ(sim->device().RWFloat(5), before + 10.5f);

  menu->Load();
  Answer(QMessageBox::Yes);
  ASSERT_TRUE(WaitEnded(3));
  EXPECT_TRUE(ended[2].first) << ended[2].second.toStdString();
  EXPECT_EQ(sim->device().RWFloat(5), before);
}

// A yes given after the link changed writes nothing: the preview was of another connection.
TEST_F(ConfigMenuFixture, YesAfterAReconnectWritesNothing) {
  menu->Save();
  ASSERT_TRUE(WaitEnded(1));
  Answer(QMessageBox::Ok);
  sim->device().SetRWFloat(9, 77.0f);
  qint64 writes = 0;
  // The second byte of a frame is its function code, 0x02 for a write; the comparison adds 1 or 0.
  // Connected after Save, so only later frames count.
  QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [&](const QByteArray& fr) { writes += fr.at(1) == 0x02; });
  menu->Load();
  // Only waits for the preview and leaves it open, so that the connection can change beneath it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return win->findChild<ui::TListMessage*>() != nullptr; }, 10000));
  dm->ClosePort();
  ASSERT_TRUE(dm->OpenPort(sim::TSimPort::kName, "SIM-0002"));
  Answer(QMessageBox::Yes);
  ASSERT_TRUE(WaitEnded(2));
  EXPECT_FALSE(ended[1].first);
  EXPECT_TRUE(ended[1].second.contains("ничего не записано", Qt::CaseInsensitive)) << ended[1].second.toStdString();
  QTest::qWait(200);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(sim->device().RWFloat(9), 77.0f);
}

// A file that does not parse is refused with its reason; nothing goes to the meter.
TEST_F(ConfigMenuFixture, BadFileIsRefusedAndNothingWritten) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"kind": "dravolink-configuration", "registers": [{"name": "Q_Max", "value": "много"}]})");
  f.close();
  qint64 writes = 0;
  QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [&](const QByteArray& fr) { writes += fr.at(1) == 0x02; });
  menu->Load();
  const QString text = Answer(QMessageBox::Ok);
  EXPECT_TRUE(text.contains("Q_Max")) << text.toStdString();
  EXPECT_TRUE(text.contains("ничего не записано")) << text.toStdString();
  QTest::qWait(200);
  EXPECT_EQ(writes, 0);
}

// More differences than a message holds: every one is in the dialog's list, none cut
// off with «и еще»; the count in its Russian form; Нет the default, Escape writes nothing.
TEST_F(ConfigMenuFixture, EveryDifferenceListedAndNoTheDefault) {
  menu->Save();
  ASSERT_TRUE(WaitEnded(1));
  Answer(QMessageBox::Ok);
  std::vector<int> changed;
  for (const config::TRegister& r : config::Registers()) {
    if (r.word) continue;
    const float v = sim->device().RWFloat(r.rw);
    sim->device().SetRWFloat(r.rw, v + 7.25f);
    // Keeps only registers whose value really moved: a float near 1e10, for instance, absorbs 7.25
    // in rounding and would show no difference.
    if (sim->device().RWFloat(r.rw) != v) changed.push_back(r.rw);
  }
  ASSERT_GT(changed.size(), 21u);
  qint64 writes = 0;
  QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [&](const QByteArray& fr) { writes += fr.at(1) == 0x02; });
  // Compare and a refused load both leave the meter alone, so the same differences serve both
  // passes.
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "load" : "compare");
    load ? menu->Load() : menu->Compare();
    ui::TListMessage* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = win->findChild<ui::TListMessage*>()) != nullptr; }, 20000));
    const QStringList lines = box->Lines();
    EXPECT_GE(lines.size(), qsizetype(changed.size()));
    // The closing bracket in the pattern matters: "(RW2)" does not match a line with "(RW21)".
    for (const int r : changed)
      EXPECT_EQ(lines.filter(QStringLiteral("(RW%1)").arg(r)).size(), 1) << r;
    EXPECT_FALSE((box->Text() + lines.join(u'\n')).contains(QStringLiteral("и еще")));
    EXPECT_TRUE(box->Text().contains(QString::fromStdString(CountText(lines.size(), "значение", "значения", "значений"))))
        << box->Text().toStdString();
    if (load) {
      EXPECT_TRUE(box->Button(QDialogButtonBox::No)->isDefault());
      QTest::keyClick(box, Qt::Key_Escape);
    } else {
      box->Button(QDialogButtonBox::Ok)->click();
    }
    // Deletes the closed box now; otherwise the load pass could find the compare pass's box.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QTest::qWait(200);
  EXPECT_EQ(writes, 0);
}

// Offscreen, with settings and data in a scratch folder.
int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
