/*
 * Lets an engineer read a meter's flow calibration table, edit or mirror it and write it back,
 * with live Δt samples plotted beside it. Requests go out through Op as sequences; decoded answers
 * come back to the OnPortRx handlers, which fill the edits and note the connection the values came
 * from. The table travels as one flat list, Q Max, then the Etalon column, then the Pribor column,
 * and saving, restoring and the read-back check rely on that order. A save from the button goes
 * through port, origin, empty-field, parsing, refusal and fit checks before Op starts it. The
 * polling switch in F decides whether live samples are taken at all.
 */
#include "TabRashod.h"

#include <QPointer>

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "CubicFit.h"
#include "DeviceOp.h"
#include "KalibrContext.h"
#include "FormShowCurve.h"
#include "History.h"
#include "LiveChart.h"
#include "NumberText.h"
#include "Origin.h"
#include "RashodAssist.h"
#include "RashodMath.h"
#include "SaveCheck.h"
#include "SteadyMark.h"
#include "TwoPoint.h"
#include "UiKit.h"

namespace dravo {

namespace {

// Q and S convert as UTF-8 in both directions, so Cyrillic labels and messages survive the trip
// through the helpers that work on std::string.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The parent owns the button. No position is set here, so a button on the fixed panel needs a
// setGeometry call, while one on the chart side is placed by its layout.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setGeometry(x, y, w, h);
  return l;
}

QToolButton* MakeCopyButton(QWidget* parent, const char* name, int x, int y) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(ui::CopyPicture());
  b->setToolTip(QStringLiteral("Скопировать в буфер"));
  b->setGeometry(x, y, 31, 31);
  return b;
}

}  // namespace

