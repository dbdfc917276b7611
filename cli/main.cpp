// dravoctl: the meter from scripts, without a window.
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "Ctl.h"
#include "CtlArgs.h"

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

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string error;
  const auto args = dravo::ctl::ParseArgs(words, &error);
  if (!args) {
    std::fprintf(stderr, "dravoctl: %s (see --help)\n", error.c_str());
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

  QCoreApplication app(argc, argv);
  // The calibration history lives where the window program keeps it.
  QCoreApplication::setApplicationName(QStringLiteral("dravolink"));
  QCoreApplication::setApplicationVersion(QStringLiteral(DRAVO_VERSION));

#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
#else
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#endif

  dravo::ctl::TCtl ctl(*args);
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
  const int rc = app.exec();
  return status >= 0 ? status : rc;
}
