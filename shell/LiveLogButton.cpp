/*
 * Turns one tool button into a start and stop switch for recording readings to a CSV file. A click
 * either stops the running logger or checks the connection, asks for a path and starts it. The
 * button's look returns to its idle state when the logger reports that it has finished, and the
 * elapsed time and file size are offered as status text.
 */
#include "LiveLogButton.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "UiKit.h"

namespace dravo {

namespace {
const QString kStart = QStringLiteral("Запись показаний");
const QString kStop = QStringLiteral("Остановить запись показаний");
}  // namespace

TLiveLogButton::TLiveLogButton(TDM_1& dm, QToolButton* button, QWidget* window)
    : QObject(window), FDm(dm), FButton(button), FWindow(window), FLogger(dm) {
  // Kept as a callable member, so the path can come from something other than the dialog; Click
  // treats an unset one like a cancelled dialog.
  AskPath = [this] {
    const QString name = QStringLiteral("показания-%1.csv")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(FWindow, kStart, QDir(dir).filePath(name),
                                        QStringLiteral("CSV (*.csv)"));
  };
  connect(button, &QToolButton::clicked, this, &TLiveLogButton::Click);
  // A normal end only resets the button; a failed one also tells how many rows were kept.
  connect(&FLogger, &config::TLiveLogger::Finished, this, [this](bool ok, const QString& text) {
    Show(false);
    if (!ok)
      ui::ShowMessage(FWindow, QStringLiteral("Запись показаний остановлена: %1.\nСтрок записано и сохранено: %2.")
                                   .arg(text)
                                   .arg(FLogger.File().Rows()));
  });
  Show(false);
}

void TLiveLogButton::Show(bool running) {
  if (!FButton) return;
  FButton->setIcon(ui::Picture(running ? ui::PicPause : ui::PicSave));
  FButton->setToolTip(running ? kStop : kStart);
  FButton->setText(running ? kStop : kStart);
}

void TLiveLogButton::Click() {
  if (FLogger.Running()) {
    // The button is not reset here: that is left to the Finished handler.
    FLogger.Stop();
    return;
  }
  const TConnection& c = FDm.Connection();
  if (!c.open) {
    ui::ShowMessage(FWindow, QStringLiteral("Прибор не подключен: запись показаний начинается после подключения."));
    return;
  }
  const QString path = AskPath ? AskPath() : QString();
  if (path.isEmpty()) return;
  config::TLiveLogFile::THeader h;
  h.meter = c.meter;
  h.port = c.port;
  h.program = QStringLiteral("dravolink ") + QCoreApplication::applicationVersion();
  h.start = QDateTime::currentDateTime();
  QString error;
  if (!FLogger.Start(path, h, kEveryMs, 0, &error)) {
    ui::ShowMessage(FWindow, QStringLiteral("Запись показаний не начата: %1.").arg(error));
    return;
  }
  Show(true);
}

QString TLiveLogButton::StatusText() const {
  if (!FLogger.Running()) return {};
  // Hours are not wrapped at 24, and kilobytes are rounded up: 3725 s gives 1:02:05, and 1025
  // bytes give 2.
  const qint64 s = FLogger.ElapsedMs() / 1000;
  return QStringLiteral("   Запись показаний: %1:%2:%3, %4 КБ")
      .arg(s / 3600)
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'))
      .arg((FLogger.File().Size() + 1023) / 1024);
}

}  // namespace dravo
