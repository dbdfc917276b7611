/*
 * Runs the page where a flow meter is checked against a reference. OnPortRx_Rashod_Kalibr fills
 * the live fields, chart and steadiness mark while F.Opros_Rashod_Poverka_enable is set, and an
 * accepted dialog copies the averages into a table row. Changed cells, Q Max or tolerance lead to
 * UpdateVerdict and StoreGrid; BT_RecalcClick writes the error columns and keeps their inputs in
 * FComputed. Judge feeds the colours, verdict line, report and session export alike. Grid row 0
 * and column 0 are headings: FComputed and FTaken use the grid's row number, while the lists given
 * to judging and storage start at 0, hence r - 1.
 */
#include "TabPoverka.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>

#include "FormDialogAddRow.h"
#include "KalibrContext.h"
#include "History.h"
#include "KalibrMath.h"
#include "NumberText.h"
#include "LiveChart.h"
#include "RashodAssist.h"
#include "SteadyMark.h"
#include "UiKit.h"
#include "Verdict.h"

namespace dravo {

namespace {

const QColor kFixedColor(166, 202, 240);  // sky blue of the fixed row and column

// The column comes first here, as in Cell and SetCell, while Qt's item() takes the row first.
bool IsFixed(int col, int row) { return col == 0 || row == 0; }

// Every cell drawn by the tab itself: fixed cells sky blue and centred, data cells white
// and left-aligned, both top-aligned with word wrap; a CR starts a new line; selection
// and focus leave the drawing as it is.
class TCellDrawer : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class's paint is not called, so the style draws no selection or focus. What a cell
  // shows comes from its text, its position and kPassRole, which UpdateVerdict sets on column 6.
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
    const bool fixed = IsFixed(idx.column(), idx.row());
    // The painter is shared with the other cells, so the pen, font and clip set below have to be
    // undone by restore().
    p->save();
    // A judged reduced error: pale green within the tolerance, pale red beyond it.
    const QVariant pass = idx.data(TTabPoverka::kPassRole);
    // Three states: a cell with no judgement holds an invalid QVariant and stays white, which is
    // why UpdateVerdict stores an empty QVariant rather than false.
    const QColor data = !pass.isValid() ? QColor(Qt::white) : pass.toBool() ? QColor(200, 240, 200) : QColor(255, 205, 205);
    p->fillRect(opt.rect, fixed ? kFixedColor : data);
    QString text = idx.data(Qt::DisplayRole).toString();
    // CR LF is replaced first; in the other order one CR LF would turn into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    p->setPen(Qt::black);
    p->setFont(opt.font);
    // Wrapped text may need more height than the row has; without the clip it would run over the
    // cell below.
    p->setClipRect(opt.rect);
    // The 3 pixels on each side are counted again in the constructor's column widths and in
    // UpdateVerdict's test for a cut text, so the three places change together.
    const QRect r = opt.rect.adjusted(3, 0, -3, 0);
    // A value or note too long for its cell ends in "…" (its hint holds it whole)
    // rather than wrapping out of sight.
    if (!fixed && !text.contains(QLatin1Char('\n')))
      text = QFontMetrics(opt.font).elidedText(text, Qt::ElideRight, r.width());
    const int align = (fixed ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap;
    p->drawText(r, align, text);
    p->restore();
  }
};

// Column widths are set by dragging a column's right edge in the fixed row, as in a
// grid with a real fixed row (the Qt headers are hidden).
class TColumnSizer : public QObject {
 public:
  // Mouse events of a table reach its viewport, not the table itself, so the filter sits there.
  // The grid is the parent and deletes this object.
  explicit TColumnSizer(QTableWidget* g) : QObject(g), FGrid(g) { g->viewport()->installEventFilter(this); }

 protected:
  // A drag lasts from a left press on an edge to the next button release, with FCol holding the
  // dragged column and -1 meaning none. Events used for the drag return true, which keeps them
  // from the grid, so that resizing does not select a cell or open its editor.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::MouseMove && e->type() != QEvent::MouseButtonPress &&
        e->type() != QEvent::MouseButtonRelease)
      return false;
    // The cast holds only because the types other than move, press and release have returned
    // above.
    auto* m = static_cast<QMouseEvent*>(e);
    const QPoint pos = m->position().toPoint();
    if (e->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
      FCol = EdgeAt(pos);
      if (FCol < 0) return false;
      // The start position and width are kept so that each move is measured from the press and
      // rounding or the lower limit adds up no error.
      FStartX = pos.x();
      FStartW = FGrid->columnWidth(FCol);
      return true;
    }
    if (e->type() == QEvent::MouseButtonRelease && FCol >= 0) {
      FCol = -1;
      return true;
    }
    if (FCol >= 0) {
      // A column 50 wide pressed at x = 80 and dragged to x = 100 becomes 50 + 100 - 80 = 70. The
      // floor of 4 keeps an edge that can be caught again.
      FGrid->setColumnWidth(FCol, std::max(4, FStartW + pos.x() - FStartX));
      return true;
    }
    if (EdgeAt(pos) >= 0) FGrid->viewport()->setCursor(Qt::SplitHCursor);
    else FGrid->viewport()->unsetCursor();
    return false;
  }

 private:
  // Returns the column whose right edge is within 3 pixels of the point, or -1, also below the
  // fixed row. Viewport positions already include scrolling. With very narrow columns the leftmost
  // match wins: edges at 30 and 34 with the pointer at 32 give the column ending at 30.
  int EdgeAt(const QPoint& pos) const {
    if (pos.y() < 0 || pos.y() >= FGrid->rowViewportPosition(0) + FGrid->rowHeight(0)) return -1;
    for (int c = 0; c < FGrid->columnCount(); ++c) {
      const int edge = FGrid->columnViewportPosition(c) + FGrid->columnWidth(c);
      if (std::abs(pos.x() - edge) <= 3) return c;
    }
    return -1;
  }
  QTableWidget* FGrid;
  int FCol = -1;
  int FStartX = 0, FStartW = 0;
};

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

