// Keeps a window's place, size and state between runs in the program's settings
// ("Norlent", "Quadrix_V7"), one group per window.
#pragma once

#include <QPoint>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace dravo::ui {

class TPlacement {
 public:
  // `clientSize` and `pos` are the designed place, used when nothing usable is stored.
  TPlacement(QWidget* w, QString section, QSize clientSize, QPoint pos = QPoint(0, 0));

  // Reads the section and applies it; a place on no present screen is not used, and
  // what is applied fits the work area of the screen it lands on. A PixelsPerInch
  // outside 48 … 480 counts as none. Left and Top are the frame's corner, Width and
  // Height the client area's size.
  void Restore();
  // Writes the section once per showing (after Restore): the window's real place.
  void Save();
  // Extra values kept with the window (the calibration window's open tab).
  QVariant Extra(const QString& key, const QVariant& def) const;
  // A stored index in 0 … count − 1; `def` when nothing, no number or one outside is stored.
  int ExtraIndex(const QString& key, int count, int def) const;
  void SetExtra(const QString& key, std::function<QVariant()> get) { FExtraKey = key; FExtraGet = std::move(get); }

  static QSettings Settings();

 private:
  QWidget* FW;
  QString FSection;
  QSize FClient;
  QPoint FPos;
  bool FRestored = false;
  QString FExtraKey;
  std::function<QVariant()> FExtraGet;
};

}  // namespace dravo::ui
