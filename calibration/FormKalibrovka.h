// The calibration window: tool-bar commands, five tabs, the 500 ms poll scheduler and
// the link subscriptions, routed to the tabs.
#pragma once

#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "Bench.h"
#include "DM1.h"
#include "KalibrContext.h"
#include "Placement.h"
#include "UiKit.h"

class QBoxLayout;
namespace dravo {

class TConfigMenu;

class TTabTermo;
class TTabZeroFrq;
class TTabZeroTemp;
class TTabRashod;
class TTabPoverka;
class TSessionKeeper;
class TSessionStrip;

class TForm_Kalibrovka : public QWidget, public TKalibrContext {
  Q_OBJECT
 public:
  // Tab indexes of PageControl1, in their order.
  enum { kTabTermo = 0, kTabZeroFrq = 1, kTabZeroTemp = 2, kTabRashod = 3, kTabPoverka = 4 };

  TForm_Kalibrovka(TDM_1& dm, TBench& bench, QWidget* owner = nullptr);
  ~TForm_Kalibrovka() override;

  TDM_1& Dm() const override { return FDm; }
  records::TRecords& Records() const override { return FBench.records; }
  QString Dec() const override;
  void GuardedSend(TRequestSeq seq, const QString& tag = {}, std::function<void()> onFail = {}) override;
  void SetPoverkaQMax(const QString& text) override;
  void ReadFlowTable() override;
  void ResetFlowCalibration() override;
  void RestoreTable(const QString& kind, const std::vector<float>& old, const QString& meter) override;
  void AskDensityRestore(float value, const QString& meter) override;

  QToolBar* ToolBar1;
  QToolButton* ToolButton_Kf_Recalc;
  QToolButton* ToolButton_Reset;
  QToolButton* ToolButton_History;  // «История калибровок»
  QToolButton* ToolButton_Sessions;  // «Сеансы»: the kept sessions and their certificates
  QToolButton* ToolButton_Session;  // «Сеанс калибровки»
  QToolButton* ToolButton_Config;   // «Конфигурация прибора»
  TConfigMenu* FConfig = nullptr;
  QToolButton* ToolButton_Exit;
  TSessionStrip* Panel_Session;  // shown while a calibration session is open
  TSessionKeeper* Session;  // the bench's, owned by main
  QTabWidget* PageControl1;
  TTabTermo* TabSheet_Termo;
  TTabZeroFrq* TabSheet_0_Frq;
  TTabZeroTemp* TabSheet_0_Termo;
  TTabRashod* TabSheet_Rashod;
  TTabPoverka* TabSheet_Poverka;
  ui::TStatusBar2* StatusBar1;
  QTimer* Timer_1;

  void Timer_1Timer();
  // The meter's recompute takes a moment before its coefficients are read back.
  static constexpr int kRecalcPauseMs = 200;
  void ToolButton_Kf_RecalcClick();
  void ToolButton_ResetClick();
  void ToolButton_ExitClick() { close(); }
  // Opens the history window (one per calibration window) or brings it forward.
  void ToolButton_HistoryClick();
  // Opens the sessions window (one per calibration window) or brings it forward.
  void ToolButton_SessionsClick();
  // Starts a calibration session for the connected meter («Сеанс калибровки»).
  void ToolButton_SessionClick();
  // The density is written by the settings window: a restore of it is handed on to
  // whoever opened this window, and offered only when someone listens.
  bool CanRestoreDensity() const override;
  void RefreshStatusBar() override;
  // A save is on the wire or waiting for its check: closing waits for it.
  bool SaveBusy() const;
  // Greys each tab's live values, marks and chart by the freshness of its own block.
  void MarkFreshness();
  // The blocks the polls ask for now.
  std::vector<TBlock> PolledBlocks() const;

  // The six subscriptions.
  void OnPortRx(TDM_1* sender, const TQ_kalibr_Termo& q);
  void OnPortRx_ADC(TDM_1* sender, const TQ_kalibr_Termo_ADC& q);
  void OnPortRx_0_Termo(TDM_1* sender, const TQ_kalibr_0_Termo& q);
  void OnPortRx_0_Termo_Ns(TDM_1* sender, const TQ_kalibr_Termo_ns& q);
  void OnPortRx_Rashod_Kf(TDM_1* sender, const TQ_Rashod_Kf& q);
  void OnPortRx_Rashod_Kalibr(TDM_1* sender, const TQ_kalibr_Rashod& q);

 signals:
  // The history asks for this density to be written back (through the settings
  // window's own checked write).
  void DensityRestoreAsked(float value, const QString& meter);

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // The session strip beside the tabs or above them, by the window's width.
  void PlaceSession();
  void FitSession();
  int SideBySideWidth() const;
  QBoxLayout* FBody = nullptr;
  void CloseWhenSaved();
  // An operator's command to the meter (see the .cpp); false when it was not queued.
  bool SendDeviceCommand(TRequestSeq seq, const QString& what, TSendQueue::THooks hooks = {}, bool remedy = false);

  TDM_1& FDm;
  TBench& FBench;
  ui::TPlacement FPlacement;
  QPointer<QWidget> FHistory;
  QPointer<QWidget> FSessions;
  QTimer FCloseWait;          // a close that waits for a save
  bool FClosePending = false;
};

}  // namespace dravo
