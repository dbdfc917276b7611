// DravoLink: start-up, options and the single running copy.
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <utility>

#include "Bench.h"
#include "ComPorts.h"
#include "DM1.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "FormTrafficLog.h"
#include "InterruptedWrites.h"
#include "Modules.h"
#include "PortChoice.h"
#include "PortInventory.h"
#include "PortMenu.h"
#include "QtSerialPort.h"
#include "RecordService.h"
#include "SessionKeeper.h"
#include "SimPort.h"
#include "SingleInstance.h"
#include "Snapshot.h"
#include "SnapshotGuard.h"
#include "SnapshotSteps.h"
#include "StartTrace.h"
#include "UiKit.h"

using namespace dravo;

namespace {

struct TOptions {
  bool simulate = false;
  QString port;
  QString snapshot;
  QString log;
};

}  // namespace

// --help and --version answer on a machine without a display too.
static bool OnlyAsksForText(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--help" || a == "-h" || a == "-?" || a == "--help-all" || a == "--version" || a == "-v") return true;
  }
  return false;
}

// The command line, the same for the text-only answers and for a real start.
struct TCli {
  QCommandLineParser parser;
  QCommandLineOption sim{QStringLiteral("simulate"), QStringLiteral("Run against the built-in simulated meter.")};
  QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Use this serial port as the meter's."),
                          QStringLiteral("PATH")};
  QCommandLineOption snap{QStringLiteral("snapshot"),
                          QStringLiteral("Connect, open every window, write pictures and texts to DIR, exit "
                                         "(a real meter is only read; records and settings of the run's own)."),
                          QStringLiteral("DIR")};
  QCommandLineOption records{QStringLiteral("records"),
                             QStringLiteral("Send calibration records to this PostgreSQL server for this run "
                                            "(postgresql://user@host:5432/dravo; the password from ~/.pgpass)."),
                             QStringLiteral("URL")};
  QCommandLineOption log{QStringLiteral("log"), QStringLiteral("Write every frame on the wire to FILE from start-up."),
                         QStringLiteral("FILE")};
  void Process(const QCoreApplication& app) {
    QCoreApplication::setApplicationName(QStringLiteral("dravolink"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVO_VERSION));
    parser.setApplicationDescription(QStringLiteral("Bench tool for the DRAVO mass flow meter."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(sim);
    parser.addOption(port);
    parser.addOption(snap);
    parser.addOption(log);
    parser.addOption(records);
    parser.process(app);  // answers --help and --version and exits
  }
};

static int PrintText(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TCli cli;
  cli.Process(app);
  return 0;
}

// For the start-up benchmark: the main window's first paint, and the first paint of
// a live reading with a value in it.
static void TracePaints(TForm_Main& w) {
  struct TFilter : QObject {
    QWidget* value;
    bool window = false, reading = false;
    TFilter(QObject* parent, QWidget* v) : QObject(parent), value(v) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() != QEvent::Paint) return false;
      o->removeEventFilter(this);
      const bool r = o->event(e);  // paint first, then say so
      if (o == value) {
        if (static_cast<QLineEdit*>(value)->text().isEmpty()) {
          o->installEventFilter(this);
          return r;
        }
        if (!reading) starttrace::Mark("first-value-painted");
        reading = true;
      } else if (!window) {
        starttrace::Mark("first-paint");
        window = true;
      }
      return true;
    }
  };
  auto* f = new TFilter(&w, w.LE_Rashod_M);
  w.installEventFilter(f);
  w.LE_Rashod_M->installEventFilter(f);
}

// `f` once `w` has been painted for the first time, from the event loop; after a second
// at the latest (a window started where it is not painted, minimised for one).
static void AfterFirstPaint(QWidget& w, std::function<void()> f) {
  struct TFilter : QObject {
    std::function<void()> f;
    TFilter(QObject* parent, std::function<void()> fn) : QObject(parent), f(std::move(fn)) {
      QTimer::singleShot(1000, this, &TFilter::Run);
    }
    void Run() {
      if (!f) return;
      parent()->removeEventFilter(this);
      std::exchange(f, nullptr)();
      deleteLater();
    }
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) QTimer::singleShot(0, this, &TFilter::Run);
      return false;
    }
  };
  w.installEventFilter(new TFilter(&w, std::move(f)));
}

