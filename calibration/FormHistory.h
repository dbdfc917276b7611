// «История калибровок»: the connected meter's saves, newest first, the values it held
// before each beside the values written, and «Восстановить», which writes the chosen
// old values back through the same checked save.
#pragma once

#include <QList>
#include <QWidget>

#include "History.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace dravo {

class TForm_Kalibrovka;

class TForm_History : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_History(TForm_Kalibrovka& k);

  QLabel* Label_Meter;
  QListWidget* List_Records;
  QTableWidget* Grid_Values;  // name, held before, written
  QPushButton* Button_Restore;

  // Reads the meter's file again (after every save, and on opening).
  void Reload();
  // The record shown; nothing when none is chosen.
  const history::TRecord* Current() const;
  // «Восстановить»: asks, then the save of the record's old values on its tab.
  void Button_RestoreClick();

 private:
  void ShowRecord();
  QString Number(float v) const;

  TForm_Kalibrovka& F;
  QList<history::TRecord> FRecords;
  QString FMeter;  // whose records are shown
};

}  // namespace dravo
