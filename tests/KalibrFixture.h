// The calibration window on the simulated meter, offscreen, for widget tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "ComPorts.h"
#include "DM1.h"
#include "FormKalibrovka.h"
#include "FormSession.h"
#include "SessionKeeper.h"
#include "SimPort.h"
#include "TestBench.h"

namespace dravo::test {

// The scratch data folder (history, verification grid) of the widget tests.
inline QString& DataDir() {
  static QString dir;
  return dir;
}

struct KalibrFixture : ::testing::Test {
  sim::TSimPort* sim = nullptr;
  std::unique_ptr<TDM_1> dm;
  std::unique_ptr<TSimEnumerator> en;
  TForm_Kalibrovka* win = nullptr;  // deletes itself on close; the fixture closes it
  QList<QByteArray> written;        // every frame the queue wrote, in order

  void SetUp() override {
    QSettings(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7")).clear();
    BenchSlot().reset();  // every test starts with no session, history or grid
    if (!DataDir().isEmpty()) QDir(DataDir()).removeRecursively();
    auto p = std::make_unique<sim::TSimPort>();
    sim = p.get();
    en = std::make_unique<TSimEnumerator>(sim);
    dm = std::make_unique<TDM_1>(std::move(p));
    dm->SetDecimalSeparator(",");
    dm->PortRecovery = [this] { PortRecovery(*dm, *en); };
    dm->Journal = &Records();  // as the program has it: every write keeps its intent
    QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [this](const QByteArray& f) { written << f; });
    ASSERT_TRUE(dm->OpenPort(sim::TSimPort::kName, QString::fromLatin1(kSimSerial)));
    OpenWindow();
  }
  void TearDown() override {
    CloseWindow();
    dm.reset();
  }
  // One window at a time: one left open would outlive the meter the next test makes.
  void OpenWindow() {
    CloseWindow();
    win = new TForm_Kalibrovka(*dm, test::Bench());
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->show();
  }
  void CloseWindow() {
    if (!win) return;
    win->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    win = nullptr;
  }
  static bool Wait(const std::function<bool()>& f, int ms = 5000) { return QTest::qWaitFor(f, ms); }
  // A calibration session opened through the window's dialog, as an engineer does it.
  void StartSession() {
    win->ToolButton_Session->click();
    TForm_Session* d = nullptr;
    ASSERT_TRUE(Wait([&] { return (d = win->findChild<TForm_Session*>()) != nullptr; }));
    d->Edit_Session_Operator->setText(QStringLiteral("Иванов И. И."));
    d->Edit_Session_RefName->setText(QStringLiteral("УПМ-2000"));
    d->Edit_Session_RefU->setText(QStringLiteral("0,05"));
    d->Edit_Session_MediumT->setText(QStringLiteral("20,4"));
    d->Edit_Session_Model->setText(QStringLiteral("DRAVO-25"));
    d->Edit_Session_Serial->setText(QStringLiteral("250117"));
    d->findChild<QPushButton*>(QStringLiteral("Button_Session_Start"))->click();
    // The number is taken and the session kept on a pool thread, in a transaction synced
    // to disk: on a loaded machine that takes seconds, not milliseconds.
    ASSERT_TRUE(Wait([&] { return win->Session->IsOpen(); }, 30000));
  }
  // Waits until the queue has written everything handed to it so far, and a write
  // under way has had its check (a save reads before it writes).
  bool Drain(int ms = 10000) { return Wait([&] { return dm->Queue().Idle() && !dm->WriteBusy(); }, ms); }
  // Frames written since `from` whose function byte is `fn` (0x00/0x01 reads, 0x02 writes).
  QList<QByteArray> Frames(int from, int fn) const {
    QList<QByteArray> out;
    for (int i = from; i < written.size(); ++i)
      if (written[i].size() > 1 && uchar(written[i][1]) == fn) out << written[i];
    return out;
  }
  // The open message box of the window, if any.
  QMessageBox* Message() const { return win ? win->findChild<QMessageBox*>() : nullptr; }
};

// Window places go to a scratch folder; offscreen unless told otherwise.
inline int RunWidgetTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  DataDir() = settingsDir.path() + QStringLiteral("/data");
  qputenv("XDG_DATA_HOME", QFile::encodeName(DataDir()));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  BenchSlot().reset();
  return rc;
}

}  // namespace dravo::test
