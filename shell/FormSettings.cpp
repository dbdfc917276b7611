#include "FormSettings.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "NumberText.h"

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
  // The write follows every change of the box's state, also one made by a record.
  connect(CB_plotnost, &QCheckBox::stateChanged, this, [this] { CB_plotnostClick(); });
  connect(Timer1, &QTimer::timeout, this, &TForm_Settings::Timer1Timer);

  // FormCreate
  FDm.OnSettingTextChange = [this](TDM_1* s, const TQ_settings& q) { OnPortRx(s, q); };
  connect(&FDm, &TDM_1::SilenceChanged, this, [this](bool silent) {
    ui::MarkStale({LE_Plotnost, CB_plotnost}, silent);
    StatusBar1->SetTexts(FDm.StatusText(), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
  });
  StatusBar1->SetTexts(FDm.StatusText(), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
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
  if (o == LE_Plotnost && e->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      ToolBar1->setFocus();  // Enter ends the edit
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

void TForm_Settings::Timer1Timer() {
  if (FDm.PortOpen()) {
    TRequestSeq s;
    s.Read(RW_Settings);
    FDm.GuardedSend(std::move(s), QStringLiteral("Form_Settings.poll"));
  } else {
    FDm.RunPortRecovery();
  }
  ui::MarkStale({LE_Plotnost, CB_plotnost}, FDm.Silent());
  StatusBar1->SetTexts(FDm.StatusText(), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
}

void TForm_Settings::OnPortRx(TDM_1*, const TQ_settings& q) {
  if (!LE_Plotnost->hasFocus()) {
    if (LE_Plotnost->isModified()) {
      const QString text = LE_Plotnost->text();
      const auto v = ParseDecimal(text.toStdString());
      LE_Plotnost->setModified(false);
      if (v) {
        TRequestSeq s;
        s.USB_Write_RW_float(RW_Plotnost_FIX, *v);
        FDm.GuardedSend(std::move(s));
      } else {
        // Nothing is written; the next record shows the device's value again.
        ui::ShowMessage(this, QStringLiteral("'%1' is not a valid floating point value").arg(text));
      }
    } else {
      const QString t = QString::fromStdString(q.Plotnost_FIX);
      if (LE_Plotnost->text() != t) LE_Plotnost->setText(t);
      LE_Plotnost->setModified(false);
    }
  }
  if (CB_plotnost->isChecked() != q.Plotnost_FIX_En) CB_plotnost->setChecked(q.Plotnost_FIX_En);
}

void TForm_Settings::CB_plotnostClick() {
  TRequestSeq s;
  s.USB_Write_RW_Uint16(RW_Plotnost_FIX_En, CB_plotnost->isChecked() ? 1 : 0);
  FDm.GuardedSend(std::move(s));
}

}  // namespace dravo
