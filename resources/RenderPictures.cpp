// Build tool: the program's pictures, drawn as SVG, rendered at the pixel sizes the
// screens ask for, and the resource list that puts them into the program.
//   dravo_render_pictures OUT_DIR QRC_FILE PICTURE.svg=SIZE,SIZE,... ...
// Each picture is kept as its pixels (`NAME_SIZE.argb`: width and height as two 16-bit
// little-endian numbers, then premultiplied ARGB32 rows), which the program takes as
// they are: an SVG icon has Qt load its SVG engine and library at start, and reading
// any image file has it look through every image plugin first (docs/performance.md).
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUT_DIR QRC_FILE PICTURE.svg=SIZE,SIZE... ...\n", argv[0]);
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/pictures\">\n");
  for (int i = 3; i < argc; ++i) {
    const QStringList spec = QString::fromLocal8Bit(argv[i]).split(QLatin1Char('='));
    if (spec.size() != 2) {
      std::fprintf(stderr, "render pictures: %s: expected PICTURE.svg=SIZES\n", argv[i]);
      return 2;
    }
    const QString name = QFileInfo(spec[0]).completeBaseName();
    for (const QString& size : spec[1].split(QLatin1Char(','))) {
      const int px = size.toInt();
      QImageReader r(spec[0], "svg");
      r.setScaledSize(QSize(px, px));
      const QImage img = r.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
      const QString file = QStringLiteral("%1_%2.argb").arg(name).arg(px);
      QByteArray raw;
      raw.append(char(px & 0xFF)).append(char(px >> 8)).append(char(px & 0xFF)).append(char(px >> 8));
      for (int y = 0; y < img.height(); ++y)
        raw.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4);
      QFile out(outDir + QLatin1Char('/') + file);
      if (img.isNull() || img.width() != px || img.height() != px || px > 0xFFFF ||
          !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(raw) != raw.size()) {
        std::fprintf(stderr, "render pictures: %s at %d px: %s\n", qPrintable(spec[0]), px,
                     qPrintable(r.errorString()));
        return 1;
      }
      qrc += QStringLiteral("    <file>%1</file>\n").arg(file);
    }
  }
  qrc += QStringLiteral("  </qresource>\n</RCC>\n");
  QFile f(QString::fromLocal8Bit(argv[2]));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(qrc.toUtf8()) < 0) {
    std::fprintf(stderr, "render pictures: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
