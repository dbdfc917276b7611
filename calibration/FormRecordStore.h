// «Хранилище записей»: where the calibration records are kept. Empty: on this computer
// only (SQLite); a PostgreSQL address: a lab's server, with this computer keeping what
// the server has not taken yet. A password never goes into the address: it is kept by
// the system's key store, or lives in ~/.pgpass or the file PGPASSFILE names.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dravo {

namespace records {
class TRecords;
}

class TForm_RecordStore : public QDialog {
  Q_OBJECT
 public:
  TForm_RecordStore(records::TRecords& records, QWidget* owner);

  QLineEdit* Edit_Url;
  QLineEdit* Edit_Password;  // empty: the one kept before, or ~/.pgpass
  QLineEdit* Edit_Operator;  // who signs the records; empty: the computer's user
  QLineEdit* Edit_BenchCode;  // «Код стенда»: what numbers taken without the server carry
  QLabel* Label_BenchCode;    // what the code is for, with a number as it would be
  QLabel* Label_Local;
  QLabel* Label_Check;  // what «Проверить» found
  QPushButton* Button_Check;
  QPushButton* Button_Save;
  QPushButton* Button_Cancel;

  // Connects off the window's thread and says what it found.
  void Button_CheckClick();
  // Refuses an address with a password or one that is no address; else puts a typed
  // password into the system's key store (off the window's thread), keeps the choice
  // and uses it from now on. Nothing is changed when the key store refuses.
  void Button_SaveClick();
  // A check, or the key store's answer, is under way.
  bool Checking() const { return FChecking; }
  bool Saving() const { return FSaving; }

 private:
  void SayCheck(const QString& text);
  void Keep();
  QString FBenchCode;  // as the store had it when the dialog opened
  bool FChecking = false;
  bool FSaving = false;
  records::TRecords& FRecords;
};

}  // namespace dravo
