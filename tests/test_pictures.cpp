// The program's pictures: each at every scale a screen may have, drawn from the pixels
// rendered at build time, greyed when disabled, and no image plugin loaded for them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>

#include "KalibrFixture.h"
#include "UiKit.h"

using namespace dravo;

namespace {

bool Blank(const QPixmap& pm) {
  const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 0) return false;
  return true;
}

TEST(Pictures, EveryPictureAtEveryScaleWithoutAnImagePlugin) {
  ui::ApplyLightStyle(*qApp);  // sets the window icon too
  struct Case {
    QString what;
    QIcon icon;
    int side;  // as the windows show it
  };
  std::vector<Case> cases;
  for (int i = ui::PicConnect; i <= ui::PicSave; ++i) cases.push_back({QStringLiteral("tool bar %1").arg(i), ui::Picture(i), 43});
  cases.push_back({"copy", ui::CopyPicture(), 20});
  cases.push_back({"program", ui::AppIcon(), 32});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what.toStdString());
    for (qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
      SCOPED_TRACE(scale);
      const QPixmap pm = c.icon.pixmap(QSize(c.side, c.side), scale);
      const int px = qRound(c.side * scale);
      EXPECT_EQ(pm.size(), QSize(px, px));
      EXPECT_FALSE(Blank(pm));
    }
    EXPECT_NE(c.icon.pixmap(c.side, QIcon::Disabled).toImage(), c.icon.pixmap(c.side).toImage())
        << "a disabled button's picture is not greyed";
  }
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (maps.open(QIODevice::ReadOnly)) {
    const QByteArray m = maps.readAll();
    for (const char* lib : {"imageformats", "iconengines", "libQt6Svg"}) EXPECT_FALSE(m.contains(lib)) << lib;
  }
}

}  // namespace

int main(int argc, char** argv) { return test::RunWidgetTests(argc, argv); }
