// «Сеансы калибровки»: the calibration sessions the records store keeps, open and
// closed (every bench's when the lab's server is chosen and answers), found by meter and
// by the day they were opened; the chosen one's certificate saved or printed again from
// its record. The list is read on a pool thread.
#pragma once

#include <QList>
#include <QWidget>

#include "SessionView.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace dravo {

class TKalibrContext;
namespace records {
struct TSessionList;
}

class TForm_Sessions : public QWidget {
  Q_OBJECT
 public:
  // `owner` is the calibration window behind `k`.
  TForm_Sessions(TKalibrContext& k, QWidget* owner);

  QLineEdit* Edit_Sessions_Meter;  // exact; empty: every meter
  QDateEdit* Date_Sessions_From;
  QDateEdit* Date_Sessions_To;
  QPushButton* Button_Sessions_Find;
  QTableWidget* Table_Sessions;
  QLabel* Label_Sessions_Note;    // «Загрузка…», how many, the server away, a store that cannot be read
  QLabel* Label_Sessions_Result;  // the chosen session: damaged, still open, where its certificate went
  QPushButton* Button_Sessions_Certificate;
  QPushButton* Button_Sessions_Print;

  // Table columns.
  enum { kNumber, kMeter, kOpened, kUpdated, kOperator, kBench, kConclusion, kState, kColumns };
  // At most this many sessions are listed (the newest).
  static constexpr int kLimit = 1000;

  // Reads the list again with the filter as typed; it comes later, through the event loop.
  void Button_Sessions_FindClick();
  bool Loading() const { return FLoading; }
  // The chosen session; nullptr when none is.
  const records::TSessionView* Current() const;
  void Button_Sessions_CertificateClick();
  void Button_Sessions_PrintClick();
  // Writes the chosen session's certificate to NAME.pdf and NAME.csv; the result line says where.
  bool SaveCertificateTo(const QString& path);

 private:
  void Listed(const records::TSessionList& list);
  bool Save(const records::TSessionView& v, const QString& path);
  void ShowCurrent();
  void Say(const QString& text, bool ok);
  QChar Dec() const;

  TKalibrContext& F;
  QList<records::TSessionView> FViews;
  quint64 FLoad = 0;  // the latest read; an older one's result is dropped
  bool FLoading = false;
};

}  // namespace dravo