// Build order matters: Op is given buttons and a label that must already exist, Assist receives
// this tab once the panel's edits are made, and the closing Calc_Points_Rashod call writes to
// labels created in the point loop.
TTabRashod::TTabRashod(TKalibrContext& f) : TKalibrTab(f, QStringLiteral("TabSheet_Rashod")) {
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  // Control panel on the left, fixed design positions.
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel_Rashod"));
  panel->setFixedWidth(460);  // room for «время усреднения (сек)» whole, in wider fonts too
  lay->addWidget(panel);

  auto* title = MakeLabel(panel, QStringLiteral("Label_Rashod_Kf"), QStringLiteral("Коэффициенты калибровки расхода"),
                          8, 4, 400, 17);
  title->setFont(ui::PxFont(13, true));
  // Two rows of two, each label beside its box: a coefficient's 15 significant digits
  // and its exponent are shown whole.
  QLineEdit** kf[4] = {&Edit_Rashod_A, &Edit_Rashod_B, &Edit_Rashod_C, &Edit_Rashod_D};
  const char* kfName[4] = {"A", "B", "C", "D"};
  // Right edge of the widest coefficient column, collected in the loop because the box width
  // depends on the font; the curve button takes what is left of the panel.
  int kfRight = 0;
  for (int i = 0; i < 4; ++i) {
    const QString name = QStringLiteral("Edit_Rashod_") + QLatin1String(kfName[i]);
    QLineEdit* e = *kf[i] = ui::MakeLabeledEdit(panel, name, QLatin1String(kfName[i]), 0, 0, 76, true);
    e->setFont(ui::PxFont(12));
    // Measured from the widest coefficient text instead of a fixed number, so a change of font
    // cannot cut off the exponent.
    const int w = ui::EditWidthFor(e, twopoint::WidestCoefficient(QStringLiteral(",")));
    // i % 2 picks the column and i / 2 the row: C, with i = 2, lands at x = 22, y = 53, directly
    // under A.
    const int x = 22 + (i % 2) * (w + 24), y = 26 + (i / 2) * 27;
    e->setGeometry(x, y, w, 25);
    if (auto* l = panel->findChild<QLabel*>(name + QStringLiteral(".EditLabel"))) l->setGeometry(x - 14, y, 12, 25);
    kfRight = std::max(kfRight, x + w);
  }
  Button_Show_Curve = MakeButton(panel, "Button_Show_Curve", QStringLiteral("На графике"));
  // Spans both coefficient rows: the second starts at 53 and is 25 high, ending at 78, which is 26
  // + 52. The width runs from 8 px after the boxes to x = 452.
  Button_Show_Curve->setGeometry(kfRight + 8, 26, 452 - kfRight - 8, 52);

  Edit_Q_Max = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Max"), QStringLiteral("Q Max (кг/ч)"), 8, 98, 150,
                                   false);
  Button_read_Rashod_Kf = MakeButton(panel, "Button_read_Rashod_Kf", QStringLiteral("Прочитать"));
  Button_read_Rashod_Kf->setGeometry(196, 98, 100, 31);
  Button_save_Rashod_Kf = MakeButton(panel, "Button_save_Rashod_Kf", QStringLiteral("Сохранить"));
  Button_save_Rashod_Kf->setGeometry(306, 98, 104, 31);

  MakeLabel(panel, QStringLiteral("Label_Q_Points"), QStringLiteral("точки проливки"), 8, 136, 104, 16);
  MakeLabel(panel, QStringLiteral("Label_Q_Etalon"), QStringLiteral("Проливная (кг/ч)"), 120, 136, 120, 16);
  MakeLabel(panel, QStringLiteral("Label_Q_Pribor"), QStringLiteral("Δt (нс)"), 246, 136, 120, 16);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  EditCopy1 = PopupMenu1->addAction(QStringLiteral("Копировать"));
  EditCopy1->setObjectName(QStringLiteral("EditCopy1"));
  EditCopy1->setShortcut(QKeySequence::Copy);
  EditPaste1 = PopupMenu1->addAction(QStringLiteral("Вставить"));
  EditPaste1->setObjectName(QStringLiteral("EditPaste1"));
  EditPaste1->setShortcut(QKeySequence::Paste);
  EditCut1 = PopupMenu1->addAction(QStringLiteral("Вырезать"));
  EditCut1->setObjectName(QStringLiteral("EditCut1"));
  EditCut1->setShortcut(QKeySequence::Cut);
  PopupMenu1->addSeparator();
  N1 = PopupMenu1->addAction(QStringLiteral("Заполнить зеркально расход"));
  N1->setObjectName(QStringLiteral("N1"));
  // The menu's shortcuts are shown only; the edits handle the keys themselves.
  for (QAction* a : {EditCopy1, EditPaste1, EditCut1}) a->setShortcutContext(Qt::WidgetShortcut);

  // One menu serves all the table's edits, so the edit it was opened on has to be remembered.
  // Moving the focus there as well makes MenuEdit pick the same edit, and the popup reason keeps
  // its selection for copying or cutting.
  const auto withMenu = [this](QLineEdit* e) {
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(e, &QLineEdit::customContextMenuRequested, this, [this, e](const QPoint& pos) {
      FMenuEdit = e;
      e->setFocus(Qt::PopupFocusReason);
      // The enabled states are worked out at each opening, since they depend on this edit's
      // selection and on what the clipboard holds at that moment.
      EditCopy1->setEnabled(e->hasSelectedText());
      EditCut1->setEnabled(e->hasSelectedText() && !e->isReadOnly());
      EditPaste1->setEnabled(!e->isReadOnly() && !QGuiApplication::clipboard()->text().isEmpty());
      PopupMenu1->popup(e->mapToGlobal(pos));
    });
  };
  for (int k = 0; k < kPoints; ++k) {
    const QString n = QString::number(k + 1);
    // Rows are 23 px apart and the boxes 22 px high. Object names count from 1 and the arrays from
    // 0: k = 2 gives y = 200 and the name ending in 3.
    const int y = 154 + 23 * k;
    Label_Q_P[k] = MakeLabel(panel, QStringLiteral("Label_Q_P_") + n, QString::fromUtf8(kRashodPercentLabel[k]), 8, y,
                             108, 22);
    Edit_Q_Etalon[k] = new QLineEdit(panel);
    Edit_Q_Etalon[k]->setObjectName(QStringLiteral("Edit_Q_Etalon_") + n);
    Edit_Q_Etalon[k]->setGeometry(120, y, 120, 22);  // narrowed for the «Взять» buttons
    Edit_Q_Pribor[k] = new QLineEdit(panel);
    Edit_Q_Pribor[k]->setObjectName(QStringLiteral("Edit_Q_Pribor_") + n);
    Edit_Q_Pribor[k]->setGeometry(246, y, 120, 22);
    withMenu(Edit_Q_Etalon[k]);
    withMenu(Edit_Q_Pribor[k]);
  }

  Label_Note = MakeLabel(panel, QStringLiteral("Label_Note"),
                         QStringLiteral("* для того чтобы изменения вступили в силу - необходимо запустить "
                                        "процедуру пересчета коэффициентов!"),
                         8, 455, 402, 30);
  Label_Note->setWordWrap(true);
  QFont noteFont = Label_Note->font();
  noteFont.setItalic(true);
  Label_Note->setFont(noteFont);
  QPalette pal = Label_Note->palette();
  pal.setColor(QPalette::WindowText, Qt::red);
  Label_Note->setPalette(pal);

  Edit_Q_Kalibr_Ns = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Kalibr_Ns"), QStringLiteral("Δt (нс) текущее"),
                                         8, 511, 98, true);
  Button_Copy_Q_Rashod_Ns = MakeCopyButton(panel, "Button_Copy_Q_Rashod_Ns", 108, 511);
  Edit_Q_Kalibr_Ns_usred = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Kalibr_Ns_usred"),
                                               QStringLiteral("Δt (нс) среднее"), 146, 511, 98, true);
  Button_Copy_Q_Rashod_Ns_sred = MakeCopyButton(panel, "Button_Copy_Q_Rashod_Ns_sred", 246, 511);
  Edit_Q_Kalibr_time = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Kalibr_time"),
                                           QStringLiteral("время усреднения (сек)"), 284, 511, 92, true);
  Button_Copy_Q_Rashod_Time = MakeCopyButton(panel, "Button_Copy_Q_Rashod_Time", 378, 511);

  Button_Reset_Rashod_kalibr = MakeButton(panel, "Button_Reset_Rashod_kalibr", QStringLiteral("Сброс усреднения"));
  Button_Reset_Rashod_kalibr->setGeometry(8, 551, 130, 28);
  Button14 = MakeButton(panel, "Button14", QStringLiteral("Старт усред."));
  Button14->setGeometry(146, 551, 120, 28);
  Button13 = MakeButton(panel, "Button13", QStringLiteral("Стоп усред."));
  Button13->setGeometry(284, 551, 126, 28);

  Label_Rashod_Result = ui::MakeScrolledText(panel, QStringLiteral("Label_Rashod_Result"), QRect(8, 585, 444, 32));
  Label_Rashod_Result->setFont(ui::PxFont(12));
  // Bottom of the result text, 585 + 32, plus a 4 px margin: 621 px. The panel's children sit at
  // fixed positions, so without this minimum a low window could cut off the last rows.
  panel->setMinimumHeight(585 + 32 + 4);
  // From here on the read and save buttons and the result line are registered with Op, which the
  // handlers ask through Busy() before they start anything.
  Op = new TDeviceOp(F.Dm(), F.Records(), this);
  Op->AddButton(Button_read_Rashod_Kf);
  Op->AddButton(Button_save_Rashod_Kf);
  Op->AddResultLabel(Label_Rashod_Result);

  // The chart fills the rest; its buttons run along its top edge.
  auto* right = new QWidget(this);
  auto* rlay = new QVBoxLayout(right);
  rlay->setContentsMargins(0, 0, 0, 0);
  rlay->setSpacing(0);
  auto* top = new QHBoxLayout;
  Button_Reset_Q_Rashod_Kalibr = MakeButton(right, "Button_Reset_Q_Rashod_Kalibr", QStringLiteral("Сброс графика"));
  Button_Start_Rashod_kalibr = MakeButton(right, "Button_Start_Rashod_kalibr", QStringLiteral("Старт опрос"));
  Button_Stop_Rashod_kalibr = MakeButton(right, "Button_Stop_Rashod_kalibr", QStringLiteral("Стоп опрос"));
  top->addWidget(Button_Reset_Q_Rashod_Kalibr);
  top->addStretch(1);
  top->addWidget(Button_Start_Rashod_kalibr);
  top->addWidget(Button_Stop_Rashod_kalibr);
  rlay->addLayout(top);
  Assist = new TRashodAssist(*this, F, panel);
  rlay->addWidget(Assist->Strip);
  Chart_Rashod_Kalibr = new TLiveChart(right, QStringLiteral("Chart_Rashod_Kalibr"));
  // The returned index identifies the curve in later Append and Clear calls on this chart.
  Series_Rashod_Kalibr = Chart_Rashod_Kalibr->AddSeries(QStringLiteral("Series_Rashod_Kalibr"), QStringLiteral("Δt(нс)"));
  rlay->addWidget(Chart_Rashod_Kalibr, 1);
  lay->addWidget(right, 1);

  connect(Button_read_Rashod_Kf, &QPushButton::clicked, this, &TTabRashod::Button_read_Rashod_KfClick);
  connect(Button_save_Rashod_Kf, &QPushButton::clicked, this, &TTabRashod::Button_save_Rashod_KfClick);
  connect(Button_Show_Curve, &QPushButton::clicked, this, &TTabRashod::Button_Show_CurveClick);
  connect(Button_Start_Rashod_kalibr, &QPushButton::clicked, this, &TTabRashod::Button_Start_Rashod_kalibrClick);
  connect(Button_Stop_Rashod_kalibr, &QPushButton::clicked, this, &TTabRashod::Button_Stop_Rashod_kalibrClick);
  connect(Button_Reset_Q_Rashod_Kalibr, &QPushButton::clicked, this, &TTabRashod::Button_Reset_Q_Rashod_KalibrClick);
  connect(Button14, &QPushButton::clicked, this, &TTabRashod::Button14Click);
  connect(Button13, &QPushButton::clicked, this, &TTabRashod::Button13Click);
  connect(Button_Reset_Rashod_kalibr, &QPushButton::clicked, this, &TTabRashod::Button_Reset_Rashod_kalibrClick);
  connect(Button_Copy_Q_Rashod_Ns, &QToolButton::clicked, this, &TTabRashod::Button_Copy_Q_Rashod_NsClick);
  connect(Button_Copy_Q_Rashod_Ns_sred, &QToolButton::clicked, this, &TTabRashod::Button_Copy_Q_Rashod_Ns_sredClick);
  connect(Button_Copy_Q_Rashod_Time, &QToolButton::clicked, this, &TTabRashod::Button_Copy_Q_Rashod_TimeClick);
  // The target is looked up when the action fires, not when the menu opens, so the shared actions
  // follow the focus. MenuEdit may give null, hence the check in each of the three.
  connect(EditCopy1, &QAction::triggered, this, [this] {
    if (QLineEdit* e = MenuEdit()) e->copy();
  });
  connect(EditPaste1, &QAction::triggered, this, [this] {
    if (QLineEdit* e = MenuEdit()) e->paste();
  });
  connect(EditCut1, &QAction::triggered, this, [this] {
    if (QLineEdit* e = MenuEdit()) e->cut();
  });
  connect(N1, &QAction::triggered, this, &TTabRashod::N1Click);

  // Until a table is read or restored, the labels are those for a Q Max of 0.
  Calc_Points_Rashod(0);
}

