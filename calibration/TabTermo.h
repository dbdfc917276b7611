// The thermometer tab: the two calibration points (temperature against ADC code) and
// the coefficients A and B, read and written; the live ADC code with its 15-second
// average, charted, to be copied into a point.
#pragma once

#include <QRect>
#include <QString>

#include "KalibrTab.h"
#include "ProtokolUSB.h"
#include "Records.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace dravo {

class TLiveChart;

namespace twopoint {
struct TTwoPoint;
}

class TTabTermo : public TKalibrTab {
  Q_OBJECT
 public:
  static constexpr int kPanelWidth = 409;

  explicit TTabTermo(TForm_Kalibrovka& f);

  QWidget* Panel_Termo;  // the left panel
  QLabel* Label_Termo_Kf;  // heading
  QLineEdit* Edit_T_A;
  QLineEdit* Edit_T_B;
  QLineEdit* Edit_T_20;
  QLineEdit* Edit_T_ADC_20;
  QLineEdit* Edit_T_60;
  QLineEdit* Edit_T_ADC_60;
  QPushButton* Button_read_Kf_termo;
  QPushButton* Button_save_Kf_termo;
  QLabel* Label_Termo_Note;  // the red note
  QLineEdit* Edit_Termo_ADC;
  QToolButton* Button_Copy_ADC;
  QLineEdit* Edit_Termo_ADC_Sred;
  QToolButton* Button_Copy_ADC_sred;
  QPushButton* Button_Start_opros_ADC_Termo;
  QPushButton* Button_Stop_opros_ADC_Termo;
  QPushButton* Button_Reset_Chart_Termo;  // "Сброс", top-left corner of the chart

  TLiveChart* Chart_Termo;
  int Series_Termo = 0;

  void Button_read_Kf_termoClick();
  void Button_save_Kf_termoClick();
  void Button_Start_opros_ADC_TermoClick();
  void Button_Stop_opros_ADC_TermoClick();
  void Button_Copy_ADCClick();
  void Button_Copy_ADC_sredClick();
  void Button_Reset_Chart_TermoClick();

  // Link records: points or coefficients; one live ADC sample.
  void OnPortRx(const TQ_kalibr_Termo& q);
  void OnPortRx_ADC(const TQ_kalibr_Termo_ADC& q);

 private:
  twopoint::TTwoPoint Table() const;
};

// The left panel shared by the thermometer and zero tabs: one geometry, so the three
// tabs line up when the operator flips between them.
namespace twopoint {

constexpr int kColL = 80;   // left column of the point rows
constexpr int kColR = 244;  // right column
constexpr int kColW = 150;
constexpr int kEditH = 31;
constexpr int kTopKf = 50;       // A and B
constexpr int kTopHead = 92;     // column headings
constexpr int kTop20 = 112;      // row "~ 20 °C"
constexpr int kTop60 = 150;      // row "~ 60 °C"
constexpr int kTopButtons = 192;  // read, save
constexpr int kTopNote = 230;
constexpr int kTopLive = 298;    // first live field (its label sits above)
constexpr int kLivePitch = 54;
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
// Live row `row` (0 …): a labelled field and its copy button.
QLineEdit* MakeLive(QWidget* panel, const QString& name, const QString& label, int row,
                    QToolButton** copy, const QString& copyName);
// "Старт" and "Стоп" under `rows` live rows.
void MakeStartStop(QWidget* panel, int rows, QPushButton** start, const QString& startName,
                   QPushButton** stop, const QString& stopName);
// "Сброс" at the chart's top-left corner.
QPushButton* MakeChartReset(QWidget* chart, const QString& name);

// Converts the four point fields in order. The first that fails is reported to the
// operator and nothing comes back, so nothing gets sent.
bool ReadPoints(QWidget* msgParent, QLineEdit* const (&fields)[4], float (&out)[4]);

// A two-point table of the device: four point fields in the order they are written,
// the coefficients A and B, where the points go and the two blocks that show them.
struct TTwoPoint {
  QLineEdit* pts[4];
  QLineEdit* a;
  QLineEdit* b;
  uint16_t adr;
  TBlock points;
  TBlock kf;
};
// "Прочитать": empties the six fields (also with the port closed), reads both blocks.
void ReadTwoPoint(TForm_Kalibrovka& F, const TTwoPoint& t);
// "Сохранить": converts the four points (nothing is sent after a bad one), writes them,
// empties the six fields and reads both blocks back. Should the link fail on the way,
// the typed points come back into the fields still empty.
void SaveTwoPoint(TForm_Kalibrovka& F, QWidget* tab, const TTwoPoint& t);
void CopyText(const QLineEdit* e);

}  // namespace twopoint

}  // namespace dravo
