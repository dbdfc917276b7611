/*
 * Draws a cubic and the table points it is compared with in one chart, with a text mark for each
 * drawn table point. The constructor sets up empty series and shared axes; Initialize fills them,
 * builds the marks and fits the axes. SetPreview has to run earlier, because Initialize is what
 * fills Series3 and widens the axes for it. FMarks runs parallel to Series2, and PlaceMarks turns
 * points into pixels again whenever the plot area, an axis range or the window size changes.
 */
#include "FormShowCurve.h"

#include <QBrush>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "KalibrContext.h"
#include "KalibrMath.h"

namespace dravo {

namespace {

constexpr int kMarkerPx = 5;  // the table points' small squares

QImage SquareMarker(const QColor& c) {
  QImage img(kMarkerPx, kMarkerPx, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

void SetLineWidth(QLineSeries* s, int w) {
  QPen p = s->pen();
  p.setWidth(w);
  s->setPen(p);
}

// Axis range with a little air, never of zero width. No nice numbers: rounding the ends
// outwards can double the range and leave the points in a corner.
void FitAxis(QValueAxis* axis, double lo, double hi) {
  // Negated so that NaN and the inverted start bounds (+inf, -inf), left when no point was finite,
  // both end up as 0..1.
  if (!(lo <= hi)) {
    lo = 0;
    hi = 1;
  }
  double pad = (hi - lo) * 0.05;
  // Equal ends give no pad of their own: at 400 it becomes 20 and the axis 380..420, at 0 it
  // becomes 1 and the axis -1..1.
  if (pad == 0) pad = std::max(1.0, std::fabs(lo) * 0.05);
  axis->setRange(lo - pad, hi + pad);
}

}  // namespace

TForm_Show_Curve::TForm_Show_Curve(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("Form_Show_Curve"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("График"));
  resize(881, 548);

  auto* chart = new QChart;
  chart->setBackgroundBrush(Qt::white);
  chart->setBackgroundRoundness(0);
  chart->setTitle(QString());
  chart->legend()->setAlignment(Qt::AlignTop);
  chart->legend()->setVisible(true);

  Chart_Curve = new QChartView(chart, this);
  Chart_Curve->setObjectName(QStringLiteral("Chart_Curve"));
  Chart_Curve->setRenderHint(QPainter::Antialiasing);
  Chart_Curve->setBackgroundBrush(Qt::white);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(Chart_Curve);

  // FormCreate: the window's own pair of series.
  Series1 = new QLineSeries(chart);
  Series1->setObjectName(QStringLiteral("Series1"));
  Series1->setName(QStringLiteral("полином"));
  Series2 = new QLineSeries(chart);
  Series2->setObjectName(QStringLiteral("Series2"));
  Series2->setName(QStringLiteral("исходные точки"));
  chart->addSeries(Series1);
  chart->addSeries(Series2);
  // Only after addSeries: the chart's theme colours the series there, and both the copied pen and
  // the marker image below take that colour over.
  SetLineWidth(Series1, 2);
  SetLineWidth(Series2, 2);
  Series1->setPointsVisible(false);
  Series2->setPointsVisible(true);
  Series2->setMarkerSize(kMarkerPx);
  Series2->setLightMarker(SquareMarker(Series2->color()));

  auto* ax = new QValueAxis(chart);
  auto* ay = new QValueAxis(chart);
  ax->setObjectName(QStringLiteral("AxisBottom"));
  ay->setObjectName(QStringLiteral("AxisLeft"));
  // The curve maps the meter's Δt to mass flow: the axes say which is which.
  ax->setTitleText(QStringLiteral("Δt (нс)"));
  ay->setTitleText(QStringLiteral("Расход (кг/ч)"));
  ax->setLabelFormat(QStringLiteral("%.6g"));
  ay->setLabelFormat(QStringLiteral("%.6g"));
  chart->addAxis(ax, Qt::AlignBottom);
  chart->addAxis(ay, Qt::AlignLeft);
  for (QLineSeries* s : {Series1, Series2}) {
    s->attachAxis(ax);
    s->attachAxis(ay);
  }
  ay->setVisible(true);

  connect(chart, &QChart::plotAreaChanged, this, &TForm_Show_Curve::PlaceMarks);
  connect(ax, &QValueAxis::rangeChanged, this, &TForm_Show_Curve::PlaceMarks);
  connect(ay, &QValueAxis::rangeChanged, this, &TForm_Show_Curve::PlaceMarks);
}

void TForm_Show_Curve::Initialize(const TFormCurveCreateData& d) {
  dat = d;
  QChart* chart = Chart_Curve->chart();

  // The axes number as the marks do: the separator of the window's texts (the locale's),
  // no thousands separators.
  const QString dec = TKalibrContext::DecFor(this);
  QLocale loc = QLocale::system();
  // A comma wanted on a system with a point takes the Russian locale, a point wanted on a comma
  // system the C locale. Grouping is switched off afterwards, as a replaced locale brings its own
  // options.
  if (loc.decimalPoint() != dec) loc = dec == QStringLiteral(",") ? QLocale(QLocale::Russian) : QLocale::c();
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  chart->setLocale(loc);
  chart->setLocalizeNumbers(true);

  // Non-finite values (a polynomial far outside its range) would wreck the axes.
  double xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY, yhi = -INFINITY;
  // Both coordinates are checked before any bound moves, so a point such as (10, inf) changes
  // nothing. The result also decides whether the point is drawn, which keeps the bounds and the
  // series in step.
  auto widen = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    xlo = std::min(xlo, x);
    xhi = std::max(xhi, x);
    ylo = std::min(ylo, y);
    yhi = std::max(yhi, y);
    return true;
  };

  QList<QPointF> line;
  for (const TCurvePoint& p : CurvePolynomPoints(dat))
    if (widen(p.x, p.y)) line << QPointF(p.x, p.y);
  Series1->replace(line);

  QList<QPointF> table;
  for (const TCurveMarkedPoint& p : CurveTablePoints(dat, dec.toStdString()))
    if (widen(p.x, p.y)) table << QPointF(p.x, p.y);
  Series2->replace(table);

  // Only the coefficients differ in the copy; dat keeps the device's, so the marks below still
  // show the deviation from the device's curve and not from the preview.
  if (Series3 && FPreview) {
    TFormCurveCreateData pd = dat;
    pd.A = FPreview->coef[0], pd.B = FPreview->coef[1], pd.C = FPreview->coef[2], pd.D = FPreview->coef[3];
    QList<QPointF> preview;
    for (const TCurvePoint& p : CurvePolynomPoints(pd))
      if (widen(p.x, p.y)) preview << QPointF(p.x, p.y);
    Series3->replace(preview);
  }

  // Marks are rebuilt before the axes are fitted, since a new range calls PlaceMarks at once
  // through rangeChanged. Clearing the list with the deletion keeps dead pointers out of such a
  // call.
  qDeleteAll(FMarks);
  FMarks.clear();
  QFont f = font();
  f.setPixelSize(11);
  for (int i = 0; i < Series2->count(); ++i) {
    QString text;
    GetMarkTest(Series2, i, text);
    auto* mark = new QGraphicsSimpleTextItem(text, chart);
    mark->setFont(f);
    mark->setBrush(Qt::black);
    mark->setZValue(10);
    FMarks << mark;
  }

  // With y from 0 to 100 the vertical call gets 105 as its top, pads by 5.25 and shows
  // -5.25..110.25. An unchanged range emits no signal, hence the explicit PlaceMarks at the end.
  FitAxis(static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0)), xlo, xhi);
  // Room above the highest point for its mark.
  FitAxis(static_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0)), ylo, yhi + (yhi - ylo) * 0.05);
  PlaceMarks();
}

