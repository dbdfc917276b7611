/*
 * Gives the windows a common look and the parts they are built from: style, palette, icons, tool
 * bar, status bar, labelled edits and message boxes. Icons are drawn from pixels held in the
 * program's resources, which are registered on first use, so they can be asked for before the
 * style is set. Marks on live values are kept as widget properties, and both the greying and the
 * clipboard code read them back from there. Message boxes return at once and hand the answer to a
 * callback. The status bar places its two panels itself and measures the status anew whenever its
 * text or room changes, to decide between the whole text and a shortened one.
 */
#include <QPushButton>
#include "UiKit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QFile>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIconEngine>
#include <QImage>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QResource>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

// Q_INIT_RESOURCE declares a function, which has to be at global scope to link, so this wrapper
// stands outside the namespace.
static void InitDravoResources() { Q_INIT_RESOURCE(pictures); }

namespace dravo::ui {

namespace {
// Ordered as TPicture, by position and not by the number in the name: two names begin with 7, so
// PicLog (8) finds "7_log" and PicSave (12) finds "11_save".
const char* const kPictures[] = {"0_connect", "1_disconnect", "2_settings", "3_calibration", "4_exit",
                                 "5_recalc",  "6_restart",    "7_history",  "7_log",         "8_pause",
                                 "9_play",    "10_clear",     "11_save"};

// A picture from the pixels it was rendered to at build time, one size at a time as it
// is asked for (resources/RenderPictures.cpp): no image file is read, so no image plugin
// is looked for, and a size never shown is never made.
class TPixelsEngine : public QIconEngine {
 public:
  // `sizes` must be ascending and not empty: pixmap() takes the first one large enough and falls
  // back on the last.
  TPixelsEngine(const char* name, std::vector<int> sizes) : FName(QLatin1String(name)), FSizes(std::move(sizes)) {}

  // A square of the shorter side, also for a size that was not rendered, because pixmap() scales
  // to it.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return {side, side};
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> out;
    for (int px : FSizes) out.append(QSize(px, px));
    return out;
  }
  // With sizes 43, 54, 65, 75 and 86, a request for 50 takes 54 and scales it down, and a request
  // for 100 takes 86 and scales it up. The on/off state makes no difference to the picture.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const int want = std::min(size.width(), size.height());
    if (want <= 0) return {};
    // The smallest rendered size that covers the request, else the largest.
    int px = FSizes.back();
    for (int s : FSizes)
      if (s >= want) {
        px = s;
        break;
      }
    // The cache holds the rendered sizes, one entry per size and mode; scaled results are made
    // again at each call. An entry that could not be made stays null and is tried again next time.
    QPixmap& pm = FCache[{px, mode}];
    if (pm.isNull()) pm = Make(px, mode);
    return px == want || pm.isNull() ? pm : pm.scaled(want, want, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The request is made in device pixels so that the icon is sharp on a scaled screen: 43 at a
    // ratio of 1.5 asks for 65. The ratio is then set on a copy, which leaves the cached pixmap as
    // it was.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pm = pixmap(rect.size() * dpr, mode, state);
    pm.setDevicePixelRatio(dpr);
    painter->drawPixmap(rect, pm);
  }
  // QIcon clones its engine when a shared icon is changed. The copy takes the cache along, at
  // little cost as pixmaps share their data.
  QIconEngine* clone() const override { return new TPixelsEngine(*this); }
  QString key() const override { return QStringLiteral("dravo-pixels"); }

