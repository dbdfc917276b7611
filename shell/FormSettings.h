// The device settings window: the fixed density and whether the device uses it.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <deque>
#include <optional>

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
  // Writes a density from the calibration history back, exactly as stored, through
  // the same checked write as a typed one; the box shows it meanwhile.
  void RestoreDensity(float value);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // Ends an edit of the density box (Enter, or focus to another control here): a
  // changed text is written at once and checked in the next record.
  void CommitDensity();
  // The density's write: a read of what the device held, the write, and the check
  // against the next fresh record. False when it was not sent.
  bool WriteDensity(float value);
  // The wire index of the settings read that a record answers, or -1 when unknown.
  qint64 TakeAnsweredRead();

  TDM_1& FDm;
  ui::TPlacement FPlacement;
  // The operator is editing the density: the box has the focus, or lost it only to
  // another window. Records leave the box alone meanwhile.
  bool FEditing = false;
  QElapsedTimer FClock;
  std::deque<std::pair<qint64, qint64>> FReads;  // settings reads on the wire: index, time
  // One write of the operator's: queued, on the wire (its index), to be checked.
  struct TWrite {
    bool queued = false;
    qint64 wire = -1;
    bool check = false;
    float value = 0;
  };
  TWrite FFlag, FDensity;
  // The density's history: the wire index of the read before its write and what it found.
  qint64 FOldRead = -1;
  std::optional<float> FOldDensity;
  void RecordDensity(float value, bool ok, const QString& outcome);
  bool Fresh(const TWrite& w, qint64 read) const;
};

}  // namespace dravo
