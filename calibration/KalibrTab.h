// A tab of the calibration window: it sends through the window and keeps its own
// controls, handlers and chart.
#pragma once

#include <QWidget>

namespace dravo {

class TKalibrContext;

class TKalibrTab : public QWidget {
  Q_OBJECT
 public:
  TKalibrTab(TKalibrContext& f, const QString& name) : QWidget(nullptr), F(f) { setObjectName(name); }

 protected:
  TKalibrContext& F;
};

}  // namespace dravo
