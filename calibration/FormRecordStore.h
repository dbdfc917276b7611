// «Хранилище записей»: where the calibration records are kept. Empty: on this computer
// only (SQLite); a PostgreSQL address: a lab's server, with this computer keeping what
// the server has not taken yet. A password never goes into the address: it lives in
// ~/.pgpass or the file PGPASSFILE names.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dravo {

class TForm_RecordStore : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_RecordStore(QWidget* owner);

  QLineEdit* Edit_Url;
  QLineEdit* Edit_Operator;  // who signs the records; empty: the computer's user
  QLabel* Label_Local;
  QLabel* Label_Check;  // what «Проверить» found
  QPushButton* Button_Check;
  QPushButton* Button_Save;
  QPushButton* Button_Cancel;

  // Connects off the window's thread and says what it found.
  void Button_CheckClick();
  // Refuses an address with a password or one that is no address; else keeps the
  // choice and uses it from now on.
  void Button_SaveClick();
  // A check is under way.
  bool Checking() const { return FChecking; }

 private:
  bool FChecking = false;
};

}  // namespace dravo
