// «Сеанс калибровки»: who calibrates, with which reference installation, in which
// medium and conditions, which meter (as on its nameplate, and as the program sees it).
// Values typed once are offered again next time; the document number is given when the
// session starts.
#pragma once

#include <QDialog>
#include <optional>

#include "Session.h"

class QLineEdit;

namespace dravo {

class TForm_Session : public QDialog {
  Q_OBJECT
 public:
  // `identity`: the connected meter as the program knows it.
  TForm_Session(const QString& identity, QWidget* parent);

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

  // "HOST-2026-0007": the bench's next number for this year, counted in the settings.
  static QString NextDocumentNumber(int year, bool take);

  void accept() override;

 private:
  void Remember() const;
  std::optional<session::THeader> FAccepted;

 public:
  const std::optional<session::THeader>& Accepted() const { return FAccepted; }
};

}  // namespace dravo
