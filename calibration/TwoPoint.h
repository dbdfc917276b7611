// Pieces the thermometer and zero tabs share: the left panel and the two-point table
// (read, save, restore).
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

#include "ProtokolUSB.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace dravo {

class TDeviceOp;
class TKalibrContext;
struct TConnection;

// The left panel shared by the thermometer and zero tabs: one geometry, so the three
// tabs line up when the operator flips between them.
namespace twopoint {

constexpr int kPanelWidth = 409;

constexpr int kColL = 80;   // left column of the point rows
constexpr int kColR = 244;  // right column
constexpr int kColW = 150;
constexpr int kEditH = 31;
constexpr int kTopKf = 50;       // A and B
constexpr int kTopHead = 92;     // column headings
constexpr int kTop20 = 112;      // row "~ 20 °C"
constexpr int kTop60 = 150;      // row "~ 60 °C"
constexpr int kTopButtons = 192;  // read, save
constexpr int kTopResult = 226;   // how the last read or save ended
constexpr int kResultH = 32;      // two lines, scrolled when longer
constexpr int kTopNote = kTopResult + kResultH + 4;
constexpr int kTopLive = kTopNote + 68;  // first live field (its label sits above)
constexpr int kLivePitch = 52;
constexpr int kLiveW = 276;

// The tab's two halves: the fixed-width panel on the left, the chart filling the rest.
QWidget* MakePanel(QWidget* tab, const QString& name);
void PlaceChart(QWidget* tab, QWidget* panel, QWidget* chart);
QLabel* MakeHeading(QWidget* panel, const QString& name, const QString& text);
QLabel* MakeText(QWidget* panel, const QString& name, const QString& text, QRect r,
                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// A bold entry field without a label of its own (the point rows).
QLineEdit* MakeEntry(QWidget* panel, const QString& name, int left, int top, bool readOnly = false);
QPushButton* MakeButton(QWidget* panel, const QString& name, const QString& caption, QRect r);
// The red note: saved points work only after the recompute command.
QLabel* MakeNote(QWidget* panel, const QString& name);
// The lines under the buttons that tell how the last read or save ended.
QLabel* MakeResult(QWidget* panel, const QString& name);
// The coefficients A and B side by side over the panel's width, wide enough for a
// coefficient's longest text.
void MakeCoefficients(QWidget* panel, const QString& nameA, QLineEdit** a, const QString& nameB, QLineEdit** b);
// A coefficient's longest text, as the meter's records give it.
QString WidestCoefficient(const QString& dec);
// Live row `row` (0 …): a labelled field and its copy button.
QLineEdit* MakeLive(QWidget* panel, const QString& name, const QString& label, int row,
                    QToolButton** copy, const QString& copyName);
// "Старт" and "Стоп" under `rows` live rows.
void MakeStartStop(QWidget* panel, int rows, QPushButton** start, const QString& startName,
                   QPushButton** stop, const QString& stopName);
// "Сброс" at the chart's top-left corner.
QPushButton* MakeChartReset(QWidget* chart, const QString& name);

// Converts the four point fields in order (a field still showing the device's value
// gives that value exactly). The first that fails is reported to the operator and
// nothing comes back, so nothing gets sent.
bool ReadPoints(QWidget* msgParent, QLineEdit* const (&fields)[4], const char* const (&names)[4], float (&out)[4]);

// A two-point table of the device: four point fields in the order they are written,
// the coefficients A and B, where the points go, the two blocks that show them, the
// names of the four values and the operation that reads and saves them.
struct TTwoPoint {
  QLineEdit* pts[4];
  QLineEdit* a;
  QLineEdit* b;
  uint16_t adr;
  TBlock points;
  TBlock kf;
  const char* names[4];
  TDeviceOp* op;
  const char* kind;  // its calibration history's kind
};
// "Прочитать": empties the six fields, finds the port if it is closed, reads both
// blocks; the buttons rest until both answers are in.
void ReadTwoPoint(TKalibrContext& F, const TTwoPoint& t);
// "Сохранить": finds the port if it is closed, converts the four points (nothing is
// sent after a bad one), writes them, empties the six fields and reads both blocks
// back; the read-back is checked against what went out. On any failure the typed
// points come back.
// `okText`: the result line of a save that was checked (default: the points' own tab's).
void SaveTwoPoint(TKalibrContext& F, QWidget* tab, const TTwoPoint& t, const QString& meter = {},
                  const QString& okText = {});
// Fields from earlier values (register order), then the same save. Fewer than four
// values change nothing.
// Only into `meter`, the meter the values came from.
void RestoreTwoPoint(TKalibrContext& F, QWidget* tab, const TTwoPoint& t, const std::vector<float>& v,
                     const QString& meter);
// A points record (the floats in register order) or a coefficients record arrived
// on `from`.
void PointsArrived(const TTwoPoint& t, const std::string (&texts)[4], const float (&values)[4],
                   const TConnection& from);
void KfArrived(const TTwoPoint& t, const std::string& a, const std::string& b, const TConnection& from);

}  // namespace twopoint

}  // namespace dravo
