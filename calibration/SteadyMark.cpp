/*
 * Judges whether a stream of readings has settled, by comparing the spread and drift in a window
 * of samples with a threshold kept in the settings for each quantity. Samples come in through Add,
 * while AveragingTime and SetStale report the state of the device and the link; these paths lead
 * to Show, which judges the window again and repaints the mark. A strip stacks captioned marks in
 * a grid and can either sit in a box layout or float over a chart. Once it floats, Refit keeps the
 * strip and the chart's margins in step.
 */
#include "SteadyMark.h"

#include <QBoxLayout>
#include <QChartView>
#include <QGridLayout>
#include <algorithm>
#include <QDateTime>
#include <QHBoxLayout>
#include <cmath>
#include <QInputDialog>
#include <QLabel>
#include <QSettings>
#include <QToolButton>

#include "AppSettings.h"
#include "KalibrContext.h"
#include "UiKit.h"

namespace dravo {

namespace {

// The number of decimals does three jobs: it formats the values, sizes the label and sets the
// smallest threshold that can be entered.
struct TQuantityInfo {
  const char* key;
  const char* what;  // for the threshold question
  double def;
  int decimals;
};

// Defaults a little above a quiet meter's noise on each value.
TQuantityInfo Info(TSteadyQuantity q) {
  switch (q) {
    case TSteadyQuantity::TermoAdc: return {"SteadyTermoAdc", "АЦП", 2.0, 2};
    case TSteadyQuantity::ZeroTemp: return {"SteadyZeroTemp", "T (°C)", 0.05, 3};
    case TSteadyQuantity::ZeroNs: return {"SteadyZeroNs", "Δt (нс) нуля", 0.005, 4};
    case TSteadyQuantity::RashodNs: return {"SteadyRashodNs", "Δt (нс) расхода", 0.01, 4};
  }
  // Reached by a value that no case names.
  return {"", "", 1.0, 2};
}

QSettings Settings() { return AppSettings(); }

}  // namespace

// Read from the settings at each call. A missing or unreadable entry, zero or a negative number
// gives the default: a stored 0 for ZeroTemp yields 0.05.
double SteadyThreshold(TSteadyQuantity q) {
  const TQuantityInfo i = Info(q);
  QSettings s = Settings();
  bool ok = false;
  const double v = s.value(QStringLiteral("FKalibr/") + QLatin1String(i.key)).toDouble(&ok);
  return ok && v > 0 ? v : i.def;
}

// Stores the value unchecked. Other marks of the same quantity pick it up at their own next Show.
void SetSteadyThreshold(TSteadyQuantity q, double value) {
  QSettings s = Settings();
  s.setValue(QStringLiteral("FKalibr/") + QLatin1String(Info(q).key), value);
}

TSteadyMark::TSteadyMark(QWidget* parent, const QString& name, TSteadyQuantity q, size_t len, int minSamples)
    : QWidget(parent), FQ(q), FWindow(len), FMin(minSamples) {
  setObjectName(name);
  const TQuantityInfo i = Info(q);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);
  Label_Values = new QLabel(this);
  Label_Values->setObjectName(name + QStringLiteral(".Values"));
  Label_Values->setFont(ui::PxFont(11));
  Label_Mark = new QLabel(this);
  Label_Mark->setObjectName(name + QStringLiteral(".Mark"));
  Label_Mark->setFont(ui::PxFont(11, true));
  Button_Threshold = new QToolButton(this);
  Button_Threshold->setObjectName(name + QStringLiteral(".Threshold"));
  Button_Threshold->setText(QStringLiteral("…"));
  Button_Threshold->setToolTip(QStringLiteral("Порог стабильности"));
  Button_Threshold->setFixedSize(18, 18);
  // Fixed widths from the widest texts: the strip keeps its size as the values change.
  const QString widest = QStringLiteral("-99,") + QString(i.decimals, u'9');
  // The exponent sample covers values of 100 and more, which Show writes in that form.
  ui::FixLabelSize(Label_Values, {QStringLiteral("σ %1  дрейф %1").arg(widest),
                                   QStringLiteral("σ -9,99e+99  дрейф -9,99e+99"), QStringLiteral("σ —  дрейф —")});
  ui::FixLabelSize(Label_Mark, {QStringLiteral("стабильно"), QStringLiteral("нестабильно"), QStringLiteral("мало данных"),
                                 QStringLiteral("пропуск данных")});
  lay->addWidget(Label_Values);
  lay->addWidget(Label_Mark);
  lay->addWidget(Button_Threshold);
  lay->addStretch(1);
  connect(Button_Threshold, &QToolButton::clicked, this, &TSteadyMark::Button_ThresholdClick);
  Show();
}