int main(int argc, char** argv) {
  starttrace::Begin();
  if (OnlyAsksForText(argc, argv)) return PrintText(argc, argv);
  // The picture run's own folder is removed after the application has ended, which
  // waits for the records' threads that use it.
  std::optional<TSnapshotHome> snapshotHome;
  QApplication app(argc, argv);
  starttrace::Mark("application");
  TCli cli;
  cli.Process(app);
  if (!ui::SetUpApplication(app)) std::fprintf(stderr, "dravolink: Qt's Russian texts (qtbase_ru.qm) not found\n");
  starttrace::Mark("translator");

  TOptions o;
  o.simulate = cli.parser.isSet(cli.sim);
  o.port = cli.parser.value(cli.port);
  o.snapshot = cli.parser.value(cli.snap);
  o.log = cli.parser.value(cli.log);
  if (o.simulate && !o.port.isEmpty()) {
    std::fprintf(stderr, "dravolink: --simulate and --port exclude each other\n");
    return 2;
  }
  // The picture run keeps off the bench's records and settings (SnapshotGuard.h): set
  // up before the first of them is read.
  if (!o.snapshot.isEmpty()) {
    if (cli.parser.isSet(cli.records)) {
      std::fprintf(stderr, "dravolink: --snapshot keeps its records to itself; it takes no --records\n");
      return 2;
    }
    snapshotHome.emplace();
    if (!snapshotHome->Error().isEmpty()) {
      std::fprintf(stderr, "dravolink: --snapshot: %s\n", qPrintable(snapshotHome->Error()));
      return 2;
    }
  }

  // The bench's services: owned here, shut down before the application object goes.
  // Records stay on this computer unless a server is chosen; a URL with a password is refused.
  records::TRecords store;
  store.LoadChoice();
  if (cli.parser.isSet(cli.records)) {
    QString error;
    if (!store.SetServer(cli.parser.value(cli.records), &error)) {
      std::fprintf(stderr, "dravolink: --records: %s\n", qPrintable(error));
      return 2;
    }
  }
  if (!o.snapshot.isEmpty() && !o.simulate && o.port.isEmpty()) {
    std::fprintf(stderr, "dravolink: --snapshot needs --simulate or --port PATH\n");
    return 2;
  }

  // A snapshot run works beside an open copy, so it takes no lock.
  // The key can be set for tests that run copies side by side.
  const QString key = qEnvironmentVariable("DRAVOLINK_INSTANCE_KEY", QStringLiteral("DravoLink"));
  TSingleInstance single(key);
  single.SetChannel([] { return LoadInstanceChannel(nullptr); });
  if (o.snapshot.isEmpty() && !single.Acquire()) {
    single.AskFirstToRaise();
    return 0;
  }

  starttrace::Mark("single instance");
  ui::ApplyLightStyle(app);
  starttrace::Mark("style");

  std::unique_ptr<TPortEnumerator> en;
  std::unique_ptr<TPort> port;
  const TReadOnlyPort* readOnly = nullptr;  // a picture run's real meter
  if (o.simulate) {
    auto sp = std::make_unique<sim::TSimPort>();
    en = std::make_unique<TSimEnumerator>(sp.get());
    port = std::move(sp);
  } else {
    port = std::make_unique<TQtSerialPort>();
    if (!o.snapshot.isEmpty()) {
      auto guard = std::make_unique<TReadOnlyPort>(std::move(port));
      readOnly = guard.get();
      port = std::move(guard);
    }
    if (!o.port.isEmpty()) en = std::make_unique<TExplicitEnumerator>(o.port);
    else en = MakeSystemEnumerator();
  }

  TDM_1 dm(std::move(port));
  if (starttrace::On()) {
    // For the start-up benchmark: when the first frame goes out.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(&dm.Queue(), &TSendQueue::FrameWritten, [once] {
      starttrace::Mark("first-frame");
      QObject::disconnect(*once);
    });
  }
  // Every frame as a line: for the log window and for --log, from the first frame on.
  TTrafficTap tap(dm);
  TTrafficLogFile logFile;
  if (!o.log.isEmpty()) {
    QString error;
    ReportLogFailures(logFile, o.log, dm);
    if (!logFile.Open(o.log, tap, &error)) {
      std::fprintf(stderr, "dravolink: cannot write the log %s: %s; going on without it\n", qPrintable(o.log),
                   qPrintable(error));
      dm.USBWork.SetNotice(QStringLiteral("журнал обмена %1 не открыт: %2").arg(o.log, error), 60000);
    }
  }

  // The open calibration session belongs to the bench, not to a window: every write to
  // its meter enters it, whether or not the calibration window is open.
  TSessionKeeper sessions(store, TSessionKeeper::DefaultFolder());
  TBench bench{store, sessions};
  dm.Journal = &store;  // every write keeps its intent before its first frame

  // The store's news (the server away or back, an import's skipped lines) in the status bar.
  QObject::connect(&store, &records::TRecords::Notice, &dm,
                   [&dm](const QString& text) { dm.USBWork.SetNotice(text, 60000); });

  // The operator's port ("Авто" unless chosen) for connect and recovery alike.
  TPortChoice choice;
  if (!o.simulate && o.port.isEmpty()) choice.Load();
  dm.PortRecovery = [&dm, &en, &choice] { PortRecoveryChosen(dm, *en, choice.Port()); };
  QObject::connect(&dm, &TDM_1::HandlerFault, [](const QString& text) { ui::ShowMessage(nullptr, text); });

  TForm_Main mainWin(dm, [&dm, &en, &choice] { return PortSearchChosen(dm, *en, choice.Port()); });
  mainWin.SetSettingsFactory([&dm, &store](QWidget* owner) { return new TForm_Settings(dm, store, owner); });
  mainWin.SetKalibrFactory([&dm, &bench](QWidget* owner) -> QWidget* {
    QString error;
    const TKalibrEntry* kalibr = LoadKalibr(&error);
    if (!kalibr) {
      ui::ShowMessage(owner, QStringLiteral("Окно калибровки не открыто: его библиотека не загружена (%1). "
                                            "Переустановите программу.")
                                 .arg(error));
      return nullptr;
    }
    return kalibr->newWindow(dm, bench, owner);
  });
  mainWin.SetLogFactory([&dm, &tap](QWidget* owner) { return new TForm_TrafficLog(dm, tap, owner); });
  auto* portMenu = new TPortMenu(*en, choice, &mainWin);
  portMenu->OnChosen = [&mainWin] { mainWin.PortChosen(); };
  portMenu->OnDoctor = [&mainWin, &dm, &en] { RunPortDoctor(&mainWin, dm, *en); };
  mainWin.SetStatusMenu([portMenu](QPoint at) { portMenu->popup(at); });
  QObject::connect(&single, &TSingleInstance::RaiseRequested, &mainWin,
                   [&mainWin] { TForm_Main::BringForward(&mainWin); });
  starttrace::Mark("main window built");
  if (starttrace::On()) TracePaints(mainWin);
  // What the first screen does not show waits until it is painted: the records store
  // opened and checked (on a worker), the socket for later starts (its library loaded).
  AfterFirstPaint(mainWin, [&store, &sessions, &dm, &mainWin, &single, &o] {
    // The bench's open session is taken up, and writes an earlier run began and never
    // ended (a crash, a kill) are recorded and told, before the operator can write.
    if (const QString why = sessions.Resume(); !why.isEmpty())
      dm.USBWork.SetNotice(QStringLiteral("сеанс калибровки не восстановлен: %1").arg(why), 60000);
    QString cutError;
    const auto cut = store.TakeInterrupted(&cutError);
    if (!cutError.isEmpty())
      dm.USBWork.SetNotice(QStringLiteral("прерванные записи не проверены: %1").arg(cutError), 60000);
    if (!cut.isEmpty()) {
      for (const auto& w : cut) std::fprintf(stderr, "dravolink: %s\n", qPrintable(w.text));
      (new TInterruptedWrites(dm, cut, &mainWin))->Tell(&mainWin);
    }
    store.Prepare();
    if (o.snapshot.isEmpty()) single.Listen();
  });
  mainWin.show();
  starttrace::Mark("main window shown");

  if (!o.snapshot.isEmpty()) {
    const QString dir = QDir(o.snapshot).absolutePath();
    auto* run = new TStepRunner(&app);
    run->SetMeterWrites(o.simulate);
    // The calibration window's steps come from its library, loaded when the window opens.
    AddSnapshotSteps(*run, mainWin, dir, [](TStepRunner& r, std::function<QWidget*()> window, const QString& d) {
      if (const TKalibrEntry* kalibr = LoadKalibr(nullptr)) kalibr->addSnapshotSteps(r, std::move(window), d);
    });
    run->Start([dir, readOnly](int status) {
      if (readOnly && readOnly->Refused() > 0) {
        std::fprintf(stderr, "dravolink: the snapshot tried to write to the meter (write frames refused: %d)\n",
                     readOnly->Refused());
        status = 2;
      } else if (status == 0) std::printf("dravolink: snapshot written to %s\n", qPrintable(dir));
      else std::fprintf(stderr, "dravolink: the snapshot is incomplete; is the meter connected and free?\n");
      QCoreApplication::exit(status);
    });
  }
  const int status = app.exec();
  // Sends under way end or are cut off (their records stay pending) while Qt SQL is
  // still there; the windows that use the services are gone with the event loop's end.
  store.Shutdown();
  return status;
}