 private:
  // Makes one size in one mode, or gives a null pixmap when the resource is absent or does not
  // have the expected form.
  QPixmap Make(int px, QIcon::Mode mode) const {
    const QResource res(QStringLiteral(":/pictures/%1_%2.argb").arg(FName).arg(px));
    const QByteArray raw = res.uncompressedData();
    const auto at = [&raw](int i) { return int(uchar(raw[i])); };
    // The data is two sides of two bytes each, low byte first, then four bytes a pixel: 7400 bytes
    // for 43 pixels. The length is tested first, so that at() does not read past the end of short
    // or absent data.
    if (raw.size() != 4 + px * px * 4 || at(0) + (at(1) << 8) != px || at(2) + (at(3) << 8) != px) return {};
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    // The rows are copied as they are, so the resource must already hold premultiplied pixels in
    // the byte order QImage uses on this machine.
    for (int y = 0; y < px; ++y) std::memcpy(img.scanLine(y), raw.constData() + 4 + y * px * 4, size_t(px) * 4);
    QPixmap pm = QPixmap::fromImage(std::move(img));
    if (mode == QIcon::Normal) return pm;
    // Disabled, active, selected: as the style makes them from the normal picture.
    QStyleOption opt(0);
    opt.palette = QGuiApplication::palette();
    return QApplication::style()->generatedIconPixmap(mode, pm, &opt);
  }

  QString FName;
  std::vector<int> FSizes;  // ascending
  std::map<std::pair<int, QIcon::Mode>, QPixmap> FCache;
};

// The icon takes ownership of the engine.
QIcon Pixels(const char* name, std::vector<int> sizes) { return QIcon(new TPixelsEngine(name, std::move(sizes))); }

void EnsureResources() {
  static bool done = false;
  if (!done) {
    InitDravoResources();
    done = true;
  }
}
}  // namespace

QString AppTitle() { return QStringLiteral("DravoLink"); }

bool LoadQtRussian(QApplication& app) {
  const QString dirs[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                          QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
  // The first file that loads wins: both names are tried in Qt's own folder before the one beside
  // the program.
  for (const QString& dir : dirs) {
    for (const char* name : {"qtbase_ru", "qt_ru"}) {
      // Installing a translator does not pass its ownership, so the application is made its parent
      // and keeps it alive after this returns. One that fails to load is deleted here.
      auto* t = new QTranslator(&app);
      if (t->load(QLatin1String(name), dir)) {
        QCoreApplication::installTranslator(t);
        return true;
      }
      delete t;
    }
  }
  return false;
}

bool SetUpApplication(QApplication& app) {
  QGuiApplication::setDesktopFileName(QStringLiteral("dravolink"));
  return LoadQtRussian(app);
}

namespace {

// Fusion, with flat tool bars and their overflow arrows drawn here. Fusion loads the
// arrows from PNG files, and the first PNG a program reads has Qt load every image
// format plugin (and the JPEG library) to ask each about it: about 8 ms of the start.
// The tool bars are flat by metrics rather than a style sheet, which would put a style
// sheet style over every tool bar button (1 ms of the start).
class TLightStyle : public QProxyStyle {
 public:
  // The proxy takes ownership of the Fusion style it wraps.
  TLightStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    // With no frame, spacing or margin, the 49-pixel buttons fill the 49-pixel bar exactly.
    if (m == PM_ToolBarFrameWidth || m == PM_ToolBarItemSpacing || m == PM_ToolBarItemMargin) return 0;
    return QProxyStyle::pixelMetric(m, opt, w);
  }

  void drawControl(ControlElement e, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    if (e == CE_ToolBar) return;  // no panel and no lines: the window's own background
    QProxyStyle::drawControl(e, opt, p, w);
  }

  QIcon standardIcon(StandardPixmap sp, const QStyleOption* opt, const QWidget* w) const override {
    if (sp == SP_ToolBarHorizontalExtensionButton) return Chevrons(false);
    if (sp == SP_ToolBarVerticalExtensionButton) return Chevrons(true);
    return QProxyStyle::standardIcon(sp, opt, w);
  }

 private:
  // "»" (or pointing down), 16 px, sharp at twice the size too.
  static QIcon Chevrons(bool down) {
    QIcon icon;
    for (int scale : {1, 2}) {
      QPixmap pm(16 * scale, 16 * scale);
      // The device pixel ratio lets both sizes be drawn with the same 16-unit coordinates; the
      // second pixmap simply has 32 real pixels a side.
      pm.setDevicePixelRatio(scale);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(0x1F, 0x29, 0x37), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // Two strokes side by side: the first runs through (4, 4), (7.5, 8) and (4, 12), the second
      // lies 4.5 further right. Pointing down swaps x and y, giving (4, 4), (8, 7.5) and (12, 4).
      for (double x : {4.0, 8.5}) {
        const QPointF a(x, 4), b(x + 3.5, 8), c(x, 12);
        const QPolygonF line = down ? QPolygonF{{a.y(), a.x()}, {b.y(), b.x()}, {c.y(), c.x()}} : QPolygonF{a, b, c};
        p.drawPolyline(line);
      }
      p.end();
      icon.addPixmap(pm);
    }
    return icon;
  }
};

}  // namespace

