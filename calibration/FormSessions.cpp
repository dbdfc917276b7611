/*
 * Lists the calibration sessions kept in the records and makes a certificate, as files or on
 * paper, from the one selected. A search runs through a future: Button_Sessions_FindClick()
 * empties the list and starts it, and Listed() fills FViews and the table from the answer. Row i
 * of the table stands for FViews[i], and Current() relies on this to find the selected session.
 * ShowCurrent() follows each change of selection and enables the certificate and print buttons
 * only for a record that could be read. FLoad numbers the searches, so that an overtaken answer is
 * dropped.
 */
#include "FormSessions.h"

#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Certificate.h"
#include "History.h"
#include "KalibrContext.h"
#include "NumberText.h"
#include "PoverkaReport.h"
#include "RecordService.h"
#include "UiKit.h"

namespace dravo {

namespace {

QDateEdit* DateEdit(QWidget* parent, const char* name, const QDate& date) {
  auto* d = new QDateEdit(date, parent);
  d->setObjectName(QString::fromLatin1(name));
  d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  d->setCalendarPopup(true);
  // The whole date at any scale: the spin box's own hint leaves no pixel to spare.
  d->setMinimumWidth(d->sizeHint().width() + d->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  return d;
}

// The text can be selected with the mouse, so an error or a saved file's path can be copied from
// the window.
QLabel* Note(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFont(ui::PxFont(13));
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

}  // namespace

// Qt::Window gives the widget a window of its own although it has an owner. Closing deletes the
// object, so a pointer kept elsewhere must not outlive the window.
TForm_Sessions::TForm_Sessions(TKalibrContext& k, QWidget* owner) : QWidget(owner, Qt::Window), F(k) {
  setObjectName(QStringLiteral("Form_Sessions"));
  setWindowTitle(QStringLiteral("Сеансы калибровки"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(980, 560);
  auto* lay = new QVBoxLayout(this);

  auto* filter = new QHBoxLayout;
  Edit_Sessions_Meter = new QLineEdit(this);
  Edit_Sessions_Meter->setObjectName(QStringLiteral("Edit_Sessions_Meter"));
  Edit_Sessions_Meter->setPlaceholderText(QStringLiteral("все приборы"));
  Edit_Sessions_Meter->setClearButtonEnabled(true);
  // The connected meter's sessions first; emptied, the list holds every meter's.
  if (F.Dm().PortOpen()) Edit_Sessions_Meter->setText(history::MeterOf(F.Dm()));
  const QDate today = QDate::currentDate();
  Date_Sessions_From = DateEdit(this, "Date_Sessions_From", today.addYears(-1));
  Date_Sessions_To = DateEdit(this, "Date_Sessions_To", today);
  Button_Sessions_Find = ui::MakeButton(this, "Button_Sessions_Find", QStringLiteral("Найти"));
  Button_Sessions_Find->setDefault(true);
  filter->addWidget(new QLabel(QStringLiteral("Прибор:"), this));
  filter->addWidget(Edit_Sessions_Meter, 1);
  filter->addSpacing(12);
  filter->addWidget(new QLabel(QStringLiteral("Открыт с"), this));
  filter->addWidget(Date_Sessions_From);
  filter->addWidget(new QLabel(QStringLiteral("по"), this));
  filter->addWidget(Date_Sessions_To);
  filter->addSpacing(12);
  filter->addWidget(Button_Sessions_Find);
  lay->addLayout(filter);

  // The header texts stand in the same order as the cells Listed() writes, with the conclusion at
  // kConclusion; a column added or moved has to change in both places.
  Table_Sessions = new QTableWidget(0, kColumns, this);
  Table_Sessions->setObjectName(QStringLiteral("Table_Sessions"));
  Table_Sessions->setHorizontalHeaderLabels({QStringLiteral("Номер"), QStringLiteral("Прибор"),
                                             QStringLiteral("Открыт"), QStringLiteral("Закрыт / изменен"),
                                             QStringLiteral("Оператор"), QStringLiteral("Стенд"),
                                             QStringLiteral("Заключение"), QStringLiteral("Состояние")});
  Table_Sessions->verticalHeader()->hide();
  Table_Sessions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table_Sessions->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table_Sessions->setSelectionMode(QAbstractItemView::SingleSelection);
  Table_Sessions->horizontalHeader()->setSectionResizeMode(kConclusion, QHeaderView::Stretch);
  lay->addWidget(Table_Sessions, 1);

  Label_Sessions_Note = Note(this, "Label_Sessions_Note");
  Label_Sessions_Result = Note(this, "Label_Sessions_Result");
  lay->addWidget(Label_Sessions_Note);
  lay->addWidget(Label_Sessions_Result);
  Button_Sessions_Certificate = ui::MakeButton(this, "Button_Sessions_Certificate", QStringLiteral("Сертификат…"));
  Button_Sessions_Certificate->setToolTip(QStringLiteral("Сохранить сертификат сеанса (PDF и CSV) по его записи"));
  Button_Sessions_Print = ui::MakeButton(this, "Button_Sessions_Print", QStringLiteral("Печать…"));
  Button_Sessions_Print->setToolTip(QStringLiteral("Напечатать сертификат сеанса по его записи"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button_Sessions_Certificate);
  buttons->addWidget(Button_Sessions_Print);
  lay->addLayout(buttons);

  connect(Button_Sessions_Find, &QPushButton::clicked, this, &TForm_Sessions::Button_Sessions_FindClick);
  // The window is a plain QWidget, without the handling of Enter that a QDialog gives its default
  // button, so Enter in the meter field is connected by hand.
  connect(Edit_Sessions_Meter, &QLineEdit::returnPressed, this, &TForm_Sessions::Button_Sessions_FindClick);
  connect(Table_Sessions, &QTableWidget::itemSelectionChanged, this, [this] { ShowCurrent(); });
  connect(Button_Sessions_Certificate, &QPushButton::clicked, this, &TForm_Sessions::Button_Sessions_CertificateClick);
  connect(Button_Sessions_Print, &QPushButton::clicked, this, &TForm_Sessions::Button_Sessions_PrintClick);
  // The first search comes last because it uses the table, both labels and, through ShowCurrent(),
  // the buttons.
  Button_Sessions_FindClick();
}

// Only the first character counts. The comma stands in for an empty setting, since front() must
// not be called on an empty string.
QChar TForm_Sessions::Dec() const {
  const QString d = F.Dec();
  return d.isEmpty() ? QChar(u',') : d.front();
}

void TForm_Sessions::Button_Sessions_FindClick() {
  // Raised before the period is checked, so even a refused search makes the answers still under
  // way stale. If search 1 is running when search 2 starts, FLoad is 2 and the answer carrying 1
  // is ignored.
  const quint64 load = ++FLoad;
  const QDate from = Date_Sessions_From->date(), to = Date_Sessions_To->date();
  // The views go before the rows: removing rows can change the selection and call ShowCurrent(),
  // which then finds no session instead of an old one.
  FViews.clear();
  Table_Sessions->setRowCount(0);
  Label_Sessions_Result->clear();
  // Only a reversed period is refused; the same day at both ends is searched.
  if (from > to) {
    FLoading = false;
    Label_Sessions_Note->setText(QStringLiteral("Начало периода (%1) позже его конца (%2): сеансы не искались.")
                                     .arg(from.toString(QStringLiteral("dd.MM.yyyy")),
                                          to.toString(QStringLiteral("dd.MM.yyyy"))));
    ShowCurrent();
    return;
  }
  FLoading = true;
  Label_Sessions_Note->setText(QStringLiteral("Загрузка…"));
  // With the list empty this disables the buttons for as long as the search runs.
  ShowCurrent();
  records::TSessionFilter f;
  f.meter = Edit_Sessions_Meter->text().trimmed();
  f.from = from;
  f.to = to;
  f.limit = kLimit;
  auto* watch = new QFutureWatcher<records::TSessionList>(this);
  // The watcher is released whether or not its answer is still wanted. deleteLater() lets the
  // handler finish first, so result() can still be read on the next line.
  connect(watch, &QFutureWatcherBase::finished, this, [this, watch, load] {
    watch->deleteLater();
    if (load == FLoad) Listed(watch->result());
  });
  watch->setFuture(F.Records().Sessions(f));
}

// Takes the answer of the latest search. The rows are written in the order of FViews and must stay
// so: sorting the table by itself would make Current() pick the wrong session.
void TForm_Sessions::Listed(const records::TSessionList& list) {
  FLoading = false;
  FViews.clear();
  for (const records::TSessionRow& r : list.rows) FViews << records::ViewOf(r);
  Table_Sessions->setRowCount(int(FViews.size()));
  for (int i = 0; i < FViews.size(); ++i) {
    const records::TSessionView& v = FViews[i];
    const QString cells[kColumns] = {records::NumberText(v.row), v.row.meter, records::LocalText(v.row.opened),
                                     records::LocalText(v.row.updated), v.operatorName, v.row.bench, v.conclusion,
                                     records::StateText(v.row)};
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // The stretched column may be too narrow for the whole conclusion, so the tooltip repeats
      // it; for a damaged record it tells the damage instead.
      if (c == kConclusion) item->setToolTip(v.damage.isEmpty() ? v.conclusion : records::DamageText(v));
      Table_Sessions->setItem(i, c, item);
    }
  }
  // Each column as wide as its texts; the conclusion takes what is left.
  Table_Sessions->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Runs while the columns are Interactive, and the conclusion is set back to Stretch only after
  // the widths are final.
  Table_Sessions->resizeColumnsToContents();
  // A few pixels of air: a header's hint comes out a pixel short at some scales.
  for (int c = 0; c < kColumns; ++c)
    if (c != kConclusion) Table_Sessions->setColumnWidth(c, Table_Sessions->columnWidth(c) + 6);
  Table_Sessions->horizontalHeader()->setSectionResizeMode(kConclusion, QHeaderView::Stretch);
  // The error is tested first, because a failed reading with no rows would otherwise be told as
  // "nothing found". A list of kLimit rows is treated as cut short: there is no telling from it
  // whether more sessions exist. The store's own note is added on a new line in every case.
  QStringList note;
  if (!list.error.isEmpty()) note << QStringLiteral("Сеансы не читаются: %1").arg(list.error);
  else if (FViews.isEmpty()) note << QStringLiteral("Сеансов не найдено.");
  else if (FViews.size() >= kLimit)
    note << QStringLiteral("Показаны последние %1: сузьте период или укажите прибор.")
                .arg(QString::fromStdString(CountText(kLimit, "сеанс", "сеанса", "сеансов")));
  else note << QStringLiteral("Найдено сеансов: %1.").arg(FViews.size());
  if (!list.note.isEmpty()) note << list.note;
  Label_Sessions_Note->setText(note.join(u'\n'));
  if (!FViews.isEmpty()) Table_Sessions->selectRow(0);
  // Called directly as well, since an empty list selects nothing and so sends no signal.
  ShowCurrent();
}

// Whole rows are selected, one at a time, so any selected item gives the row. The pointer leads
// into FViews and holds only until the next search or answer clears it; code that runs later has
// to copy the view. Without a selection the result is null.
const records::TSessionView* TForm_Sessions::Current() const {
  const QList<QTableWidgetItem*> chosen = Table_Sessions->selectedItems();
  const int i = chosen.isEmpty() ? -1 : chosen.front()->row();
  return i >= 0 && i < FViews.size() ? &FViews[i] : nullptr;
}

// An empty style sheet takes the red of an earlier failure off again.
void TForm_Sessions::Say(const QString& text, bool ok) {
  Label_Sessions_Result->setText(text);
  Label_Sessions_Result->setStyleSheet(ok ? QString() : QStringLiteral("color: #b00000;"));
}

// Brings the buttons and the result line into step with the selection. A view without a session is
// a record that could not be read, so its damage is shown and both buttons are off. A session not
// yet closed may still be certified, with a notice that the record is as the search found it.
void TForm_Sessions::ShowCurrent() {
  const records::TSessionView* v = Current();
  const bool sound = v && v->session;
  Button_Sessions_Certificate->setEnabled(sound);
  Button_Sessions_Print->setEnabled(sound);
  if (!v) Say(QString(), true);
  else if (!sound) Say(records::DamageText(*v), false);
  else if (!v->row.closed)
    Say(QStringLiteral("Сеанс № %1 еще не закрыт: сертификат составляется по его записи на момент поиска.")
            .arg(records::NumberText(v->row)),
        true);
  else Say(QString(), true);
}

// Saves the selected session without asking for a name; false when nothing is selected or the
// saving fails.
bool TForm_Sessions::SaveCertificateTo(const QString& path) {
  const records::TSessionView* v = Current();
  return v && Save(*v, path);
}

// Takes the view as an argument rather than from Current(), so the file dialog can hand over the
// copy it was opened for. The decimal sign is read once and given to both Build and Write, which
// keeps the two in agreement. A failure is shown in the window and in a message.
bool TForm_Sessions::Save(const records::TSessionView& v, const QString& path) {
  if (!v.session) return false;
  const QChar dec = Dec();
  const auto c = certificate::Build(*v.session, dec);
  QString error;
  if (!certificate::Write(path, c, dec, &error)) {
    Say(QStringLiteral("Сертификат не сохранен: %1").arg(error), false);
    ui::ShowMessage(this, QStringLiteral("Сертификат не сохранен: %1").arg(error));
    return false;
  }
  const QString stem = QDir::toNativeSeparators(report::ReportStem(path));
  Say(QStringLiteral("Сертификат сеанса № %1 сохранен: %2.pdf и %2.csv").arg(records::NumberText(v.row), stem), true);
  return true;
}

void TForm_Sessions::Button_Sessions_CertificateClick() {
  const records::TSessionView* v = Current();
  if (!v || !v->session) return;
  // Built here only for the proposed file name; Save() builds the certificate again when the path
  // is known.
  const auto c = certificate::Build(*v->session, Dec());
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  auto* dlg = new QFileDialog(this, QStringLiteral("Сохранить сертификат"),
                              dir + u'/' + certificate::ProposedStem(c) + QStringLiteral(".pdf"),
                              QStringLiteral("PDF и CSV (*.pdf)"));
  dlg->setObjectName(QStringLiteral("Dialog_Sessions_Certificate"));
  dlg->setAcceptMode(QFileDialog::AcceptSave);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  // The session chosen when asked, whatever the list holds by the time the name is given.
  connect(dlg, &QFileDialog::fileSelected, this, [this, chosen = *v](const QString& path) { Save(chosen, path); });
  // open() returns at once, and the rest happens in the fileSelected handler; a cancelled dialog
  // saves nothing.
  dlg->open();
}

void TForm_Sessions::Button_Sessions_PrintClick() {
  const records::TSessionView* v = Current();
  if (!v || !v->session) return;
  const auto c = certificate::Build(*v->session, Dec());
  auto* printer = new QPrinter(QPrinter::HighResolution);
  printer->setPageSize(QPageSize(QPageSize::A4));
  printer->setFullPage(true);  // the layout keeps its own margins
  printer->setDocName(c.title + QStringLiteral(" № ") + c.documentNumber);
  auto* dlg = new QPrintPreviewDialog(printer, this);
  dlg->setObjectName(QStringLiteral("Dialog_Sessions_Print"));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  // The preview dialog does not own a printer passed to it, so the printer is deleted when the
  // dialog is gone and not earlier. No context object is given, so this also happens when the
  // dialog is destroyed along with this window.
  connect(dlg, &QObject::destroyed, [printer] { delete printer; });
  // The signal can come several times, for the preview, after a change of page settings and for
  // the printing itself. The certificate is captured by value, so each pass paints the same one,
  // whatever is selected by then.
  connect(dlg, &QPrintPreviewDialog::paintRequested, this, [c](QPrinter* p) { certificate::Paint(c, p); });
  dlg->open();
}

}  // namespace dravo
