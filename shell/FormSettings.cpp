#include "FormSettings.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <QFocusEvent>
#include <QPointer>

#include <QMessageBox>

#include "DeviceOp.h"
#include "History.h"
#include "NumberText.h"
#include "Origin.h"
#include "RashodMath.h"
#include "SaveCheck.h"

namespace dravo {

TForm_Settings::TForm_Settings(TDM_1& dm, records::TRecords& records, QWidget* owner)
    : QWidget(owner, Qt::Window), FDm(dm), FPlacement(this, QStringLiteral("FSetting"), QSize(635, 299)) {
  auto* lay = ui::BeginWindow(this, QStringLiteral("Form_Settings"), QStringLiteral("Настройка прибора"));
  ToolBar1 = ui::MakeToolBar(this);
  // Enter hands the focus to the tool bar (which ends the edit); a click on the bar or
  // its buttons does not: the exit button asks about an unconfirmed density instead.
  ToolBar1->setFocusPolicy(Qt::TabFocus);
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

  // The exit button takes no focus: a click on it must not end the density edit as
  // if the operator had confirmed it.
  ToolButton_Exit->setFocusPolicy(Qt::NoFocus);
  FOp = new TDeviceOp(FDm, records, this);
  FOp->SetMessageParent(this);
  connect(FOp, &TDeviceOp::Ended, this, [this] { WriteEnded(); });

  LE_Plotnost->installEventFilter(this);
  connect(ToolButton_Exit, &QToolButton::clicked, this, &TForm_Settings::ToolButton_ExitClick);
  // Only the operator's click writes the flag; a record sets the box without writing.
  connect(CB_plotnost, &QCheckBox::clicked, this, [this] { CB_plotnostClick(); });
  connect(Timer1, &QTimer::timeout, this, &TForm_Settings::Timer1Timer);

  // FormCreate
  FDm.OnSettingTextChange = [this](TDM_1* s, const TQ_settings& q) { OnPortRx(s, q); };
  connect(&FDm, &TDM_1::FreshnessChanged, this, [this] {
    ui::MarkStale({LE_Plotnost, CB_plotnost}, FDm.Stale(RW_Settings));
    RefreshStatus();
  });
  // Another meter on the port: the box and the flag of the one before are greyed at
  // once, and the status panel names the new one once the port search has its text.
  connect(&FDm, &TDM_1::ConnectionChanged, this, [this] {
    if (FDm.Connection().open) origin::MarkAll(this, FDm.Connection());
  });
  connect(&FDm, &TDM_1::ConnectionChanged, this, &TForm_Settings::RefreshStatus, Qt::QueuedConnection);
  RefreshStatus();
  Timer1->start();
}

void TForm_Settings::RefreshStatus() {
  StatusBar1->SetTexts(FDm.StatusText({RW_Settings}), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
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
  if (FAsking) {  // the question is open: it decides
    e->ignore();
    return;
  }
  if (!FCloseAnswered && LE_Plotnost->isModified()) {
    const auto v = ParseDecimal(LE_Plotnost->text().toStdString());
    if (v) {
      e->ignore();
      AskForDensity(*v);
      return;
    }
    LE_Plotnost->setModified(false);  // not a number: nothing to write
  }
  // A write is never cut short: the window closes once it has been checked.
  if (FOp->Busy() || FNextDensity || FNextFlag) {
    e->ignore();
    FClosePending = true;
    FDm.USBWork.SetNotice(QStringLiteral("идет запись в прибор: окно закроется после ее окончания"));
    RefreshStatus();
    return;
  }
  FPlacement.Save();
  QWidget::closeEvent(e);
}

void TForm_Settings::AskForDensity(float value) {
  FAsking = true;
  const TConnection from = origin::Of(LE_Plotnost);  // what was typed over
  auto* box = new QMessageBox(QMessageBox::Question, ui::AppTitle(),
                              QStringLiteral("Записать плотность %1 в прибор?").arg(LE_Plotnost->text().trimmed()),
                              QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName(QStringLiteral("MessageBox"));
  box->setDefaultButton(QMessageBox::No);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<TForm_Settings> self(this);
  connect(box, &QMessageBox::finished, this, [self, box, value, from](int) {
    if (!self) return;
    self->FAsking = false;
    self->FCloseAnswered = true;
    self->FEditing = false;
    self->LE_Plotnost->setModified(false);
    // Only a yes writes; Esc or the close box leave the meter as it is.
    if (box->clickedButton() == box->button(QMessageBox::Yes)) {
      const TWrite w = self->WriteDensity(value, {}, from);
      if (w != TWrite::Sent) {
        self->FCloseAnswered = false;  // the window stays, so that what happened is read
        // Not sent: the entry stays. Refused: the box shows the meter connected now.
        self->LE_Plotnost->setModified(w == TWrite::NotSent);
        return;
      }
    }
    self->close();
  });
  box->open();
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
      FCloseAnswered = false;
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
    ui::ShowMessage(this, QString::fromStdString(BadNumberMessage("Поле \"Фиксированая плотность (кг/м³)\"",
                                                                  text.toStdString())));
    return;
  }
  // Refused, the box gives way to the value of the meter connected now.
  if (WriteDensity(*v, {}, origin::Of(LE_Plotnost)) != TWrite::NotSent) {
    LE_Plotnost->setModified(false);
    FEditing = false;
  }  // else the text stays for the next Enter
}

void TForm_Settings::RestoreDensity(float value, const QString& meter) {
  // Whatever was being typed gives way to the value the operator chose to restore.
  LE_Plotnost->setText(QString::fromStdString(FormatGeneral(value, FDm.DecimalSeparator().toStdString(), 9)));
  LE_Plotnost->setModified(false);
  if (focusWidget() == LE_Plotnost) ToolBar1->setFocus();  // the check waits for no edit
  FEditing = false;
  WriteDensity(value, meter);
}

namespace {
std::optional<std::vector<float>> SettingsOf(const TDecoded& d, bool flag) {
  const auto* q = std::get_if<TQ_settings>(&d);
  if (!q) return std::nullopt;
  return std::vector<float>{flag ? (q->Plotnost_FIX_En ? 1.0f : 0.0f) : q->Plotnost_FIX_Float};
}
}  // namespace

TForm_Settings::TWrite TForm_Settings::StartWrite(TRequestSeq write, TSentValue sent, bool flag, const QString& what,
                                                  TDeviceOp::TSave s) {
  // An input error is told before the meter is looked for; nothing goes out.
  if (const auto bad = RefusedValues(TDeviceOp::Bound({sent})); !bad.empty()) {
    const QString why = QString::fromStdString(RefusedValuesMessage(bad, FDm.DecimalSeparator().toStdString()));
    FDm.USBWork.SetNotice(what + QStringLiteral(": не записано, значение не годится для прибора"));
    RefreshStatus();
    ui::ShowMessage(this, why);
    return TWrite::Refused;
  }
  if (!FDm.EnsurePort()) {
    FDm.USBWork.SetNotice(what + QStringLiteral(": не отправлено, прибор не найден"));
    RefreshStatus();
    return TWrite::NotSent;
  }
  // What the meter holds is read first (for the history), then the write and its read-back.
  s.block = RW_Settings;
  s.after = std::move(write);
  s.after.Read(RW_Settings);
  s.writeFrames = 1;
  s.checkIndex = 1;
  s.sent = {std::move(sent)};
  s.shown = {std::nullopt};
  s.values = [flag](const TDecoded& d) { return SettingsOf(d, flag); };
  s.okText = QStringLiteral("Записано и проверено.");
  if (!FOp->Refusal(s).isEmpty()) {
    FOp->StartSave(std::move(s));  // refused, and said so
    return TWrite::Refused;
  }
  const bool started = FOp->StartSave(std::move(s));
  if (!started) FDm.USBWork.SetNotice(what + QStringLiteral(": не отправлено, связь с прибором потеряна"));
  RefreshStatus();
  return started ? TWrite::Sent : TWrite::NotSent;
}

namespace {
QString AdviceToWait(const QString& what, const QString& again) {
  return QStringLiteral("Дождитесь, пока %1 подключенного прибора (окно опрашивает его раз в секунду), и %2.")
      .arg(what, again);
}
}  // namespace

TForm_Settings::TWrite TForm_Settings::WriteDensity(float value, const QString& meter, const TConnection& from) {
  if (FOp->Busy()) {  // the write under way is checked first; this one follows it
    FNextDensity = value;
    FNextMeter = meter;
    FNextFrom = from;
    return TWrite::Sent;
  }
  const QString dec = FDm.DecimalSeparator();
  TRequestSeq w;
  w.USB_Write_RW_float(RW_Plotnost_FIX, value);
  TDeviceOp::TSave s;
  s.lostText = [](size_t delivered, bool unsure) {
    return std::string(delivered > 0 ? "Плотность записана, но связь с прибором потеряна до проверки."
                       : unsure      ? "Связь с прибором потеряна во время записи: плотность могла не дойти до прибора."
                                     : "Плотность не записана: связь с прибором потеряна.");
  };
  s.mismatchText = [value, dec](const std::vector<float>& held) {
    return QStringLiteral("Прибор не принял плотность: записано %1, в приборе %2.")
        .arg(QString::fromStdString(FormatGeneral(value, dec.toStdString(), 9)),
             QString::fromStdString(FormatMask(held.front(), "##0.00", dec.toStdString())));
  };
  s.kind = QString::fromLatin1(history::kDensity);
  s.meter = meter;
  s.from = {from};
  s.fromWords = QStringLiteral("поле плотности заполнено значением");
  s.advice = AdviceToWait(QStringLiteral("поле покажет плотность"), QStringLiteral("введите значение снова"));
  return StartWrite(std::move(w), {"Плотность", value, TQuantity::Density}, false, QStringLiteral("Плотность"), std::move(s));
}

TForm_Settings::TWrite TForm_Settings::WriteFlag(bool on, const TConnection& from) {
  if (FOp->Busy()) {
    FNextFlag = on;
    FNextFlagFrom = from;
    return TWrite::Sent;
  }
  TRequestSeq w;
  w.USB_Write_RW_Uint16(RW_Plotnost_FIX_En, on ? 1 : 0);
  TDeviceOp::TSave s;
  s.lostText = [](size_t delivered, bool unsure) {
    return std::string(
        delivered > 0 ? "Переключение «Использовать» записано, но связь с прибором потеряна до проверки."
        : unsure      ? "Связь с прибором потеряна во время записи: переключение «Использовать» могло не дойти до прибора."
                      : "Переключение «Использовать» не записано: связь с прибором потеряна.");
  };
  s.mismatchText = [](const std::vector<float>& held) {
    return QStringLiteral("Прибор не принял переключение «Использовать»: в приборе оно %1.")
        .arg(held.front() != 0 ? QStringLiteral("включено") : QStringLiteral("выключено"));
  };
  s.kind = QString::fromLatin1(history::kFlag);
  s.from = {from};
  s.fromWords = QStringLiteral("флажок «Использовать» показывал состояние");
  s.advice = AdviceToWait(QStringLiteral("флажок покажет состояние"), QStringLiteral("переключите его снова"));
  return StartWrite(std::move(w), {"Использовать", on ? 1.0f : 0.0f}, true, QStringLiteral("«Использовать»"),
                    std::move(s));
}

void TForm_Settings::WriteEnded() {
  // What the operator entered meanwhile goes now, in the order of the controls.
  // A refusal keeps the window open, so that its message is read.
  if (FNextDensity) {
    const float v = *FNextDensity;
    FNextDensity.reset();
    const TWrite w = WriteDensity(v, FNextMeter, FNextFrom);
    if (w == TWrite::Sent) return;
    if (w == TWrite::Refused) FClosePending = false;
  }
  if (FNextFlag) {
    const bool on = *FNextFlag;
    FNextFlag.reset();
    const TWrite w = WriteFlag(on, FNextFlagFrom);
    if (w == TWrite::Sent) return;
    if (w == TWrite::Refused) FClosePending = false;
  }
  if (FClosePending && !FOp->Busy()) {
    FClosePending = false;
    FDm.USBWork.ClearNotice();
    close();
  }
}

void TForm_Settings::Timer1Timer() {
  if (FDm.PortOpen()) {
    TRequestSeq s;
    s.Read(RW_Settings);
    FDm.GuardedSend(std::move(s), QStringLiteral("Form_Settings.poll"));
  } else {
    FDm.RunPortRecovery();
  }
  ui::MarkStale({LE_Plotnost, CB_plotnost}, FDm.Stale(RW_Settings));
  RefreshStatus();
}

void TForm_Settings::OnPortRx(TDM_1*, const TQ_settings& q) {
  // While a write runs, a record of a read asked for before it would undo what the
  // operator did; its own read-back comes in order after it and is taken.
  if (FOp->Busy() && !FOp->OwnRecord()) return;
  if (!FEditing) {
    const QString t = QString::fromStdString(q.Plotnost_FIX);
    if (LE_Plotnost->text() != t) LE_Plotnost->setText(t);
    LE_Plotnost->setModified(false);
    origin::Set(LE_Plotnost, FDm.Connection());
  }
  // A queued flag shows as the operator set it until it is written.
  if (!FNextFlag) {
    if (CB_plotnost->isChecked() != q.Plotnost_FIX_En) CB_plotnost->setChecked(q.Plotnost_FIX_En);
    origin::Set(CB_plotnost, FDm.Connection());
  }
}

void TForm_Settings::CB_plotnostClick() {
  const bool on = CB_plotnost->isChecked();
  // Not written: the box shows what the device holds.
  if (WriteFlag(on, origin::Of(CB_plotnost)) != TWrite::Sent) CB_plotnost->setChecked(!on);
}

}  // namespace dravo