void ApplyLightStyle(QApplication& app) {
  EnsureResources();
  // The application takes ownership of the style.
  app.setStyle(new TLightStyle);
  QPalette p;
  p.setColor(QPalette::Window, QColor(0xF3, 0xF5, 0xF8));
  p.setColor(QPalette::WindowText, QColor(0x1F, 0x29, 0x37));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF2, 0xF7));
  p.setColor(QPalette::Text, QColor(0x11, 0x18, 0x27));
  p.setColor(QPalette::Button, QColor(0xF8, 0xFA, 0xFC));
  p.setColor(QPalette::ButtonText, QColor(0x1F, 0x29, 0x37));
  p.setColor(QPalette::Highlight, QColor(0x25, 0x63, 0xEB));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFB, 0xE6));
  p.setColor(QPalette::ToolTipText, QColor(0x1F, 0x29, 0x37));
  // These must follow the plain setColor calls above, which set a role for the disabled group too.
  // ShowGrey also takes its grey for marked values from the disabled Text colour.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9C, 0xA3, 0xAF));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9C, 0xA3, 0xAF));
  app.setPalette(p);
  app.setWindowIcon(AppIcon());
}

QIcon Picture(int index) {
  EnsureResources();
  // An index outside the table gives an empty icon, so the button stays without a picture.
  if (index < 0 || index >= int(std::size(kPictures))) return {};
  // The 43-pixel tool bar icon at scales of 1, 1.25, 1.5, 1.75 and 2, rounded, so that at these
  // scales no resampling is needed.
  return Pixels(kPictures[index], {43, 54, 65, 75, 86});
}

QIcon CopyPicture() {
  EnsureResources();
  return Pixels("copy", {16, 20, 24, 25, 30, 32, 40, 48});
}

QIcon AppIcon() {
  EnsureResources();
  return Pixels("app", {16, 24, 32, 48, 64, 128, 256});
}

QFont PxFont(int px, bool bold) {
  QFont f(QStringLiteral("Tahoma"));
  // Sized in pixels, not points, because the widgets here have fixed pixel heights that the text
  // must keep fitting.
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

int EditWidthFor(const QLineEdit* e, const QString& text) {
  QStyleOptionFrame opt;
  opt.initFrom(e);
  // A trial rectangle: the style is asked how much of 1000 pixels it leaves for the contents, so
  // the edit need not have been laid out yet.
  opt.rect = QRect(0, 0, 1000, qMax(e->height(), 20));
  opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
  opt.midLineWidth = 0;
  opt.state |= QStyle::State_Sunken;
  // What the style takes on both sides together. If it leaves 996 of 1000, the frame is 4, and a
  // text 50 wide without text margins needs 50 + 6 + 4 = 60 pixels.
  const int frame = opt.rect.width() - e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).width();
  const QMargins tm = e->textMargins();
  // The edit keeps 2 pixels each side of its text and one for its cursor; one more so
  // that a rounding at another scale does not cost the last digit.
  return e->fontMetrics().horizontalAdvance(text) + 2 * 2 + 2 + tm.left() + tm.right() + frame;
}

int LabelWidthFor(const QLabel* l, const QStringList& texts) {
  // The widest text decides; an empty list leaves just the borders and one spare pixel.
  int w = 0;
  for (const QString& t : texts) w = qMax(w, l->fontMetrics().horizontalAdvance(t));
  const QMargins m = l->contentsMargins();
  return w + 2 * l->margin() + m.left() + m.right() + 2 * l->frameWidth() + 1;
}

