#include "FormSettings.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <QFocusEvent>
#include <QPointer>

#include "History.h"
#include "NumberText.h"
#include "SaveCheck.h"

namespace dravo {

TForm_Settings::TForm_Settings(TDM_1& dm, QWidget* owner)
    : QWidget(owner, Qt::Window), FDm(dm), FPlacement(this, QStringLiteral("FSetting"), QSize(635, 299)) {
  auto* lay = ui::BeginWindow(this, QStringLiteral("Form_Settings"), QStringLiteral("Настройка прибора"));
  ToolBar1 = ui::MakeToolBar(this);
  ToolBar1->setFocusPolicy(Qt::StrongFocus);
  ui::AddStretch(ToolBar1, "ToolButton_Separator_w");
  ui::AddSeparator(ToolBar1, "ToolButton1");
  ToolButton_Exit = ui::AddToolButton(ToolBar1, "ToolButton_Exit", ui::PicExit, QStringLiteral("Выход"));
  lay->addWidget(ToolBar1);
  lay->addWidget(ui::MakeBevel(this));

  auto* body = new QWidget(this);
  Panel1 = new QFrame(body);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 5, 225, 89);
  LE_Plotnost = ui::MakeLabeledEdit(Panel1, QStringLiteral("LE_Plotnost"),
                                    QStringLiteral("Фиксированая плотность (кг/м³)"), 11, 23, 198, false);
  CB_plotnost = new QCheckBox(QStringLiteral("Использовать"), Panel1);
  CB_plotnost->setObjectName(QStringLiteral("CB_plotnost"));
  CB_plotnost->setGeometry(72, 60, qMax(97, CB_plotnost->sizeHint().width()), 17);
  // Fonts other than Tahoma run wider: let the panel hold its label whole.
  const QWidget* label = Panel1->findChild<QWidget*>(QStringLiteral("LE_Plotnost.EditLabel"));
  Panel1->resize(qMax(225, label->geometry().right() + 8), 89);
  lay->addWidget(body, 1);

  StatusBar1 = new ui::TStatusBar2(this);
  lay->addWidget(StatusBar1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);

  LE_Plotnost->installEventFilter(this);
  connect(ToolButton_Exit, &QToolButton::clicked, this, &TForm_Settings::ToolButton_ExitClick);
  // Only the operator's click writes the flag; a record sets the box without writing.
  connect(CB_plotnost, &QCheckBox::clicked, this, [this] { CB_plotnostClick(); });
  connect(Timer1, &QTimer::timeout, this, &TForm_Settings::Timer1Timer);

  // FormCreate
  FDm.OnSettingTextChange = [this](TDM_1* s, const TQ_settings& q) { OnPortRx(s, q); };
  connect(&FDm, &TDM_1::SilenceChanged, this, [this](bool silent) {
    ui::MarkStale({LE_Plotnost, CB_plotnost}, silent);
    StatusBar1->SetTexts(FDm.StatusText(), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
  });
  StatusBar1->SetTexts(FDm.StatusText(), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
  FClock.start();
  Timer1->start();
}

TForm_Settings::~TForm_Settings() {
  FPlacement.Save();
  FDm.OnSettingTextChange = {};
}

void TForm_Settings::showEvent(QShowEvent* e) {
  if (!e->spontaneous()) {
    FPlacement.Restore();
    // The box starts without focus, so the first record fills it.
    ToolBar1->setFocus();
  }
  QWidget::showEvent(e);
}

void TForm_Settings::closeEvent(QCloseEvent* e) {
  FPlacement.Save();
  QWidget::closeEvent(e);
}

bool TForm_Settings::eventFilter(QObject* o, QEvent* e) {
  if (o == LE_Plotnost) {
    if (e->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        ToolBar1->setFocus();  // Enter ends the edit
        return true;
      }
    } else if (e->type() == QEvent::FocusIn) {
      FEditing = true;
    } else if (e->type() == QEvent::FocusOut) {
      // Focus that goes to another window (or a menu) leaves the edit in progress.
      const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
      if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason) CommitDensity();
    }
  }
  return QWidget::eventFilter(o, e);
}

