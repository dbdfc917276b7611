// dravoctl: the meter from scripts, without a window.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

#include <QDir>

#include "Bench.h"
#include "Ctl.h"
#include "CtlArgs.h"
#include "RecordService.h"
#include "SessionKeeper.h"
#include "StoreUrl.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

volatile std::sig_atomic_t gStop = 0;

#ifdef _WIN32
BOOL WINAPI OnConsoleCtrl(DWORD) {
  gStop = 1;
  return TRUE;  // the log closes its file; the process ends by itself
}
#else
void OnSignal(int s) {
  gStop = 1;
  std::signal(s, SIG_DFL);  // a second Ctrl+C ends at once
}
#endif

// Where this run's records are: on the lab's server once it took them (waiting a few
// seconds for it), else on this computer.
void Tell(dravo::records::TRecords& records) {
  QString text;
  if (records.Server().isEmpty())
    text = QStringLiteral("История калибровок: сохранено на этом компьютере (%1).")
               .arg(QDir::toNativeSeparators(records.LocalPath()));
  else if (records.SendAndWait(10000))
    text = QStringLiteral("История калибровок: отправлено на сервер записей %1.").arg(records.Server());
  else
    text = QStringLiteral("История калибровок: сохранено на этом компьютере, будет отправлено на сервер записей %1, "
                          "когда он ответит.")
               .arg(records.Server());
  const QByteArray b = (text + u'\n').toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string error;
  const auto args = dravo::ctl::ParseArgs(words, &error);
  if (!args) {
    // A store address typed where a command was expected is echoed without its password.
    std::fprintf(stderr, "dravoctl: %s (справка: dravoctl --help)\n",
                 dravo::records::HidePassword(QString::fromStdString(error)).toUtf8().constData());
    return 2;
  }
  if (args->help) {
    std::fputs(dravo::ctl::kUsage, stdout);
    return 0;
  }
  if (args->version) {
    std::printf("dravoctl %s\n", DRAVO_VERSION);
    return 0;
  }

  // Only the certificate paints (its PDF needs fonts): the other commands stay on Qt Core
  // and need no display.
  std::unique_ptr<QCoreApplication> app;
  if (args->command == "certificate") {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  // The calibration history lives where the window program keeps it.
  QCoreApplication::setApplicationName(QStringLiteral("dravolink"));
  QCoreApplication::setApplicationVersion(QStringLiteral(DRAVO_VERSION));

#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
#else
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#endif

  // The bench's services, as the window program has them: the records (with the lab's
  // server chosen there, or --records) and the open session every write enters.
  dravo::records::TRecords records;
  records.LoadChoice();
  if (!args->records.empty()) {
    QString why;
    if (!records.SetServer(QString::fromStdString(args->records), &why)) {
      std::fprintf(stderr, "dravoctl: --records: %s\n", qPrintable(why));
      return 2;
    }
  }
  dravo::TSessionKeeper sessions(records, dravo::TSessionKeeper::DefaultFolder());
  sessions.Resume();
  dravo::TBench bench{records, sessions};
  // A write an earlier run (of either program) began and never ended.
  QString cutError;
  for (const auto& w : records.TakeInterrupted(&cutError))
    std::fprintf(stderr, "dravoctl: %s\n", qPrintable(w.text));
  // Records kept here: one the store refused is no news of where it went.
  int saved = 0;
  QObject::connect(&records, &dravo::records::TRecords::Appended, [&saved] { ++saved; });

  dravo::ctl::TCtl ctl(*args, bench);
  // A signal handler may only set a flag; the event loop looks at it.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &ctl, [&ctl, &watch] {
    if (!gStop) return;
    watch.stop();
    ctl.Interrupt();
  });
  watch.start(100);
  int status = -1;
  QTimer::singleShot(0, &ctl, [&ctl, &status] {
    ctl.Run([&status](int s) {
      if (status >= 0) return;
      status = s;
      QCoreApplication::exit(s);
    });
  });
  const int rc = app->exec();
  if (saved > 0) Tell(records);
  // Before the application object goes: sends end or are cut off, their records pending.
  records.Shutdown();
  return status >= 0 ? status : rc;
}
