// Beside a live average: how steady the value is over the averaging window (σ, drift)
// and a mark "стабильно" (green) or "нестабильно" (amber), "мало данных" below the
// minimum of samples, grey while the samples do not come. The threshold is per
// quantity, changed by the engineer with the small button and kept in the settings.
#pragma once

#include <QWidget>

#include "Steadiness.h"

class QLabel;
class QToolButton;

namespace dravo {

enum class TSteadyQuantity { TermoAdc, ZeroTemp, ZeroNs, RashodNs };

// The engineer's threshold for a quantity (settings group "FKalibr"), and its default.
double SteadyThreshold(TSteadyQuantity q);
void SetSteadyThreshold(TSteadyQuantity q, double value);

class TSteadyMark : public QWidget {
  Q_OBJECT
 public:
  // `len` samples are judged, a verdict needs at least `minSamples`.
  TSteadyMark(QWidget* parent, const QString& name, TSteadyQuantity q, size_t len, int minSamples);

  // One live sample; the verdict and the texts follow at once.
  void Add(double tSeconds, double value);
  // Starts the window afresh (a new averaging).
  void Restart();
  const TSteadyVerdict& Verdict() const { return FVerdict; }

  // A mark on the device's own averaging: the averaging time as read from the device. A
  // time that goes back (a reset) starts the window afresh; samples given to AddAveraged
  // count only while the time grows, so the mark judges the flow the average was made of.
  void AveragingTime(double seconds);
  void AddAveraged(double tSeconds, double value) {
    if (FRunning) Add(tSeconds, value);
  }
  bool AveragingRunning() const { return FRunning; }
  double LastAveragingTime() const { return FLastTime; }
  // Steady on fresh samples only.
  bool Steady() const { return FVerdict.steady && !FStale && !FGap; }

  // The samples stopped coming: the mark turns grey. While the device's averaging runs,
  // that leaves a stretch of it unjudged (Gap()) until a new averaging starts.
  void SetStale(bool stale);
  bool Stale() const { return FStale; }
  bool Gap() const { return FGap; }
  TSteadyQuantity Quantity() const { return FQ; }

  QLabel* Label_Values;  // "σ 0,002  дрейф -0,001"
  QLabel* Label_Mark;    // "стабильно" / "нестабильно"
  QToolButton* Button_Threshold;

  void Button_ThresholdClick();

 private:
  void Show();

  TSteadyQuantity FQ;
  TSteadyWindow FWindow;
  int FMin;
  TSteadyVerdict FVerdict;
  double FLastTime = -1;  // -1 before the first reading
  bool FRunning = false;
  bool FStale = false;
  bool FGap = false;
};

// Marks with their captions, one a row, placed above a tab's chart or on it.
class TSteadyStrip : public QWidget {
  Q_OBJECT
 public:
  TSteadyStrip(QWidget* parent, const QString& name);
  TSteadyMark* Add(const QString& caption, const QString& name, TSteadyQuantity q, size_t len, int minSamples);
  // Puts the strip just above `w` in the vertical layout that holds it.
  void PlaceAbove(QWidget* w);
  // Lays the strip over the top edge of `chart` from `x` on, sized to its texts.
  void PlaceOn(QWidget* chart, int x);
  void Refit();

 private:
  bool FFloating = false;
  int FX = 0;
  int FRows = 0;
};

// Seconds on the wall clock, for the marks' samples.
double SteadyNow();

}  // namespace dravo