void TForm_Show_Curve::GetMarkTest(QXYSeries* Sender, int ValueIndex, QString& MarkText) const {
  if (!Sender || ValueIndex < 0 || ValueIndex >= Sender->count()) return;
  const QPointF p = Sender->at(ValueIndex);
  MarkText = QString::fromStdString(CurveMarkText(p.x(), p.y(), dat, TKalibrContext::DecFor(this).toStdString()));
}

QStringList TForm_Show_Curve::MarkTexts() const {
  QStringList out;
  for (const QGraphicsSimpleTextItem* m : FMarks) out << m->text();
  return out;
}

void TForm_Show_Curve::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  PlaceMarks();
}

// Each mark sits centred just above its point, kept inside the plot area.
void TForm_Show_Curve::PlaceMarks() {
  QChart* chart = Chart_Curve->chart();
  const QRectF area = chart->plotArea();
  // There are no marks before Initialize, so early signals do nothing here; the second limit
  // covers a refilled series that is shorter than the old marks.
  for (int i = 0; i < FMarks.size() && i < Series2->count(); ++i) {
    QGraphicsSimpleTextItem* m = FMarks[i];
    const QPointF at = chart->mapToPosition(Series2->at(i), Series2);
    const QRectF r = m->boundingRect();
    QPointF pos(at.x() - r.width() / 2, at.y() - r.height() - kMarkerPx);
    // In an area 60..860, a mark 90 wide for a point at 850 would start at 805 and is moved to
    // 770. The inner max serves a mark wider than the area: std::clamp must not get an upper limit
    // below the lower.
    pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - r.width())));
    pos.setY(std::max(pos.y(), area.top()));
    m->setPos(pos);
    m->setVisible(area.contains(at));
  }
}

