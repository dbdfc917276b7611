// «Обмен с прибором»: the frames on the wire as they go, newest at the bottom.
#pragma once

#include <QListView>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "DM1.h"
#include "Placement.h"
#include "TrafficLog.h"
#include "UiKit.h"

namespace dravo {

class TLogLineDrawer;

class TForm_TrafficLog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFlushMs = 150;  // lines reach the view in batches this often

  TForm_TrafficLog(TDM_1& dm, TTrafficTap& tap, QWidget* owner = nullptr);
  ~TForm_TrafficLog() override;

  QToolBar* ToolBar1;
  QToolButton *ToolButton_Pause, *ToolButton_Clear, *ToolButton_Save, *ToolButton_Exit;
  QListView* ListView_Log;
  ui::TStatusBar2* StatusBar1;
  QTimer* Timer1;

  TTrafficLogModel& Model() { return FModel; }
  bool Paused() const { return FPaused; }

  void ToolButton_PauseClick();
  void ToolButton_ClearClick();
  void ToolButton_SaveClick();
  // Writes the lines kept to `path` under a header with the date and the clock of the
  // lines; false with the reason in `error`.
  bool SaveTo(const QString& path, QString* error);
  // A width that shows a typical answer line's time, direction and meaning whole.
  static QSize DefaultSize();
  // Moves the lines collected since the last tick into the view.
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void OnLine(const QString& line);
  void RefreshPanels();

  // The line for what the pause let go so far; empty when it let nothing go.
  QString SkippedMarker(bool ended) const;

  TDM_1& FDm;
  TTrafficTap& FTap;
  TTrafficLogModel FModel;
  TLogLineDrawer* FDrawer = nullptr;
  QStringList FPending;
  bool FPaused = false;
  long long FSkipped = 0;  // lines the pause let go
  QString FPausedAt;       // clock text of the pause's start
  int FTicks = 0;
  ui::TPlacement FPlacement;
};

}  // namespace dravo