// Places the button by the edit's geometry at this moment, so the edit must already have its final
// place and size; a later move or resize does not carry the button along.
QToolButton* MakeCopyButton(QWidget* parent, const char* name, const QLineEdit* beside) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setIcon(ui::CopyPicture());
  b->setToolTip(QStringLiteral("Скопировать в буфер"));
  const QRect r = beside->geometry();
  // QRect::right() is the last pixel inside the rectangle: an edit at x = 145 and 150 wide has
  // right() = 294, so the button starts at 298 with three free pixels between.
  b->setGeometry(r.right() + 4, r.top(), r.height(), r.height());
  return b;
}

}  // namespace

TTabPoverka::TTabPoverka(TKalibrContext& f) : TKalibrTab(f, QStringLiteral("TabSheet_Poverka")) {
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  // Control panel.
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel_Poverka"));
  panel->setFixedWidth(377);
  lay->addWidget(panel);

  auto* title = new QLabel(QStringLiteral("Поверка прибора"), panel);
  title->setObjectName(QStringLiteral("Label_Poverka"));
  title->setFont(ui::PxFont(15, true));
  title->setGeometry(16, 6, 345, 20);

  Edit_Poverka_Q_Max = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Poverka_Q_Max"), QStringLiteral("Q Max (кг/ч)"),
                                           16, 56, 121, false);
  Button1 = MakeButton(panel, "Button1", QStringLiteral("Прочитать"));
  Button1->setGeometry(150, 56, 97, 31);

  // The live values as wide as a large flow's text, «-12345,678».
  Edit_Q_Poverka_Ns = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Poverka_Ns"), QStringLiteral("Δt (нс)"), 16,
                                          116, 121, true);
  // The fields of averages start 8 pixels after the live ones, so a wider font pushes them right
  // instead of overlapping. With the minimum of 121 they start at 16 + 121 + 8 = 145.
  const int liveW = std::max(121, ui::EditWidthFor(Edit_Q_Poverka_Ns, QStringLiteral("-12345,678")));
  const int rightX = 16 + liveW + 8;
  Edit_Q_Poverka_Ns->resize(liveW, Edit_Q_Poverka_Ns->height());
  Edit_Q_Poverka_Ns_usred = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Poverka_Ns_usred"),
                                                QStringLiteral("Δt средн."), rightX, 116, 150, true);
  Button5 = MakeCopyButton(panel, "Button5", Edit_Q_Poverka_Ns_usred);
  Edit_Q_Poverka_Qm = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Poverka_Qm"), QStringLiteral("Q (кг/ч)"), 16,
                                          172, liveW, true);
  Edit_Q_Poverka_Qm_Sred = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Poverka_Qm_Sred"),
                                               QStringLiteral("Q средн."), rightX, 172, 150, true);
  Button6 = MakeCopyButton(panel, "Button6", Edit_Q_Poverka_Qm_Sred);
  Edit_Q_Poverka_time = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Q_Poverka_time"),
                                            QStringLiteral("время усреднения (сек)"), rightX, 228, 150, true);
  Button8 = MakeCopyButton(panel, "Button8", Edit_Q_Poverka_time);

  Button2 = MakeButton(panel, "Button2", QStringLiteral("Старт усред."));
  Button2->setGeometry(16, 276, 110, 27);
  Button11 = MakeButton(panel, "Button11", QStringLiteral("Стоп усред."));
  Button11->setGeometry(132, 276, 110, 27);
  Button7 = MakeButton(panel, "Button7", QStringLiteral("Сброс усреднения"));
  Button7->setGeometry(248, 276, 113, 27);

  BT_export_to_StringGrid = MakeButton(panel, "BT_export_to_StringGrid",
                                       QStringLiteral("Записать данные в таблицу. Строка №"));
  BT_export_to_StringGrid->setGeometry(16, 326, 281, 27);
  ComboBox1 = new QComboBox(panel);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  // Item i - 1 stands for grid row i, since row 0 is the heading; BT_export_to_StringGridClick
  // adds the 1 back.
  for (int i = 1; i < kRowCount; ++i) ComboBox1->addItem(QString::number(i));
  ComboBox1->setCurrentIndex(0);
  ComboBox1->setGeometry(303, 326, 58, 27);

  BT_Recalc = MakeButton(panel, "BT_Recalc", QStringLiteral("Пересчитать"));
  BT_Recalc->setGeometry(16, 370, 110, 27);
  Button12 = MakeButton(panel, "Button12", QStringLiteral("Очистить"));
  Button12->setGeometry(132, 370, 110, 27);
  Button9 = MakeButton(panel, "Button9", QStringLiteral("Скопировать (для excel)"));
  Button9->setGeometry(16, 404, 226, 27);

  Edit_Poverka_Tolerance = ui::MakeLabeledEdit(panel, QStringLiteral("Edit_Poverka_Tolerance"),
                                               QStringLiteral("Допуск привед. погрешн. (%)"), 16, 470, 121, false);
  // The default is set before textChanged is connected below, so it does not write the grid to
  // storage ahead of RestoreGrid. A stored tolerance replaces it.
  Edit_Poverka_Tolerance->setText(QStringLiteral("0") + F.Dec() + QStringLiteral("5"));
  Button_Save_Report = MakeButton(panel, "Button_Save_Report", QStringLiteral("Сохранить отчет"));
  Button_Save_Report->setGeometry(150, 472, 150, 27);
  // Three lines hold a verdict that names every row; a longer one scrolls.
  Label_Poverka_Verdict = ui::MakeScrolledText(panel, QStringLiteral("Label_Poverka_Verdict"), QRect(16, 506, 345, 52));
  Label_Poverka_Verdict->setFont(ui::PxFont(13, true));
  // Three lines reserved: a saved report's heading and its two files.
  Label_Poverka_Result = new QLabel(panel);
  Label_Poverka_Result->setObjectName(QStringLiteral("Label_Poverka_Result"));
  Label_Poverka_Result->setFont(ui::PxFont(12));
  Label_Poverka_Result->setGeometry(16, 560, 345, 3 * 15);
  Label_Poverka_Result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label_Poverka_Result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The sum is the lower edge of the result label plus 2 pixels: 560 + 45 + 2 = 607. It has to
  // follow when controls at the bottom are moved.
  panel->setMinimumHeight(560 + 3 * 15 + 2);

  // The table above the chart.
  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(4);
  lay->addLayout(right, 1);

  // The counts include the fixed row and column, so data rows run from 1 to kRowCount - 1 and data
  // columns from 1 to kColCount - 1.
  StringGrid1 = new QTableWidget(kRowCount, kColCount, this);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  // Hidden headers still enforce their minimum section size; it is lowered so that rows of 17
  // pixels and columns dragged down to 4 are possible.
  StringGrid1->horizontalHeader()->setMinimumSectionSize(1);
  StringGrid1->verticalHeader()->setMinimumSectionSize(1);
  StringGrid1->horizontalHeader()->setDefaultSectionSize(66);
  StringGrid1->verticalHeader()->setDefaultSectionSize(17);
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Columns as wide as their widest realistic text, a cell's margins beside it.
  const QFontMetrics fm(StringGrid1->font());
  const auto wide = [&fm](std::initializer_list<const char*> texts) {
    int w = 0;
    for (const char* t : texts) w = std::max(w, fm.horizontalAdvance(QString::fromUtf8(t)));
    return w + 7;  // the cell's margins of 3 each side and a pixel to spare
  };
  StringGrid1->setColumnWidth(0, std::max(30, wide({"15"})));
  // The reference as the add-row dialog writes it: the single float to ten decimals.
  StringGrid1->setColumnWidth(1, std::max(50, wide({"-12345,677734375"})));
  for (int c : {2, 3}) StringGrid1->setColumnWidth(c, std::max(50, wide({"-12345,678"})));
  for (int c = 4; c <= 6; ++c) StringGrid1->setColumnWidth(c, std::max(66, wide({"-1234,567", "Погрешн.", "относит. %"})));
  StringGrid1->setColumnWidth(7, std::max(100, wide({"примечание", "0,5 Q Max"})));
  // Two text lines and a little space, because the headings of columns 4 to 6 are broken by a CR.
  StringGrid1->setRowHeight(0, std::max(30, 2 * fm.lineSpacing() + 2));
  StringGrid1->setShowGrid(true);
  StringGrid1->setWordWrap(true);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
  // The editor opens as soon as a cell is selected.
  StringGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
  StringGrid1->setItemDelegate(new TCellDrawer(StringGrid1));
  // No pointer is kept: the sizer hangs itself on the grid as its parent and works through its
  // event filter.
  new TColumnSizer(StringGrid1);
  static const char* const kHeaders[kColCount] = {
      "", "Эталон", "Прибор", "Δt", "Погрешн.\rабсолют.", "Погрешн.\rотносит. %", "Погрешн.\rпривед. %", "примечание"};
  // Each cell gets an item here, so the later SetCell calls have something to write to; on a
  // missing item SetCell does nothing.
  for (int r = 0; r < kRowCount; ++r)
    for (int c = 0; c < kColCount; ++c) {
      auto* it = new QTableWidgetItem;
      Qt::ItemFlags fl = Qt::NoItemFlags;
      // The flags hold back only the user. Headings and computed columns are still written by the
      // program through setText.
      if (StringGrid1SelectCell(c, r)) fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
      it->setFlags(fl);
      if (r == 0) it->setText(QString::fromUtf8(kHeaders[c]));
      else if (c == 0) it->setText(QString::number(r));
      StringGrid1->setItem(r, c, it);
    }
  // The table is fixed at the height of its rows and frame, so all rows are in view and the chart
  // below takes the remaining space. Row heights must be final by this point.
  int h = 2 * StringGrid1->frameWidth();
  for (int r = 0; r < kRowCount; ++r) h += StringGrid1->rowHeight(r);
  StringGrid1->setFixedHeight(h + 1);
  right->addWidget(StringGrid1);

  // The chart with its buttons along its top edge.
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 0, 4, 0);
  Button3 = MakeButton(this, "Button3", QStringLiteral("Старт опрос"));
  Button4 = MakeButton(this, "Button4", QStringLiteral("Стоп опрос"));
  Button10 = MakeButton(this, "Button10", QStringLiteral("Сброс графика"));
  for (QPushButton* b : {Button3, Button4, Button10}) buttons->addWidget(b);
  buttons->addStretch(1);
  right->addLayout(buttons);
  Chart_Rashod_Poverka = new TLiveChart(this, QStringLiteral("Chart_Rashod_Poverka"));
  Series_Rashod_Poverka = Chart_Rashod_Poverka->AddSeries(QStringLiteral("Series_Rashod_Poverka"), QStringLiteral("Расход массовый"));
  right->addWidget(Chart_Rashod_Poverka, 1);
  auto* steady = new TSteadyStrip(this, QStringLiteral("Strip_Steady_Poverka"));
  // The mark judges up to 100000 samples and needs kSredMin of them for a verdict. It is fed in
  // OnPortRx_Rashod_Kalibr: Δt values as samples, the averaging time as the sign of a new
  // averaging.
  Mark_Q_Poverka_Sred = steady->Add(QStringLiteral("Δt за время усреднения:"), QStringLiteral("Mark_Q_Poverka_Sred"),
                                    TSteadyQuantity::RashodNs, 100000, TRashodAssist::kSredMin);
  steady->PlaceAbove(Chart_Rashod_Poverka);

  // The flow tab's read and averaging reset serve this tab too.
  connect(Button1, &QPushButton::clicked, this, [this] { F.ReadFlowTable(); });
  connect(Button7, &QPushButton::clicked, this, [this] { F.ResetFlowCalibration(); });
  connect(Button2, &QPushButton::clicked, this, &TTabPoverka::Button2Click);
  connect(Button11, &QPushButton::clicked, this, &TTabPoverka::Button11Click);
  connect(Button3, &QPushButton::clicked, this, &TTabPoverka::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TTabPoverka::Button4Click);
  connect(Button10, &QPushButton::clicked, this, &TTabPoverka::Button10Click);
  connect(Button5, &QToolButton::clicked, this, &TTabPoverka::Button5Click);
  connect(Button6, &QToolButton::clicked, this, &TTabPoverka::Button6Click);
  connect(Button8, &QToolButton::clicked, this, &TTabPoverka::Button8Click);
  connect(Button12, &QPushButton::clicked, this, &TTabPoverka::Button12Click);
  connect(BT_Recalc, &QPushButton::clicked, this, &TTabPoverka::BT_RecalcClick);
  connect(Button9, &QPushButton::clicked, this, &TTabPoverka::Button9Click);
  connect(BT_export_to_StringGrid, &QPushButton::clicked, this, &TTabPoverka::BT_export_to_StringGridClick);
  connect(Button_Save_Report, &QPushButton::clicked, this, &TTabPoverka::Button_Save_ReportClick);
  // textChanged also fires for setText from the program, so RestoreGrid passes through here too;
  // FRestoring then stops StoreGrid.
  connect(Edit_Poverka_Tolerance, &QLineEdit::textChanged, this, [this] {
    UpdateVerdict();
    StoreGrid();
  });
  connect(Edit_Poverka_Q_Max, &QLineEdit::textChanged, this, [this] {
    UpdateVerdict();
    StoreGrid();
  });
  // Called before itemChanged is connected, so filling the cells does not judge and store the
  // table once per cell; RestoreGrid judges once at its end.
  RestoreGrid();
  connect(StringGrid1, &QTableWidget::itemChanged, this, [this] {
    UpdateVerdict();
    StoreGrid();
  });
}

