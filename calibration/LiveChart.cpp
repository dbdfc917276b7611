#include "LiveChart.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace dravo {

namespace {

constexpr int kRepaintMs = 200;       // paced repaint: a few frames a second is plenty
constexpr qint64 kMinTimeSpanMs = 1000;  // a zero-width time axis breaks Qt 6.4
constexpr qint64 kEmptyTimeSpanMs = 60 * 1000;  // the last minute while there is no data
constexpr int kFanShift = 5;          // 32 children per node of the min/max pyramid
constexpr size_t kFan = size_t(1) << kFanShift;

// Indices of the lowest and highest finite value of a stretch, -1 when it has none.
struct TExtent {
  qint64 minI = -1;
  qint64 maxI = -1;
};

struct TRange {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool Valid() const { return lo <= hi; }
  void Add(double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  void Add(const TRange& r) {
    if (!r.Valid()) return;
    Add(r.lo);
    Add(r.hi);
  }
};

// Drawn stretches per series at most: a day of a flaky cable must not make a chart of
// thousands of line items; the oldest gaps are then drawn joined.
constexpr size_t kMaxStretches = 32;

struct TSeriesData {
  QLineSeries* line = nullptr;
  std::vector<QLineSeries*> more;  // the stretches after breaks, legend markers hidden
  std::vector<size_t> breaks;      // index of the first point after each gap
  bool right = false;
  std::vector<QPointF> pts;
  // Arrival order is X order unless the clock stepped back; then drawing falls back
  // to one linear pass.
  bool sorted = true;
  TRange xs, ys;  // finite points only
  // Min/max pyramid over the history: levels[0][b] covers points [b*32, b*32+32),
  // levels[k+1][b] covers levels[k][b*32 .. b*32+31]. One append touches one node
  // per level; a range query touches at most ~2*32 nodes per level.
  std::vector<std::vector<TExtent>> levels;

  void MergePoint(qint64 i, TExtent& e) const {
    const double y = pts[size_t(i)].y();
    if (e.minI < 0 || y < pts[size_t(e.minI)].y()) e.minI = i;
    if (e.maxI < 0 || y > pts[size_t(e.maxI)].y()) e.maxI = i;
  }
  void MergeExtent(const TExtent& n, TExtent& e) const {
    if (n.minI < 0) return;
    if (e.minI < 0 || pts[size_t(n.minI)].y() < pts[size_t(e.minI)].y()) e.minI = n.minI;
    if (e.maxI < 0 || pts[size_t(n.maxI)].y() > pts[size_t(e.maxI)].y()) e.maxI = n.maxI;
  }

  void Push(const QPointF& p) {
    if (!pts.empty() && p.x() < pts.back().x()) sorted = false;
    pts.push_back(p);
    const qint64 i = qint64(pts.size() - 1);
    const bool finite = std::isfinite(p.y());
    if (finite) {
      xs.Add(p.x());
      ys.Add(p.y());
    }
    size_t idx = size_t(i);
    for (size_t k = 0;; ++k) {
      idx >>= kFanShift;
      if (k == levels.size()) {
        levels.emplace_back();
        // A new top level starts with everything its first child already covers.
        if (k > 0) levels[k].push_back(levels[k - 1][0]);
      }
      auto& level = levels[k];
      if (idx == level.size()) level.emplace_back();
      if (finite) MergePoint(i, level[idx]);
      if (level.size() == 1) break;
    }
  }

  void Reset() {
    breaks.clear();
    pts.clear();
    pts.shrink_to_fit();
    levels.clear();
    sorted = true;
    xs = TRange();
    ys = TRange();
  }

  // Extent of entries [lo, hi) of a level; level -1 are the points themselves.
  void Query(int k, size_t lo, size_t hi, TExtent& e) const {
    if (lo >= hi) return;
    const size_t blo = (lo + kFan - 1) / kFan;
    const size_t bhi = hi / kFan;
    auto scan = [&](size_t a, size_t b) {
      for (size_t i = a; i < b; ++i) {
        if (k < 0) {
          if (std::isfinite(pts[i].y())) MergePoint(qint64(i), e);
        } else {
          MergeExtent(levels[size_t(k)][i], e);
        }
      }
    };
    if (blo < bhi && size_t(k + 1) < levels.size()) {
      scan(lo, blo * kFan);
      Query(k + 1, blo, bhi, e);
      scan(bhi * kFan, hi);
    } else {
      scan(lo, hi);
    }
  }

