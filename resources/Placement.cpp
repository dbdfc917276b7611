#include "Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace dravo::ui {

QSettings TPlacement::Settings() {
  return QSettings(QStringLiteral("Norlent"), QStringLiteral("Quadrix_V7"));
}

TPlacement::TPlacement(QWidget* w, QString section, QSize clientSize, QPoint pos)
    : FW(w), FSection(std::move(section)), FClient(clientSize), FPos(pos) {}

namespace {

// A place is usable when a good part of its top edge (where the title bar is) lies
// on a screen that is present now.
bool OnSomeScreen(const QRect& r) {
  const QRect grip(r.left(), r.top(), r.width(), 30);
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect hit = s->availableGeometry().intersected(grip);
    if (hit.width() >= qMin(100, r.width() / 2) && hit.height() >= 10) return true;
  }
  return false;
}

}  // namespace

void TPlacement::Restore() {
  FRestored = true;
  FW->resize(FClient);
  FW->move(FPos);
  QSettings s = Settings();
  s.beginGroup(FSection);
  bool ok[4];
  const int left = s.value("Left").toInt(&ok[0]);
  const int top = s.value("Top").toInt(&ok[1]);
  int width = s.value("Width").toInt(&ok[2]);
  int height = s.value("Height").toInt(&ok[3]);
  const int state = s.value("WindowState", 0).toInt();
  const double ppi = s.value("PixelsPerInch", 0).toDouble();
  s.endGroup();
  if (!(ok[0] && ok[1] && ok[2] && ok[3]) || width < 50 || height < 50) return;
  // Sizes were saved at another screen density: keep the same physical size.
  const double now = FW->logicalDpiX();
  if (ppi > 0 && now > 0 && qAbs(ppi - now) > 1) {
    width = int(width * now / ppi);
    height = int(height * now / ppi);
  }
  const QRect r(left, top, width, height);
  if (!OnSomeScreen(r)) return;
  FW->resize(width, height);
  FW->move(left, top);
  if (state == 2) FW->setWindowState(FW->windowState() | Qt::WindowMaximized);
  else if (state == 1) FW->setWindowState(FW->windowState() | Qt::WindowMinimized);
}

void TPlacement::Save() {
  if (!FRestored) return;
  FRestored = false;  // once per showing
  // Saved as Restore applies it: the frame's corner (what move() places) and the client
  // size (what resize() sets); geometry() would be the client's corner, one frame margin
  // further in on every opening.
  const Qt::WindowStates st = FW->windowState();
  QRect g(FW->pos(), FW->size());
  if (st & (Qt::WindowMaximized | Qt::WindowMinimized)) {
    const QPoint frame = FW->geometry().topLeft() - FW->frameGeometry().topLeft();
    g = QRect(FW->normalGeometry().topLeft() - frame, FW->normalGeometry().size());
  }
  QSettings s = Settings();
  s.beginGroup(FSection);
  s.setValue("Left", g.x());
  s.setValue("Top", g.y());
  s.setValue("Width", g.width());
  s.setValue("Height", g.height());
  s.setValue("WindowState", (st & Qt::WindowMaximized) ? 2 : (st & Qt::WindowMinimized) ? 1 : 0);
  s.setValue("PixelsPerInch", FW->logicalDpiX());
  if (!FExtraKey.isEmpty() && FExtraGet) s.setValue(FExtraKey, FExtraGet());
  s.endGroup();
}

QVariant TPlacement::Extra(const QString& key, const QVariant& def) const {
  QSettings s = Settings();
  s.beginGroup(FSection);
  return s.value(key, def);
}

int TPlacement::ExtraIndex(const QString& key, int count, int def) const {
  bool ok = false;
  const int i = Extra(key, def).toInt(&ok);
  return ok && i >= 0 && i < count ? i : def;
}

}  // namespace dravo::ui