// Writes the whole table each time, not just the changed cell. FTaken is not part of it, so rows
// brought back after a restart carry no reading time or averaging time.
void TTabPoverka::StoreGrid() {
  // During RestoreGrid the edits change before the rows are filled; storing then would overwrite
  // the kept table with a half-filled one.
  if (FRestoring) return;
  report::TGridStore g{Edit_Poverka_Q_Max->text(), Edit_Poverka_Tolerance->text(), {}, FMeters, {}};
  for (int r = 1; r < kRowCount; ++r) {
    QStringList cells;
    for (int c = 1; c < kColCount; ++c) cells << Cell(c, r);
    // One entry is added for each row, empty ones included, so that position r - 1 in rows and in
    // computed means the same grid row when it is read back.
    g.rows << cells;
    g.computed << FComputed[size_t(r)];
  }
  QString error;
  // A failure is put up as a notice and not as a message box, since this runs at each changed cell
  // and each keystroke in the two edits.
  if (!report::SaveGrid(g, &error))
    F.Dm().USBWork.SetNotice(QStringLiteral("Таблица поверки не сохранена: ") + error);
}

// With nothing stored the defaults from the constructor stay. Both loops stop at the smaller of
// the stored and the present size, so a table stored with fewer or more rows or columns still
// loads the part that fits.
void TTabPoverka::RestoreGrid() {
  const auto g = report::LoadGrid();
  if (!g) return;
  FRestoring = true;
  FMeters = g->meters;
  Edit_Poverka_Q_Max->setText(g->qMax);
  if (!g->tolerance.isEmpty()) Edit_Poverka_Tolerance->setText(g->tolerance);
  for (int r = 1; r < kRowCount && r <= g->rows.size(); ++r)
    for (int c = 1; c < kColCount && c <= g->rows[r - 1].size(); ++c) SetCell(c, r, g->rows[r - 1][c - 1]);
  for (int r = 1; r < kRowCount && r <= g->computed.size(); ++r) FComputed[size_t(r)] = g->computed[r - 1];
  FRestoring = false;
  // Needed although the edits have already caused judging above: that happened before the cells
  // and FComputed were filled.
  UpdateVerdict();
}

