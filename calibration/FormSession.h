// «Сеанс калибровки»: who calibrates, with which reference installation, in which
// medium and conditions, which meter (as on its nameplate, and as the program sees it).
// Values typed once are offered again next time; the document number is shown as it
// will be, and given (by the lab's server when there is one) when the session starts.
#pragma once

#include <QDialog>
#include <QFuture>
#include <optional>

#include "RecordService.h"
#include "Session.h"

class QLabel;
class QLineEdit;

namespace dravo {

class TForm_Session : public QDialog {
  Q_OBJECT
 public:
  // `identity`: the connected meter as the program knows it.
  TForm_Session(const QString& identity, records::TRecords& records, QWidget* parent);

  QLineEdit* Edit_Session_Operator;
  QLineEdit* Edit_Session_RefName;
  QLineEdit* Edit_Session_RefCert;
  QLineEdit* Edit_Session_RefCertDate;
  QLineEdit* Edit_Session_RefU;       // expanded uncertainty, %
  QLineEdit* Edit_Session_Medium;
  QLineEdit* Edit_Session_MediumT;    // °C
  QLineEdit* Edit_Session_MediumP;    // МПа
  QLineEdit* Edit_Session_AmbientT;   // °C
  QLineEdit* Edit_Session_Model;
  QLineEdit* Edit_Session_Serial;
  QLineEdit* Edit_Session_Identity;   // read-only

  // The header as typed, checked; nothing with a message shown (the dialog stays open).
  std::optional<session::THeader> Header();

  QLabel* Label_Session_Number;      // the number the session will get
  QLabel* Label_Session_NumberNote;  // shown when it is counted on this computer only

  // The bench's next number for `year`, worked out on a pool thread; with `take` given out.
  static QFuture<records::TNumber> NextDocumentNumber(records::TRecords& records, int year, bool take);
  // Why the number is this computer's own; empty when the lab's server gave it.
  static QString LocalNote(const records::TNumber& n);

  // Checks the header, then takes the number; the dialog closes once it is given.
  void accept() override;

 private:
  void Remember() const;
  void Taken(session::THeader h, const records::TNumber& n);
  std::optional<session::THeader> FAccepted;
  QString FNote;
  bool FTaking = false;
  records::TRecords& FRecords;

 public:
  const std::optional<session::THeader>& Accepted() const { return FAccepted; }
  // Why the accepted number is this computer's own; empty when the server gave it.
  QString NumberNote() const { return FNote; }
};

}  // namespace dravo