// Only the point table's edits are matched. With the focus in Q Max, for instance, the loop finds
// nothing and the remembered edit is used.
QLineEdit* TTabRashod::MenuEdit() const {
  // The edit that has the focus, as the standard edit actions work; else the one the
  // menu was opened on.
  if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
    for (int k = 0; k < kPoints; ++k)
      if (e == Edit_Q_Etalon[k] || e == Edit_Q_Pribor[k]) return e;
  }
  return FMenuEdit;
}

// Rewrites the point labels for the given Q Max. The label texts are more than decoration:
// SaveTable and CurveCreateData put them into error messages, and SaveTable also into the names of
// the sent values.
void TTabRashod::Calc_Points_Rashod(float qMax) {
  const auto labels = RashodPointLabels(qMax, S(F.Dec()));
  for (int k = 0; k < kPoints; ++k) Label_Q_P[k]->setText(Q(labels[k]));
}

// Sends the request and returns; the edits are filled later by OnPortRx_Rashod_Kf, once for the
// coefficients and once for the table. The busy and port checks come before the clearing, so a
// refused click leaves the typed values alone.
void TTabRashod::Button_read_Rashod_KfClick() {
  if (Op->Busy()) return;
  // Without a meter the typed table stays: nothing would replace it.
  if (!F.Dm().EnsurePort()) {
    Op->ShowResult(QStringLiteral("Не прочитано: прибор не найден."), false);
    return;
  }
  // Emptied when the read goes out, so a field the answer does not fill is not taken
  // for the meter's.
  F.SetPoverkaQMax({});
  // The coefficients are not part of AllFields, so they are emptied here on their own, together
  // with their recorded origin. A blank box must not go on counting as a value from some meter.
  for (QLineEdit* e : {Edit_Rashod_A, Edit_Rashod_B, Edit_Rashod_C, Edit_Rashod_D}) {
    e->clear();
    origin::Clear(e);
  }
  QLineEdit* fields[1 + 2 * kPoints];
  AllFields(fields);
  for (QLineEdit* e : fields) entry::Clear(e);
  TRequestSeq s;
  s.Read(R_Rashod_Kf);
  s.Read(RW_Rashod);
  Op->StartRead(std::move(s));
}

