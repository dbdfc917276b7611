// What every window's frame is made of: the light style, the tool-bar pictures,
// the 49-pixel tool bar and the two-panel status bar.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>
#include <functional>

class QApplication;
class QVBoxLayout;

class QPushButton;

class QLineEdit;

namespace dravo::ui {

class TElideLabel;

// Picture indexes of the tool bars.
enum TPicture { PicConnect = 0, PicConnected = 1, PicSettings = 2, PicKalibr = 3, PicExit = 4,
                PicRecalc = 5, PicRestart = 6, PicHistory = 7, PicLog = 8, PicPause = 9, PicPlay = 10,
                PicClear = 11, PicSave = 12 };

void ApplyLightStyle(QApplication& app);

// The program's name in message box titles. It is not the application display name:
// Qt would append that to every window title ("Калибровка — DravoLink").
QString AppTitle();

// Qt's own texts (the edit fields' context menus, the message boxes' buttons) in
// Russian whatever the system language, as the whole interface is Russian: qtbase_ru
// from Qt's translations folder, or from "translations" beside the program (where
// windeployqt puts it). False when neither has it.
bool LoadQtRussian(QApplication& app);

// What the program sets on its application object before any window: the desktop file
// name (the windows' app id under Wayland, matching dravolink.desktop) and Qt's Russian
// texts; no display name. False when the Russian texts are not found.
bool SetUpApplication(QApplication& app);
QIcon Picture(int index);
QIcon CopyPicture();
QIcon AppIcon();

// A font of Tahoma (or its stand-in) `px` pixels high.
QFont PxFont(int px, bool bold = false);

// The width a line edit needs to show `text` whole in its own font and style.
int EditWidthFor(const QLineEdit* e, const QString& text);
// The width a label needs for the widest of `texts` in its own font.
int LabelWidthFor(const QLabel* l, const QStringList& texts);
// A one-line label whose size stays that of the widest of `texts`: a live text that
// changes leaves the layout around it where it is. Its height is fixed too, so a new
// text asks no layout above it to be redone (a tab widget repaints all of itself when
// one is).
void FixLabelSize(QLabel* l, const QStringList& texts);

// A text of several lines in a fixed place (`r` in `parent`): wrapped to its width and
// scrolled when longer, so nothing of it is lost and nothing around it moves.
QLabel* MakeScrolledText(QWidget* parent, const QString& name, const QRect& r);

// Names and titles a window and gives it the frame's column layout (tool bar, line,
// body, status bar, no margins).
QVBoxLayout* BeginWindow(QWidget* w, const QString& name, const QString& title);

// The tool bar of every window: 49 pixels high, 70 × 49 picture buttons whose texts
// are hints only.
QToolBar* MakeToolBar(QWidget* parent);
QToolButton* AddToolButton(QToolBar* bar, const QString& name, int picture, const QString& hint);
// A push button that carries `name` as its object name.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text);
QWidget* AddSeparator(QToolBar* bar, const QString& name, int width = 8);
// The width `bar` needs to show all its buttons, the stretch at none: a window no
// narrower keeps every button on the bar, none behind the «»» overflow.
int ToolBarWidth(const QToolBar* bar);
// The separator that takes the free width, so the buttons after it sit at the right edge.
QWidget* AddStretch(QToolBar* bar, const QString& name);
// The one-pixel raised line under the tool bar.
QFrame* MakeBevel(QWidget* parent, const QString& name = QStringLiteral("Bevel1"));

// A plain message for the operator. It does not block: the link keeps running while
// it is shown.
void ShowMessage(QWidget* parent, const QString& text);
// A warning with the buttons No and OK, No the default and Escape's answer. It does not
// block: `go` runs when the operator has answered anything but No, `cancel` otherwise.
void Confirm(QWidget* parent, const QString& text, std::function<void()> go,
             std::function<void()> cancel = {});

// A question with Да and Нет where going on may do harm: Нет is the default and the
// answer to Escape. Does not block: `go` runs on Да only.
void AskNo(QWidget* parent, const QString& text, std::function<void()> go, std::function<void()> cancel = {});

// Live values while the meter does not answer: greyed and marked stale (property
// "stale"), so that they are not taken for current ones; unmarked by the next answer.
void MarkStale(const QList<QWidget*>& live, bool stale);
bool IsStale(const QWidget* w);
// One live value onto the clipboard, marked as ours. A stale one is not current: nothing
// is copied and an earlier value of ours leaves the clipboard, so that the next paste
// cannot put an old value into a point; false then.
bool CopyLiveValue(const QLineEdit* e);
// Values of a meter that is no longer the one connected: greyed as stale ones are
// (property "otherMeter") until the meter now connected fills them again.
void MarkOtherMeter(QWidget* w, bool other);
bool IsOtherMeter(const QWidget* w);

// A labelled edit: the label above the box, named `name` and `name + ".EditLabel"`.
QLineEdit* MakeLabeledEdit(QWidget* parent, const QString& name, const QString& label,
                           int left, int top, int width, bool readOnly);

// The status bar of every window: the status panel (0) takes the free width, the
// counter panel (1) is 120 pixels wide, its text right-aligned.
class TStatusBar2 : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kCounterWidth = 120;
  explicit TStatusBar2(QWidget* parent, const QString& name = QStringLiteral("StatusBar1"));
  void SetTexts(const QString& status, const QString& counters);
  void SetCounters(const QString& counters);
  // Room for `n` lines of status (word-wrapped); a status longer still has its whole
  // text as the panel's hint.
  void SetStatusLines(int n);
  // The panels' labels; the status panel's text is the whole status, drawn cut short
  // with «…» (property "elided") when longer than the panel, the whole as its hint.
  QLabel* Panel(int index) const;
  int PanelCount() const { return 2; }
  int PanelWidth(int index) const;
  // Rectangle of panel `index` in the bar's own coordinates; empty for a bad index.
  QRect GetPanelRect(int index) const;

 signals:
  void MouseDown(Qt::MouseButton button, QPoint pos);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void StatusBar1Resize();
  void HintIfCut();
  TElideLabel* FStatus;
  QLabel* FCounters;
};

}  // namespace dravo::ui