// Measures once, so the label's font, margins and frame must be set before the call.
void FixLabelSize(QLabel* l, const QStringList& texts) {
  const QString keep = l->text();
  // The height comes from a sample text, as the label may still be empty here; its own text is put
  // back straight after.
  l->setText(texts.value(0, QStringLiteral("Ж")));
  const int h = l->sizeHint().height();
  l->setText(keep);
  l->setFixedSize(LabelWidthFor(l, texts), h);
}

// Returns the label, to which texts are set. What has the place and size is the scroll area around
// it, named `name` + ".Area", so that is the widget to move or hide.
QLabel* MakeScrolledText(QWidget* parent, const QString& name, const QRect& r) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(name + QStringLiteral(".Area"));
  area->setGeometry(r);
  area->setFrameShape(QFrame::NoFrame);
  // The label follows the width of the area and wraps to it, so a long text grows downwards and
  // needs just the vertical scroll bar.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFocusPolicy(Qt::NoFocus);
  area->viewport()->setAutoFillBackground(false);
  auto* l = new QLabel;
  l->setObjectName(name);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The area becomes the label's owner.
  area->setWidget(l);
  l->setAutoFillBackground(false);  // the area gave it a background of its own
  return l;
}

// `w` must not have a layout yet. Child widgets without a font of their own inherit the 11-pixel
// one set here.
QVBoxLayout* BeginWindow(QWidget* w, const QString& name, const QString& title) {
  w->setObjectName(name);
  w->setWindowTitle(title);
  w->setFont(PxFont(11));
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  return lay;
}

QToolBar* MakeToolBar(QWidget* parent) {
  auto* bar = new QToolBar(parent);
  bar->setObjectName(QStringLiteral("ToolBar1"));
  // The height, and the icon size below, agree with those AddToolButton gives its buttons; change
  // them together.
  bar->setFixedHeight(49);
  bar->setIconSize(QSize(43, 43));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->setContentsMargins(0, 0, 0, 0);
  return bar;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

QToolButton* AddToolButton(QToolBar* bar, const QString& name, int picture, const QString& hint) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setIcon(Picture(picture));
  b->setIconSize(QSize(43, 43));
  b->setFixedSize(70, 49);
  b->setAutoRaise(true);
  b->setToolTip(hint);
  // Not drawn in the icon-only style, but still readable from the button: WindowTexts writes it
  // into a snapshot.
  b->setText(hint);
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->addWidget(b);
  return b;
}

// An empty widget of fixed width serves as the gap, since the light style sets the bar's own item
// spacing to zero.
QWidget* AddSeparator(QToolBar* bar, const QString& name, int width) {
  auto* w = new QWidget(bar);
  w->setObjectName(name);
  w->setFixedSize(width, 49);
  bar->addWidget(w);
  return w;
}

int ToolBarWidth(const QToolBar* bar) {
  // The bar's layout counts every item with its spacing, the stretch at its least.
  const QMargins m = bar->contentsMargins();
  return bar->sizeHint().width() + m.left() + m.right();
}

QWidget* AddStretch(QToolBar* bar, const QString& name) {
  auto* w = new QWidget(bar);
  w->setObjectName(name);
  w->setEnabled(false);
  // The expanding width makes the bar's layout hand its spare room to this widget, which pushes
  // later items to the right.
  w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  bar->addWidget(w);
  return w;
}

QFrame* MakeBevel(QWidget* parent, const QString& name) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setFrameShape(QFrame::HLine);
  f->setFrameShadow(QFrame::Raised);
  f->setFixedHeight(1);
  return f;
}

namespace {
// Grey while either mark holds.
void ShowGrey(QWidget* w) {
  // The marks are independent: a value that is both stale and from another meter stays grey when
  // one mark is cleared, and regains its colour with the second.
  if (IsStale(w) || IsOtherMeter(w)) {
    QPalette p = w->palette();
    const QColor grey = p.color(QPalette::Disabled, QPalette::Text);
    // Both roles are set because edits draw their text with Text and labels with WindowText.
    p.setColor(QPalette::Text, grey);
    p.setColor(QPalette::WindowText, grey);
    w->setPalette(p);
  } else {
    // An empty palette also drops colours set on the widget itself, so a widget that gets marked
    // should not rely on a palette of its own.
    w->setPalette(QPalette());  // back to what the window gives
  }
}
}  // namespace