// Settles whose table this is and what blank fields mean, then hands over to SaveTable, which
// parses and sends. Blank fields lead to a question, and the save then continues from its callback
// after this method has returned.
void TTabRashod::Button_save_Rashod_KfClick() {
  if (Op->Busy()) return;
  if (!F.Dm().EnsurePort()) {
    Op->ShowResult(QStringLiteral("Не записано: прибор не найден."), false);
    return;
  }
  QLineEdit* fields[1 + 2 * kPoints];
  AllFields(fields);
  // Another meter's table is refused before any question about it.
  if (Op->Refuse(Origins(fields))) return;
  // Counts fields that are blank after trimming, so one holding only spaces counts as empty too.
  int empty = 0;
  for (QLineEdit* e : fields) empty += e->text().trimmed().isEmpty() ? 1 : 0;
  if (empty == 0) {
    SaveTable();
    return;
  }
  // Empty fields are written as 0; after a read that got no answer that would zero the
  // meter, so the engineer says so first.
  Op->BeginAsk();
  // The answer arrives later, when the tab may already be destroyed. The guarded pointer turns
  // null in that case, and both callbacks check it before touching anything.
  QPointer<TTabRashod> self(this);
  ui::Confirm(
      this, Q(EmptyFieldsQuestion(empty)),
      [self] {
        if (!self) return;
        self->Op->EndAsk();
        // The list is collected anew because the outer array is a local of a method that has
        // ended. Blankness is tested again too, so a field filled in the meantime keeps its text
        // instead of becoming 0.
        QLineEdit* again[1 + 2 * kPoints];
        self->AllFields(again);
        for (QLineEdit* e : again)
          if (e->text().trimmed().isEmpty()) e->setText(QStringLiteral("0"));
        self->SaveTable();
      },
      [self] {
        // A refusal only closes the question opened by BeginAsk; the fields stay blank and nothing
        // is sent.
        if (self) self->Op->EndAsk();
      });
}

