#include "FormTrafficLog.h"

#include <QFileDialog>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace dravo {

namespace {
const QString kPause = QStringLiteral("Пауза");
const QString kContinue = QStringLiteral("Продолжить");
}  // namespace

TForm_TrafficLog::TForm_TrafficLog(TDM_1& dm, TTrafficTap& tap, QWidget* owner)
    : QWidget(owner, Qt::Window), FDm(dm), FModel(this),
      FPlacement(this, QStringLiteral("FLog"), QSize(720, 420)) {
  auto* lay = ui::BeginWindow(this, QStringLiteral("Form_TrafficLog"), QStringLiteral("Обмен с прибором"));
  ToolBar1 = ui::MakeToolBar(this);
  ToolButton_Pause = ui::AddToolButton(ToolBar1, "ToolButton_Pause", ui::PicPause, kPause);
  ui::AddSeparator(ToolBar1, "ToolButton1");
  ToolButton_Clear = ui::AddToolButton(ToolBar1, "ToolButton_Clear", ui::PicClear, QStringLiteral("Очистить"));
  ui::AddSeparator(ToolBar1, "ToolButton2");
  ToolButton_Save = ui::AddToolButton(ToolBar1, "ToolButton_Save", ui::PicSave,
                                      QStringLiteral("Сохранить в файл"));
  ui::AddStretch(ToolBar1, "ToolButton_Separator_w");
  ui::AddSeparator(ToolBar1, "ToolButton6");
  ToolButton_Exit = ui::AddToolButton(ToolBar1, "ToolButton_Exit", ui::PicExit, QStringLiteral("Выход"));
  lay->addWidget(ToolBar1);
  lay->addWidget(ui::MakeBevel(this));

  ListView_Log = new QListView(this);
  ListView_Log->setObjectName(QStringLiteral("ListView_Log"));
  ListView_Log->setModel(&FModel);
  // Every row is one line of one font: fixed heights spare the view measuring 10,000 rows.
  ListView_Log->setUniformItemSizes(true);
  ListView_Log->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_Log->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(12);
  ListView_Log->setFont(mono);
  lay->addWidget(ListView_Log, 1);

  StatusBar1 = new ui::TStatusBar2(this);
  lay->addWidget(StatusBar1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kFlushMs);

  connect(ToolButton_Pause, &QToolButton::clicked, this, &TForm_TrafficLog::ToolButton_PauseClick);
  connect(ToolButton_Clear, &QToolButton::clicked, this, &TForm_TrafficLog::ToolButton_ClearClick);
  connect(ToolButton_Save, &QToolButton::clicked, this, &TForm_TrafficLog::ToolButton_SaveClick);
  connect(ToolButton_Exit, &QToolButton::clicked, this, &QWidget::close);
  connect(Timer1, &QTimer::timeout, this, &TForm_TrafficLog::Timer1Timer);
  connect(&tap, &TTrafficTap::Line, this, &TForm_TrafficLog::OnLine);

  RefreshPanels();
  Timer1->start();
}

TForm_TrafficLog::~TForm_TrafficLog() { FPlacement.Save(); }

void TForm_TrafficLog::showEvent(QShowEvent* e) {
  if (!e->spontaneous()) FPlacement.Restore();
  QWidget::showEvent(e);
}

void TForm_TrafficLog::closeEvent(QCloseEvent* e) {
  FPlacement.Save();
  QWidget::closeEvent(e);
}

void TForm_TrafficLog::OnLine(const QString& line) {
  if (FPaused) return;
  FPending.append(line);
  // A stalled view must not hold more than it could ever show.
  if (FPending.size() > 2 * TTrafficLogModel::kMaxLines)
    FPending.erase(FPending.begin(), FPending.begin() + TTrafficLogModel::kMaxLines);
}

void TForm_TrafficLog::Timer1Timer() {
  if (!FPending.isEmpty()) {
    QScrollBar* sb = ListView_Log->verticalScrollBar();
    // Follow the newest line only when the operator is already at the bottom.
    const bool follow = sb->value() >= sb->maximum();
    FModel.Append(FPending);
    FPending.clear();
    if (follow) ListView_Log->scrollToBottom();
  }
  // The status panel as every window shows it, about once a second.
  if (++FTicks * kFlushMs >= 1000) {
    FTicks = 0;
    RefreshPanels();
  }
}

void TForm_TrafficLog::RefreshPanels() {
  QString status = FDm.StatusText();
  if (FPaused) status += QStringLiteral("  •  пауза");
  StatusBar1->SetTexts(status, QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
}

void TForm_TrafficLog::ToolButton_PauseClick() {
  FPaused = !FPaused;
  if (FPaused) FPending.clear();
  ToolButton_Pause->setIcon(ui::Picture(FPaused ? ui::PicPlay : ui::PicPause));
  ToolButton_Pause->setToolTip(FPaused ? kContinue : kPause);
  ToolButton_Pause->setText(FPaused ? kContinue : kPause);
  RefreshPanels();
}

void TForm_TrafficLog::ToolButton_ClearClick() {
  FPending.clear();
  FModel.Clear();
}

void TForm_TrafficLog::ToolButton_SaveClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить журнал обмена"),
                                                    QStringLiteral("dravolink-log.txt"),
                                                    QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
  if (path.isEmpty()) return;
  QString error;
  if (!SaveTrafficLog(path, FModel.Lines(), &error))
    ui::ShowMessage(this, QStringLiteral("Не удалось сохранить журнал: ") + error);
}

}  // namespace dravo
