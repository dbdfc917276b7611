#include "Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "AppSettings.h"

namespace dravo::ui {

QSettings TPlacement::Settings() { return AppSettings(); }

TPlacement::TPlacement(QWidget* w, QString section, QSize clientSize, QPoint pos)
    : FW(w), FSection(std::move(section)), FClient(clientSize), FPos(pos) {}

namespace {

// A density outside this range is no screen's: the value is damaged, not a density.
constexpr double kMinPpi = 48, kMaxPpi = 480;
constexpr int kMinSide = 50;
// Far beyond any desktop; keeps the arithmetic below clear of overflow.
constexpr qint64 kFar = 1000000;

// The screen a place lands on: the one holding the largest part of its top edge (where
// the title bar is), when a good part of that edge is on it; none when no screen does.
QScreen* LandingScreen(const QRect& r) {
  const QRect grip(r.left(), r.top(), r.width(), 30);
  QScreen* best = nullptr;
  int bestWidth = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect hit = s->availableGeometry().intersected(grip);
    if (hit.width() >= qMin(100, r.width() / 2) && hit.height() >= 10 && hit.width() > bestWidth) {
      best = s;
      bestWidth = hit.width();
    }
  }
  return best;
}

// The frame's corner and the client size, made to fit the screen's work area whole.
QRect FitTo(const QScreen* s, QRect r, const QMargins& frame) {
  const QRect a = s->availableGeometry();
  r.setWidth(qMax(1, qMin(r.width(), a.width() - frame.left() - frame.right())));
  r.setHeight(qMax(1, qMin(r.height(), a.height() - frame.top() - frame.bottom())));
  const int fw = r.width() + frame.left() + frame.right();
  const int fh = r.height() + frame.top() + frame.bottom();
  r.moveTo(qMax(a.left(), qMin(r.left(), a.right() + 1 - fw)), qMax(a.top(), qMin(r.top(), a.bottom() + 1 - fh)));
  return r;
}

qint64 Bounded(qint64 v) { return qBound(-kFar, v, kFar); }

}  // namespace

void TPlacement::Restore() {
  FRestored = true;
  const QMargins frame = FW->windowHandle() ? FW->windowHandle()->frameMargins() : QMargins();
  // The designed place fits the screen too (a small laptop screen).
  QRect place(FPos, FClient);
  QScreen* home = LandingScreen(place);
  if (!home) home = QGuiApplication::primaryScreen();
  if (home) place = FitTo(home, place, frame);
  FW->resize(place.size());
  FW->move(place.topLeft());
  QSettings s = Settings();
  s.beginGroup(FSection);
  bool ok[4];
  const qint64 left = s.value("Left").toLongLong(&ok[0]);
  const qint64 top = s.value("Top").toLongLong(&ok[1]);
  double width = double(s.value("Width").toLongLong(&ok[2]));
  double height = double(s.value("Height").toLongLong(&ok[3]));
  const int state = s.value("WindowState", 0).toInt();
  const double ppi = s.value("PixelsPerInch", 0).toDouble();
  s.endGroup();
  if (!(ok[0] && ok[1] && ok[2] && ok[3]) || width < kMinSide || height < kMinSide) return;
  if (left != Bounded(left) || top != Bounded(top)) return;
  // Sizes were saved at another screen density: keep the same physical size.
  const double now = FW->logicalDpiX();
  if (ppi >= kMinPpi && ppi <= kMaxPpi && now > 0 && qAbs(ppi - now) > 1) {
    width = width * now / ppi;
    height = height * now / ppi;
  }
  QRect r(int(left), int(top), int(qBound<double>(kMinSide, width, kFar)), int(qBound<double>(kMinSide, height, kFar)));
  QScreen* screen = LandingScreen(r);
  if (!screen) return;
  // What is applied fits its screen; Save writes what the window then really has.
  r = FitTo(screen, r, frame);
  FW->resize(r.size());
  FW->move(r.topLeft());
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