  void Emit(const TExtent& e, QList<QPointF>& out) const {
    if (e.minI < 0) return;
    const QPointF& a = pts[size_t(e.minI)];
    const QPointF& b = pts[size_t(e.maxI)];
    if (e.minI == e.maxI) {
      out.append(a);
    } else if (a.x() < b.x() || (a.x() == b.x() && e.minI < e.maxI)) {
      out.append(a);
      out.append(b);
    } else {
      out.append(b);
      out.append(a);
    }
  }

  // Min and max point of each of `cols` equal slices of [x0, x1], in X order, of the
  // points [from, to) (sorted points only; all points otherwise).
  void Decimate(double x0, double x1, int cols, QList<QPointF>& out, size_t from = 0,
                size_t to = size_t(-1)) const {
    out.clear();
    if (pts.empty() || !ys.Valid()) return;
    const double width = x1 - x0;
    if (sorted) {
      const size_t end = std::min(to, pts.size());
      size_t lo = from;
      for (int c = 0; c < cols && lo < end; ++c) {
        size_t hi = end;
        if (c + 1 < cols) {
          const double edge = x0 + width * double(c + 1) / double(cols);
          hi = size_t(std::lower_bound(pts.begin() + qptrdiff(lo), pts.begin() + qptrdiff(end), edge,
                                       [](const QPointF& p, double x) { return p.x() < x; }) -
                      pts.begin());
        }
        TExtent e;
        Query(-1, lo, hi, e);
        Emit(e, out);
        lo = hi;
      }
      return;
    }
    std::vector<TExtent> col(static_cast<size_t>(cols));
    for (size_t i = 0; i < pts.size(); ++i) {
      if (!std::isfinite(pts[i].y())) continue;
      const int c = std::clamp(int(std::floor((pts[i].x() - x0) / width * cols)), 0, cols - 1);
      TExtent& e = col[size_t(c)];
      MergePoint(qint64(i), e);
    }
    for (const TExtent& e : col) Emit(e, out);
  }
};

// Never hands an axis min == max; a flat or single-valued series gets a small margin.
TRange PadValues(TRange r) {
  // No data: whole numbers on the ticks, which no label width cuts.
  if (!r.Valid()) return {0.0, 4.0};
  const double mag = std::max(std::fabs(r.lo), std::fabs(r.hi));
  const double span = r.hi - r.lo;
  double pad;
  if (span <= mag * 1e-9 || span == 0.0)
    pad = mag > 0.0 ? mag * 0.05 : 0.5;
  else
    pad = span * 0.05;
  TRange out{r.lo - pad, r.hi + pad};
  if (!std::isfinite(out.lo)) out.lo = r.lo;  // values near the double limit
  if (!std::isfinite(out.hi)) out.hi = r.hi;
  if (!(out.lo < out.hi)) {
    out.lo = std::nextafter(out.lo, -std::numeric_limits<double>::infinity());
    out.hi = std::nextafter(out.hi, std::numeric_limits<double>::infinity());
  }
  return out;
}

}  // namespace

struct TLiveChart::TImpl {
  QChart* chart = nullptr;
  QDateTimeAxis* axisX = nullptr;
  QValueAxis* axisLeft = nullptr;
  QValueAxis* axisRight = nullptr;
  std::vector<std::unique_ptr<TSeriesData>> series;
  QTimer pace;
  QList<QPointF> buf;  // reused between redraws
  int drawnCols = 0;
  bool inRedraw = false;