// Reached from the save button, from Restore and from its own fit question. A non-empty meter
// marks a restore, which skips the fit question and passes no field origins; fitAccepted marks the
// second pass, after the engineer agreed to write a doubtful table.
void TTabRashod::SaveTable(const QString& meter, bool fitAccepted) {
  // Checked again although the button handler has done so: a question may have stood open in
  // between, and Restore comes here without any port check of its own.
  if (!F.Dm().EnsurePort()) {
    Op->ShowResult(QStringLiteral("Не записано: прибор не найден."), false);
    return;
  }
  QLineEdit* fields[1 + 2 * kPoints];
  AllFields(fields);
  // Everything is parsed before anything is sent: a half-written table helps nobody.
  float v[1 + 2 * kPoints];
  std::vector<TSentValue> sent;
  for (int i = 0; i < 1 + 2 * kPoints; ++i) {
    const QString text = fields[i]->text();
    const auto x = entry::Value(fields[i]);
    QString label;
    // The default describes index 0, Q Max, which has no point number and no label; the branch
    // below replaces it for the two columns.
    TRashodField fld{TRashodColumn::QMax};
    if (i > 0) {
      // Both columns fold onto the same point numbers: i = 1 gives k = 0 in Etalon, and i =
      // kPoints + 1 gives k = 0 again, now in Pribor. Messages count points from 1, hence k + 1.
      const int k = (i - 1) % kPoints;
      fld = {i <= kPoints ? TRashodColumn::Etalon : TRashodColumn::Pribor, k + 1};
      label = Label_Q_P[k]->text();
    }
    // The first field that does not parse ends the save with a message quoting its text, before
    // anything has been handed to Op.
    if (!x) {
      ui::ShowMessage(this, Q(RashodBadFieldMessage(fld, S(label), S(text))));
      return;
    }
    v[i] = *x;
    // Pushed in AllFields order, so entry i here, v[i] and element i of the list built by
    // save.values all mean the same field.
    sent.push_back({RashodFieldName(i, S(label)), *x, history::ValueQuantity(QString::fromLatin1(history::kRashod), size_t(i))});
  }
  // Unlike the parsing above, which stops at the first bad field, this reports the refused values
  // together in one message.
  if (const auto bad = RefusedValues(TDeviceOp::Bound(sent)); !bad.empty()) {
    ui::ShowMessage(this, Q(RefusedValuesMessage(bad, S(F.Dec()))));
    return;
  }
  // A table whose points disagree with each other is most likely mistyped; the meter
  // would bend its curve towards them. A restore writes back what a meter held, as it was.
  if (meter.isEmpty() && !fitAccepted) {
    // The pointers split v into its parts: Etalon starts at 1, Pribor at 1 + kPoints, and v[0] is
    // Q Max.
    const TFitPreview p = PreviewFit(v + 1, v + 1 + kPoints, v[0]);
    // The question is asked only when a fit was obtained and it singles out points. A table that
    // gives no usable fit is not held up here.
    if (p.verdict == TFitVerdict::Ok && !p.suspects.empty()) {
      QStringList named;
      // Suspects are array indices, so index 2 is shown as point 3, followed by its label.
      for (int k : p.suspects) named << QStringLiteral("%1 (%2)").arg(k + 1).arg(Label_Q_P[k]->text());
      const QString text =
          (p.suspects.size() == 1 ? QStringLiteral("Точка %1 заметно отходит от кривой остальных точек")
                                  : QStringLiteral("Точки %1 заметно отходят от кривой остальных точек"))
              .arg(named.join(QStringLiteral(", "))) +
          QStringLiteral(": возможно, ошибка ввода (см. «Предпросмотр»). Записать таблицу в прибор?");
      // Agreement runs SaveTable again from the top, so the fields are read and parsed afresh and
      // the values written are those on screen at that moment. The true flag keeps the same
      // question from coming back.
      Op->AskFirst(this, text, [this] { SaveTable({}, true); });
      return;
    }
  }
  // What the meter holds is read first, for the history and against the untouched
  // fields; the read-back (the second read after the seven blocks) is checked value
  // by value.
  TDeviceOp::TSave save;
  save.block = RW_Rashod;
  AppendRashodTableWrite(save.after, v[0], v + 1, v + 1 + kPoints);
  // Must be taken before the reads are appended, while the sequence holds nothing but write
  // frames.
  save.writeFrames = save.after.size();
  save.after.Read(R_Rashod_Kf);
  // Position of the table read that follows, which is the answer to compare. With seven write
  // frames, the coefficient read sits at 7 and this index is 8; a request inserted between this
  // line and the next read would make it point at the wrong answer.
  save.checkIndex = save.after.size();
  save.after.Read(RW_Rashod);
  // Copies the pointers out of the local array, which is gone by the time the answers arrive.
  save.fields = QList<QLineEdit*>(fields, fields + 1 + 2 * kPoints);
  for (QLineEdit* e : save.fields) save.shown.push_back(entry::Shown(e));
  if (meter.isEmpty()) save.from = Origins(fields);  // a restore's values are the record's
  save.sent = std::move(sent);
  // Turns a decoded answer into the list that is compared with save.sent. Coefficient answers
  // share the type TQ_Rashod_Kf with table answers, so those with Kf set give nothing, as does any
  // other type.
  save.values = [](const TDecoded& d) -> std::optional<std::vector<float>> {
    const auto* q = std::get_if<TQ_Rashod_Kf>(&d);
    if (!q || q->Kf) return std::nullopt;
    // Filled in AllFields order; another order would set the meter's values against the wrong sent
    // ones.
    std::vector<float> held(1 + 2 * kPoints);
    held[0] = q->Q_Max_Float;
    for (int k = 0; k < kPoints; ++k) {
      held[size_t(1 + k)] = q->Etalon_Float[k];
      held[size_t(1 + kPoints + k)] = q->Pribor_Float[k];
    }
    return held;
  };
  save.lostText = RashodLinkLostMessage;
  save.okText = QStringLiteral("Записано и проверено: прибор хранит новую таблицу.");
  save.kind = QString::fromLatin1(history::kRashod);
  save.meter = meter;
  Op->StartSave(std::move(save));
}

