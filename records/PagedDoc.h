// A paged A4 document of fields, tables and a conclusion, laid out by hand: the
// certificate and the verification report are printed through it. Table cells and
// paragraphs wrap only between words, never inside one («кг/ч» stays whole); a particle
// such as «не» stays with the word after it («не годен»), a number with its unit.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

namespace dravo::paged {

struct TTable {
  QString title;
  QStringList headings;  // with units
  QList<QStringList> rows;
};

struct TDocument {
  QString title;        // the first line, large
  QString runningHead;  // top right of every page
  QString footLeft;     // bottom left of every page, «Лист N из M» on the right
  QList<QPair<QString, QString>> fields;
  QList<TTable> tables;
  QString conclusion;
  QStringList signatures;
};

// The blank kept on each side of the page, the running head and foot included.
inline constexpr double kMarginMm = 18;

// Lays the document out on `device` page by page. Returns the number of pages.
int Paint(const TDocument& d, QPagedPaintDevice* device);

// The document as an A4 PDF.
QByteArray PdfBytes(const TDocument& d, const QString& pdfTitle);

// The pieces a line may break between: words, with a short particle or preposition
// («не», «в», «№») kept together with the word after it, and a number with its unit.
QStringList Unbreakable(const QString& text);

}  // namespace dravo::paged