  TSeriesData* At(int i) const {
    return i >= 0 && size_t(i) < series.size() ? series[size_t(i)].get() : nullptr;
  }
};

namespace {

// The line of stretch k + 1 of a series: made on first use, drawn like the first one,
// with no legend entry of its own.
QLineSeries* StretchLine(TSeriesData& s, size_t k) {
  while (s.more.size() <= k) {
    QChart* chart = s.line->chart();
    auto* l = new QLineSeries(chart);
    l->setObjectName(s.line->objectName() + QStringLiteral(".") + QString::number(s.more.size() + 1));
    l->setPointsVisible(false);
    chart->addSeries(l);
    l->setPen(s.line->pen());
    for (QAbstractAxis* a : s.line->attachedAxes()) l->attachAxis(a);
    for (QLegendMarker* m : chart->legend()->markers(l)) m->setVisible(false);
    s.more.push_back(l);
  }
  return s.more[k];
}

}  // namespace

TLiveChart::TLiveChart(QWidget* parent, const QString& name) : QChartView(parent), d(new TImpl) {
  setObjectName(name);
  d->chart = new QChart();
  d->chart->setTitle(QString());
  d->chart->setLocalizeNumbers(true);  // axis numbers with the locale's decimal separator
  d->chart->setAnimationOptions(QChart::NoAnimation);
  d->chart->setBackgroundBrush(Qt::white);
  d->chart->setBackgroundRoundness(0);
  d->chart->legend()->setVisible(true);
  d->chart->legend()->setAlignment(Qt::AlignTop);

  d->axisX = new QDateTimeAxis(d->chart);
  d->axisX->setFormat(QStringLiteral("hh:mm:ss"));
  // The axis starts at 0..0. If the chart enters the view like that, Qt 6.4 lays the
  // time axis out with no label band and no grid, and later ranges never bring them back.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  d->axisX->setRange(QDateTime::fromMSecsSinceEpoch(now - kEmptyTimeSpanMs),
                     QDateTime::fromMSecsSinceEpoch(now));
  d->chart->addAxis(d->axisX, Qt::AlignBottom);
  d->axisLeft = new QValueAxis(d->chart);
  // Six significant digits at most: a meter's absurd value must not make a 30-digit label
  // that widens the window.
  d->axisLeft->setLabelFormat(QStringLiteral("%.6g"));
  d->chart->addAxis(d->axisLeft, Qt::AlignLeft);

  // QChartView(parent) made a chart of its own; setChart only releases it.
  QChart* placeholder = chart();
  setChart(d->chart);  // the view owns the chart from here
  delete placeholder;
  setBackgroundBrush(Qt::white);
  setRenderHint(QPainter::Antialiasing, false);

  d->pace.setSingleShot(true);
  d->pace.setInterval(kRepaintMs);
  connect(&d->pace, &QTimer::timeout, this, &TLiveChart::RedrawNow);
  // A new plot width means a new column count.
  connect(d->chart, &QChart::plotAreaChanged, this, [this](const QRectF& r) {
    if (d->inRedraw) return;
    if (std::max(1, qRound(r.width())) != d->drawnCols && !d->pace.isActive()) d->pace.start();
  });
  RedrawNow();
}

TLiveChart::~TLiveChart() {
  d->pace.stop();
  delete d;
}

int TLiveChart::AddSeries(const QString& name, const QString& title, Qt::Alignment axis) {
  auto s = std::make_unique<TSeriesData>();
  s->right = (axis & Qt::AlignRight) != 0;
  s->line = new QLineSeries(d->chart);
  s->line->setObjectName(name);
  s->line->setName(title);
  s->line->setPointsVisible(false);
  d->chart->addSeries(s->line);  // the theme picks the colour here
  QPen pen = s->line->pen();
  pen.setWidth(2);
  s->line->setPen(pen);
  s->line->attachAxis(d->axisX);
  if (s->right) {
    if (!d->axisRight) {
      d->axisRight = new QValueAxis(d->chart);
      d->axisRight->setLabelFormat(QStringLiteral("%.6g"));
      d->chart->addAxis(d->axisRight, Qt::AlignRight);
      d->axisRight->setRange(0.0, 4.0);
    }
    s->line->attachAxis(d->axisRight);
  } else {
    s->line->attachAxis(d->axisLeft);
  }
  d->series.push_back(std::move(s));
  return int(d->series.size() - 1);
}

void TLiveChart::Append(int series, const QDateTime& x, double y) {
  if (!x.isValid()) return;  // no time, no place on the chart
  Append(series, x.toMSecsSinceEpoch(), y);
}