void MarkStale(const QList<QWidget*>& live, bool stale) {
  for (QWidget* w : live) {
    // Null entries and widgets already in the wanted state are passed over, so a call with every
    // answer does not set palettes again.
    if (!w || IsStale(w) == stale) continue;
    // Set before ShowGrey, which reads the property back.
    w->setProperty("stale", stale);
    ShowGrey(w);
  }
}

bool IsStale(const QWidget* w) { return w && w->property("stale").toBool(); }

namespace {
// A private format put beside the plain text, by which CopyLiveValue tells its own value from what
// another program copied.
const char kOurValue[] = "application/x-dravolink-value";
}

// `e` must not be null: IsStale answers false for a null, and the text is then read from it.
bool CopyLiveValue(const QLineEdit* e) {
  QClipboard* cb = QGuiApplication::clipboard();
  if (IsStale(e)) {
    // Cleared just when the clipboard holds a value of ours; a text copied elsewhere is left
    // alone.
    if (const QMimeData* m = cb->mimeData(); m && m->hasFormat(QLatin1String(kOurValue))) cb->clear();
    return false;
  }
  auto* m = new QMimeData;
  m->setText(e->text());
  m->setData(QLatin1String(kOurValue), QByteArray());
  // The clipboard takes ownership of the data.
  cb->setMimeData(m);
  return true;
}

void MarkOtherMeter(QWidget* w, bool other) {
  // A null or unchanged widget needs nothing. The mark is kept apart from "stale", so neither call
  // undoes the other's.
  if (!w || IsOtherMeter(w) == other) return;
  w->setProperty("otherMeter", other);
  ShowGrey(w);
}

bool IsOtherMeter(const QWidget* w) { return w && w->property("otherMeter").toBool(); }

