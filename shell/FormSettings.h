// The device settings window: the fixed density and whether the device uses it.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <optional>

#include "DM1.h"
#include "DeviceOp.h"
#include "Placement.h"
#include "UiKit.h"

namespace dravo {

class TForm_Settings : public QWidget {
  Q_OBJECT
 public:
  // `records`: where the density's and the flag's saves are recorded.
  TForm_Settings(TDM_1& dm, records::TRecords& records, QWidget* owner = nullptr);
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
  // Writes a density from the calibration history back, exactly as stored, through
  // the same checked write as a typed one; the box shows it meanwhile.
  void RestoreDensity(float value, const QString& meter);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // Ends an edit of the density box (Enter, or focus to another control here): a
  // changed text is written at once and checked against its own read-back.
  void CommitDensity();
  // What became of a write asked for: under way (or queued behind the one that runs),
  // refused because its value was shown by another meter (the operator was told), or
  // not sent (no meter found; the status panels say so).
  enum class TWrite { Sent, Refused, NotSent };
  // The density's checked write (read before, write, read-back). A write asked for
  // while another runs goes next. `from`: the connection the box was filled from.
  TWrite WriteDensity(float value, const QString& meter = {}, const TConnection& from = {});
  TWrite WriteFlag(bool on, const TConnection& from);
  // The checked write of one settings value (`flag`: the use flag, else the density);
  // `what` names it in the status panels when it cannot be sent.
  TWrite StartWrite(TRequestSeq write, TSentValue sent, bool flag, const QString& what, TDeviceOp::TSave s);
  void WriteEnded();
  void RefreshStatus();
  // Before closing: a density typed and not yet written is written only on a yes.
  void AskForDensity(float value);

  TDM_1& FDm;
  ui::TPlacement FPlacement;
  // The operator is editing the density: the box has the focus, or lost it only to
  // another window. Records leave the box alone meanwhile.
  bool FEditing = false;
  TDeviceOp* FOp;             // the density's and the flag's checked writes
  std::optional<float> FNextDensity;  // entered while a write ran: written next
  QString FNextMeter;                 // ... and the meter it is for, when a restore
  TConnection FNextFrom;              // ... or the connection the box was filled from
  std::optional<bool> FNextFlag;
  TConnection FNextFlagFrom;
  bool FClosePending = false;       // close once the writes are through
  bool FAsking = false;             // the question before closing is open
  bool FCloseAnswered = false;      // the operator answered it: close without asking again
};

}  // namespace dravo