void TLiveChart::Append(int series, qint64 msecsSinceEpoch, double y) {
  TSeriesData* s = d->At(series);
  if (!s) return;
  s->Push(QPointF(double(msecsSinceEpoch), y));
  if (!d->pace.isActive()) d->pace.start();
}

void TLiveChart::Break(int series) {
  TSeriesData* s = d->At(series);
  if (!s || s->pts.empty() || (!s->breaks.empty() && s->breaks.back() == s->pts.size())) return;
  s->breaks.push_back(s->pts.size());
}

int TLiveChart::DrawnStretches(int series) const {
  const TSeriesData* s = d->At(series);
  if (!s) return 0;
  int n = s->line->count() > 0 ? 1 : 0;
  for (QLineSeries* m : s->more) n += m->count() > 0 ? 1 : 0;
  return n;
}

void TLiveChart::Clear(int series) {
  TSeriesData* s = d->At(series);
  if (!s) return;
  s->Reset();
  RedrawNow();
}

int TLiveChart::SeriesCount() const { return int(d->series.size()); }

size_t TLiveChart::Count(int series) const {
  const TSeriesData* s = d->At(series);
  return s ? s->pts.size() : 0;
}

const std::vector<QPointF>& TLiveChart::Points(int series) const {
  static const std::vector<QPointF> none;
  const TSeriesData* s = d->At(series);
  return s ? s->pts : none;
}

QLineSeries* TLiveChart::Series(int series) const {
  const TSeriesData* s = d->At(series);
  return s ? s->line : nullptr;
}

int TLiveChart::DrawnPoints(int series) const {
  return d->At(series) ? 2 * d->drawnCols : 0;
}

void TLiveChart::RedrawNow() {
  d->pace.stop();
  d->inRedraw = true;

  TRange xs, left, right;
  for (const auto& s : d->series) {
    xs.Add(s->xs);
    (s->right ? right : left).Add(s->ys);
  }
  qint64 x0, x1;
  if (xs.Valid()) {
    x0 = qint64(std::floor(xs.lo));
    x1 = qint64(std::ceil(xs.hi));
  } else {
    x1 = QDateTime::currentMSecsSinceEpoch();
    x0 = x1 - kEmptyTimeSpanMs;
  }
  if (x1 - x0 < kMinTimeSpanMs) {
    x0 = (x0 + x1) / 2 - kMinTimeSpanMs / 2;
    x1 = x0 + kMinTimeSpanMs;
  }
  d->axisX->setRange(QDateTime::fromMSecsSinceEpoch(x0), QDateTime::fromMSecsSinceEpoch(x1));
  const TRange l = PadValues(left);
  d->axisLeft->setRange(l.lo, l.hi);
  if (d->axisRight) {
    const TRange r = PadValues(right);
    d->axisRight->setRange(r.lo, r.hi);
  }

  // New axis labels may change the plot width; settle the layout before counting columns.
  if (QGraphicsLayout* layout = d->chart->layout()) layout->activate();
  const QRectF area = d->chart->plotArea();
  const int cols = area.width() >= 1.0 ? qRound(area.width()) : std::max(1, width());
  d->drawnCols = cols;

  for (const auto& s : d->series) {
    // Stretch k runs from starts[k] to starts[k + 1]; the oldest gaps beyond the limit
    // are joined. A clock that stepped back draws one line.
    std::vector<size_t> starts{0};
    if (s->sorted) {
      const size_t skip = s->breaks.size() >= kMaxStretches ? s->breaks.size() - (kMaxStretches - 1) : 0;
      starts.insert(starts.end(), s->breaks.begin() + qptrdiff(skip), s->breaks.end());
    }
    starts.push_back(s->pts.size());
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
      QLineSeries* line = k == 0 ? s->line : StretchLine(*s, k - 1);
      s->Decimate(double(x0), double(x1), cols, d->buf, starts[k], starts[k + 1]);
      line->replace(d->buf);
    }
    for (size_t k = starts.size() - 2; k < s->more.size(); ++k)
      if (s->more[k]->count() > 0) s->more[k]->clear();
  }
  d->inRedraw = false;
}

}  // namespace dravo
