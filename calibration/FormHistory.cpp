#include "FormHistory.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "DeviceOp.h"
#include "FormRecordStore.h"
#include "KalibrContext.h"
#include "Origin.h"
#include "RecordService.h"
#include "UiKit.h"

namespace dravo {

namespace {
const QColor kChangedColor(0x0b, 0x4f, 0xa8);  // a written value that differs from the held one

// The yes was for the meter connected when asked. A meter known only by its port that
// was opened again since cannot show it is that one; another meter altogether the save
// itself refuses.
QString OpenedAgainSinceAsked(TDM_1& dm, TConnection asked, const QString& meter) {
  dm.EnsurePort();
  if (dm.Connection().meter != meter) return {};
  asked.meter = meter;
  return origin::Refusal(asked, dm.Connection(), QStringLiteral("восстановление подтверждено для"),
                         QStringLiteral("Выберите запись и нажмите «Восстановить» еще раз."));
}
}  // namespace

TForm_History::TForm_History(TKalibrContext& k, QWidget* owner) : QWidget(owner, Qt::Window), F(k) {
  setObjectName(QStringLiteral("Form_History"));
  setWindowTitle(QStringLiteral("История калибровок"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(720, 560);
  auto* lay = new QVBoxLayout(this);
  Label_Meter = new QLabel(this);
  Label_Meter->setObjectName(QStringLiteral("Label_Meter"));
  Label_Meter->setFont(ui::PxFont(13, true));
  lay->addWidget(Label_Meter);
  List_Records = new QListWidget(this);
  List_Records->setObjectName(QStringLiteral("List_Records"));
  List_Records->setFont(ui::PxFont(13));
  // One line per record: with rows of one height, appending a page of a long history
  // does not measure every row again.
  List_Records->setUniformItemSizes(true);
  lay->addWidget(List_Records, 1);
  Grid_Values = new QTableWidget(0, 3, this);
  Grid_Values->setObjectName(QStringLiteral("Grid_Values"));
  Grid_Values->setHorizontalHeaderLabels({QStringLiteral("Значение"), QStringLiteral("Было в приборе"),
                                          QStringLiteral("Записано")});
  Grid_Values->verticalHeader()->hide();
  Grid_Values->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid_Values->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  Grid_Values->setColumnWidth(1, 150);
  Grid_Values->setColumnWidth(2, 150);
  lay->addWidget(Grid_Values, 2);
  Label_State = new QLabel(this);
  Label_State->setObjectName(QStringLiteral("Label_State"));
  Label_State->setFont(ui::PxFont(13));
  Label_State->setWordWrap(true);
  Label_State->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(Label_State);
  Button_Restore = new QPushButton(QStringLiteral("Восстановить"), this);
  Button_Restore->setObjectName(QStringLiteral("Button_Restore"));
  Button_Restore->setToolTip(QStringLiteral("Записать в прибор значения из столбца «Было в приборе»"));
  Button_Store = new QPushButton(QStringLiteral("Хранилище записей…"), this);
  Button_Store->setObjectName(QStringLiteral("Button_Store"));
  Button_Store->setToolTip(QStringLiteral("Где хранятся записи: этот компьютер или сервер лаборатории"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button_Store);
  buttons->addStretch(1);
  buttons->addWidget(Button_Restore);
  lay->addLayout(buttons);

  connect(List_Records, &QListWidget::currentRowChanged, this, [this] { ShowRecord(); });
  connect(Button_Restore, &QPushButton::clicked, this, &TForm_History::Button_RestoreClick);
  connect(Button_Store, &QPushButton::clicked, this, &TForm_History::Button_StoreClick);
  // Every save ends in a new record, the settings window's density too.
  connect(&F.Records(), &records::TRecords::Appended, this, [this](const QString& meter) {
    if (meter == FMeter) Reload();
  });
  // With a lab's server the window reads the server: a record reaches it a moment after
  // its save, or later when the server was away.
  connect(&F.Records(), &records::TRecords::Sent, this, [this] {
    if (!FMeter.isEmpty()) Reload();
  });
  // It follows the connected meter: another meter on the port shows its own records.
  connect(&F.Dm(), &TDM_1::ConnectionChanged, this, [this] {
    if (F.Dm().Connection().open) Reload();
  });
  Reload();
}

QString TForm_History::Number(float v) const {
  QString t = history::FloatText(v);
  return t.replace(u'.', F.Dec());
}

void TForm_History::Reload() {
  const QString meter = history::MeterOf(F.Dm());
  const quint64 load = ++FLoad;
  Label_Meter->setText(QStringLiteral("Прибор: %1").arg(meter.isEmpty() ? QStringLiteral("не подключен") : meter));
  // Another meter's records go at once; the same meter's stay until the new ones come.
  if (meter != FMeter || meter.isEmpty()) {
    FMeter = meter;
    FRecords.clear();
    ShowRecords();
  }
  FLoading = !meter.isEmpty();
  FNote = FLoading ? QStringLiteral("Загрузка…") : QString();
  ShowRecord();
  if (!FLoading) return;
  ReadPage(load, meter, 0);
}

void TForm_History::ReadPage(quint64 load, const QString& meter, int offset) {
  auto* watch = new QFutureWatcher<records::TPage>(this);
  connect(watch, &QFutureWatcherBase::finished, this, [this, watch, load, meter, offset] {
    watch->deleteLater();
    if (load == FLoad && meter == FMeter) Paged(load, offset, watch->result());
  });
  watch->setFuture(F.Records().Read(meter, offset, PageAt(offset)));
}

void TForm_History::Paged(quint64 load, int offset, const records::TPage& p) {
  if (offset == 0) {
    FRecords.clear();
    FIds.clear();
    FNote = p.note;
  }
  // A record written on another bench between two pages shifts the pages by one.
  QList<history::TRecord> fresh;
  for (const history::TRecord& r : p.records)
    if (!FIds.contains(r.id)) {
      FIds.insert(r.id);
      fresh << r;
    }
  const bool more = p.error.isEmpty() && p.records.size() == PageAt(offset);
  FLoading = more;
  if (!p.error.isEmpty()) FNote = QStringLiteral("История не читается: %1").arg(p.error);
  if (offset == 0) {
    FRecords = fresh;
    ShowRecords();
  } else {
    FRecords += fresh;
    AddLines(fresh);
    ShowRecord();
  }
  if (more) ReadPage(load, FMeter, offset + PageAt(offset));
}

namespace {
// A failed save says how much of it reached the meter, when the record knows.
QString Failed(const history::TRecord& r) {
  if (r.wrote == QLatin1String(history::kWroteNone)) return QStringLiteral("не записано, прибор не изменен");
  if (r.wrote == QLatin1String(history::kWrotePart)) return QStringLiteral("записано частично");
  return QStringLiteral("не записано");
}
}  // namespace

void TForm_History::AddLines(const QList<history::TRecord>& records) {
  QStringList lines;
  for (const history::TRecord& r : records)
    lines << QStringLiteral("%1   %2   %3")
                 .arg(r.time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), history::KindTitle(r.kind),
                      !r.damage.isEmpty() ? QStringLiteral("запись повреждена")
                      : r.ok             ? QStringLiteral("записано и проверено")
                                         : Failed(r));
  const QSignalBlocker quiet(List_Records);
  List_Records->addItems(lines);
}

void TForm_History::ShowRecords() {
  const QSignalBlocker quiet(List_Records);
  List_Records->clear();
  AddLines(FRecords);
  if (!FRecords.isEmpty()) List_Records->setCurrentRow(0);
  ShowRecord();
}

const history::TRecord* TForm_History::Current() const {
  const int i = List_Records->currentRow();
  return i >= 0 && i < FRecords.size() ? &FRecords[i] : nullptr;
}

bool TForm_History::Changed(const history::TRecord& r, int i) {
  // The floats themselves: two texts of one float are the same value, and a value the
  // file holds as no number is not compared.
  const size_t k = size_t(i);
  if (k >= r.oldValues.size() || k >= r.newValues.size()) return false;
  const float a = r.oldValues[k], b = r.newValues[k];
  return !std::isnan(a) && !std::isnan(b) && a != b;
}

QString TForm_History::Cell(const std::vector<float>& v, const QStringList& texts, int i) const {
  // A value that is no number is shown as the file holds it.
  if (i < texts.size() && (size_t(i) >= v.size() || std::isnan(v[size_t(i)])))
    return QString(texts[i]).replace(u'.', F.Dec());
  return size_t(i) < v.size() ? Number(v[size_t(i)]) : QString();
}

void TForm_History::ShowRecord() {
  const history::TRecord* r = Current();  // while a read runs, one of the same meter's
  const QStringList names = r ? history::ShownNames(*r, QString(F.Dec())) : QStringList();
  Grid_Values->setRowCount(int(names.size()));
  for (int i = 0; r && i < names.size(); ++i) {
    QTableWidgetItem* cells[3] = {new QTableWidgetItem(names[i]),
                                  new QTableWidgetItem(Cell(r->oldValues, r->oldTexts, i)),
                                  new QTableWidgetItem(Cell(r->newValues, r->newTexts, i))};
    if (Changed(*r, i)) {
      const QString tip = QStringLiteral("было %1 / стало %2").arg(cells[1]->text(), cells[2]->text());
      for (QTableWidgetItem* c : cells) {
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
        c->setToolTip(tip);
      }
      cells[2]->setForeground(kChangedColor);
    }
    for (int c = 0; c < 3; ++c) Grid_Values->setItem(i, c, cells[c]);
  }
  if (r) List_Records->currentItem()->setToolTip(r->outcome);
  QStringList state;
  if (!FNote.isEmpty()) state << FNote;
  const QString refusal = r ? history::RestoreRefusal(*r) : QString();
  if (!refusal.isEmpty()) state << refusal;
  Label_State->setText(state.join(u'\n'));
  Label_State->setVisible(!state.isEmpty());
  const bool density = r && r->kind == QLatin1String(history::kDensity);
  Button_Restore->setEnabled(r && !FLoading && refusal.isEmpty() && (!density || F.CanRestoreDensity()));
}

void TForm_History::Button_StoreClick() {
  auto* d = new TForm_RecordStore(F.Records(), this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  connect(d, &QDialog::accepted, this, &TForm_History::Reload);
  d->open();
}

void TForm_History::Button_RestoreClick() {
  const history::TRecord* r = FLoading ? nullptr : Current();
  if (!r) return;
  const QString refusal = history::RestoreRefusal(*r);
  if (!refusal.isEmpty()) {
    ui::ShowMessage(this, refusal);
    return;
  }
  if (!Button_Restore->isEnabled()) return;
  const QString kind = r->kind;
  const std::vector<float> old = r->oldValues;
  const QString when = r->time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  // A record goes back only into its own meter.
  const QString meter = r->meter.isEmpty() ? FMeter : r->meter;
  const TConnection& c = F.Dm().Connection();
  if (c.open && c.meter != meter) {
    ui::ShowMessage(this, TDeviceOp::OtherMeterText(meter, c.meter));
    return;
  }
  // The calibration window owns this one; a question still open when it goes asks nothing.
  QPointer<QWidget> owner(parentWidget());
  TKalibrContext* k = &F;
  const TConnection asked = c;
  const auto refused = [owner, k, asked, meter] {
    const QString why = OpenedAgainSinceAsked(k->Dm(), asked, meter);
    if (!why.isEmpty()) ui::ShowMessage(owner, why);
    return !why.isEmpty();
  };
  if (kind == QLatin1String(history::kDensity)) {
    const float value = old.front();
    ui::Confirm(this,
                QStringLiteral("%1: записать в прибор %2 значение %3, которое он хранил до сохранения %4?")
                    .arg(history::KindTitle(kind), meter, Number(value), when),
                [owner, k, value, meter, refused] {
                  if (owner && !refused()) k->AskDensityRestore(value, meter);
                });
    return;
  }
  ui::Confirm(this,
              QStringLiteral("%1: записать в прибор %2 значения, которые он хранил до сохранения %3?")
                  .arg(history::KindTitle(kind), meter, when),
              [owner, k, kind, old, meter, refused] {
                if (owner && !refused()) k->RestoreTable(kind, old, meter);
              });
}

}  // namespace dravo
