// The live chart helper, offscreen: decimation keeps every peak within the pixel budget,
// axes never collapse or break on odd values, series clear and scale on their own axis.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QTest>
#include <QTime>
#include <QValueAxis>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "LiveChart.h"

using dravo::TLiveChart;

namespace {

// In milliseconds since the epoch, 2023-11-14 22:13:20 UTC. It is a whole second and far below
// 2^53, so these times plus small offsets pass through the double X of a QPointF without losing a
// millisecond.
constexpr qint64 kT0 = 1700000000000;  // some afternoon in November 2023
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QDateTimeAxis* TimeAxis(TLiveChart& c) {
  return qobject_cast<QDateTimeAxis*>(c.chart()->axes(Qt::Horizontal).value(0));
}

// Null when the chart has no axis on that side. The right axis test asserts on that before use;
// the other tests dereference the left axis directly.
QValueAxis* ValueAxis(TLiveChart& c, Qt::Alignment side) {
  for (QAbstractAxis* a : c.chart()->axes(Qt::Vertical))
    if (a->alignment() == side) return qobject_cast<QValueAxis*>(a);
  return nullptr;
}

// Milliseconds since the epoch, so the tests compare ranges exactly and in any time zone. The time
// axis must already exist: the result of TimeAxis is used unchecked.
std::pair<qint64, qint64> TimeRange(TLiveChart& c) {
  QDateTimeAxis* a = TimeAxis(c);
  return {a->min().toMSecsSinceEpoch(), a->max().toMSecsSinceEpoch()};
}

class LiveChart : public ::testing::Test {
 protected:
  // The chart has to be on screen before a test measures it, since the column budget and the label
  // positions come from a laid out plot area. A failed assertion here makes gtest skip the test
  // body.
  void SetUp() override {
    chart = std::make_unique<TLiveChart>(nullptr, QStringLiteral("Chart_Test"));
    chart->resize(800, 500);
    chart->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
  }
  std::unique_ptr<TLiveChart> chart;
};

// One history shape: points, plus values that are the max (or min) of their pixel
// column by a wide margin and so must be drawn.
struct TShape {
  const char* name;
  std::vector<QPointF> pts;
  // Looked up by exact value among the drawn points. A shape may leave this empty and rely on the
  // check of its overall lowest and highest value.
  std::vector<double> peaks;
};

// The fixed seed gives the same points on each run. Noise stays within ±1 and the ramp adds less
// than 50, so the peaks of 200 and more in size stand clear of both.
TShape Noise(const char* name, int n, bool ramp, int nanEvery) {
  TShape s{name, {}, {}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int i = 0; i < n; ++i) {
    double y = noise(rng) + (ramp ? 50.0 * i / n : 0.0);
    // With nanEvery 7 the points 3, 10, 17 and so on are NaN; 0 turns gaps off and must be tested
    // first, or the modulo would divide by zero.
    if (nanEvery && i % nanEvery == 3) y = kNaN;
    s.pts.emplace_back(double(kT0 + 500LL * i), y);
  }
  // Peaks ~25 columns apart at odd offsets, so they straddle pyramid blocks.
  for (int k = 0; k < 30; ++k) {
    // For n = 200000 the step is 6666, so k = 1 lands on 6704, k = 2 on 13407 and k = 3 on 20009.
    // The last, k = 29, is 193378, still inside the history; a much smaller n could run past the
    // end.
    const int i = k * (n / 30) + (k * 37) % 101 + 1;
    const double peak = (k % 2 ? -1.0 : 1.0) * (200.0 + k);
    // Done after the fill, so a peak that falls on a NaN slot replaces it and stays a value that
    // must be drawn.
    s.pts[size_t(i)].setY(peak);
    s.peaks.push_back(peak);
  }
  return s;
}

// The clock stepped back: the second half interleaves with the first in time.
TShape SteppedBack() {
  TShape s{"clock stepped back", {}, {}};
  const int half = 30000;
  for (int i = 0; i < 2 * half; ++i) {
    const bool second = i >= half;
    // The second half reuses the first half's times shifted by 250 ms: point 30000 gets kT0 + 250,
    // between points 0 and 1, though it is appended after a point almost 15000 s later. Append
    // order is therefore not time order.
    const qint64 x = kT0 + 500LL * (i % half) + (second ? 250 : 0);
    s.pts.emplace_back(double(x), std::sin(i * 0.01));
  }
  for (int k = 0; k < 20; ++k) {
    // For k = 0 the high peak is at 5.5 s and the low one at 14.75 s, out of 15000 s in all. Pairs
    // this close can share a pixel column, so both its minimum and its maximum have to survive.
    const int up = k * (half / 20) + 11, down = half + k * (half / 20) + 29;
    s.pts[size_t(up)].setY(300.0 + k);
    s.pts[size_t(down)].setY(-300.0 - k);
    s.peaks.push_back(300.0 + k);
    s.peaks.push_back(-300.0 - k);
  }
  return s;
}

// A dense burst that lands in one column, then a sparse tail over hours: the burst's
// column spans several levels of any min/max summary.
TShape BurstThenSparse() {
  TShape s{"burst then sparse", {}, {}};
  // The burst takes 400 s and the tail reaches 10 hours, so 400000 of the points crowd into about
  // 1% of the time axis.
  for (int i = 0; i < 400000; ++i) s.pts.emplace_back(double(kT0 + i), std::sin(i * 0.001));
  for (int i = 1; i <= 20; ++i) s.pts.emplace_back(double(kT0 + 1800000LL * i), 0.5);
  // These two are the extremes of the whole shape, so the test finds them through its lowest and
  // highest value and the peaks list stays empty.
  s.pts[5].setY(500.0);
  s.pts[300001].setY(-500.0);
  return s;
}

TEST_F(LiveChart, DecimationKeepsPeaksWithinTwoPointsPerColumnInOrder) {
  std::vector<TShape> shapes;
  shapes.push_back(Noise("noise", 200000, false, 0));
  shapes.push_back(Noise("ramp", 100003, true, 0));
  shapes.push_back(Noise("noise with NaN gaps", 60000, false, 7));
  shapes.push_back(SteppedBack());
  shapes.push_back(BurstThenSparse());
  // Narrow: a column holds thousands of points.
  for (int width : {800, 200})
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(std::string(shape.name) + " at width " + std::to_string(width));
    // Resized before the redraw, because the plot width sets how many columns the points are
    // reduced to.
    chart->resize(width, 500);
    const int s = chart->AddSeries(QStringLiteral("Series_Test"), QString::fromLatin1(shape.name));
    for (const QPointF& p : shape.pts) chart->Append(s, qint64(p.x()), p.y());
    chart->RedrawNow();
    ASSERT_EQ(chart->Count(s), shape.pts.size());

    const QList<QPointF> drawn = chart->Series(s)->points();
    // One column per pixel of plot width, two points in each for its minimum and maximum, and one
    // column spare for the edge: a plot 700 wide allows 1402 points.
    const double columns = chart->chart()->plotArea().width();
    EXPECT_GE(drawn.size(), 20);
    EXPECT_LE(drawn.size(), chart->DrawnPoints(s));
    EXPECT_LE(chart->DrawnPoints(s), 2 * (columns + 1));

    std::set<std::pair<double, double>> history;
    double lo = kInf, hi = -kInf;
    for (const QPointF& p : shape.pts) {
      history.insert({p.x(), p.y()});
      // Only finite values count, as NaN and infinities are not drawn and could not be found again
      // below.
      if (std::isfinite(p.y())) lo = std::min(lo, p.y()), hi = std::max(hi, p.y());
    }
    std::multiset<double> drawnY;
    for (int i = 0; i < drawn.size(); ++i) {
      ASSERT_TRUE(history.count({drawn[i].x(), drawn[i].y()})) << "invented point " << i;
      ASSERT_TRUE(std::isfinite(drawn[i].y()));
      if (i > 0) {
        ASSERT_LE(drawn[i - 1].x(), drawn[i].x()) << "out of X order at " << i;
      }
      drawnY.insert(drawn[i].y());
    }
    EXPECT_TRUE(drawnY.count(lo));
    EXPECT_TRUE(drawnY.count(hi));
    for (double peak : shape.peaks) EXPECT_TRUE(drawnY.count(peak)) << "lost peak " << peak;
    // The series stays in the chart, so its points must go: the next shape covers another time
    // span and would otherwise share its axis with this one.
    chart->Clear(s);
  }
}