void TSteadyMark::Add(double tSeconds, double value) {
  FWindow.Add(tSeconds, value);
  Show();
}

// Forgets the samples and the gap, but not staleness or the last averaging time, which describe
// the device rather than the window.
void TSteadyMark::Restart() {
  FWindow.Clear();
  FGap = false;
  Show();
}

void TSteadyMark::SetStale(bool stale) {
  if (stale == FStale) return;
  FStale = stale;
  // A break counts as a gap only while the device is averaging. The flag outlasts the break and is
  // cleared by Restart, because the average under way still spans the lost time.
  if (stale && FRunning) FGap = true;
  Show();
}

void TSteadyMark::Button_ThresholdClick() {
  const TQuantityInfo i = Info(FQ);
  bool ok = false;
  const double v = QInputDialog::getDouble(
      this, QStringLiteral("Порог стабильности"),
      QStringLiteral("%1: наибольшие σ и дрейф за окно усреднения").arg(QString::fromUtf8(i.what)),
      SteadyThreshold(FQ), std::pow(10.0, -i.decimals), 1e6, i.decimals, &ok);
  if (!ok) return;
  SetSteadyThreshold(FQ, v);
  Show();
}

// Not QWidget::show: it judges the window and fills the texts, colours and tool tip, and leaves
// visibility alone.
void TSteadyMark::Show() {
  const TQuantityInfo i = Info(FQ);
  FVerdict = FWindow.Judge(SteadyThreshold(FQ), FMin);
  const QString dec = TKalibrContext::DecFor(this);
  // A noise this large is told in three significant digits: the text keeps its width.
  const auto num = [&](double v) {
    const QString s = std::fabs(v) < 100 ? QString::number(v, 'f', i.decimals) : QString::number(v, 'g', 3);
    return QString(s).replace(QLatin1Char('.'), dec);
  };
  if (FVerdict.n > 1)
    Label_Values->setText(QStringLiteral("σ %1  дрейф %2").arg(num(FVerdict.sigma), num(FVerdict.drift)));
  else
    Label_Values->setText(QStringLiteral("σ —  дрейф —"));
  QString mark;
  QColor colour(0x80, 0x80, 0x80);
  // The order is the priority: a gap hides even a steady verdict, and too few samples are told
  // before steadiness is considered.
  if (FGap) {
    mark = QStringLiteral("пропуск данных");
    colour = QColor(0xc8, 0x7a, 0x00);
  } else if (!FVerdict.known) {
    mark = QStringLiteral("мало данных");
  } else if (FVerdict.steady) {
    mark = QStringLiteral("стабильно");
    colour = QColor(0x1b, 0x8a, 0x2e);
  } else {
    mark = QStringLiteral("нестабильно");
    colour = QColor(0xc8, 0x7a, 0x00);
  }
  // Only the colour changes; the word still tells the last verdict.
  if (FStale) colour = QColor(0x80, 0x80, 0x80);  // nothing current to judge
  Label_Mark->setText(mark);
  QPalette pal = Label_Mark->palette();
  pal.setColor(QPalette::WindowText, colour);
  Label_Mark->setPalette(pal);
  if (auto* strip = qobject_cast<TSteadyStrip*>(parentWidget())) strip->Refit();
  QString tip = QStringLiteral("Порог: %1; отсчётов: %2 (нужно не меньше %3)")
                    .arg(num(SteadyThreshold(FQ)))
                    .arg(FVerdict.n)
                    .arg(FMin);
  if (FStale) tip += QStringLiteral("; нет свежих отсчётов: прибор не отвечает");
  if (FGap) tip += QStringLiteral("; связь прерывалась во время усреднения");
  setToolTip(tip);
}

