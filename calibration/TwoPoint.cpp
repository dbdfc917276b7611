/*
 * Holds what the two-point calibration tabs share: helpers that lay out panel and chart to one
 * geometry, and the read, save and restore of a table described by TTwoPoint. A read empties the
 * fields and sends its requests; the replies come back later through PointsArrived and KfArrived.
 * A save parses the four fields and hands the table's TDeviceOp the values and requests to send
 * and check. A restore fills the fields, then takes the same save path.
 */
#include "TwoPoint.h"

#include "SteadyMark.h"
#include <QPointer>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include "DeviceOp.h"
#include "KalibrContext.h"
#include "History.h"
#include "LiveChart.h"
#include "NumberText.h"
#include "Origin.h"
#include "RashodMath.h"
#include "UiKit.h"

namespace dravo {

namespace twopoint {

QWidget* MakePanel(QWidget* tab, const QString& name) {
  auto* p = new QWidget(tab);
  p->setObjectName(name);
  p->setFixedWidth(kPanelWidth);
  return p;
}

// The panel keeps its fixed width and the chart, with stretch 1, takes the rest. The layout is
// installed on the tab, which must not have one already.
void PlaceChart(QWidget* tab, QWidget* panel, QWidget* chart) {
  auto* lay = new QHBoxLayout(tab);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(panel);
  lay->addWidget(chart, 1);
}

QLabel* MakeHeading(QWidget* panel, const QString& name, const QString& text) {
  auto* l = MakeText(panel, name, text, QRect(0, 8, kPanelWidth, 20), Qt::AlignCenter);
  l->setFont(ui::PxFont(13, true));
  l->setStyleSheet(QStringLiteral("color: navy;"));
  return l;
}

QLabel* MakeText(QWidget* panel, const QString& name, const QString& text, QRect r, Qt::Alignment align) {
  auto* l = new QLabel(text, panel);
  l->setObjectName(name);
  l->setFont(ui::PxFont(13));
  l->setAlignment(align);
  l->setGeometry(r);
  return l;
}

QLineEdit* MakeEntry(QWidget* panel, const QString& name, int left, int top, bool readOnly) {
  auto* e = new QLineEdit(panel);
  e->setObjectName(name);
  e->setFont(ui::PxFont(19, true));
  e->setGeometry(left, top, kColW, kEditH);
  e->setReadOnly(readOnly);
  return e;
}

QPushButton* MakeButton(QWidget* panel, const QString& name, const QString& caption, QRect r) {
  auto* b = new QPushButton(caption, panel);
  b->setObjectName(name);
  b->setGeometry(r);
  return b;
}

QLabel* MakeNote(QWidget* panel, const QString& name) {
  auto* l = MakeText(panel, name,
                     QStringLiteral("* для того чтобы изменения вступили в силу - необходимо запустить "
                                    "процедуру пересчета коэффициентов!"),
                     QRect(8, kTopNote, kPanelWidth - 16, 44), Qt::AlignLeft | Qt::AlignTop);
  QFont f = ui::PxFont(13);
  f.setItalic(true);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: red;"));
  l->setWordWrap(true);
  // Measured after the italic font and the wrapping are set, since both change the height.
  l->resize(l->width(), std::max(l->height(), l->heightForWidth(l->width())));  // a font that wraps it in three lines
  return l;
}

QLabel* MakeResult(QWidget* panel, const QString& name) {
  QLabel* l = ui::MakeScrolledText(panel, name, QRect(8, kTopResult, kPanelWidth - 16, kResultH));
  l->setFont(ui::PxFont(12));
  return l;
}

// A sample for measuring width: sign, 15 digits, separator and a two-digit negative exponent, 21
// characters with a comma.
QString WidestCoefficient(const QString& dec) { return QStringLiteral("-4") + dec + QStringLiteral("05483042698052E-10"); }

void MakeCoefficients(QWidget* panel, const QString& nameA, QLineEdit** a, const QString& nameB, QLineEdit** b) {
  *a = ui::MakeLabeledEdit(panel, nameA, QStringLiteral("A"), 8, kTopKf, kColW, true);
  *b = ui::MakeLabeledEdit(panel, nameB, QStringLiteral("B"), kPanelWidth / 2 + 4, kTopKf, kColW, true);
  for (QLineEdit* e : {*a, *b}) {
    e->setFont(ui::PxFont(14));
    // A starts at 8 and B at half the panel plus 4. Capped at half minus 12, A ends at least 8
    // pixels before B, and B at least 8 before the panel's edge.
    e->resize(qMin(kPanelWidth / 2 - 12, ui::EditWidthFor(e, WidestCoefficient(QStringLiteral(",")))), e->height());
  }
}

QLineEdit* MakeLive(QWidget* panel, const QString& name, const QString& label, int row, QToolButton** copy,
                    const QString& copyName) {
  const int top = kTopLive + row * kLivePitch;
  QLineEdit* e = ui::MakeLabeledEdit(panel, name, label, kColL, top, kLiveW, false);
  auto* b = new QToolButton(panel);
  b->setObjectName(copyName);
  b->setIcon(ui::CopyPicture());
  b->setIconSize(QSize(20, 20));
  b->setToolTip(QStringLiteral("Скопировать в буфер"));
  b->setGeometry(kColL + kLiveW + 6, top, kEditH, kEditH);
  *copy = b;
  return e;
}

void MakeStartStop(QWidget* panel, int rows, QPushButton** start, const QString& startName, QPushButton** stop,
                   const QString& stopName) {
  // `rows` is a count while MakeLive numbers its rows from 0, hence the minus 1: with 5 rows the
  // buttons go 14 pixels under the field of row 4.
  const int top = kTopLive + (rows - 1) * kLivePitch + kEditH + 14;
  *start = MakeButton(panel, startName, QStringLiteral("Старт"), QRect(kColL, top, kColW, 30));
  *stop = MakeButton(panel, stopName, QStringLiteral("Стоп"), QRect(kColR, top, kColW, 30));
  panel->setMinimumHeight(top + 30 + 8);
}

QPushButton* MakeChartReset(QWidget* chart, const QString& name) {
  auto* b = new QPushButton(QStringLiteral("Сброс"), chart);
  b->setObjectName(name);
  // Ends at x = 64; both tabs place their steadiness strip at 70, so a wider button means changing
  // that number too.
  b->setGeometry(4, 4, 60, 24);
  b->raise();
  return b;
}

// Stops at the first bad field and names it, so one click brings one message at most. On false,
// `out` may be partly filled and must not be used.
bool ReadPoints(QWidget* msgParent, QLineEdit* const (&fields)[4], const char* const (&names)[4], float (&out)[4]) {
  for (int i = 0; i < 4; ++i) {
    const QString text = fields[i]->text();
    const auto v = entry::Value(fields[i]);
    if (!v) {
      ui::ShowMessage(msgParent, QString::fromStdString(BadNumberMessage(PointFieldWhere(names[i]), text.toStdString())));
      return false;
    }
    out[i] = *v;
  }
  return true;
}


namespace {
void ClearAll(const TTwoPoint& t) {
  for (QLineEdit* e : t.pts) entry::Clear(e);
  for (QLineEdit* e : {t.a, t.b}) {
    e->clear();
    origin::Clear(e);
  }
}

std::vector<TConnection> Origins(const TTwoPoint& t) {
  std::vector<TConnection> from;
  for (QLineEdit* e : t.pts) from.push_back(origin::Of(e));
  return from;
}
}  // namespace

void ReadTwoPoint(TKalibrContext& F, const TTwoPoint& t) {
  // Tested before anything is cleared, because the running operation may still need these fields.
  if (t.op->Busy()) return;
  // Without a meter the typed points stay: nothing would replace them.
  if (!F.Dm().EnsurePort()) {
    t.op->ShowResult(QStringLiteral("Не прочитано: прибор не найден."), false);
    return;
  }
  // Emptied as the read goes out: a stale value must not pass for a fresh one.
  ClearAll(t);
  TRequestSeq s;
  s.Read(t.points);
  s.Read(t.kf);
  t.op->StartRead(std::move(s));
}

namespace {
// The four points of a record of the table's block (register order); none for others.
template <class Q>
std::optional<std::vector<float>> PointsOf(const TDecoded& d) {
  // get_if gives null for a record of another type instead of throwing. A coefficient record of
  // the right type is turned down too, as it carries no points.
  const Q* q = std::get_if<Q>(&d);
  if (!q || q->Kf) return std::nullopt;
  return std::vector<float>(q->Points, q->Points + 4);
}
}  // namespace

void SaveTwoPoint(TKalibrContext& F, QWidget* tab, const TTwoPoint& t, const QString& meter,
                  const QString& okText) {
  if (t.op->Busy()) return;
  if (!F.Dm().EnsurePort()) {
    t.op->ShowResult(QStringLiteral("Не записано: прибор не найден."), false);
    return;
  }
  float v[4];
  // Parsed before any request is built or field emptied, so a bad number leaves the stored points
  // and the shown coefficients as they were.
  if (!ReadPoints(tab, t.pts, t.names, v)) return;
  TDeviceOp::TSave save;
  if (meter.isEmpty()) save.from = Origins(t);  // a restore's values are the record's
  save.block = t.points;  // read first: what the meter held, for the history and the check
  save.after.USB_Write_RW_4_float(t.adr, v[0], v[1], v[2], v[3]);
  save.after.Read(t.points);  // read back what the meter now holds
  save.after.Read(t.kf);
  // In `after`, entry 0 is the write, 1 the read of the points and 2 that of the coefficients. The
  // check uses entry 1, so these numbers must follow any change of order.
  save.writeFrames = 1;
  save.checkIndex = 1;
  // Value, shown text and field are added together, so index i means the same point in all three
  // lists.
  for (int i = 0; i < 4; ++i) {
    save.sent.push_back({t.names[i], v[i], history::ValueQuantity(QString::fromLatin1(t.kind), size_t(i))});
    save.shown.push_back(entry::Shown(t.pts[i]));
    save.fields << t.pts[i];
  }
  // Any block other than RW_Termo is taken for the zero table; a third table would need its record
  // type chosen here.
  save.values = t.points.adr == RW_Termo.adr ? PointsOf<TQ_kalibr_Termo> : PointsOf<TQ_kalibr_0_Termo>;
  save.lostText = TwoPointLinkLostMessage;
  save.okText = okText.isEmpty() ? QStringLiteral("Записано и проверено: прибор хранит новые точки.") : okText;
  save.kind = QString::fromLatin1(t.kind);
  save.meter = meter;
  // The coefficients are emptied too: the read-back brings the ones that go with the points.
  t.a->clear();
  t.b->clear();
  t.op->StartSave(std::move(save));
}

void RestoreTwoPoint(TKalibrContext& F, QWidget* tab, const TTwoPoint& t, const std::vector<float>& v,
                     const QString& meter) {
  // Tested before the loop, so a short record or a running operation leaves the fields untouched.
  if (v.size() < 4 || t.op->Busy()) return;
  for (int i = 0; i < 4; ++i) {
    QString text = history::FloatText(v[size_t(i)]);
    // With a comma as separator, 20.5 is entered as 20,5, which the save then parses from the
    // field like typed text.
    text.replace(u'.', F.Dec());
    entry::SetTyped(t.pts[i], text);  // the shortest text that reads back to the same float
  }
  SaveTwoPoint(F, tab, t, meter);
}

void PointsArrived(const TTwoPoint& t, const std::string (&texts)[4], const float (&values)[4],
                   const TConnection& from) {
  // Text, float and connection are stored together; a later save collects the connections again
  // through Origins.
  for (int i = 0; i < 4; ++i) entry::SetDeviceText(t.pts[i], texts[i], values[i], from);
}

void KfArrived(const TTwoPoint& t, const std::string& a, const std::string& b, const TConnection& from) {
  t.a->setText(QString::fromStdString(a));
  t.a->setCursorPosition(0);  // a long coefficient shows its start
  t.b->setText(QString::fromStdString(b));
  t.b->setCursorPosition(0);
  origin::Set(t.a, from);
  origin::Set(t.b, from);
}

}  // namespace twopoint

}  // namespace dravo
