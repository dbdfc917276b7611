// The flow-rate calibration tab: the 13-point flow table and the coefficients A … D,
// read and written; point labels from Q Max; mirror fill; live Δt with the device's
// averaging, charted. The read, averaging-reset and live-sample handlers serve the
// verification tab as well.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CurveData.h"
#include "KalibrTab.h"
#include "ProtokolUSB.h"
#include "Records.h"

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace dravo {

class TLiveChart;
class TDeviceOp;
struct TConnection;
class TRashodAssist;

class TTabRashod : public TKalibrTab {
  Q_OBJECT
 public:
  static constexpr int kPoints = 13;

  explicit TTabRashod(TKalibrContext& f);

  // Coefficients (read-only), under "Коэффициенты калибровки расхода".
  QLineEdit* Edit_Rashod_A;
  QLineEdit* Edit_Rashod_B;
  QLineEdit* Edit_Rashod_C;
  QLineEdit* Edit_Rashod_D;
  QLineEdit* Edit_Q_Max;
  // Index k-1 is point k; object names "Label_Q_P_k", "Edit_Q_Etalon_k", "Edit_Q_Pribor_k".
  QLabel* Label_Q_P[kPoints];
  QLineEdit* Edit_Q_Etalon[kPoints];
  QLineEdit* Edit_Q_Pribor[kPoints];
  QLineEdit* Edit_Q_Kalibr_Ns;
  QLineEdit* Edit_Q_Kalibr_Ns_usred;
  QLineEdit* Edit_Q_Kalibr_time;
  QLabel* Label_Note;  // the red italic note under the table
  QLabel* Label_Rashod_Result;  // how the last read or save of the table ended

  QPushButton* Button_read_Rashod_Kf;
  QPushButton* Button_save_Rashod_Kf;
  QPushButton* Button_Show_Curve;  // "На графике"
  QPushButton* Button_Start_Rashod_kalibr;
  QPushButton* Button_Stop_Rashod_kalibr;
  QPushButton* Button_Reset_Q_Rashod_Kalibr;
  QPushButton* Button14;  // "Старт усред."
  QPushButton* Button13;  // "Стоп усред."
  QPushButton* Button_Reset_Rashod_kalibr;
  QToolButton* Button_Copy_Q_Rashod_Ns;
  QToolButton* Button_Copy_Q_Rashod_Ns_sred;
  QToolButton* Button_Copy_Q_Rashod_Time;

  // Pop-up menu of the 26 point edits: copy, paste, cut, separator, N1.
  QMenu* PopupMenu1;
  QAction* EditCopy1;
  QAction* EditPaste1;
  QAction* EditCut1;
  QAction* N1;  // "Заполнить зеркально расход"

  TLiveChart* Chart_Rashod_Kalibr;
  int Series_Rashod_Kalibr = 0;

  // The read or save of the table under way, from the click to its check.
  TDeviceOp* Op;
  // Steadiness marks, «Взять» per point, «Эталон сейчас» and «Предпросмотр».
  TRashodAssist* Assist;

  // Point labels from Q Max (percentages when Q Max <= 0).
  void Calc_Points_Rashod(float qMax);

  // Also the verification tab's "Прочитать": empties both tabs' table fields, then reads.
  void Button_read_Rashod_KfClick();
  void Button_save_Rashod_KfClick();
  void Button_Show_CurveClick();
  void Button_Start_Rashod_kalibrClick();
  void Button_Stop_Rashod_kalibrClick();
  void Button_Reset_Q_Rashod_KalibrClick();
  void Button14Click();  // polling on, then averaging start (38)
  void Button13Click();  // averaging stop (39); polling stays on
  // Also the verification tab's "Сброс усреднения" (37).
  void Button_Reset_Rashod_kalibrClick();
  void Button_Copy_Q_Rashod_NsClick();
  void Button_Copy_Q_Rashod_Ns_sredClick();
  void Button_Copy_Q_Rashod_TimeClick();
  // Mirror fill: opens the dialog (non-blocking); the fill runs when it is answered.
  void N1Click();

  // The mirror-fill dialog, opened without blocking. `done` receives 0 (cancel or
  // closed), 1 (forward half from the reverse half) or 2 (reverse half from the forward
  // half). Returns the open dialog; it deletes itself when closed.
  QDialog* ShowDialog_MirrorFill(std::function<void(int)> done);
  // The fill itself for a dialog answer (0 changes nothing).
  void MirrorFill(int result);

  // What "Сохранить" sends: the seven paced blocks, then the read-back.
  static TRequestSeq SaveSequence(float qMax, const float etalon[kPoints], const float pribor[kPoints]);
  // Q Max, the 13 references and the 13 Δt fields, in the order the table is written.
  void AllFields(QLineEdit* out[1 + 2 * kPoints]) const;
  // The connections those fields' values came from (Origin.h).
  static std::vector<TConnection> Origins(QLineEdit* const fields[1 + 2 * kPoints]);

  // Puts an earlier table (Q Max, 13 references, 13 Δt) into the fields and saves it,
  // checked, into `meter` only. Another count of values changes nothing.
  void Restore(const std::vector<float>& table, const QString& meter);

  // Link records; the live sample and averages are routed by the two polling flags.
  void OnPortRx_Rashod_Kf(const TQ_Rashod_Kf& q);
  void OnPortRx_Rashod_Kalibr(const TQ_kalibr_Rashod& q);

  // The fields as the curve window takes them; on a bad field, nothing and `error`
  // names the field.
  std::optional<TFormCurveCreateData> CurveCreateData(QString* error) const;

 private:
  // After any question about empty fields; a restore names the meter the values are of.
  // `fitAccepted`: the operator has said yes to points that stand out of the curve.
  void SaveTable(const QString& meter = {}, bool fitAccepted = false);
  QLineEdit* MenuEdit() const;
  QLineEdit* FMenuEdit = nullptr;  // the point edit the pop-up menu was opened on
};

}  // namespace dravo