// Fifty points are far fewer than the pixel columns, so nothing may be dropped or moved. This also
// takes the QDateTime overload of Append, where the other tests pass milliseconds.
TEST_F(LiveChart, FewPointsAreDrawnAsTheyAre) {
  const int s = chart->AddSeries(QStringLiteral("Series_Few"), QStringLiteral("few"));
  std::vector<QPointF> pts;
  for (int i = 0; i < 50; ++i) {
    pts.emplace_back(double(kT0 + 1000LL * i), std::cos(i));
    chart->Append(s, QDateTime::fromMSecsSinceEpoch(kT0 + 1000LL * i), std::cos(i));
  }
  chart->RedrawNow();
  const QList<QPointF> drawn = chart->Series(s)->points();
  EXPECT_EQ(std::vector<QPointF>(drawn.begin(), drawn.end()), pts);
}

// The values stopped for a while: no line crosses the gap, the stretches keep one
// colour and one legend entry, and a day of gaps stays a bounded number of line items.
TEST_F(LiveChart, BreaksStartANewStretchOfLine) {
  const int s = chart->AddSeries(QStringLiteral("Series_Gap"), QStringLiteral("gap"));
  for (int i = 0; i < 10; ++i) chart->Append(s, kT0 + 1000LL * i, i);
  chart->Break(s);
  chart->Break(s);  // told twice: one gap
  for (int i = 20; i < 30; ++i) chart->Append(s, kT0 + 1000LL * i, i);
  chart->RedrawNow();
  ASSERT_EQ(chart->DrawnStretches(s), 2);
  // Series returns the first stretch only; later ones are line series of their own, found in the
  // chart by the object name with a number added.
  const QList<QPointF> first = chart->Series(s)->points();
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(first.back(), QPointF(double(kT0 + 9000), 9.0)) << "the first stretch ends before the gap";
  QLineSeries* second = nullptr;
  for (QAbstractSeries* a : chart->chart()->series())
    if (a->objectName() == QStringLiteral("Series_Gap.1")) second = qobject_cast<QLineSeries*>(a);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->points().front(), QPointF(double(kT0 + 20000), 20.0));
  EXPECT_EQ(second->pen().color(), chart->Series(s)->pen().color());
  for (QLegendMarker* m : chart->chart()->legend()->markers(second)) EXPECT_FALSE(m->isVisible()) << "one legend entry";

  // Each round adds a gap and a single point, making 102 stretches with the two above; the chart
  // draws 32 of them at most.
  for (int g = 0; g < 100; ++g) {
    chart->Break(s);
    chart->Append(s, kT0 + 100000LL + 1000LL * g, g);
  }
  chart->RedrawNow();
  EXPECT_EQ(chart->DrawnStretches(s), 32);
  chart->Clear(s);
  chart->Append(s, kT0, 1);
  chart->RedrawNow();
  EXPECT_EQ(chart->DrawnStretches(s), 1) << "a cleared series starts whole";
}