// Puts a stored table into the edits and saves it at once. The list must be in AllFields order;
// one of the wrong length, or a call while Op is busy, is dropped without a message. The edits are
// filled before SaveTable checks the port, so they show the stored table even when no meter is
// found.
void TTabRashod::Restore(const std::vector<float>& table, const QString& meter) {
  if (table.size() != size_t(1 + 2 * kPoints) || Op->Busy()) return;
  QLineEdit* fields[1 + 2 * kPoints];
  AllFields(fields);
  for (int i = 0; i < 1 + 2 * kPoints; ++i) {
    QString text = history::FloatText(table[size_t(i)]);
    // The decimal point is swapped for the separator in use: with a comma, 12.5 is shown as
    // "12,5".
    text.replace(u'.', F.Dec());
    entry::SetTyped(fields[i], text);  // the shortest text that reads back to the same float
  }
  // Goes before the save, because SaveTable takes the point names from these labels and they
  // should match the restored Q Max.
  Calc_Points_Rashod(table[0]);
  SaveTable(meter);
}

// Defines the order the rest depends on: Q Max at 0, Etalon points from 1, Pribor points from 1 +
// kPoints. A change here must be matched in SaveTable's index arithmetic, in save.values and in
// the lists given to Restore.
void TTabRashod::AllFields(QLineEdit* out[1 + 2 * kPoints]) const {
  out[0] = Edit_Q_Max;
  for (int k = 0; k < kPoints; ++k) {
    out[1 + k] = Edit_Q_Etalon[k];
    out[1 + kPoints + k] = Edit_Q_Pribor[k];
  }
}

// One connection per field, in the same order as the fields, so an entry can be traced back to its
// edit.
std::vector<TConnection> TTabRashod::Origins(QLineEdit* const fields[1 + 2 * kPoints]) {
  std::vector<TConnection> from;
  for (int i = 0; i < 1 + 2 * kPoints; ++i) from.push_back(origin::Of(fields[i]));
  return from;
}

// Builds the same frames in the same order as SaveTable puts into save.after: the table writes,
// then the coefficient read, then the table read. It only returns the sequence and sends nothing.
TRequestSeq TTabRashod::SaveSequence(float qMax, const float etalon[kPoints], const float pribor[kPoints]) {
  TRequestSeq s;
  AppendRashodTableWrite(s, qMax, etalon, pribor);
  s.Read(R_Rashod_Kf);
  s.Read(RW_Rashod);
  return s;
}

