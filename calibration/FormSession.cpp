/*
 * Collects the particulars of a calibration session, checks them and gets the session its document
 * number through a future, so the window stays live while the store answers. The constructor fills
 * the edits from the settings and asks for the number without taking it. accept() checks the edits
 * through Header() and asks again, this time taking the number; Taken() then either reports the
 * failure and leaves the dialog open, or keeps the header and closes. FTaking is set between
 * accept() and Taken() and holds off a second start and a late preview.
 */
#include "FormSession.h"

#include "ServerWords.h"

#include <QDate>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QVBoxLayout>

#include "AppSettings.h"
#include "NumberText.h"
#include "RashodMath.h"
#include "UiKit.h"

namespace dravo {

namespace {

// Names the group in the present settings and in the older ones, so a changed value would lose
// both the remembered fields and the older counter.
const char kGroup[] = "Session";
// Where an older build counted the numbers: "Sequence2026".
const char kOlderCounter[] = "Sequence";

// An older build kept the dialog's values and its counter in settings of no organisation,
// under the program's name, apart from the program's own: read from there until the
// first session started here.
QSettings OlderSettings() { return QSettings(); }

// Ties a member to its settings key and its row. `edit` is the address of the member pointer, so
// the constructor's loop can create the widget and store it there. `required` only adds the
// asterisk: the fields refused when blank are listed again in Header().
struct TField {
  QLineEdit** edit;
  const char* name;
  const char* label;
  bool required;
};

// USER is usual on Unix systems, USERNAME on Windows; with neither set the operator field stays
// blank.
QString OsUser() {
  QString u = qEnvironmentVariable("USER");
  if (u.isEmpty()) u = qEnvironmentVariable("USERNAME");
  return u;
}

}  // namespace

TForm_Session::TForm_Session(const QString& identity, records::TRecords& records, QWidget* parent)
    : QDialog(parent), FRecords(records) {
  setObjectName(QStringLiteral("Form_Session"));
  setWindowTitle(QStringLiteral("Сеанс калибровки"));
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  lay->addLayout(form);
  // The rows appear in this order. Each name becomes the object name, which Remember() uses as the
  // settings key, so renaming one drops the value kept for it.
  const TField fields[] = {
      {&Edit_Session_Operator, "Edit_Session_Operator", "Калибровку выполняет", true},
      {&Edit_Session_RefName, "Edit_Session_RefName", "Эталонная установка", true},
      {&Edit_Session_RefCert, "Edit_Session_RefCert", "Свидетельство эталона, №", false},
      {&Edit_Session_RefCertDate, "Edit_Session_RefCertDate", "Свидетельство эталона, дата", false},
      {&Edit_Session_RefU, "Edit_Session_RefU", "Расширенная неопределенность эталона (%)", false},
      {&Edit_Session_Medium, "Edit_Session_Medium", "Среда", false},
      {&Edit_Session_MediumT, "Edit_Session_MediumT", "Температура среды (°C)", false},
      {&Edit_Session_MediumP, "Edit_Session_MediumP", "Давление среды (МПа)", false},
      {&Edit_Session_AmbientT, "Edit_Session_AmbientT", "Температура окружающего воздуха (°C)", false},
      {&Edit_Session_Model, "Edit_Session_Model", "Модель прибора", true},
      {&Edit_Session_Serial, "Edit_Session_Serial", "Заводской номер (по шильдику)", true},
      {&Edit_Session_Identity, "Edit_Session_Identity", "Прибор в программе", false},
  };
  QSettings st = AppSettings(), older = OlderSettings();
  st.beginGroup(QLatin1String(kGroup));
  older.beginGroup(QLatin1String(kGroup));
  for (const TField& f : fields) {
    auto* e = new QLineEdit(this);
    const QString name = QString::fromLatin1(f.name);
    e->setObjectName(name);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 32);
    // Falls back field by field: a key missing here is looked up in the older settings, and one
    // missing from both gives an empty text. The conditional yields a reference, as QSettings
    // cannot be copied.
    e->setText((st.contains(name) ? st : older).value(name).toString());
    *f.edit = e;
    form->addRow(QString::fromUtf8(f.label) + (f.required ? QStringLiteral(" *") : QString()), e);
  }
  // Stands after the loop, so a remembered operator wins over the computer's user.
  if (Edit_Session_Operator->text().isEmpty()) Edit_Session_Operator->setText(OsUser());
  // Another meter each time: its nameplate is typed afresh.
  Edit_Session_Serial->clear();
  // Replaces whatever the loop read: the identity is that of the meter passed in now.
  Edit_Session_Identity->setText(identity);
  Edit_Session_Identity->setReadOnly(true);
  Label_Session_Number = new QLabel(QStringLiteral("Документ № …"), this);
  Label_Session_Number->setObjectName(QStringLiteral("Label_Session_Number"));
  lay->addWidget(Label_Session_Number);
  Label_Session_NumberNote = new QLabel(this);
  Label_Session_NumberNote->setObjectName(QStringLiteral("Label_Session_NumberNote"));
  Label_Session_NumberNote->setWordWrap(true);
  Label_Session_NumberNote->setStyleSheet(QStringLiteral("color: #b06000;"));
  Label_Session_NumberNote->hide();
  lay->addWidget(Label_Session_NumberNote);
  // The server may take a while to answer: the number is shown when it is known.
  const int year = QDate::currentDate().year();
  // The watcher is a child of the dialog and goes with it, so an answer that comes later calls
  // nothing. The signal is connected before setFuture(), or a quick answer could be missed.
  auto* preview = new QFutureWatcher<records::TNumber>(this);
  connect(preview, &QFutureWatcher<records::TNumber>::finished, this, [this, preview] {
    const records::TNumber n = preview->result();
    // While a number is being taken the label carries accept()'s text, and a preview that arrives
    // then is dropped.
    if (FTaking) return;
    Label_Session_Number->setText(n.error.isEmpty() ? QStringLiteral("Документ № %1").arg(n.text)
                                                    : QStringLiteral("Номер документа не известен: %1").arg(n.error));
    Label_Session_NumberNote->setText(LocalNote(n));
    Label_Session_NumberNote->setToolTip(records::ServerWords(n.away).detail);  // the server's own words
    Label_Session_NumberNote->setVisible(!LocalNote(n).isEmpty());
  });
  // Taken() uses the answer to its own request, not this one, so the number given may differ from
  // the one shown here.
  preview->setFuture(NextDocumentNumber(FRecords, year, false));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Начать сеанс"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Button_Session_Start"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  // accept() is virtual, so this pointer to the base method still lands in
  // TForm_Session::accept().
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  lay->addWidget(buttons);
}

