/*
 * Builds a dialog with a sign and text above a scrolling list and a row of buttons, sized from its
 * lines and the screen. A button click is stored as the answer before the dialog finishes, and
 * AskNoList picks its callback by that answer. ShowList and AskNoList open the dialog and return
 * at once; it deletes itself on closing, so the returned pointer must not be used after that.
 */
#include "ListMessage.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <iterator>

namespace dravo::ui {

TListMessage::TListMessage(QWidget* parent, const QString& title, QMessageBox::Icon icon, const QString& text,
                           const QStringList& lines, QDialogButtonBox::StandardButtons buttons)
    : QDialog(parent) {
  setObjectName(QStringLiteral("ListMessage"));
  setWindowTitle(title);
  auto* lay = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  // The sign as a message box has it.
  auto* sign = new QLabel(this);
  sign->setObjectName(QStringLiteral("ListMessage.Icon"));
  // Indexed by the QMessageBox::Icon value, Information = 1 to Question = 4, so the order matters.
  // Slot 0 stands for NoIcon and is not drawn.
  const QStyle::StandardPixmap pics[] = {QStyle::SP_CustomBase, QStyle::SP_MessageBoxInformation,
                                         QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                         QStyle::SP_MessageBoxQuestion};
  if (int(icon) > 0 && int(icon) < int(std::size(pics))) {
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    sign->setPixmap(style()->standardIcon(pics[int(icon)], nullptr, this).pixmap(side, side));
  }
  top->addWidget(sign, 0, Qt::AlignTop);
  FText = new QLabel(text, this);
  FText->setObjectName(QStringLiteral("ListMessage.Text"));
  FText->setWordWrap(true);
  FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  top->addWidget(FText, 1);
  lay->addLayout(top);
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("ListMessage.Lines"));
  FList->addItems(lines);
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // As wide as its longest line and as high as its lines, within most of the screen.
  const QFontMetrics fm = FList->fontMetrics();
  // With a work area of 1920 × 1040, room is 1440 × 780 and the list asks for at most 390 in
  // height: 100 lines at a font height of 16 would need over 1800, so they scroll. An empty list
  // still gets one row's height.
  int wide = 0;
  for (const QString& l : lines) wide = qMax(wide, fm.horizontalAdvance(l));
  const QScreen* scr = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  const QSize room = scr ? scr->availableGeometry().size() * 3 / 4 : QSize(960, 600);
  const int rows = qMax(1, int(lines.size()));
  const int frame = 2 * FList->frameWidth() + 4;
  FList->setMinimumSize(qMin(wide + frame + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8, room.width()),
                        qMin(rows * (fm.height() + 2) + frame, room.height() / 2));
  lay->addWidget(FList, 1);
  FButtons = new QDialogButtonBox(buttons, this);
  FButtons->setObjectName(QStringLiteral("ListMessage.Buttons"));
  lay->addWidget(FButtons);
  // The answer is set before done(), which emits finished, where AskNoList reads it. Escape
  // reaches no button and leaves NoButton.
  connect(FButtons, &QDialogButtonBox::clicked, this, [this](QAbstractButton* b) {
    FAnswer = FButtons->standardButton(b);
    done(FAnswer == QDialogButtonBox::Yes || FAnswer == QDialogButtonBox::Ok ? Accepted : Rejected);
  });
  // A word-wrapped label could otherwise shrink to a narrow, tall column; about 40 characters stay
  // on a line.
  FText->setMinimumWidth(qMin(fm.horizontalAdvance(QString(40, QLatin1Char('x'))), room.width()));
  setMaximumSize(scr ? scr->availableGeometry().size() : QSize(1280, 800));
}

QString TListMessage::Text() const { return FText->text(); }

QStringList TListMessage::Lines() const {
  QStringList out;
  for (int i = 0; i < FList->count(); ++i) out << FList->item(i)->text();
  return out;
}

// Null for a button that was not among those given to the constructor.
QPushButton* TListMessage::Button(QDialogButtonBox::StandardButton b) const { return FButtons->button(b); }

TListMessage* ShowList(QWidget* parent, const QString& title, const QString& text, const QStringList& lines,
                       QMessageBox::Icon icon) {
  auto* box = new TListMessage(parent, title, icon, text, lines, QDialogButtonBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return box;
}

TListMessage* AskNoList(QWidget* parent, const QString& title, const QString& text, const QStringList& lines,
                        std::function<void()> go, std::function<void()> cancel) {
  auto* box = new TListMessage(parent, title, QMessageBox::Question, text, lines,
                               QDialogButtonBox::Yes | QDialogButtonBox::No);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Нет by default and on Escape: an Enter pressed by habit writes nothing.
  QPushButton* no = box->Button(QDialogButtonBox::No);
  // Focus is set as well as the default, since in a dialog Enter presses a focused auto-default
  // button ahead of the default one.
  no->setDefault(true);
  no->setFocus();
  // Anything but Да, NoButton included, takes the cancel branch. The parent is the connection's
  // context: once it is destroyed, neither callback runs. The box is still alive here, as closing
  // only schedules its deletion.
  QObject::connect(box, &QDialog::finished, parent,
                   [box, go = std::move(go), cancel = std::move(cancel)](int) {
                     if (box->Answer() == QDialogButtonBox::Yes) {
                       if (go) go();
                     } else if (cancel) {
                       cancel();
                     }
                   });
  box->open();
  return box;
}

}  // namespace dravo::ui
