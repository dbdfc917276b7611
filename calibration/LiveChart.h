// Live line charts that stay smooth however long the session: every received point is
// kept, but the chart draws a decimated copy (min and max per pixel column) and
// repaints at most a few times a second.
#pragma once

#include <QChartView>
#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <vector>

class QLineSeries;
class QDateTimeAxis;
class QValueAxis;

namespace dravo {

class TLiveChart : public QChartView {
  Q_OBJECT
 public:
  // `name` becomes the object name ("Chart_Termo"). White background, legend on top
  // listing series by title, empty chart title, time axis "hh:mm:ss".
  explicit TLiveChart(QWidget* parent, const QString& name);
  ~TLiveChart() override;

  // Adds a line series (width 2, no markers) named `name` ("Series_Termo") with the
  // legend text `title`, on the left or right value axis (both scale automatically).
  // Returns its index.
  int AddSeries(const QString& name, const QString& title, Qt::Alignment axis = Qt::AlignLeft);

  // Adds one point: X the local date and time, Y the value. NaN and infinite values
  // are kept but never break the axes.
  void Append(int series, const QDateTime& x, double y);
  void Append(int series, qint64 msecsSinceEpoch, double y);
  void Clear(int series);
  // The values stopped coming (the meter fell silent, the port closed): the next point
  // starts a new stretch of line instead of joining the last one across the gap.
  void Break(int series);
  // Stretches of line the series is drawn in (1 + the breaks drawn).
  int DrawnStretches(int series) const;

  int SeriesCount() const;
  size_t Count(int series) const;
  // Every point received (x in ms since the epoch).
  const std::vector<QPointF>& Points(int series) const;
  // The line series Qt draws (the decimated copy).
  QLineSeries* Series(int series) const;

  // Draws now instead of at the next paced repaint (tests, benchmarks).
  void RedrawNow();
  // How many points the chart draws at most per series right now.
  int DrawnPoints(int series) const;

 private:
  struct TImpl;
  TImpl* d;
};

}  // namespace dravo