// Collects the table and the coefficients from the edits as they stand, unsaved changes included.
// It gives up at the first field that does not parse, going through Q Max, the Etalon column, the
// Pribor column and then A to D; error may be null if the caller needs no text.
std::optional<TFormCurveCreateData> TTabRashod::CurveCreateData(QString* error) const {
  TFormCurveCreateData d;
  const auto parse = [&](QLineEdit* e, float& out, const TRashodField& fld, const QString& label) {
    const auto x = entry::Value(e);
    if (x) out = *x;
    else if (error) *error = Q(RashodBadFieldMessage(fld, S(label), S(e->text())));
    return x.has_value();
  };
  if (!parse(Edit_Q_Max, d.Qmax, {TRashodColumn::QMax}, {})) return std::nullopt;
  for (int k = 0; k < kPoints; ++k)
    if (!parse(Edit_Q_Etalon[k], d.Et[k], {TRashodColumn::Etalon, k + 1}, Label_Q_P[k]->text())) return std::nullopt;
  for (int k = 0; k < kPoints; ++k)
    if (!parse(Edit_Q_Pribor[k], d.Pr[k], {TRashodColumn::Pribor, k + 1}, Label_Q_P[k]->text())) return std::nullopt;
  QLineEdit* kf[4] = {Edit_Rashod_A, Edit_Rashod_B, Edit_Rashod_C, Edit_Rashod_D};
  float* dst[4] = {&d.A, &d.B, &d.C, &d.D};
  // The letter for the message comes from the index: i = 2 gives 'C'.
  for (int i = 0; i < 4; ++i)
    if (!parse(kf[i], *dst[i], {TRashodColumn::Coefficient, 0, char('A' + i)}, {})) return std::nullopt;
  return d;
}

void TTabRashod::Button_Show_CurveClick() {
  QString error;
  const auto d = CurveCreateData(&error);
  // Each failing return of CurveCreateData goes through its parse helper, which sets the text, so
  // there is a message to show here.
  if (!d) {
    ui::ShowMessage(this, error);
    return;
  }
  auto* w = new TForm_Show_Curve(window());  // a window of its own, freed when closed
  w->Initialize(*d);
  w->show();
}

// The switch lives in the shared context, and OnPortRx_Rashod_Kalibr drops samples while it is
// off.
void TTabRashod::Button_Start_Rashod_kalibrClick() { F.Opros_Rashod_Kalibr_enable = true; }
void TTabRashod::Button_Stop_Rashod_kalibrClick() { F.Opros_Rashod_Kalibr_enable = false; }
// Empties the plotted series only; the averaging in the meter has its own command, CMD_SredReset.
void TTabRashod::Button_Reset_Q_Rashod_KalibrClick() { Chart_Rashod_Kalibr->Clear(Series_Rashod_Kalibr); }

void TTabRashod::Button14Click() {
  F.Opros_Rashod_Kalibr_enable = true;  // also with the port closed: the averages get polled
  F.SendSredCommand(CMD_SredStart, this);
}
// Leaves polling switched on, so averages that arrive after the stop are still shown.
void TTabRashod::Button13Click() { F.SendSredCommand(CMD_SredStop, this); }
void TTabRashod::Button_Reset_Rashod_kalibrClick() { F.SendSredCommand(CMD_SredReset, this); }

void TTabRashod::Button_Copy_Q_Rashod_NsClick() { F.CopyLive(Edit_Q_Kalibr_Ns); }
void TTabRashod::Button_Copy_Q_Rashod_Ns_sredClick() { F.CopyLive(Edit_Q_Kalibr_Ns_usred); }
void TTabRashod::Button_Copy_Q_Rashod_TimeClick() { F.CopyLive(Edit_Q_Kalibr_time); }

// The dialog does not block: this returns at once, and the table changes only when the callback
// brings the answer.
void TTabRashod::N1Click() {
  ShowDialog_MirrorFill([this](int result) { MirrorFill(result); });
}

// Returns while the dialog is still open and reports the choice through done. The dialog deletes
// itself on closing, so the returned pointer must not be kept beyond that.
QDialog* TTabRashod::ShowDialog_MirrorFill(std::function<void(int)> done) {
  auto* dlg = new QDialog(this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  dlg->setObjectName(QStringLiteral("Dialog_MirrorFill"));
  dlg->setWindowTitle(QStringLiteral("Подтверждение"));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  // Laid out, not placed: the question and the answers whole at any scale and font.
  auto* lay = new QVBoxLayout(dlg);
  lay->setContentsMargins(20, 20, 20, 16);
  lay->setSpacing(12);
  auto* label = new QLabel(QStringLiteral("Зеркально заполнить часть таблицы калибровки"), dlg);
  label->setObjectName(QStringLiteral("Label_MirrorFill"));
  lay->addWidget(label);
  auto* yes = MakeButton(dlg, "Button_Yes", QStringLiteral("Обратный расход по прямому"));
  auto* no = MakeButton(dlg, "Button_No", QStringLiteral("Прямой расход по обратному"));
  auto* cancel = MakeButton(dlg, "Button_Cancel", QStringLiteral("Отмена"));
  for (QPushButton* b : {yes, no}) {
    b->setMinimumHeight(25);
    lay->addWidget(b);
  }
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  cancel->setMinimumHeight(25);
  row->addWidget(cancel);
  lay->addLayout(row);
  lay->setSizeConstraint(QLayout::SetFixedSize);
  // Cancel comes first in the tab order and has both the focus and the default role, so a hasty
  // Enter leaves the table as it is.
  QWidget::setTabOrder(cancel, yes);
  QWidget::setTabOrder(yes, no);
  cancel->setDefault(true);
  cancel->setFocus();
  connect(yes, &QPushButton::clicked, dlg, [dlg] { dlg->done(MirrorReverseFromForward); });
  connect(no, &QPushButton::clicked, dlg, [dlg] { dlg->done(MirrorForwardFromReverse); });
  connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->done(MirrorCancel); });
  // Closing the window or pressing Esc also ends here with a result of its own, so anything but
  // the two fill directions is passed on as MirrorCancel. With this as the context object, a
  // destroyed tab is not called back.
  connect(dlg, &QDialog::finished, this, [done = std::move(done)](int r) {
    if (done) done(r == MirrorForwardFromReverse || r == MirrorReverseFromForward ? r : MirrorCancel);
  });
  dlg->adjustSize();
  // Subtracting the dialog's own centre gives its top-left corner: with the window centred at
  // (500, 400) and a 300 × 200 dialog, it goes to (351, 301). The size must be final by then,
  // hence adjustSize first.
  dlg->move(window()->geometry().center() - dlg->rect().center());
  dlg->open();
  return dlg;
}

