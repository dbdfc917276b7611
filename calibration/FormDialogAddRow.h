// The small dialog that asks for the reference flow and the comment of a new row of
// the verification table.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dravo {

class TForm_dialog_add_row : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_dialog_add_row(QWidget* owner);

  // Valid once the dialog ended with OK (Accepted).
  float EtalonValue() const { return FEtalon; }
  QString CommentValue() const { return FComment; }

  QLineEdit* LE_Etalon;
  QLineEdit* LE_Comment;
  // What the row takes of the meter: the averaged flow and Δt, or why a cell stays
  // empty (then it is typed into the table by hand).
  QLabel* Label_Device_Q;
  QLabel* Label_Device_Ns;
  void ShowDeviceValues(const QString& q, const QString& ns);
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;

  void Button_OKClick();

 protected:
  void showEvent(QShowEvent* e) override;  // FormShow

 private:
  float FEtalon = 0;
  QString FComment;
};

}  // namespace dravo