// A smaller time means that the device began a new averaging. From a last time of 5, the readings
// 6, 6, 2, 3 give running, not running, restart and not running, then running. A negative last
// time stands for no earlier reading, so the first one never counts as growth.
void TSteadyMark::AveragingTime(double seconds) {
  if (seconds < FLastTime || seconds == 0) Restart();
  FRunning = FLastTime >= 0 && seconds > FLastTime;
  FLastTime = seconds;
}

double SteadyNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// One mark a row, its caption before it: the strip stays narrow beside the panel.
TSteadyStrip::TSteadyStrip(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  auto* lay = new QGridLayout(this);
  lay->setContentsMargins(4, 2, 4, 2);
  lay->setHorizontalSpacing(6);
  lay->setVerticalSpacing(1);
  // The empty third column takes the spare width, keeping captions and marks together on the left.
  lay->setColumnStretch(2, 1);
}

TSteadyMark* TSteadyStrip::Add(const QString& caption, const QString& name, TSteadyQuantity q, size_t len,
                               int minSamples) {
  auto* lay = static_cast<QGridLayout*>(layout());
  auto* l = new QLabel(caption, this);
  l->setFont(ui::PxFont(12));
  auto* m = new TSteadyMark(this, name, q, len, minSamples);
  const int row = FRows++;
  lay->addWidget(l, row, 0);
  lay->addWidget(m, row, 1);
  // Has no effect until PlaceOn has made the strip float; after that a new row enlarges it at
  // once.
  Refit();
  return m;
}

namespace {

// Searches depth first for the box layout that holds w directly and sets index only when found. It
// descends through box layouts alone, so a widget inside a grid is not found.
QBoxLayout* Holder(QLayout* l, QWidget* w, int* index) {
  auto* box = qobject_cast<QBoxLayout*>(l);
  if (!box) return nullptr;
  for (int i = 0; i < box->count(); ++i) {
    QLayoutItem* it = box->itemAt(i);
    if (it->widget() == w) {
      *index = i;
      return box;
    }
    if (it->layout())
      if (QBoxLayout* b = Holder(it->layout(), w, index)) return b;
  }
  return nullptr;
}

}  // namespace

void TSteadyStrip::PlaceAbove(QWidget* w) {
  int i = 0;
  QBoxLayout* box = w->parentWidget() ? Holder(w->parentWidget()->layout(), w, &i) : nullptr;
  // Inserting at w's own index pushes w down by one. If w is not found, or its box does not run
  // from top to bottom, the strip is not placed.
  if (box && box->direction() == QBoxLayout::TopToBottom) box->insertWidget(i, this);
}

void TSteadyStrip::PlaceOn(QWidget* chart, int x) {
  setParent(chart);
  // Set before Refit, which returns at once for a strip that is not floating.
  FFloating = true;
  FX = x;
  setAutoFillBackground(true);
  move(x, 4);
  Refit();
  raise();
  // Needed because setParent hides a widget.
  show();
}

// The marks' widths are fixed: a floating strip is sized once to them, and the chart
// under it is kept wide enough to show it whole.
void TSteadyStrip::Refit() {
  if (!FFloating) return;
  const QSize s = sizeHint();
  if (size() != s) resize(s);
  QWidget* chart = parentWidget();
  if (!chart) return;
  // Only ever widens: a strip 300 wide at x = 40 asks for 344, and a larger minimum already set
  // stays.
  chart->setMinimumWidth(std::max(chart->minimumWidth(), FX + s.width() + 4));
  // The chart's legend starts under the strip.
  if (auto* view = qobject_cast<QChartView*>(chart)) {
    QMargins m = view->chart()->margins();
    // The strip sits 4 pixels down, so one 60 high ends at 64 and the top margin must be at least
    // that. A larger margin is kept.
    if (m.top() < s.height() + 4) {
      m.setTop(s.height() + 4);
      view->chart()->setMargins(m);
    }
  }
}

}  // namespace dravo