// Judges the texts as they stand now, each row together with the numbers of its last computation,
// or none if it was never computed. An entry is passed for empty rows too, so v.rows[r - 1]
// belongs to grid row r.
TPoverkaVerdict TTabPoverka::Judge() const {
  std::vector<TVerdictRowIn> rows;
  for (int r = 1; r < kRowCount; ++r)
    rows.push_back({Cell(1, r).toStdString(), Cell(2, r).toStdString(), FComputed[size_t(r)]});
  return JudgePoverka(rows, Edit_Poverka_Q_Max->text().toStdString(), Edit_Poverka_Tolerance->text().toStdString(),
                      F.Dec().toStdString());
}

void TTabPoverka::UpdateVerdict() {
  const TPoverkaVerdict v = Judge();
  // setData and setToolTip make the grid emit itemChanged, whose handler calls this method;
  // without the blocker it would re-enter itself and store the table for mere colours and hints.
  const QSignalBlocker quiet(StringGrid1);
  for (int r = 1; r < kRowCount; ++r) {
    QTableWidgetItem* it = StringGrid1->item(r, 6);
    if (!it) continue;
    const std::optional<bool> pass = v.rows[size_t(r - 1)].pass;
    it->setData(kPassRole, pass ? QVariant(*pass) : QVariant());
    it->setToolTip(pass ? QString::fromStdString(VerdictWord(*pass)) : QString());
    // A value or note longer than its cell is read whole in its hint.
    for (int c : {1, 2, 3, 7})
      if (QTableWidgetItem* cell = StringGrid1->item(r, c)) {
        // The 6 is the two margins taken off in TCellDrawer::paint. In a column 50 wide a text of
        // 46 gives 52 and gets the hint, while one of 44 gives exactly 50 and does not.
        const bool cut = StringGrid1->fontMetrics().horizontalAdvance(cell->text()) + 6 > StringGrid1->columnWidth(c);
        cell->setToolTip(cut ? cell->text() : QString());
      }
  }
  StringGrid1->viewport()->update();
  Label_Poverka_Verdict->setText(QString::fromStdString(VerdictText(v)));
  Label_Poverka_Verdict->setToolTip(Label_Poverka_Verdict->text());
  // An empty table is shown in green like a pass. Other cases without a pass value, and a failed
  // one, are red.
  const bool good = v.kind == TPoverkaVerdict::TKind::NoRows || (v.pass && *v.pass);
  Label_Poverka_Verdict->setStyleSheet(good ? QStringLiteral("color: #1a7f37;") : QStringLiteral("color: #c62828;"));
}

