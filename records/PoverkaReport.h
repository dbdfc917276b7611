// The verification report: a CSV for a spreadsheet in the user's locale and a PDF,
// from the verification grid's rows; and the grid's store in the user's data folder.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Verdict.h"

namespace dravo::report {

struct TRow {
  int n = 0;
  QString et, pr, dt, abs, rel, red, note;
  std::optional<bool> pass;  // nothing: no reduced error to judge
};

struct TReport {
  QDateTime time;
  QString meter;
  QString qMax;
  QString tolerance;  // as typed, percent
  QList<TRow> rows;   // the filled rows only
  std::optional<bool> verdict;  // every row judged and passing; nothing without a verdict
  QString verdictLine;          // "Заключение: годен", or why there is none
};

// "Поверка_2026-12-17_1530_SIM-0001" (the identity in its safe file form).
QString ProposedStem(const TReport& r);

// The name both files share: the chosen one without a ".pdf" or ".csv" ending.
QString ReportStem(const QString& chosenPath);

// Writes STEM.pdf (A4, paged) and STEM.csv (UTF-8 with a BOM; ';' between fields where the
// decimal separator is ',', else ','). Both or neither: when one file fails the other
// is removed, and `error` names the one that failed.
bool WriteReport(const QString& chosenPath, const TReport& r, QChar decimalSeparator, QString* error);
// STEM.pdf and STEM.csv with these bytes, both or neither; `error` names the file that failed.
bool WritePdfAndCsv(const QString& stem, const QByteArray& pdf, const QByteArray& csv, QString* error);

// The grid as kept between sessions: Q Max, tolerance and rows × 7 cells.
struct TGridStore {
  QString qMax, tolerance;
  QList<QStringList> rows;
  QStringList meters;  // the meters whose averages filled rows
  // Per row, the values its shown errors were computed from.
  QList<std::optional<TPoverkaBasis>> computed;
};
QString GridFile();
bool SaveGrid(const TGridStore& g, QString* error);
std::optional<TGridStore> LoadGrid();

}  // namespace dravo::report
