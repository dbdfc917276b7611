// «История калибровок»: the connected meter's saves, newest first, the values it held
// before each beside the values written, and «Восстановить», which writes the chosen
// old values back through the same checked save. The file is read on a pool thread:
// a long history never holds the window up.
#pragma once

#include <QList>
#include <QWidget>

#include "History.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace dravo {

class TKalibrContext;

class TForm_History : public QWidget {
  Q_OBJECT
 public:
  // `owner` is the calibration window behind `k`.
  TForm_History(TKalibrContext& k, QWidget* owner);

  QLabel* Label_Meter;
  QListWidget* List_Records;
  QTableWidget* Grid_Values;  // name, held before, written; a changed value bold with a hint
  QLabel* Label_State;        // «Загрузка…», a file that cannot be read, damaged lines and records
  QPushButton* Button_Restore;

  // Reads the meter's file again (after every save, on opening, on a new connection);
  // the records come later, through the event loop.
  void Reload();
  // A read is under way.
  bool Loading() const { return FLoading; }
  // The record shown; nothing when none is chosen.
  const history::TRecord* Current() const;
  // «Восстановить»: asks, then the save of the record's old values on its tab.
  void Button_RestoreClick();

 private:
  void Loaded(const history::TLoaded& l);
  void ShowRecords();
  void ShowRecord();
  // The value written differs from the one held before.
  static bool Changed(const history::TRecord& r, int i);
  QString Cell(const std::vector<float>& v, const QStringList& texts, int i) const;
  QString Number(float v) const;

  TKalibrContext& F;
  QList<history::TRecord> FRecords;
  QString FMeter;      // whose records are shown
  quint64 FLoad = 0;   // the latest read; an older one's result is dropped
  bool FLoading = false;
  QString FNote;       // what the read had to say
};

}  // namespace dravo