report::TReport TTabPoverka::Report() const {
  report::TReport rep;
  rep.time = QDateTime::currentDateTime();
  // The meters whose readings filled the rows are named, several joined by commas; the device
  // known now is used only if no meter was recorded, as with a table typed by hand.
  rep.meter = FMeters.isEmpty() ? history::MeterOf(F.Dm()) : FMeters.join(QStringLiteral(", "));
  rep.qMax = Edit_Poverka_Q_Max->text();
  rep.tolerance = Edit_Poverka_Tolerance->text();
  // The errors come from the rows' values, as judged; the grid's error texts are not read.
  const TPoverkaVerdict v = Judge();
  for (int r = 1; r < kRowCount; ++r) {
    bool filled = false;
    // One non-blank cell is enough, a note or an old error text included, so a row may be in the
    // report without having been judged.
    for (int c = 1; c < kColCount; ++c) filled = filled || !Cell(c, r).trimmed().isEmpty();
    if (!filled) continue;
    const TVerdictRow& j = v.rows[size_t(r - 1)];
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    // The grid's row number is kept: with rows 1 and 3 filled the report numbers them 1 and 3, not
    // 1 and 2.
    rep.rows << report::TRow{r,           Cell(1, r),  Cell(2, r),  Cell(3, r), q(j.err.abs),
                             q(j.err.rel), q(j.err.red), Cell(7, r), j.pass};
  }
  rep.verdict = v.pass;
  rep.verdictLine = QString::fromStdString(VerdictLineText(v));
  return rep;
}

// Takes the table as it is at the call. F.Dec() must not be empty, as its first character is read.
// On false the error text may still be empty, which SaveReportAndSay covers.
bool TTabPoverka::SaveReportTo(const QString& path, QString* error) {
  return report::WriteReport(path, Report(), F.Dec().at(0), error);
}

void TTabPoverka::Button_Save_ReportClick() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // This Report() only serves to propose a file name; SaveReportTo builds a new one with its own
  // time once a path is chosen.
  auto* dlg = new QFileDialog(this, QStringLiteral("Сохранить отчет"), dir + u'/' + report::ProposedStem(Report()) +
                                                                          QStringLiteral(".pdf"),
                              QStringLiteral("Отчет PDF и CSV (*.pdf)"));
  dlg->setObjectName(QStringLiteral("Dialog_Save_Report"));
  dlg->setAcceptMode(QFileDialog::AcceptSave);
  dlg->setDefaultSuffix(QStringLiteral("pdf"));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  connect(dlg, &QFileDialog::fileSelected, this, &TTabPoverka::SaveReportAndSay);
  // open() returns at once. The path arrives through fileSelected, a cancelled dialog calls
  // nothing, and WA_DeleteOnClose frees the dialog in both cases.
  dlg->open();
}