std::optional<session::THeader> TForm_Session::Header() {
  const struct {
    QLineEdit* e;
    const char* label;
  } required[] = {{Edit_Session_Operator, "Калибровку выполняет"},
                  {Edit_Session_RefName, "Эталонная установка"},
                  {Edit_Session_Model, "Модель прибора"},
                  {Edit_Session_Serial, "Заводской номер (по шильдику)"}};
  // Stops at the first blank field, in the order of the table, so one message is shown and the
  // focus goes where the text is missing. Spaces alone count as blank.
  for (const auto& r : required)
    if (r.e->text().trimmed().isEmpty()) {
      ui::ShowMessage(this, QStringLiteral("Поле \"%1\": значение не задано!").arg(QString::fromUtf8(r.label)));
      r.e->setFocus();
      return std::nullopt;
    }
  session::THeader h;
  // Set by the first number that does not parse; the lambda then skips the remaining fields. With
  // "abc" as the pressure and "x" as the ambient temperature, only the pressure is reported.
  bool bad = false;
  const auto number = [&](QLineEdit* e, const char* label) -> std::optional<double> {
    const QString t = e->text().trimmed();
    if (t.isEmpty() || bad) return std::nullopt;
    const auto v = ParseDecimalExact(t.toStdString());
    if (!v) {
      bad = true;
      const std::string where = std::string("Поле \"") + label + "\"";
      ui::ShowMessage(this, QString::fromStdString(BadNumberMessage(where, t.toStdString())));
      e->setFocus();
    }
    return v;
  };
  h.referenceUncertainty = number(Edit_Session_RefU, "Расширенная неопределенность эталона (%)");
  h.mediumTemperature = number(Edit_Session_MediumT, "Температура среды (°C)");
  h.mediumPressure = number(Edit_Session_MediumP, "Давление среды (МПа)");
  h.ambientTemperature = number(Edit_Session_AmbientT, "Температура окружающего воздуха (°C)");
  // The flag is needed because a blank optional field also gives nullopt, and that is allowed: the
  // header just goes without the value.
  if (bad) return std::nullopt;
  const auto s = [](QLineEdit* e) { return e->text().trimmed().toStdString(); };
  h.operatorName = s(Edit_Session_Operator);
  h.referenceName = s(Edit_Session_RefName);
  h.referenceCertificate = s(Edit_Session_RefCert);
  h.referenceCertificateDate = s(Edit_Session_RefCertDate);
  h.medium = s(Edit_Session_Medium);
  h.model = s(Edit_Session_Model);
  h.nameplateSerial = s(Edit_Session_Serial);
  h.identity = Edit_Session_Identity->text().toStdString();
  h.started = QDateTime::currentMSecsSinceEpoch();
  return h;
}