void ShowMessage(QWidget* parent, const QString& text) {
  // Every message here tells of something refused or gone wrong: it carries the sign.
  auto* box = new QMessageBox(QMessageBox::Warning, AppTitle(), text,
                              QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("MessageBox"));
  // open() returns at once, so the box lives on the heap and deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

namespace {

// A question that does not block; Нет is the default and Escape's answer, so that an Enter
// pressed by habit says no to what would write or delete. `go` runs on `yes` only.
void OpenQuestion(QWidget* parent, const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButton yes,
                  std::function<void()> go, std::function<void()> cancel) {
  auto* box = new QMessageBox(icon, AppTitle(), text, yes | QMessageBox::No, parent);
  box->setObjectName(QStringLiteral("MessageBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  // `parent` is the context of the connection and must not be null. If it is destroyed while the
  // question is open, neither callback runs.
  QObject::connect(box, &QMessageBox::finished, parent,
                   [box, yes, go = std::move(go), cancel = std::move(cancel)](int) {
                     // The clicked button is compared, not the result code. Escape counts as No,
                     // so anything other than `yes` ends in `cancel`, if one was given. The box
                     // can still be read here, as its deletion on close is deferred.
                     if (box->clickedButton() == box->button(yes)) {
                       if (go) go();
                     } else if (cancel) {
                       cancel();
                     }
                   });
  box->open();
}

}  // namespace

// OK runs `go`; No, Escape and closing the box run `cancel`.
void Confirm(QWidget* parent, const QString& text, std::function<void()> go, std::function<void()> cancel) {
  OpenQuestion(parent, text, QMessageBox::Warning, QMessageBox::Ok, std::move(go), std::move(cancel));
}

// The same path as Confirm, with Yes as the button that goes on and a question sign in place of
// the warning.
void AskNo(QWidget* parent, const QString& text, std::function<void()> go, std::function<void()> cancel) {
  OpenQuestion(parent, text, QMessageBox::Question, QMessageBox::Yes, std::move(go), std::move(cancel));
}

QLineEdit* MakeLabeledEdit(QWidget* parent, const QString& name, const QString& label, int left,
                           int top, int width, bool readOnly) {
  auto* lab = new QLabel(label, parent);
  lab->setObjectName(name + QStringLiteral(".EditLabel"));
  lab->setFont(PxFont(13));
  // `top` is that of the edit. With 100 the label covers rows 82 to 98 and leaves one free row
  // above the box. It may be wider than the edit when its text needs it, which is measured after
  // the font is set.
  lab->setGeometry(left, top - 18, qMax(width, lab->sizeHint().width()), 17);
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setFont(PxFont(19, true));
  e->setGeometry(left, top, width, 31);
  e->setReadOnly(readOnly);
  lab->setBuddy(e);
  return e;
}

// The status panel: its text stays whole (the hint and readers take it), what does not
// fit is drawn cut short with «…».
class TElideLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // The text as the panel shows it: whole when it fits, else its longest start with «…».
  void Fit(bool cut) {
    // The caller has measured the text and passes the verdict in `cut`. The property lets code
    // outside see it.
    setProperty("elided", cut);
    FShown.clear();
    if (!cut) return update();
    const QString text = QLabel::text();
    const QRect room = contentsRect();
    // The same measure as in HintIfCut, with the same two pixels of tolerance in height; the two
    // must stay in step, or a text judged cut could fit here whole. The 100000 stands for
    // unlimited room.
    const auto fits = [&](const QString& t) {
      const QRect need = fontMetrics().boundingRect(QRect(0, 0, wordWrap() ? room.width() : 100000, 100000),
                                                    (wordWrap() ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop, t);
      return need.width() <= room.width() && need.height() <= room.height() + 2;
    };
    int lo = 0, hi = int(text.size());
    while (lo < hi) {  // the longest start that fits with «…»
      // Rounded up so that the search ends: with lo 6 and hi 7, rounding down would try 6 for
      // ever. For 10 characters of which 6 fit, it tries 5, 8, 6 and 7 and stops at 6. If nothing
      // fits, the sign alone is shown.
      const int mid = (lo + hi + 1) / 2;
      if (fits(text.left(mid).trimmed() + QChar(0x2026))) lo = mid;
      else hi = mid - 1;
    }
    FShown = text.left(lo).trimmed() + QChar(0x2026);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    // An empty FShown means the text fits and the label draws itself. Otherwise the frame and the
    // shortened text are drawn here, and text() still returns the whole.
    if (FShown.isEmpty()) return QLabel::paintEvent(e);
    QPainter p(this);
    drawFrame(&p);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), FShown);
  }

 private:
  QString FShown;
};

// Any index other than 0 gives the counters.
QLabel* TStatusBar2::Panel(int index) const { return index == 0 ? static_cast<QLabel*>(FStatus) : FCounters; }

TStatusBar2::TStatusBar2(QWidget* parent, const QString& name) : QFrame(parent) {
  setObjectName(name);
  setFixedHeight(19);
  setFrameShape(QFrame::NoFrame);
  FStatus = new TElideLabel(this);
  FStatus->setObjectName(name + QStringLiteral(".Panel0"));
  FCounters = new QLabel(this);
  FCounters->setObjectName(name + QStringLiteral(".Panel1"));
  FCounters->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Both labels must exist by now, as Panel() returns the fields.
  for (QLabel* l : {Panel(0), Panel(1)}) {
    l->setFont(PxFont(11));
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setContentsMargins(3, 0, 3, 0);
    // Let presses reach the bar, which decides which panel was hit.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  StatusBar1Resize();
}

void TStatusBar2::SetTexts(const QString& status, const QString& counters) {
  if (FStatus->text() != status) {
    FStatus->setText(status);
    // Needed after each new text: a shortened one kept from before would otherwise go on being
    // drawn.
    HintIfCut();
  }
  SetCounters(counters);
}

// One line or fewer gives the plain 19-pixel bar without wrapping; more lines wrap from the top
// and make the bar higher.
void TStatusBar2::SetStatusLines(int n) {
  FStatus->setWordWrap(n > 1);
  FStatus->setAlignment(Qt::AlignLeft | (n > 1 ? Qt::AlignTop : Qt::AlignVCenter));
  // As high as the panel lays out n lines.
  const QString keep = FStatus->text();
  // The label itself is measured with n short lines, so its margins and frame are counted. A width
  // of 1000 keeps them from wrapping, and the real text is put back below.
  FStatus->setText(QStringList(qMax(1, n), QStringLiteral("Ж")).join(u'\n'));
  const int h = n > 1 ? FStatus->heightForWidth(1000) : 19;
  FStatus->setText(keep);
  setFixedHeight(qMax(19, h));
  HintIfCut();
}

// A status the panel cannot show whole has its whole text as the hint.
void TStatusBar2::HintIfCut() {
  const QString text = FStatus->text();
  const QRect room = FStatus->contentsRect();
  const QFontMetrics fm = FStatus->fontMetrics();
  // On a single line the text is laid out without a limit, so its width tells whether it is cut.
  // With wrapping it is laid out to the panel's width, so a third line in room for two shows in
  // the height.
  const QRect need = fm.boundingRect(QRect(0, 0, FStatus->wordWrap() ? room.width() : 100000, 100000),
                                     (FStatus->wordWrap() ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop, text);
  const bool cut = need.width() > room.width() || need.height() > room.height() + 2;
  // An empty hint removes the one left by an earlier, longer status.
  FStatus->setToolTip(cut ? text : QString());
  FStatus->Fit(cut);
}

// The panels let the mouse through to the bar: the bar shows the status panel's hint.
bool TStatusBar2::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* h = static_cast<QHelpEvent*>(e);
    const QString tip = FStatus->toolTip();
    // The position is in the bar's coordinates, as is the panel's geometry. Elsewhere, or with
    // nothing cut, the event goes on to the base class, which shows the bar's own hint.
    if (!tip.isEmpty() && FStatus->geometry().contains(h->pos())) {
      QToolTip::showText(h->globalPos(), toolTip().isEmpty() ? tip : tip + u'\n' + toolTip(), this);
      return true;
    }
  }
  return QFrame::event(e);
}

void TStatusBar2::SetCounters(const QString& counters) {
  // Setting an equal text is skipped, so frequent updates do not redraw the panel.
  if (FCounters->text() != counters) FCounters->setText(counters);
}

int TStatusBar2::PanelWidth(int index) const {
  if (index == 1) return kCounterWidth;
  // The status gets what the counters leave: 380 of 500 pixels, and 0 rather than a negative width
  // when the bar is narrower than 120.
  return width() > kCounterWidth ? width() - kCounterWidth : 0;
}

QRect TStatusBar2::GetPanelRect(int index) const {
  if (index < 0 || index >= PanelCount()) return {};
  int left = 0;
  for (int i = 0; i < index; ++i) left += PanelWidth(i);
  // The corners are inclusive, hence the - 1: in a bar 500 wide panel 0 covers x 0 to 379 and
  // panel 1 x 380 to 499.
  return QRect(QPoint(left, 0), QPoint(left + PanelWidth(index) - 1, height() - 1));
}

void TStatusBar2::StatusBar1Resize() {
  FStatus->setGeometry(GetPanelRect(0));
  FCounters->setGeometry(GetPanelRect(1));
  // With no width left, the status panel is hidden and the counters start at the left edge.
  FStatus->setVisible(PanelWidth(0) > 0);
}

void TStatusBar2::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // The panels are placed first, because HintIfCut measures the room the status panel has now.
  StatusBar1Resize();
  HintIfCut();
}

void TStatusBar2::mousePressEvent(QMouseEvent* e) {
  // The position is in the bar's coordinates, so a receiver can compare it with GetPanelRect to
  // find the panel.
  emit MouseDown(e->button(), e->position().toPoint());
  QFrame::mousePressEvent(e);
}

}  // namespace dravo::ui