void TTabPoverka::SaveReportAndSay(const QString& path) {
  QString error;
  if (!SaveReportTo(path, &error)) {
    // The writer may fail without giving a reason; the path is then named, so the message is never
    // left blank after its colon.
    if (error.isEmpty()) error = QStringLiteral("не удалось записать файлы %1").arg(QDir::toNativeSeparators(path));
    ShowResult(QStringLiteral("Отчет не сохранен:\n") + error, false);
    ui::ShowMessage(this, QStringLiteral("Отчет не сохранен: ") + error);
    return;
  }
  // The path is made absolute so that the label tells where both files are even if a relative path
  // was given.
  const QString stem = QFileInfo(report::ReportStem(path)).absoluteFilePath();
  ShowResult(QStringLiteral("Отчет сохранен:\n%1\n%2")
                 .arg(QDir::toNativeSeparators(stem + QStringLiteral(".pdf")),
                      QDir::toNativeSeparators(stem + QStringLiteral(".csv"))),
             true);
}

void TTabPoverka::ShowResult(const QString& text, bool ok) {
  FResult = text;
  // Each line cut in its middle where it must, so that a path keeps its file name; the
  // whole text is the hint.
  const QFontMetrics fm(Label_Poverka_Result->font());
  const int w = Label_Poverka_Result->width();
  QStringList lines = text.split(u'\n');
  // split() gives at least one line even for an empty text, so lines[0] exists. The time goes in
  // before the cutting below and therefore counts towards the width; FResult and the hint stay
  // without it.
  lines[0].prepend(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss  ")));
  for (QString& l : lines) l = fm.elidedText(l, Qt::ElideMiddle, w);
  Label_Poverka_Result->setText(lines.join(u'\n'));
  Label_Poverka_Result->setToolTip(text);
  Label_Poverka_Result->setStyleSheet(ok ? QStringLiteral("color: #1a7f37;") : QStringLiteral("color: #c62828;"));
}

// Decides the item flags in the constructor. Columns 1 to 3 and 7 of the data rows pass: (7, 2) is
// true, (5, 3) and (1, 0) are false.
bool TTabPoverka::StringGrid1SelectCell(int ACol, int ARow) const {
  // Fixed cells and the computed columns are never selected nor edited.
  return !IsFixed(ACol, ARow) && (ACol < 4 || ACol > 6);
}

QString TTabPoverka::Cell(int col, int row) const {
  const QTableWidgetItem* it = StringGrid1->item(row, col);
  return it ? it->text() : QString();
}

// A text that differs makes the grid emit itemChanged, so outside a signal blocker each such call
// also judges and stores the table.
void TTabPoverka::SetCell(int col, int row, const QString& text) {
  if (QTableWidgetItem* it = StringGrid1->item(row, col)) it->setText(text);
}

// What a row would take of a live average: its text, or why the cell stays empty.
QString TTabPoverka::LiveWhy(const QLineEdit* e) const {
  // Staleness is tested before emptiness: an old reading still stands in the field as text and
  // would otherwise count as current. An empty answer means that the value may be taken.
  if (ui::IsStale(e)) return QStringLiteral("не будет взято: прибор не отвечает, показание устарело");
  if (e->text().isEmpty())
    return F.Opros_Rashod_Poverka_enable
               ? QStringLiteral("не будет взято: прибор еще не прислал усредненное значение")
               : QStringLiteral("не будет взято: усредненные значения не запрошены (нажмите «Старт опрос»)");
  return {};
}

void TTabPoverka::BT_export_to_StringGridClick() {
  // Index 0 is row 1. The same offset makes setCurrentIndex(R) below choose row R + 1; with
  // nothing selected the index is -1, R is 0 and the next line returns.
  const int R = ComboBox1->currentIndex() + 1;
  if (R < 1 || R >= kRowCount) return;
  if (!F.Dm().PortOpen() || !F.Dm().Connection().open) {
    ui::ShowMessage(this, QStringLiteral("Прибор не подключен: строка не добавлена. Подключите прибор, "
                                         "или введите значения прямо в таблицу."));
    return;
  }
  // The averages belong to the connection they were read on: a row is filled from it only.
  const TConnection conn = F.Dm().Connection();
  // Captures R and conn by value, since the dialog's handler runs after this method has returned.
  auto ask = [this, R, conn] {
    auto* dlg = new TForm_dialog_add_row(window());
    const auto shown = [this](const QLineEdit* e) {
      const QString why = LiveWhy(e);
      return why.isEmpty() ? e->text() : why;
    };
    // These texts are for the user to see at opening. The cells are filled from the edits again on
    // acceptance, so a newer average that arrived meanwhile is the one written.
    dlg->ShowDeviceValues(shown(Edit_Q_Poverka_Qm_Sred), shown(Edit_Q_Poverka_Ns_usred));
    connect(dlg, &QDialog::finished, this, [this, dlg, R, conn](int result) {
      // The dialog is still emitting its signal here, so it is deleted later by the event loop;
      // this covers the rejected case as well.
      dlg->deleteLater();
      if (result != QDialog::Accepted) return;
      const TConnection& now = F.Dm().Connection();
      // Being open again is not enough: after a reconnection with another generation the averages
      // on screen may belong to a different device, and the row is refused.
      if (now.gen != conn.gen || !now.open) {
        ui::ShowMessage(this, QStringLiteral("Связь с прибором %1 прервалась, пока вводилась строка: строка не добавлена. "
                                             "Добавьте ее еще раз, когда прибор подключится.")
                                  .arg(conn.meter));
        return;
      }
      // Kept without duplicates; Report() joins the list into its heading and Button12Click
      // empties it.
      if (!FMeters.contains(conn.meter)) FMeters << conn.meter;
      // Only the inputs and the note are written. The error columns and FComputed keep what they
      // had until the next recalculation.
      SetCell(1, R, QString::fromStdString(PoverkaEtalonText(dlg->EtalonValue(), F.Dec().toStdString())));
      // A value that is not current stays out; the cell waits for one typed by hand.
      const auto take = [this](const QLineEdit* e) { return LiveWhy(e).isEmpty() ? e->text() : QString(); };
      SetCell(2, R, take(Edit_Q_Poverka_Qm_Sred));
      SetCell(3, R, take(Edit_Q_Poverka_Ns_usred));
      SetCell(7, R, dlg->CommentValue());
      // The moment and the averaging time belong to this reading; SessionVerification hands them
      // on with the point. A row typed by hand has no such entry.
      FTaken[size_t(R)] = TTaken{QDateTime::currentMSecsSinceEpoch(), FAveragingS};
      // The next point goes into the next row; the last row stays chosen.
      ComboBox1->setCurrentIndex(std::min(R, kRowCount - 2));
    });
    dlg->open();
  };
  // Only the reference and the two device values decide whether the overwriting is confirmed
  // first.
  if (Cell(1, R).isEmpty() && Cell(2, R).isEmpty() && Cell(3, R).isEmpty()) {
    ask();
    return;
  }
  ui::Confirm(this, QStringLiteral("Перезаписать строку № %1?").arg(R), ask);
}

// Sends the typed texts through CalcPoverka and writes back its texts for columns 1 and 2 as well
// as the errors. Results are judged and stored before an error is shown, so the rows before a bad
// one are kept.
void TTabPoverka::BT_RecalcClick() {
  std::vector<TPoverkaRowIn> rows;
  for (int r = 1; r < kRowCount; ++r) rows.push_back({Cell(1, r).toStdString(), Cell(2, r).toStdString()});
  const std::string qmaxText = Edit_Poverka_Q_Max->text().toStdString();
  const TPoverkaCalc c = CalcPoverka(qmaxText, rows, F.Dec().toStdString());
  const std::optional<float> qmax = ParseDecimal(qmaxText);
  {
    const QSignalBlocker quiet(StringGrid1);  // judged and kept once, below
    // A bad row stops the computation there; the rows before it keep their new results.
    for (int r = 1; r <= int(c.rows.size()); ++r) {
      const TPoverkaRowOut& o = c.rows[size_t(r - 1)];
      // A skipped row keeps its cells and its earlier FComputed entry.
      if (o.skipped) continue;
      // The numbers are parsed from the texts about to be put into the cells, not from the typed
      // ones, so the kept basis matches what the table shows. If one of the three cannot be
      // parsed, the old entry stays.
      const auto et = ParseDecimal(o.et), pr = ParseDecimal(o.pr);
      if (qmax && et && pr) FComputed[size_t(r)] = TPoverkaBasis{*et, *pr, *qmax};
      SetCell(1, r, QString::fromStdString(o.et));
      SetCell(2, r, QString::fromStdString(o.pr));
      SetCell(4, r, QString::fromStdString(o.err.abs));
      SetCell(5, r, QString::fromStdString(o.err.rel));
      SetCell(6, r, QString::fromStdString(o.err.red));
    }
  }
  // The blocker has ended, but the changes made under it sent no signal, so both steps are called
  // by hand, once for the whole table.
  UpdateVerdict();
  StoreGrid();
  if (c.error) ui::ShowMessage(this, QString::fromStdString(*c.error));
}

void TTabPoverka::Button12Click() {
  ui::Confirm(this, QStringLiteral("Будет очищена вся таблица. Продолжить?"), [this] {
    // The three records are emptied before the cells, because each cleared cell is judged and
    // stored at once; otherwise old computed numbers would be stored beside empty cells. Q Max and
    // the tolerance stay as they are.
    FMeters.clear();
    FComputed.fill(std::nullopt);
    FTaken.fill(std::nullopt);
    for (int r = 1; r < kRowCount; ++r)
      for (int c = 1; c < kColCount; ++c) SetCell(c, r, QString());
  });
}

void TTabPoverka::Button9Click() { SafeCopyToExcelClipboard(StringGrid1, 1, 1, 7, kRowCount - 1); }

// Both corners are included in the range. Failures, the missing clipboard too, are thrown and end
// in the one message below; if no text comes back for the range, the clipboard is left alone.
void TTabPoverka::SafeCopyToExcelClipboard(QTableWidget* Grid, int Col1, int Row1, int Col2, int Row2) {
  try {
    const auto text = PoverkaClipboardText(
        [Grid](int c, int r) {
          const QTableWidgetItem* it = Grid->item(r, c);
          return it ? it->text().toStdString() : std::string();
        },
        Grid->columnCount(), Grid->rowCount(), Col1, Row1, Col2, Row2);
    if (!text) return;
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) throw std::runtime_error("no clipboard");
    const QString t = QString::fromStdString(*text);
    cb->setText(t);
    // The system's clipboard may refuse the text without a word: read it back.
    if (cb->text() != t) throw std::runtime_error("буфер обмена не принял текст");
  } catch (const std::exception& e) {
    // what() is read as UTF-8 because one of the messages thrown above is in Russian.
    ui::ShowMessage(this, QStringLiteral("Ошибка при работе с буфером: ") + QString::fromUtf8(e.what()));
  }
}

