// The calibration session's strip in the calibration window: its number and meter, its
// four steps as a checklist (as-found verification, adjustments, as-left verification,
// conclusion) and what the engineer does with it: take the verification tab's grid as
// one of the two verifications, save or print the certificate, close the session.
#pragma once

#include <QFrame>
#include <functional>
#include <optional>

#include "Session.h"

class QLabel;
class QPushButton;

class QBoxLayout;
class QGridLayout;
namespace dravo {

class TSessionKeeper;

class TSessionStrip : public QFrame {
  Q_OBJECT
 public:
  struct TLinks {
    // The verification tab's grid as judged now; nothing with why.
    std::function<std::optional<session::TVerification>(QString* why)> verification;
    // The meter connected now ("" when none).
    std::function<QString()> meterNow;
    std::function<QString()> dec;
  };
  TSessionStrip(TSessionKeeper& keeper, TLinks links, QWidget* parent);

  QLabel* Label_Session_Title;
  QLabel* Label_Session_Steps;  // the four steps, the one to do now in bold
  QLabel* Label_Session_Result;  // how the last action ended
  QPushButton* Button_Session_AsFound;
  QPushButton* Button_Session_AsLeft;
  QPushButton* Button_Session_Certificate;
  QPushButton* Button_Session_Print;
  QPushButton* Button_Session_Close;

  void Button_Session_AsFoundClick() { TakeVerification(true); }
  void Button_Session_AsLeftClick() { TakeVerification(false); }
  void Button_Session_CertificateClick();
  void Button_Session_PrintClick();
  void Button_Session_CloseClick();
  // Writes the certificate to NAME.pdf and NAME.csv; the result line says where.
  bool SaveCertificateTo(const QString& path);

  // Beside the tabs (a column: texts, then the buttons one under another) or above them
  // (texts and a block of buttons side by side).
  void SetSide(bool side);
  bool Side() const { return FSide; }
  // The column's width: the widest button, with the frame's margins.
  int SideWidth() const;

 private:
  void TakeVerification(bool asFound);
  void Refresh();
  void Say(const QString& text, bool ok);

  TSessionKeeper& FKeeper;
  TLinks FLinks;
  QString FShownId;  // the session the strip shows
  QBoxLayout* FTop = nullptr;
  QGridLayout* FButtons = nullptr;
  bool FSide = false;
};

}  // namespace dravo
