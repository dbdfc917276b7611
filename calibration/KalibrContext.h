// What a tab, the history window and the tab widgets may reach of the calibration
// window: the link, the polling flags, the averages, the decimal separator, the status
// panel, and what the tabs share. The window implements it; nothing else needs its header.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "DM1.h"
#include "SredSdvig.h"

class QObject;
class QWidget;
class QLineEdit;

namespace dravo {

namespace records {
class TRecords;
}

class TKalibrContext {
 public:
  virtual ~TKalibrContext() = default;

  virtual TDM_1& Dm() const = 0;
  // The bench's records: the saves' history and their intents.
  virtual records::TRecords& Records() const = 0;
  // The locale's decimal separator, as the display texts use it.
  virtual QString Dec() const = 0;
  // The separator for a window that belongs to a calibration window (curve, dialog).
  static QString DecFor(const QWidget* w);

  // Sends one handler's requests: with the port closed, port recovery and nothing sent;
  // when a write fails, the rest is dropped and port recovery runs. No message.
  virtual void GuardedSend(TRequestSeq seq, const QString& tag = {}, std::function<void()> onFail = {}) = 0;
  // The status panel shows the polls and the averaging as they stand now.
  virtual void RefreshStatusBar() = 0;
  // A copy button's value onto the clipboard; a stale one is refused in the status panel.
  void CopyLive(const QLineEdit* e);

  // Polling flags: only the tabs' start and stop buttons change them.
  bool Opros_Termo_ADC_enable = false;
  bool Opros_Termo_0_enable = false;
  bool Opros_Rashod_Kalibr_enable = false;
  bool Opros_Rashod_Poverka_enable = false;

  TSredSdvig SredSdvig_temp;
  TSredSdvig SredSdvig_termo_0;
  TSredSdvig SredSdvig_termo_0_ns;

  // The meter's averaging is one for all tabs: who started or reset it last, and how
  // many times it has been started or reset. «Взять» takes only an averaging that its
  // own tab began, once.
  struct TSredRun {
    const QObject* owner = nullptr;
    unsigned run = 0;
  };
  TSredRun SredRun;
  void SredStarted(const QObject* by) {
    SredRun.owner = by;
    ++SredRun.run;
  }
  // The meter's averaging commands of both tabs: the meter is looked for (and the
  // status panel says when it is not found); a start or reset counts as `by`'s own
  // only once it went out.
  bool SendSredCommand(uint16_t code, const QObject* by);

  // Shared by the flow and verification tabs: the flow table's Q Max as verification
  // uses it (empty: not known), the flow table's read and the reset of its averaging.
  virtual void SetPoverkaQMax(const QString& text) = 0;
  virtual void ReadFlowTable() = 0;
  virtual void ResetFlowCalibration() = 0;

  // The history's restores: a table goes back through its own tab (which is shown); the
  // density is handed on, and offered only when someone listens.
  virtual void RestoreTable(const QString& kind, const std::vector<float>& old, const QString& meter) = 0;
  virtual bool CanRestoreDensity() const = 0;
  virtual void AskDensityRestore(float value, const QString& meter) = 0;
};

}  // namespace dravo