// Call it once per window: each call adds another series and another label. The series stays empty
// until Initialize.
void TForm_Show_Curve::SetPreview(const TFitPreview& p, const QStringList& pointLabels) {
  FPreview = p;
  QChart* chart = Chart_Curve->chart();
  Series3 = new QLineSeries(chart);
  Series3->setObjectName(QStringLiteral("Series3"));
  Series3->setName(QStringLiteral("предпросмотр"));
  chart->addSeries(Series3);
  QPen pen = Series3->pen();
  pen.setWidth(2);
  pen.setStyle(Qt::DashLine);
  Series3->setPen(pen);
  for (QAbstractAxis* a : chart->axes()) Series3->attachAxis(a);

  const QString dec = TKalibrContext::DecFor(this);
  const auto num = [&](double v, char f, int prec) { return QString::number(v, f, prec).replace(QLatin1Char('.'), dec); };
  QString text = QStringLiteral("Предпросмотр: A = %1, B = %2, C = %3, D = %4")
                     .arg(num(p.coef[0], 'g', 7), num(p.coef[1], 'g', 7), num(p.coef[2], 'g', 7), num(p.coef[3], 'g', 7));
  text += QStringLiteral("\nотклонения от кривой предпросмотра (% Q Max):");
  for (int k = 0; k < kFitPoints; ++k)
    text += QStringLiteral(" %1: %2;").arg(pointLabels.value(k, QString::number(k + 1)), num(p.dev[k], 'f', 3));
  // Indices count from 0 and the text from 1, so suspect 4 reads as point 5. The list above gives
  // dev for each point, while the warning gives looDev for the suspects.
  if (p.suspects.size() == 1) {
    const int k = p.suspects[0];
    text += QStringLiteral("\nТочка %1 (%2) заметно отходит от остальных (%3 % от Q Max): возможно, ошибка ввода.")
                .arg(k + 1)
                .arg(pointLabels.value(k), num(p.looDev[k], 'f', 3));
  } else if (!p.suspects.empty()) {
    QStringList named;
    for (int k : p.suspects)
      named << QStringLiteral("%1 (%2, %3 %)").arg(k + 1).arg(pointLabels.value(k), num(p.looDev[k], 'f', 3));
    text += QStringLiteral("\nТочки %1 заметно отходят от остальных (в % от Q Max): возможно, ошибка ввода.")
                .arg(named.join(QStringLiteral(", ")));
  }
  Label_Preview = new QLabel(text, this);
  Label_Preview->setObjectName(QStringLiteral("Label_Preview"));
  Label_Preview->setWordWrap(true);
  Label_Preview->setContentsMargins(8, 4, 8, 4);
  if (!p.suspects.empty()) Label_Preview->setStyleSheet(QStringLiteral("QLabel { background: #ffd27f; }"));
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, Label_Preview);
}

}  // namespace dravo
