// The calibration curve window: the device's polynomial over the table's Δt range and
// the 13 table points, each marked with its deviation from the polynomial. A snapshot:
// nothing changes after Initialize; several such windows may be open at once.
#pragma once

#include <QChartView>
#include <QLineSeries>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "CubicFit.h"
#include "CurveData.h"

class QGraphicsSimpleTextItem;
class QLabel;

namespace dravo {

class TForm_Show_Curve : public QWidget {
  Q_OBJECT
 public:
  // A top-level window owned by `owner` (destroyed with it at the latest); it frees
  // itself when closed.
  explicit TForm_Show_Curve(QWidget* owner);

  // Before Initialize: the cubic the meter would compute from the table, drawn as a
  // third series beside the device's curve, with its coefficients and each point's
  // deviation from it above the chart; `pointLabels` name the 13 points.
  void SetPreview(const TFitPreview& p, const QStringList& pointLabels);

  // Takes its own copy of `d` and fills both series.
  void Initialize(const TFormCurveCreateData& d);

  // The mark text of point `ValueIndex` of `Sender`.
  void GetMarkTest(QXYSeries* Sender, int ValueIndex, QString& MarkText) const;

  const TFormCurveCreateData& Data() const { return dat; }
  // The marks as drawn, in the order of the points of Series2.
  QStringList MarkTexts() const;
  const QList<QGraphicsSimpleTextItem*>& Marks() const { return FMarks; }

  QChartView* Chart_Curve;
  QLineSeries* Series1;  // "полином"
  QLineSeries* Series2;  // "исходные точки"
  QLineSeries* Series3 = nullptr;  // "предпросмотр", with SetPreview only
  QLabel* Label_Preview = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void PlaceMarks();

  TFormCurveCreateData dat;
  std::optional<TFitPreview> FPreview;
  QList<QGraphicsSimpleTextItem*> FMarks;
};

}  // namespace dravo
