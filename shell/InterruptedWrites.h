// Writes a crash cut off, told at the next start: what was being written, and on the
// operator's word the meter read and compared with what it held before and what was
// being written.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

#include "DM1.h"
#include "RecordService.h"

class QWidget;

namespace dravo {

class TDM_1;

// Per value: the meter holds the new one, the old one, or neither. One line for the
// operator: «новые значения: 27 из 27», or the values that are neither, by name.
QString CompareHeld(const QStringList& names, const std::vector<float>& before, const std::vector<float>& values,
                    const std::vector<float>& held, const QString& dec);

// The meter's values for a write of `kind` to `block` (in the order it wrote them); empty
// when the record is no answer of that block.
std::vector<float> HeldValues(const QString& kind, const QString& block, const TDecoded& record);

class TInterruptedWrites : public QObject {
  Q_OBJECT
 public:
  TInterruptedWrites(TDM_1& dm, QList<records::TRecords::TInterrupted> writes, QObject* parent);
  // Says what was cut off and asks whether to read the meter and compare.
  void Tell(QWidget* parent);
  // Reads the block of each write to the connected meter and says what it holds.
  void Compare(QWidget* parent);
  QString Result() const { return FResult; }

 signals:
  void Compared(const QString& text);

 private:
  void Next(QWidget* parent, int i, QStringList lines);
  TDM_1& FDm;
  QList<records::TRecords::TInterrupted> FWrites;
  QString FResult;
};

}  // namespace dravo