TEST_F(LiveChart, AxesNeverCollapseToAPoint) {
  struct TCase {
    const char* name;
    std::vector<std::pair<qint64, double>> pts;
  };
  // Flat zero is here because a margin taken as a share of the value would be zero too, leaving
  // minimum and maximum equal.
  const std::vector<TCase> cases = {
      {"first sample", {{kT0, 3.5}}},
      {"same millisecond", {{kT0, 1.0}, {kT0, 2.0}, {kT0, 1.5}}},
      {"flat value", {{kT0, 5.0}, {kT0 + 4000, 5.0}, {kT0 + 9000, 5.0}}},
      {"flat zero", {{kT0, 0.0}, {kT0 + 2000, 0.0}}},
      {"flat large", {{kT0, 1e9}, {kT0 + 2000, 1e9}}},
      {"one finite among NaN", {{kT0, kNaN}, {kT0 + 300, -2.0}, {kT0 + 600, kNaN}}},
      {"nothing finite", {{kT0, kNaN}, {kT0 + 1, kInf}, {kT0 + 2, -kInf}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int s = chart->AddSeries(QStringLiteral("Series_Case"), QString::fromLatin1(c.name));
    for (const auto& [x, y] : c.pts) chart->Append(s, x, y);
    chart->RedrawNow();
    const auto [x0, x1] = TimeRange(*chart);
    QValueAxis* y = ValueAxis(*chart, Qt::AlignLeft);
    EXPECT_LT(x0, x1);
    EXPECT_TRUE(std::isfinite(y->min()) && std::isfinite(y->max()));
    EXPECT_LT(y->min(), y->max());
    for (const auto& [x, v] : c.pts) {
      // Where nothing is finite this skips every point, and the case checks only that both axes
      // still have finite, ordered limits.
      if (!std::isfinite(v)) continue;
      EXPECT_LE(x0, x);
      EXPECT_GE(x1, x);
      EXPECT_LE(y->min(), v);
      EXPECT_GE(y->max(), v);
    }
    chart->Clear(s);
  }
}

TEST_F(LiveChart, NonFiniteValuesAreKeptButNeverScaleOrDraw) {
  const int s = chart->AddSeries(QStringLiteral("Series_Odd"), QStringLiteral("odd"));
  chart->Append(s, kT0, kNaN);  // before and after the finite points in time, too
  for (int i = 1; i <= 10; ++i) chart->Append(s, kT0 + 1000LL * i, double(i));
  chart->Append(s, kT0 + 5500, kInf);
  chart->Append(s, kT0 + 20000, -kInf);
  chart->RedrawNow();

  EXPECT_EQ(chart->Count(s), 13u);
  EXPECT_TRUE(std::isnan(chart->Points(s).front().y()));
  // The NaN at kT0 and the infinity at 20 s lie outside this range, so either one would widen it
  // if it counted. The time axis fits the finite points with no margin.
  EXPECT_EQ(TimeRange(*chart), std::make_pair(kT0 + 1000, kT0 + 10000));
  QValueAxis* y = ValueAxis(*chart, Qt::AlignLeft);
  EXPECT_LE(y->min(), 1.0);
  EXPECT_GE(y->max(), 10.0);
  // The values run from 1 to 10 and the axis may add some margin, but less than 1 at either end.
  EXPECT_GT(y->min(), 0.0);
  EXPECT_LT(y->max(), 11.0);
  const QList<QPointF> drawn = chart->Series(s)->points();
  // All ten finite points are drawn: the infinity at 5.5 s, in the middle of them, costs none of
  // its neighbours.
  EXPECT_EQ(drawn.size(), 10);
  for (const QPointF& p : drawn) EXPECT_TRUE(std::isfinite(p.y()));
}

TEST_F(LiveChart, ClearEmptiesOneSeriesAndRescalesToTheOthers) {
  const int a = chart->AddSeries(QStringLiteral("Series_A"), QStringLiteral("A"));
  const int b = chart->AddSeries(QStringLiteral("Series_B"), QStringLiteral("B"));
  for (int i = 0; i < 5000; ++i) chart->Append(a, kT0 + 100LL * i, 1000.0 + i);
  for (int i = 0; i < 10; ++i) chart->Append(b, kT0 + 60000 + 1000LL * i, double(i));
  chart->RedrawNow();
  ASSERT_GT(chart->Series(a)->count(), 0);

  chart->Clear(a);
  EXPECT_EQ(chart->Count(a), 0u);
  EXPECT_TRUE(chart->Points(a).empty());
  EXPECT_EQ(chart->Series(a)->count(), 0);
  EXPECT_EQ(chart->Count(b), 10u);
  // No redraw is asked for after Clear, so Clear itself must rescale the axes. Series A ran from 0
  // to 499.9 s with values up to 5999; only B's 60 to 69 s and values up to 9 may remain.
  EXPECT_EQ(TimeRange(*chart), std::make_pair(kT0 + 60000, kT0 + 69000));
  EXPECT_LT(ValueAxis(*chart, Qt::AlignLeft)->max(), 100.0);

  // The history starts over cleanly.
  chart->Append(a, kT0 + 61000, -7.0);
  chart->Append(a, kT0 + 62000, 7.0);
  chart->RedrawNow();
  const QList<QPointF> drawn = chart->Series(a)->points();
  EXPECT_EQ(drawn, (QList<QPointF>{{double(kT0 + 61000), -7.0}, {double(kT0 + 62000), 7.0}}));
}

TEST_F(LiveChart, RightAxisSeriesScalesOnItsOwn) {
  const int left = chart->AddSeries(QStringLiteral("Series_T"), QStringLiteral("T"));
  const int right = chart->AddSeries(QStringLiteral("Series_Q"), QStringLiteral("Q"), Qt::AlignRight);
  for (int i = 0; i < 100; ++i) {
    chart->Append(left, kT0 + 1000LL * i, 20.0 + 0.01 * i);
    chart->Append(right, kT0 + 1000LL * i, 1000.0 + 10.0 * i);
  }
  chart->RedrawNow();
  QValueAxis* l = ValueAxis(*chart, Qt::AlignLeft);
  QValueAxis* r = ValueAxis(*chart, Qt::AlignRight);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(chart->Series(right)->attachedAxes().contains(r));
  EXPECT_FALSE(chart->Series(left)->attachedAxes().contains(r));
  EXPECT_LE(l->min(), 20.0);
  EXPECT_GE(l->max(), 20.99);
  // The right series reaches 1990. If it were scaled on the left axis, this maximum would be far
  // above 25, and the right minimum below would be pulled down towards 20.
  EXPECT_LT(l->max(), 25.0);
  EXPECT_GT(r->min(), 500.0);
  EXPECT_LE(r->min(), 1000.0);
  EXPECT_GE(r->max(), 1990.0);
}

TEST_F(LiveChart, RedrawsArePacedAndFollowTheWidth) {
  const int s = chart->AddSeries(QStringLiteral("Series_Live"), QStringLiteral("live"));
  for (int i = 0; i < 100000; ++i) chart->Append(s, kT0 + 100LL * i, std::sin(i * 0.001));
  // The event loop has not run since the first Append, so a paced chart cannot have drawn yet. The
  // wait that follows lets it draw without RedrawNow.
  EXPECT_EQ(chart->Series(s)->count(), 0) << "drawn per point instead of paced";
  ASSERT_TRUE(QTest::qWaitFor([&] { return chart->Series(s)->count() > 0; }, 5000));
  const int wide = chart->DrawnPoints(s);
  EXPECT_GT(chart->Series(s)->count(), wide / 2);

  chart->resize(300, 500);
  // No points are added after the resize, so the new width alone has to cause the redraw.
  ASSERT_TRUE(QTest::qWaitFor([&] { return chart->DrawnPoints(s) < wide / 2; }, 5000));
  EXPECT_LE(chart->Series(s)->count(), chart->DrawnPoints(s));
  EXPECT_LE(chart->DrawnPoints(s), 2 * (chart->chart()->plotArea().width() + 1));
}

// The time axis must keep its label band: a chart that enters the view with the axis
// at a zero-width range lays the axis out without labels or grid, for good.
TEST_F(LiveChart, TimeAxisShowsItsLabels) {
  const int s = chart->AddSeries(QStringLiteral("Series_Time"), QStringLiteral("time"));
  for (int i = 0; i < 100; ++i) chart->Append(s, kT0 + 1000LL * i, double(i % 7));
  chart->RedrawNow();
  QApplication::processEvents();

  const QRectF plot = chart->chart()->mapRectToScene(chart->chart()->plotArea());
  const auto [x0, x1] = TimeRange(*chart);
  // Labels carry no date, so they compare as times of day only while the range stays within one
  // local day. These 99 s do, at any UTC offset of whole quarter hours.
  const QTime first = QDateTime::fromMSecsSinceEpoch(x0).time();
  const QTime last = QDateTime::fromMSecsSinceEpoch(x1).time();
  int labels = 0;
  for (QGraphicsItem* item : chart->scene()->items()) {
    // QGraphicsItem is not a QObject, so qobject_cast cannot be used here.
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (!text || !text->isVisible()) continue;
    const QRectF box = text->mapRectToScene(text->boundingRect());
    if (box.top() < plot.bottom()) continue;  // not under the plot: legend, value labels
    const QTime t = QTime::fromString(text->toPlainText(), QStringLiteral("hh:mm:ss"));
    ASSERT_TRUE(t.isValid()) << "label " << text->toPlainText().toStdString();
    EXPECT_GE(t, first);
    EXPECT_LE(t, last);
    ++labels;
  }
  EXPECT_GE(labels, 2);
}

// The value axis labels left of the plot, as the scene shows them.
QStringList LeftLabels(TLiveChart& c) {
  const QRectF plot = c.chart()->mapRectToScene(c.chart()->plotArea());
  QStringList out;
  for (QGraphicsItem* item : c.scene()->items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (!text || !text->isVisible() || text->toPlainText().isEmpty()) continue;
    const QRectF box = text->mapRectToScene(text->boundingRect());
    // Keeps text wholly left of the plot. The 8 pixels let the lowest value label hang a little
    // below the plot's bottom edge.
    if (box.right() > plot.left() || box.bottom() > plot.bottom() + 8) continue;
    out << text->toPlainText();
  }
  return out;
}

// Value labels are whole numbers before any data and compact for absurd values: never
// «…», never a 30-digit label that widens the window.
TEST_F(LiveChart, ValueAxisLabelsAreWholeAndCompact) {
  const int s = chart->AddSeries(QStringLiteral("Series_Values"), QStringLiteral("values"));
  chart->RedrawNow();
  QApplication::processEvents();
  // Zero stands for no data: that round appends nothing and checks the labels of the empty chart.
  // The others cover a huge and a tiny negative range.
  for (const double top : {0.0, 2.4e26, -7.5e-9}) {
    SCOPED_TRACE(top);
    if (top != 0.0) {
      chart->Append(s, kT0, top);
      chart->Append(s, kT0 + 1000, top * 1.5);
      chart->RedrawNow();
      QApplication::processEvents();
    }
    const QStringList labels = LeftLabels(*chart);
    ASSERT_GE(labels.size(), 2) << labels.join(' ').toStdString();
    for (const QString& l : labels) {
      EXPECT_FALSE(l.contains(QChar(0x2026))) << l.toStdString();
      EXPECT_LE(l.size(), 12) << l.toStdString();
      bool ok = false;
      // Read in the default locale, which may use a decimal comma. The whole text must be a
      // number, so a shortened or blank label fails.
      QLocale().toDouble(l, &ok);
      EXPECT_TRUE(ok) << "[" << l.toStdString() << "]";
    }
    chart->Clear(s);
  }
}

TEST_F(LiveChart, UnknownSeriesIsIgnored) {
  // No series has been added, so both a too large and a negative index must do nothing, and Append
  // must not create a series.
  chart->Append(3, kT0, 1.0);
  chart->Clear(-1);
  EXPECT_EQ(chart->SeriesCount(), 0);
  EXPECT_EQ(chart->Count(3), 0u);
  EXPECT_TRUE(chart->Points(3).empty());
  EXPECT_EQ(chart->Series(3), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which is when the platform is chosen. A
  // value already in the environment wins, so the tests can also run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets need the application to exist first; each test's chart is destroyed with its fixture,
  // before the application goes at the end of main.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