void TTabPoverka::Button3Click() { F.Opros_Rashod_Poverka_enable = true; }
// Only the flag changes: no command goes to the device from here, and the fields keep their last
// texts.
void TTabPoverka::Button4Click() { F.Opros_Rashod_Poverka_enable = false; }

void TTabPoverka::Button2Click() {
  F.Opros_Rashod_Poverka_enable = true;  // also with the port closed: the averages get polled
  F.SendSredCommand(CMD_SredStart, this);
}

// Polling stays on, so that averages the device still sends after the stop continue to be shown.
void TTabPoverka::Button11Click() { F.SendSredCommand(CMD_SredStop, this); }


// Only the drawn series is emptied; the steadiness mark keeps its samples.
void TTabPoverka::Button10Click() { Chart_Rashod_Poverka->Clear(Series_Rashod_Poverka); }

void TTabPoverka::Button5Click() { F.CopyLive(Edit_Q_Poverka_Ns_usred); }
void TTabPoverka::Button6Click() { F.CopyLive(Edit_Q_Poverka_Qm_Sred); }
void TTabPoverka::Button8Click() { F.CopyLive(Edit_Q_Poverka_time); }

// The flow block's answers while this tab polls (the flow tab shows its own).
void TTabPoverka::OnPortRx_Rashod_Kalibr(const TQ_kalibr_Rashod& q) {
  if (!F.Opros_Rashod_Poverka_enable) return;
  const auto set = [](QLineEdit* e, const std::string& t) {
    if (e) e->setText(QString::fromStdString(t));
  };
  // An answer carries either the live pair or the averages, told apart by type_Q_Ns. The live
  // branch ends with a return, so it never touches the averaged fields.
  if (q.type_Q_Ns) {
    if (Chart_Rashod_Poverka) Chart_Rashod_Poverka->Append(Series_Rashod_Poverka, QDateTime::currentDateTime(), q.Q_Qm_float);
    set(Edit_Q_Poverka_Qm, q.Q_Qm_str);
    set(Edit_Q_Poverka_Ns, q.Q_Ns_str);
    // The mark takes the sample only while the averaging time is growing, as reported to it by
    // AveragingTime below; samples outside an averaging are dropped.
    if (Mark_Q_Poverka_Sred) Mark_Q_Poverka_Sred->AddAveraged(SteadyNow(), q.Q_Ns_float);
    return;
  }
  set(Edit_Q_Poverka_Qm_Sred, q.sred_Qm_val);
  set(Edit_Q_Poverka_Ns_usred, q.sred_times_val);
  set(Edit_Q_Poverka_time, q.Time_ms);
  // Despite the field's name the value is used as seconds without conversion: a text of 30 means
  // 30 s to the mark and in FAveragingS. A text that does not parse leaves the last good time in
  // place.
  const auto time = ParseDecimal(q.Time_ms);
  if (time) FAveragingS = *time;
  if (time && Mark_Q_Poverka_Sred) Mark_Q_Poverka_Sred->AveragingTime(*time);
}

