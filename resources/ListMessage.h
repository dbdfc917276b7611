// The UI kit's message with a scrollable list of lines under it.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace dravo::ui {

// A message with a list of lines under it, as long as it is (a preview, a comparison):
// the lines scroll in the dialog, which stays within the screen. Does not block.
class TListMessage : public QDialog {
  Q_OBJECT
 public:
  TListMessage(QWidget* parent, const QString& title, QMessageBox::Icon icon, const QString& text,
               const QStringList& lines, QDialogButtonBox::StandardButtons buttons);
  QString Text() const;
  QStringList Lines() const;
  QPushButton* Button(QDialogButtonBox::StandardButton b) const;
  // The button the dialog was closed with, or none.
  QDialogButtonBox::StandardButton Answer() const { return FAnswer; }

 private:
  QLabel* FText;
  QListWidget* FList;
  QDialogButtonBox* FButtons;
  QDialogButtonBox::StandardButton FAnswer = QDialogButtonBox::NoButton;
};

// A message with its lines, OK its only answer.
TListMessage* ShowList(QWidget* parent, const QString& title, const QString& text, const QStringList& lines,
                       QMessageBox::Icon icon = QMessageBox::Information);
// AskNo with its lines: Нет the default and Escape's answer; `go` runs on Да only.
TListMessage* AskNoList(QWidget* parent, const QString& title, const QString& text, const QStringList& lines,
                        std::function<void()> go, std::function<void()> cancel = {});

}  // namespace dravo::ui
