// The device settings window: the fixed density and whether the device uses it.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "DM1.h"
#include "Placement.h"
#include "UiKit.h"

namespace dravo {

class TForm_Settings : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Settings(TDM_1& dm, QWidget* owner = nullptr);
  ~TForm_Settings() override;

  QToolBar* ToolBar1;
  QToolButton* ToolButton_Exit;
  QFrame* Panel1;
  QLineEdit* LE_Plotnost;
  QCheckBox* CB_plotnost;
  ui::TStatusBar2* StatusBar1;
  QTimer* Timer1;

  void Timer1Timer();
  void OnPortRx(TDM_1* sender, const TQ_settings& q);
  void CB_plotnostClick();
  void ToolButton_ExitClick() { close(); }

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  TDM_1& FDm;
  ui::TPlacement FPlacement;
  bool FSettingBox = false;  // the box is being filled from a record, not typed in
};

}  // namespace dravo
