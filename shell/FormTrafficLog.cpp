#include "FormTrafficLog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "TrafficText.h"

namespace dravo {

namespace {
const QString kPause = QStringLiteral("Пауза");
const QString kContinue = QStringLiteral("Продолжить");

QFont LogFont() {
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(12);
  return mono;
}

// A main-block answer with values of realistic width: what the window is sized for.
const char* const kTypicalAnswer =
    "23:59:59.999  RX  ответ R_Main -> TQ_main: статус 0, Qm -1234.567, Qv -1.237, плотность 1006.652, "
    "T -20.50, T MCU -31.25, f 139.8540, Δt -12.3456, АРУ 100.00  |";
}  // namespace

// One line of one font per row, drawn as it is: no eliding and no text layout beyond the
// drawing itself, which a full log repainted several times a second cannot afford; every
// row as wide as the widest line, so that the view scrolls to the end of any of them.
class TLogLineDrawer : public QStyledItemDelegate {
 public:
  static constexpr int kMargin = 4;
  explicit TLogLineDrawer(QListView* v) : QStyledItemDelegate(v), FView(v) {}

  void Clear() { FWidth = 0; }
  void Measure(const QStringList& lines) {
    const QString* longest = nullptr;
    for (const QString& l : lines)
      if (!longest || l.size() > longest->size()) longest = &l;
    // A fixed-pitch font: the longest line is the widest.
    if (longest) FWidth = std::max(FWidth, QFontMetrics(FView->font()).horizontalAdvance(*longest) + 2 * kMargin);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(FWidth, QFontMetrics(FView->font()).height() + 2);
  }
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup cg = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    if (selected) p->fillRect(opt.rect, opt.palette.brush(cg, QPalette::Highlight));
    p->setPen(opt.palette.color(cg, selected ? QPalette::HighlightedText : QPalette::Text));
    p->setFont(opt.font);
    const QFontMetrics fm(opt.font);
    const int baseline = opt.rect.top() + (opt.rect.height() - fm.height()) / 2 + fm.ascent();
    const QString text = idx.data(Qt::DisplayRole).toString();
    // Fixed pitch: only the characters in sight are shaped, with a few to spare.
    const int x0 = opt.rect.left() + kMargin;
    const int seen = opt.widget ? opt.widget->width() : opt.rect.width();
    const int cw = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    const int first = std::max(0, -x0 / cw - 4);
    const int last = std::min(int(text.size()), (seen - x0) / cw + 8);
    if (first < last) p->drawText(QPoint(x0 + first * cw, baseline), text.mid(first, last - first));
  }

 private:
  QListView* FView;
  int FWidth = 0;
};

QSize TForm_TrafficLog::DefaultSize() {
  const QFontMetrics fm(LogFont());
  // The list's frame, its margins and a vertical scroll bar beside the text.
  const int chrome = 2 * 4 + 2 * 6 + 20;
  return QSize(fm.horizontalAdvance(QString::fromUtf8(kTypicalAnswer)) + chrome, 420);
}

TForm_TrafficLog::TForm_TrafficLog(TDM_1& dm, TTrafficTap& tap, QWidget* owner)
    : QWidget(owner, Qt::Window), FDm(dm), FTap(tap), FModel(this),
      FPlacement(this, QStringLiteral("FLog"), DefaultSize()) {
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
  ListView_Log->setFont(LogFont());
  FDrawer = new TLogLineDrawer(ListView_Log);
  ListView_Log->setItemDelegate(FDrawer);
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
  // Another meter on the port is said at once, not with the next second's refresh.
  connect(&FDm, &TDM_1::ConnectionChanged, this, &TForm_TrafficLog::RefreshPanels, Qt::QueuedConnection);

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
  if (FPaused) {
    ++FSkipped;
    return;
  }
  if (FPending.isEmpty() && FModel.rowCount() == 0) FModel.SetFirstDay(FTap.Day());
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
    FDrawer->Measure(FPending);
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

QString TForm_TrafficLog::SkippedMarker(bool ended) const {
  if (FSkipped == 0) return {};
  const QString to = ended ? TTrafficTap::ClockText(FTap.Now()) : QString();
  return QString::fromStdString(SkippedLinesMarker(FSkipped, FPausedAt.toStdString(), to.toStdString()));
}

void TForm_TrafficLog::ToolButton_PauseClick() {
  FPaused = !FPaused;
  if (FPaused) {
    // What waits for the view is shown first: the pause starts after it.
    Timer1Timer();
    FSkipped = 0;
    FPausedAt = TTrafficTap::ClockText(FTap.Now());
  } else {
    // Where the pause let lines go, the log says so.
    const QString marker = SkippedMarker(true);
    if (!marker.isEmpty()) {
      if (FModel.rowCount() == 0) FModel.SetFirstDay(FTap.Day());
      FPending.append(marker);
    }
    FSkipped = 0;
  }
  ToolButton_Pause->setIcon(ui::Picture(FPaused ? ui::PicPlay : ui::PicPause));
  ToolButton_Pause->setToolTip(FPaused ? kContinue : kPause);
  ToolButton_Pause->setText(FPaused ? kContinue : kPause);
  RefreshPanels();
}

void TForm_TrafficLog::ToolButton_ClearClick() {
  FPending.clear();
  FModel.Clear();
  FDrawer->Clear();
  // A pause going on counts anew from the clearing.
  FSkipped = 0;
  FPausedAt = TTrafficTap::ClockText(FTap.Now());
}

void TForm_TrafficLog::ToolButton_SaveClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить журнал обмена"),
                                                    QStringLiteral("dravolink-log.txt"),
                                                    QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
  if (path.isEmpty()) return;
  QString error;
  if (!SaveTo(path, &error)) ui::ShowMessage(this, QStringLiteral("Не удалось сохранить журнал: ") + error);
}

bool TForm_TrafficLog::SaveTo(const QString& path, QString* error) {
  Timer1Timer();  // every line taken so far
  QStringList lines = FModel.Lines();
  if (FPaused) {
    const QString marker = SkippedMarker(false);
    if (!marker.isEmpty()) lines << marker;
  }
  const QDateTime now = FTap.Now();
  const QDate first = FModel.FirstDay().isValid() ? FModel.FirstDay() : now.date();
  const QString port = FTap.PortName();
  const QString header =
      QStringLiteral("# DravoLink %1; журнал сохранен %2; порт %3; строки с %4, время строк местное (%5)")
          .arg(QCoreApplication::applicationVersion(), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
               port.isEmpty() ? QStringLiteral("не открыт") : port, first.toString(Qt::ISODate),
               TTrafficTap::ZoneText(now));
  return SaveTrafficLog(path, header, lines, error);
}

}  // namespace dravo
