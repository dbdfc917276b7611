// Bench help on the flow tab: how steady the live Δt and the device's averaging are,
// a «Взять» button per point that takes the device's averaged Δt and the reference flow
// typed in «Эталон сейчас (кг/ч)», and «Предпросмотр», the cubic the meter will compute
// from the table in the fields, shown before anything is written.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "CubicFit.h"
#include "Records.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace dravo {

class TTabRashod;
class TKalibrContext;
class TSteadyMark;

class TRashodAssist : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPoints = 13;
  // Live samples for the live Δt mark: the last 15 s of polls, like the moving averages.
  static constexpr int kLiveLen = 30;
  // The device's averaging is judged on at least this many live samples (3 s of polls).
  static constexpr int kSredMin = 6;

  // The «Взять» buttons go on `panel` beside the Δt column; the strip (Strip) is for the
  // tab to place.
  TRashodAssist(TTabRashod& tab, TKalibrContext& f, QWidget* panel);

  QWidget* Strip;
  QLineEdit* Edit_Etalon_Now;       // «Эталон сейчас (кг/ч)»: the reference flow for «Взять»
  TSteadyMark* Mark_Q_Kalibr_Ns;    // live Δt over the last 30 samples
  TSteadyMark* Mark_Q_Kalibr_Sred;  // live Δt over the device's current averaging
  QPushButton* Button_Preview;      // «Предпросмотр»
  QPushButton* Button_Take[kPoints];

  // Routed here by the tab while its own polling flag is on.
  void OnLive(const TQ_kalibr_Rashod& q);
  void OnAverages(const TQ_kalibr_Rashod& q);

  // The device's averaging time grew between its last two readings.
  bool AveragingRunning() const;

  // Takes point k (0-based); on refusal, the message (also shown) and nothing changes.
  std::optional<QString> TakeClick(int k);
  void PreviewClick();
  // The last preview, and the point it marked (-1 none).
  const std::optional<TFitPreview>& LastPreview() const { return FPreview; }

 private:
  void MarkSuspect(int k, double dev);

  TTabRashod& T;
  TKalibrContext& F;
  std::optional<TFitPreview> FPreview;
  // The averaging run last taken, and into which point (0-based).
  unsigned FTakenRun = 0;
  int FTakenPoint = -1;
};

}  // namespace dravo
