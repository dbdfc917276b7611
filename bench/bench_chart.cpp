// Live chart benchmark: one new point plus a repaint with a million points held, through
// the decimating helper and through a plain series holding them all. One line per
// figure, "name: value unit"; figures are of one run on this machine.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QPixmap>
#include <QValueAxis>
#include <cmath>
#include <cstdio>
#include <random>

#include "LiveChart.h"

using dravo::TLiveChart;

namespace {

constexpr int kPoints = 1000000;
constexpr qint64 kT0 = 1700000000000;
constexpr double kStepMs = 28.8;  // ~35 points a second: a million points is 8 hours

// Flushed after each figure, so those already measured reach a pipe even if a later stage dies.
void Line(const char* name, double value, const char* unit) {
  std::printf("%s: %.3f %s\n", name, value, unit);
  std::fflush(stdout);
}

// A flow reading: slow drift, a few steps, noise.
struct TSignal {
  // The fixed seed repeats the same noise in each run, but the generator advances with each call:
  // asking for the same i twice gives different readings.
  std::mt19937 rng{11};
  std::normal_distribution<double> noise{0.0, 0.02};
  double operator()(int i) {
    const double t = i * kStepMs / 1000.0;
    // Integer division makes the steps: 0 up to i = 89999, then 0.8, then 1.6, and back to 0 at i
    // = 270000.
    return 12.0 + 0.5 * std::sin(t / 900.0) + ((i / 90000) % 3) * 0.8 + noise(rng);
  }
};

// Rounded from the index rather than summed, so errors don't build up: i = 1 gives 29 ms past kT0,
// i = 2 gives 58.
qint64 TimeOf(int i) { return kT0 + qint64(std::llround(i * kStepMs)); }

void Settle(QWidget& w) {
  w.resize(800, 500);
  w.show();
  // Lets the show, layout and first paint events run before any clock starts.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin on construction; a value already
  // set wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TSignal signal;
  QElapsedTimer clock;

  // Through the helper.
  double helperMs = 0.0;
  {
    TLiveChart chart(nullptr, QStringLiteral("Chart_Bench"));
    const int s = chart.AddSeries(QStringLiteral("Series_Flow"), QStringLiteral("Flow"));
    Settle(chart);
    clock.start();
    for (int i = 0; i < kPoints; ++i) chart.Append(s, TimeOf(i), signal(i));
    Line("chart_append_1M_ms", clock.nsecsElapsed() / 1e6, "ms");
    // An untimed redraw and grab, so first-time costs stay out of the averages below.
    chart.RedrawNow();
    chart.grab();

    const int rounds = 100;
    // Carries on through both loops, 1000000 to 1000199, so timestamps keep rising.
    int next = kPoints;
    clock.start();
    for (int r = 0; r < rounds; ++r, ++next) {
      chart.Append(s, TimeOf(next), signal(next));
      chart.RedrawNow();
    }
    Line("chart_redraw_1M_ms", clock.nsecsElapsed() / 1e6 / rounds, "ms");

    clock.start();
    for (int r = 0; r < rounds; ++r, ++next) {
      chart.Append(s, TimeOf(next), signal(next));
      chart.RedrawNow();
      chart.grab();
    }
    // Covers the append and redraw as well as the grab.
    helperMs = clock.nsecsElapsed() / 1e6 / rounds;
    Line("chart_repaint_1M_ms", helperMs, "ms");
    Line("chart_drawn_points", chart.Series(s)->count(), "points");
  }

  // Every point in a plain series.
  double naiveMs = 0.0;
  {
    QChartView view;
    auto* chart = new QChart();
    chart->legend()->setAlignment(Qt::AlignTop);
    auto* axisX = new QDateTimeAxis(chart);
    axisX->setFormat(QStringLiteral("hh:mm:ss"));
    auto* axisY = new QValueAxis(chart);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    auto* series = new QLineSeries(chart);
    series->setName(QStringLiteral("Flow"));
    chart->addSeries(series);
    QPen pen = series->pen();
    pen.setWidth(2);
    series->setPen(pen);
    // The series and axes must already be in the chart, or attaching fails.
    series->attachAxis(axisX);
    series->attachAxis(axisY);
    view.setChart(chart);

    QList<QPointF> all;
    all.reserve(kPoints);
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < kPoints; ++i) {
      const double y = signal(i);
      lo = std::min(lo, y);
      hi = std::max(hi, y);
      all.append(QPointF(double(TimeOf(i)), y));
    }
    // One bulk replace signals the chart once, not a million times.
    series->replace(all);
    axisX->setRange(QDateTime::fromMSecsSinceEpoch(TimeOf(0)),
                    QDateTime::fromMSecsSinceEpoch(TimeOf(kPoints - 1)));
    // Set by hand with a 0.1 margin, keeping the extremes off the plot's edge.
    axisY->setRange(lo - 0.1, hi + 0.1);
    Settle(view);
    view.grab();

    const int rounds = 3;
    clock.start();
    for (int r = 0; r < rounds; ++r) view.grab();
    naiveMs = clock.nsecsElapsed() / 1e6 / rounds;
    Line("chart_repaint_1M_naive_ms", naiveMs, "ms");
  }

  // Above 1 means the helper is faster: 500 ms against 5 gives 100.
  Line("chart_repaint_ratio", helperMs > 0.0 ? naiveMs / helperMs : 0.0, "x");
  return 0;
}
