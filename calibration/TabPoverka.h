// The verification tab: a table of up to 15 test points (reference, device, Δt, comment)
// with absolute, relative and reduced errors, copied to the clipboard for a spreadsheet.
// The flow tab's read, averaging reset and live-sample handlers also serve this tab and
// write into its Q Max, live fields and series.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <array>
#include <optional>

#include "KalibrTab.h"
#include "PoverkaReport.h"
#include "Records.h"
#include "Session.h"
#include "Verdict.h"

namespace dravo {

class TLiveChart;
class TSteadyMark;

class TTabPoverka : public TKalibrTab {
  Q_OBJECT
 public:
  explicit TTabPoverka(TKalibrContext& f);

  // Grid layout: 8 columns × 16 rows, row 0 and column 0 fixed.
  static constexpr int kColCount = 8;
  static constexpr int kRowCount = 16;

  QTableWidget* StringGrid1 = nullptr;

  QLineEdit* Edit_Poverka_Q_Max = nullptr;       // "Q Max (кг/ч)": filled by the flow tab's read
  QPushButton* Button1 = nullptr;                // "Прочитать": the flow tab's read handler
  QLineEdit* Edit_Q_Poverka_Ns = nullptr;        // latest live Δt
  QLineEdit* Edit_Q_Poverka_Ns_usred = nullptr;  // device's averaged Δt
  QLineEdit* Edit_Q_Poverka_Qm = nullptr;        // latest live mass flow
  QLineEdit* Edit_Q_Poverka_Qm_Sred = nullptr;   // device's averaged mass flow
  QLineEdit* Edit_Q_Poverka_time = nullptr;      // device's averaging time
  QToolButton* Button5 = nullptr;                // copy averaged Δt
  QToolButton* Button6 = nullptr;                // copy averaged flow
  QToolButton* Button8 = nullptr;                // copy averaging time
  QPushButton* Button2 = nullptr;                // "Старт усред."
  QPushButton* Button11 = nullptr;               // "Стоп усред."
  QPushButton* Button7 = nullptr;                // "Сброс усреднения": the flow tab's reset handler
  QPushButton* Button12 = nullptr;               // "Очистить"
  QPushButton* BT_Recalc = nullptr;              // "Пересчитать"
  QPushButton* Button9 = nullptr;                // "Скопировать (для excel)"
  QPushButton* BT_export_to_StringGrid = nullptr;// "Записать данные в таблицу. Строка №"
  QComboBox* ComboBox1 = nullptr;                // "1" … "15"
  QPushButton* Button3 = nullptr;                // "Старт опрос" (on the chart)
  QPushButton* Button4 = nullptr;                // "Стоп опрос" (on the chart)
  QPushButton* Button10 = nullptr;               // "Сброс графика" (on the chart)

  QLineEdit* Edit_Poverka_Tolerance = nullptr;   // limit of the reduced error, %
  QLabel* Label_Poverka_Verdict = nullptr;       // "Заключение: годен"
  QPushButton* Button_Save_Report = nullptr;     // «Сохранить отчет»
  QLabel* Label_Poverka_Result = nullptr;        // where the last report went, or why not

  // Item data of a reduced-error cell: true passes, false fails, none not judged.
  static constexpr int kPassRole = Qt::UserRole + 1;

  TLiveChart* Chart_Rashod_Poverka = nullptr;
  int Series_Rashod_Poverka = 0;
  // How steady the live Δt was over the device's current averaging.
  TSteadyMark* Mark_Q_Poverka_Sred = nullptr;

  // Handlers.
  void BT_export_to_StringGridClick();
  void BT_RecalcClick();
  void Button12Click();
  void Button9Click();
  void Button3Click();
  void Button4Click();
  void Button2Click();
  void Button11Click();
  void Button10Click();
  void Button5Click();
  void Button6Click();
  void Button8Click();
  // «Сохранить отчет»: a file dialog proposes a name with the date and the meter; both
  // files are written where it says.
  void Button_Save_ReportClick();

  // Every row judged on errors computed from its own reference and device values with
  // the current Q Max; a row changed since the last recalculation is not judged.
  TPoverkaVerdict Judge() const;
  // Marks every row against the tolerance and words the verdict.
  void UpdateVerdict();
  // The report as the grid stands now, with the rows' errors and the verdict of Judge().
  report::TReport Report() const;
  // Writes NAME.pdf and NAME.csv, NAME being `path` without a ".pdf" or ".csv" ending.
  // Both or neither; false with `error` naming the file that failed.
  bool SaveReportTo(const QString& path, QString* error);
  // The save behind the file dialog: both files' full paths on the result line, or what
  // failed, there and in a message.
  void SaveReportAndSay(const QString& path);
  // The result line's whole text; empty before the first save.
  QString ResultText() const { return FResult; }

  // Copies the rectangle (Col1, Row1) … (Col2, Row2) of the grid to the clipboard as
  // tab-separated text under the fixed header line.
  void SafeCopyToExcelClipboard(QTableWidget* Grid, int Col1, int Row1, int Col2, int Row2);

  // The selection rule: false for the fixed cells and the computed columns 4–6.
  bool StringGrid1SelectCell(int ACol, int ARow) const;

  // Cell text of column `col`, row `row`.
  QString Cell(int col, int row) const;
  void SetCell(int col, int row, const QString& text);

  void OnPortRx_Rashod_Kalibr(const TQ_kalibr_Rashod& q);

  // The grid as a session's verification: every filled row judged from its own values
  // (Judge()), with when its averages were taken and over how long. Nothing, with `why`,
  // while the grid has no verdict (a row not recalculated, no Q Max or tolerance).
  std::optional<session::TVerification> SessionVerification(QString* why) const;

 private:
  QString LiveWhy(const QLineEdit* e) const;
  void ShowResult(const QString& text, bool ok);
  QString FResult;
  // The grid, Q Max and tolerance kept in the user's data folder after every change.
  void StoreGrid();
  void RestoreGrid();
  bool FRestoring = false;
  // Per row, the values the recalculation computed its shown errors from.
  std::array<std::optional<TPoverkaBasis>, kRowCount> FComputed{};
  // The meters whose averages filled rows: the report is theirs, whatever is connected.
  QStringList FMeters;
  // Per row, when «Добавить» filled it and the meter's averaging time then (s).
  struct TTaken {
    qint64 timeMs = 0;
    double averagingS = 0;
  };
  std::array<std::optional<TTaken>, kRowCount> FTaken{};
  double FAveragingS = 0;  // the last averaging time read
};

}  // namespace dravo
