// The main window: connect, nine live readings, status text and counters.
#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "DM1.h"
#include "Placement.h"
#include "UiKit.h"

namespace dravo {

class TLiveLogButton;

class TForm_Main : public QWidget {
  Q_OBJECT
 public:
  using TPortSearch = std::function<QString()>;
  using TWindowFactory = std::function<QWidget*(QWidget* owner)>;

  TForm_Main(TDM_1& dm, TPortSearch portSearch, QWidget* parent = nullptr);
  ~TForm_Main() override;

  // The settings and calibration windows: created on demand, one of each at a time.
  void SetSettingsFactory(TWindowFactory f) { FSettingsFactory = std::move(f); }
  void SetKalibrFactory(TWindowFactory f) { FKalibrFactory = std::move(f); }
  void SetLogFactory(TWindowFactory f) { FLogFactory = std::move(f); }
  // The status panel's menu (port choice and the connection doctor), shown at a
  // global point on a right click there.
  void SetStatusMenu(std::function<void(QPoint global)> f) { FStatusMenu = std::move(f); }
  QWidget* SettingsWindow() const { return FSettings; }
  QWidget* KalibrWindow() const { return FKalibr; }
  QWidget* LogWindow() const { return FLog; }
  TLiveLogButton* Record() const { return FRecord; }
  // Brings the window forward without changing its minimised or maximised state.
  static void BringForward(QWidget* w);

  QToolBar* ToolBar1;
  QToolButton* ToolButton_Port;
  QToolButton* ToolButton_Settings;
  QToolButton* ToolButton_Kalibr;
  QToolButton* ToolButton_Log;
  QToolButton* ToolButton_Record;  // «Запись показаний»
  QToolButton* ToolButton_Exit;
  QLineEdit *LE_Status, *LE_Rashod_M, *LE_Rashod_O, *LE_Plotnost, *LE_TempTube, *LE_TempMCU,
      *LE_FRQ, *LE_TimePostCer0, *LE_ARU;
  ui::TStatusBar2* StatusBar1;
  QTimer* Timer1;
  QMenu* PopupMenuRxTx;
  QAction* N1;

  void OnPortRx(TDM_1* sender, const TQ_main& q);
  void Timer1Timer();
  void ToolButton_PortClick();
  // The operator chose another port in the status panel's menu: while connected, the
  // link switches over, after a write under way has been checked.
  void PortChosen();
  void ToolButton_SettingsClick();
  void ToolButton_KalibrClick();
  void ToolButton_LogClick();
  void ToolButton_ExitClick() { close(); }
  void StatusBar1MouseDown(Qt::MouseButton button, QPoint pos);
  void N1Click();
  // Where the counter menu opens for the counter panel (just under it, or above it
  // when the work area ends there).
  QPoint CounterMenuPoint() const;

 public slots:
  // A density from the calibration history (the calibration window's signal
  // `DensityRestoreAsked`): the settings window (opened or brought forward) writes it back.
  void RestoreDensity(float value, const QString& meter);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // A close or a disconnect asked for while a write is under way waits for it.
  void WaitForWrites();
  void Disconnect();
  void SetConnectButton(bool on);
  void RefreshPanels();
  QList<QWidget*> LiveBoxes() const;  // the nine readings
  void OpenSecondary(QPointer<QWidget>& slot, const TWindowFactory& make);

  TDM_1& FDm;
  TPortSearch FPortSearch;
  TWindowFactory FSettingsFactory, FKalibrFactory, FLogFactory;
  QPointer<QWidget> FSettings, FKalibr, FLog;
  TLiveLogButton* FRecord = nullptr;
  std::function<void(QPoint)> FStatusMenu;
  ui::TPlacement FPlacement;
  QTimer FWriteWait;
  bool FClosePending = false, FDisconnectPending = false, FSwitchPending = false;
};

}  // namespace dravo