void TForm_Settings::CommitDensity() {
  if (!LE_Plotnost->isModified()) {
    FEditing = false;
    return;
  }
  const QString text = LE_Plotnost->text();
  const auto v = ParseDecimal(text.toStdString());
  if (!v) {
    // Nothing is written; the next record shows the device's value again.
    LE_Plotnost->setModified(false);
    FEditing = false;
    ui::ShowMessage(this, QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return;
  }
  if (WriteDensity(*v)) {
    LE_Plotnost->setModified(false);
    FEditing = false;
  }  // else the text stays for the next Enter
}

void TForm_Settings::RestoreDensity(float value) {
  // Whatever was being typed gives way to the value the operator chose to restore.
  LE_Plotnost->setText(QString::fromStdString(FormatGeneral(value, FDm.DecimalSeparator().toStdString(), 9)));
  LE_Plotnost->setModified(false);
  if (focusWidget() == LE_Plotnost) ToolBar1->setFocus();  // the check waits for no edit
  FEditing = false;
  WriteDensity(value);
}

bool TForm_Settings::WriteDensity(float value) {
  TRequestSeq s;
  s.Read(RW_Settings);  // what the device held, for the calibration history
  s.USB_Write_RW_float(RW_Plotnost_FIX, value);
  QPointer<TForm_Settings> self(this);
  FOldDensity.reset();
  TSendQueue::THooks h;
  h.onWritten = [self, value](size_t i) {
    if (!self) return;
    if (i == 0) {
      self->FOldRead = self->FDm.Queue().FramesWritten();
      self->FReads.emplace_back(self->FOldRead, self->FClock.elapsed());
      return;
    }
    self->FDensity = {false, self->FDm.Queue().FramesWritten(), true, value};
  };
  h.onFail = [self, value](size_t) {
    if (!self) return;
    self->RecordDensity(value, false, QStringLiteral("Не записано: связь с прибором потеряна."));
    // Not written: the text stays, as if still being edited.
    self->FDensity.queued = false;
    self->FEditing = true;
    self->LE_Plotnost->setModified(true);
  };
  FDensity.queued = true;
  const bool sent = FDm.OperatorSend(std::move(s), QStringLiteral("Плотность"), std::move(h));
  if (!sent) FDensity.queued = false;
  StatusBar1->SetTexts(FDm.StatusText(), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
  return sent;
}

void TForm_Settings::Timer1Timer() {
  if (FDm.PortOpen()) {
    TRequestSeq s;
    s.Read(RW_Settings);
    QPointer<TForm_Settings> self(this);
    TSendQueue::THooks h;
    h.onWritten = [self](size_t) {
      if (self) self->FReads.emplace_back(self->FDm.Queue().FramesWritten(), self->FClock.elapsed());
    };
    FDm.GuardedSend(std::move(s), QStringLiteral("Form_Settings.poll"), std::move(h));
  } else {
    FDm.RunPortRecovery();
  }
  ui::MarkStale({LE_Plotnost, CB_plotnost}, FDm.Silent());
  StatusBar1->SetTexts(FDm.StatusText(), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
}

qint64 TForm_Settings::TakeAnsweredRead() {
  // Answers come in the order of the reads; a read unanswered for a second is lost.
  while (!FReads.empty() && FClock.elapsed() - FReads.front().second > 1000) FReads.pop_front();
  if (FReads.empty()) return -1;
  const qint64 idx = FReads.front().first;
  FReads.pop_front();
  return idx;
}

// A record tells what the device held after a write only when its read went out
// after that write.
bool TForm_Settings::Fresh(const TWrite& w, qint64 read) const {
  if (w.queued) return false;
  return read < 0 ? true : read > w.wire;
}

void TForm_Settings::RecordDensity(float value, bool ok, const QString& outcome) {
  history::TRecord r;
  r.time = QDateTime::currentDateTime();
  r.meter = history::MeterOf(FDm);
  r.kind = QString::fromLatin1(history::kDensity);
  r.names << QStringLiteral("Плотность");
  if (FOldDensity) r.oldValues = {*FOldDensity};
  r.newValues = {value};
  r.ok = ok;
  r.outcome = outcome;
  FOldDensity.reset();
  QString error;
  if (!history::Append(r, &error)) FDm.USBWork.SetNotice(QStringLiteral("История калибровок не записана: ") + error);
}

void TForm_Settings::OnPortRx(TDM_1*, const TQ_settings& q) {
  const qint64 read = TakeAnsweredRead();
  if (read >= 0 && read == FOldRead) {
    FOldRead = -1;
    FOldDensity = q.Plotnost_FIX_Float;
  }
  if (Fresh(FDensity, read) && !FEditing) {
    if (FDensity.check) {
      FDensity.check = false;
      const bool same = SameBits(FDensity.value, q.Plotnost_FIX_Float);
      const QString bad = QStringLiteral("Прибор не принял плотность: записано %1, в приборе %2.")
                              .arg(QString::fromStdString(FormatGeneral(FDensity.value, FDm.DecimalSeparator().toStdString(), 9)),
                                   QString::fromStdString(q.Plotnost_FIX));
      RecordDensity(FDensity.value, same, same ? QStringLiteral("Записано и проверено.") : bad);
      if (!same) ui::ShowMessage(this, bad);
    }
    const QString t = QString::fromStdString(q.Plotnost_FIX);
    if (LE_Plotnost->text() != t) LE_Plotnost->setText(t);
    LE_Plotnost->setModified(false);
  }
  if (Fresh(FFlag, read)) {
    if (FFlag.check) {
      FFlag.check = false;
      if ((FFlag.value != 0) != q.Plotnost_FIX_En)
        ui::ShowMessage(this, QStringLiteral("Прибор не принял переключение «Использовать»: в приборе оно %1.")
                                  .arg(q.Plotnost_FIX_En ? QStringLiteral("включено") : QStringLiteral("выключено")));
    }
    if (CB_plotnost->isChecked() != q.Plotnost_FIX_En) CB_plotnost->setChecked(q.Plotnost_FIX_En);
  }
}

void TForm_Settings::CB_plotnostClick() {
  const bool on = CB_plotnost->isChecked();
  TRequestSeq s;
  s.USB_Write_RW_Uint16(RW_Plotnost_FIX_En, on ? 1 : 0);
  QPointer<TForm_Settings> self(this);
  TSendQueue::THooks h;
  h.onWritten = [self, on](size_t) {
    if (self) self->FFlag = {false, self->FDm.Queue().FramesWritten(), true, on ? 1.0f : 0.0f};
  };
  h.onFail = [self](size_t) {
    if (self) self->FFlag.queued = false;
  };
  FFlag.queued = true;
  if (!FDm.OperatorSend(std::move(s), QStringLiteral("«Использовать»"), std::move(h))) {
    FFlag.queued = false;
    CB_plotnost->setChecked(!on);  // not written: the box shows what the device holds
  }
  StatusBar1->SetTexts(FDm.StatusText(), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
}

}  // namespace dravo