// Gives the table as numbers for a session, or nullopt when it has not been judged, with the
// verdict line as the reason if the caller passed `why`.
std::optional<session::TVerification> TTabPoverka::SessionVerification(QString* why) const {
  const TPoverkaVerdict v = Judge();
  if (v.kind != TPoverkaVerdict::TKind::Judged) {
    if (why) *why = QString::fromStdString(VerdictLineText(v));
    return std::nullopt;
  }
  session::TVerification out;
  // Both results are dereferenced without a test, which relies on the Judged kind implying that
  // these same two texts parse. A change to the judging has to keep that.
  out.qMax = *ParseVerdictQMax(Edit_Poverka_Q_Max->text().toStdString());
  out.reducedTolerance = *ParseTolerance(Edit_Poverka_Tolerance->text().toStdString());
  for (int r = 1; r < kRowCount; ++r) {
    const auto& basis = FComputed[size_t(r)];
    // Points are built from the numbers of the last computation, not from the cell texts, so a
    // filled row without a basis is left out.
    if (!v.rows[size_t(r - 1)].filled || !basis) continue;
    session::TPoint p;
    p.reference = basis->et;
    p.meter = basis->pr;
    p.note = Cell(7, r).toStdString();
    if (const auto& t = FTaken[size_t(r)]) {
      p.time = t->timeMs;
      p.averagingS = t->averagingS;
    }
    // Repeats are counted in a second pass, since the count needs the finished list. Notes are
    // compared exactly: "A", "A" and an empty one give 2, 2 and 1, as points without a note are
    // never grouped.
    out.points.push_back(p);
  }
  // Rows of the same named point are its repeats.
  for (auto& p : out.points)
    p.repeats = p.note.empty() ? 1
                               : int(std::count_if(out.points.begin(), out.points.end(),
                                                   [&](const session::TPoint& o) { return o.note == p.note; }));
  return out;
}

}  // namespace dravo