// Works on the texts in the edits and changes only those; the meter sees the result after a save.
// Any result other than the two directions leaves the table untouched.
void TTabRashod::MirrorFill(int result) {
  if (result != MirrorForwardFromReverse && result != MirrorReverseFromForward) return;
  std::array<std::string, kRashodPoints> et, pr;
  for (int k = 0; k < kPoints; ++k) {
    et[k] = S(Edit_Q_Etalon[k]->text());
    pr[k] = S(Edit_Q_Pribor[k]->text());
  }
  const auto o = RashodMirrorFill(result, et, pr, S(F.Dec()));
  // Points in the result count from 1: point 3 with pribor set goes to Edit_Q_Pribor[2].
  for (const auto& s : o.sets) (s.pribor ? Edit_Q_Pribor : Edit_Q_Etalon)[s.point - 1]->setText(Q(s.text));
  // Reported after the assignments, so whatever fills were returned along with the bad text are
  // already in place when the message appears.
  if (o.badText)
    ui::ShowMessage(this, Q(RashodBadFieldMessage(o.badField, S(Label_Q_P[o.badField.point - 1]->text()), *o.badText)));
}

// Takes two kinds of answer, told apart by Kf: the four coefficients, or Q Max with both columns.
// Each fills only its own edits, so the two may arrive in either order.
void TTabRashod::OnPortRx_Rashod_Kf(const TQ_Rashod_Kf& q) {
  if (q.Kf) {
    QLineEdit* kf[4] = {Edit_Rashod_A, Edit_Rashod_B, Edit_Rashod_C, Edit_Rashod_D};
    const std::string* t[4] = {&q.A, &q.B, &q.C, &q.D};
    for (int i = 0; i < 4; ++i) {
      kf[i]->setText(Q(*t[i]));
      kf[i]->setCursorPosition(0);  // a long coefficient shows its start
      // Records which connection the coefficient came from, the counterpart of origin::Clear when
      // a read starts.
      origin::Set(kf[i], F.Dm().Connection());
    }
    return;
  }
  const TConnection& from = F.Dm().Connection();
  // The verification tab gets Q Max from the same answer, replacing the blank that was put there
  // when the read was sent.
  F.SetPoverkaQMax(Q(q.Q_Max));
  entry::SetDeviceText(Edit_Q_Max, q.Q_Max, q.Q_Max_Float, from);
  Calc_Points_Rashod(q.Q_Max_Float);
  for (int k = 0; k < kPoints; ++k) {
    entry::SetDeviceText(Edit_Q_Etalon[k], q.Etalon[k], q.Etalon_Float[k], from);
    entry::SetDeviceText(Edit_Q_Pribor[k], q.Pribor[k], q.Pribor_Float[k], from);
  }
}

// A message carries either one live Δt or the averages, depending on type_Q_Ns. Live values go to
// the plot, their edit and Assist; averages go to two edits and Assist and are not plotted.
void TTabRashod::OnPortRx_Rashod_Kalibr(const TQ_kalibr_Rashod& q) {
  if (!F.Opros_Rashod_Kalibr_enable) return;
  const auto set = [](QLineEdit* e, const std::string& t) {
    if (e) e->setText(Q(t));
  };
  if (q.type_Q_Ns) {
    // The time on the chart is the computer's clock when the sample is handled here, not a time
    // taken from the message.
    Chart_Rashod_Kalibr->Append(Series_Rashod_Kalibr, QDateTime::currentDateTime(), q.Q_Ns_float);
    set(Edit_Q_Kalibr_Ns, q.Q_Ns_str);
    Assist->OnLive(q);
    return;
  }
  set(Edit_Q_Kalibr_Ns_usred, q.sred_times_val);
  set(Edit_Q_Kalibr_time, q.Time_ms);
  Assist->OnAverages(q);
}

}  // namespace dravo