// The header is checked before the number is requested, so a typing error does not use one up.
// Returning early leaves the dialog open, and the base accept() is left to Taken().
void TForm_Session::accept() {
  if (FTaking) return;
  auto h = Header();
  if (!h) return;
  FTaking = true;
  auto* start = findChild<QPushButton*>(QStringLiteral("Button_Session_Start"));
  if (start) start->setEnabled(false);
  Label_Session_Number->setText(QStringLiteral("Документ № … (номер выдается)"));
  auto* take = new QFutureWatcher<records::TNumber>(this);
  // Read again rather than kept from the constructor: a dialog opened on 31 December and started
  // on 1 January takes a number of the new year.
  const int year = QDate::currentDate().year();
  // The header is captured by value, so the session gets the texts as they were checked, even if
  // an edit is changed during the wait.
  connect(take, &QFutureWatcher<records::TNumber>::finished, this, [this, take, header = *h] {
    take->deleteLater();
    Taken(header, take->result());
  });
  take->setFuture(NextDocumentNumber(FRecords, year, true));
}

// Ends the wait that accept() began. The flag and the button are restored first, on success and
// failure alike, so that a failed request can be repeated.
void TForm_Session::Taken(session::THeader h, const records::TNumber& n) {
  FTaking = false;
  if (auto* start = findChild<QPushButton*>(QStringLiteral("Button_Session_Start"))) start->setEnabled(true);
  // Returns before the older settings are removed, so the next try still passes the older counter
  // to the store.
  if (!n.error.isEmpty()) {
    Label_Session_Number->setText(QStringLiteral("Номер документа не выдан"));
    ui::ShowMessage(this, QStringLiteral("Номер документа не выдан: %1").arg(n.error));
    return;
  }
  h.documentNumber = n.text.toStdString();
  // The store counts from here on, and the values are kept in the program's settings
  // (Remember): what an older build kept is not read again.
  OlderSettings().remove(QLatin1String(kGroup));
  // The header and the note are in place before the dialog closes, for whoever reads Accepted()
  // once it has. The base accept() is named in full because the override would ask for another
  // number.
  FAccepted = h;
  FNote = LocalNote(n);
  Remember();
  QDialog::accept();
}

// Finds the edits by type, so a QLineEdit added to the dialog is saved too and needs an object
// name of its own. The two left out are cleared or overwritten by the constructor anyway.
void TForm_Session::Remember() const {
  QSettings st = AppSettings();
  st.beginGroup(QLatin1String(kGroup));
  for (QLineEdit* e : findChildren<QLineEdit*>())
    if (e != Edit_Session_Identity && e != Edit_Session_Serial) st.setValue(e->objectName(), e->text().trimmed());
}

QFuture<records::TNumber> TForm_Session::NextDocumentNumber(records::TRecords& records, int year, bool take) {
  // A bench that counted in its settings before goes on from there.
  const QString key = QStringLiteral("%1/%2%3").arg(QLatin1String(kGroup), QLatin1String(kOlderCounter)).arg(year);
  // For 2026 the key is "Session/Sequence2026": the first arg() fills %1 and %2, the second the
  // year. A year that was not counted there gives 0.
  const int older = OlderSettings().value(key, 0).toInt();
  const QString prefix = QString::fromStdString(session::BenchPrefix(QSysInfo::machineHostName().toStdString()));
  return records.Number(prefix, year, older, take);
}

// The order of the cases matters: an error or a number that is not local needs no note, a refusal
// is told in its own words, and an empty `away` means that no server is chosen. What remains is a
// server that did not answer, with the reason put into words by ServerWords.
QString TForm_Session::LocalNote(const records::TNumber& n) {
  if (!n.error.isEmpty() || !n.local) return {};
  if (!n.refused.isEmpty()) return n.refused + QStringLiteral(": номер выдается по счетчику этого компьютера.");
  if (n.away.isEmpty()) return QStringLiteral("Номер выдается по счетчику этого компьютера: сервер записей не выбран.");
  return QStringLiteral("Сервер записей недоступен: %1. Номер выдается по счетчику этого компьютера.")
      .arg(records::ServerWords(n.away).reason);
}

}  // namespace dravo
