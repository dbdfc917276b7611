// «Запись показаний» on the main tool bar: the live readings to a CSV file, started
// and stopped by the operator, through the same log as dravoctl's.
#pragma once

#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <functional>

#include "DM1.h"
#include "LiveLog.h"

namespace dravo {

class TLiveLogButton : public QObject {
  Q_OBJECT
 public:
  static constexpr int kEveryMs = 1000;
  TLiveLogButton(TDM_1& dm, QToolButton* button, QWidget* window);

  // Where to write; empty: the operator cancelled. Default: a save dialog.
  std::function<QString()> AskPath;
  // The status panel's addition while a log runs: elapsed time and file size.
  QString StatusText() const;
  const config::TLiveLogger& Logger() const { return FLogger; }
  void Click();

 private:
  void Show(bool running);
  TDM_1& FDm;
  QPointer<QToolButton> FButton;
  QPointer<QWidget> FWindow;
  config::TLiveLogger FLogger;
};

}  // namespace dravo
