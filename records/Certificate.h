// The certificate of a calibration session: its contents as data (what the tests read),
// a paged A4 PDF with the document number and «Лист N из M» on every page, and a CSV of
// the same tables in the verification report's conventions.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "PagedDoc.h"
#include "Session.h"

class QPagedPaintDevice;

namespace dravo::certificate {

using TTable = paged::TTable;

struct TContents {
  QString title;
  QString documentNumber;
  QString date;                          // "17.12.2026"
  QList<QPair<QString, QString>> fields;  // operator, reference, medium, meter …
  QList<TTable> tables;
  QString conclusion;
  QStringList signatures;  // «Калибровку выполнил», «Проверил»
};

// `dec`: the decimal separator of the numbers.
TContents Build(const session::TSession& s, QChar dec);

// Lays the contents out on `device` page by page, within paged::kMarginMm of its edges.
// Returns the number of pages.
int Paint(const TContents& c, QPagedPaintDevice* device);

// "Сертификат_DL-2026-0007" (safe as a file name).
QString ProposedStem(const TContents& c);

// Writes STEM.pdf and STEM.csv, both or neither; `error` names the file that failed.
bool Write(const QString& chosenPath, const TContents& c, QChar dec, QString* error);

// The CSV alone (UTF-8 with a BOM; ';' where the decimal separator is ',').
QByteArray CsvBytes(const TContents& c, QChar dec);

}  // namespace dravo::certificate
