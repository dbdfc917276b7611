// A tab of the calibration window: it sends through the window and keeps its own
// controls, handlers and chart.
#pragma once

#include <QWidget>

namespace dravo {

class TForm_Kalibrovka;

class TKalibrTab : public QWidget {
  Q_OBJECT
 public:
  TKalibrTab(TForm_Kalibrovka& f, const QString& name) : QWidget(nullptr), F(f) { setObjectName(name); }

 protected:
  TForm_Kalibrovka& F;
};

}  // namespace dravo
