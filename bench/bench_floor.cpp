// The floor of the start-up figures: a bare Qt Widgets program that shows one empty
// main window and says "first-paint" once it has painted it, then exits.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

namespace {
struct TPaintWatch : QObject {
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    o->removeEventFilter(this);
    o->event(e);
    std::printf("first-paint\n");
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return true;
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.resize(640, 480);
  TPaintWatch watch;
  w.installEventFilter(&watch);
  w.show();
  return app.exec();
}
