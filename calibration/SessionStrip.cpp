/*
 * Shows an open session as a title, a line of steps and a result line, and passes the engineer's
 * clicks on to the keeper or to the certificate code. The strip holds no session data of its own:
 * the keeper's Changed signal runs Refresh, which rebuilds the texts and button states from the
 * session. Taking a verification goes through checks of the meter, the grid and the as-found lock
 * before the keeper is asked to store it. Outcomes reach the result line through Say and stay
 * there until another outcome or another session id replaces them. Layout is apart from this:
 * SetSide rearranges the same buttons between a block and a column.
 */
#include "SessionStrip.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "Certificate.h"
#include "NumberText.h"
#include "PoverkaReport.h"
#include "SessionKeeper.h"
#include "UiKit.h"

namespace dravo {

namespace {

// The three noun forms serve counts such as 1, 2 and 5, which take different endings in Russian.
QString Points(size_t n) { return QString::fromStdString(CountText((long long)n, "точка", "точки", "точек")); }

// The check mark means that the verification was taken, not that the meter passed: a failed one
// reads "✓ …, не годен". Only an empty optional gives the open circle.
QString VerificationStep(const char* title, const std::optional<session::TVerification>& v) {
  if (!v) return QStringLiteral("○ %1").arg(QString::fromUtf8(title));
  // Three outcomes: true, false, or an empty optional when there is no verdict, so the optional is
  // tested before its value is read.
  const auto pass = session::Passes(*v);
  return QStringLiteral("✓ %1: %2, %3")
      .arg(QString::fromUtf8(title), Points(v->points.size()),
           pass ? (*pass ? QStringLiteral("годен") : QStringLiteral("не годен")) : QStringLiteral("не оценена"));
}

}  // namespace

// Holds the keeper by reference, so the keeper must outlive the strip. The callbacks in links are
// called on clicks without a check for empty ones, so all three have to be set.
TSessionStrip::TSessionStrip(TSessionKeeper& keeper, TLinks links, QWidget* parent)
    : QFrame(parent), FKeeper(keeper), FLinks(std::move(links)) {
  setObjectName(QStringLiteral("Panel_Session"));
  setFrameShape(QFrame::StyledPanel);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(6, 3, 6, 3);
  lay->setSpacing(2);
  // Kept as a member because SetSide later turns this row into a column.
  auto* top = FTop = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  // Both wrap rather than widen the window.
  Label_Session_Title = new QLabel(this);
  Label_Session_Title->setObjectName(QStringLiteral("Label_Session_Title"));
  Label_Session_Title->setFont(ui::PxFont(12, true));
  Label_Session_Title->setWordWrap(true);
  Label_Session_Steps = new QLabel(this);
  Label_Session_Steps->setObjectName(QStringLiteral("Label_Session_Steps"));
  Label_Session_Steps->setWordWrap(true);
  // Set explicitly because Refresh supplies HTML (bold and non-breaking spaces); plain data must
  // therefore be escaped before it gets here.
  Label_Session_Steps->setTextFormat(Qt::RichText);
  texts->addWidget(Label_Session_Title);
  texts->addWidget(Label_Session_Steps);
  top->addLayout(texts, 1);
  Button_Session_AsFound = ui::MakeButton(this, "Button_Session_AsFound", QStringLiteral("Поверка до калибровки"));
  Button_Session_AsLeft = ui::MakeButton(this, "Button_Session_AsLeft", QStringLiteral("Поверка после калибровки"));
  Button_Session_Certificate = ui::MakeButton(this, "Button_Session_Certificate", QStringLiteral("Сертификат"));
  Button_Session_Print = ui::MakeButton(this, "Button_Session_Print", QStringLiteral("Печать"));
  Button_Session_Close = ui::MakeButton(this, "Button_Session_Close", QStringLiteral("Закрыть сеанс"));
  // These cells must match the table in the not-side branch of SetSide. FSide starts false, so
  // SetSide(false) returns early and this first arrangement is the one seen until the strip goes
  // to the side.
  auto* buttons = FButtons = new QGridLayout;
  buttons->setSpacing(3);
  buttons->addWidget(Button_Session_AsFound, 0, 0);
  buttons->addWidget(Button_Session_AsLeft, 1, 0);
  buttons->addWidget(Button_Session_Certificate, 0, 1);
  buttons->addWidget(Button_Session_Print, 1, 1);
  buttons->addWidget(Button_Session_Close, 0, 2);
  top->addLayout(buttons);
  lay->addLayout(top);
  Label_Session_Result = new QLabel(this);
  Label_Session_Result->setObjectName(QStringLiteral("Label_Session_Result"));
  Label_Session_Result->setWordWrap(true);
  // Lets the engineer copy a file path or an error text out of the line.
  Label_Session_Result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Label_Session_Result->hide();
  lay->addWidget(Label_Session_Result);

  connect(Button_Session_AsFound, &QPushButton::clicked, this, &TSessionStrip::Button_Session_AsFoundClick);
  connect(Button_Session_AsLeft, &QPushButton::clicked, this, &TSessionStrip::Button_Session_AsLeftClick);
  connect(Button_Session_Certificate, &QPushButton::clicked, this, &TSessionStrip::Button_Session_CertificateClick);
  connect(Button_Session_Print, &QPushButton::clicked, this, &TSessionStrip::Button_Session_PrintClick);
  connect(Button_Session_Close, &QPushButton::clicked, this, &TSessionStrip::Button_Session_CloseClick);
  connect(&FKeeper, &TSessionKeeper::Changed, this, &TSessionStrip::Refresh);
  // Runs after all widgets exist, since Refresh writes to them; it also picks up a session that
  // was already open before the strip was made.
  Refresh();
}

namespace {
// Least width of the side column, in pixels, for when the buttons' captions are short.
constexpr int kSideMin = 230;
}

// With a frame width of 1, a widest button hint of 250 gives 250 + 12 + 2 = 264, while a hint of
// 200 gives 214 and the minimum of 230 wins. The 6 repeats the left and right margins set in the
// constructor; change them together.
int TSessionStrip::SideWidth() const {
  int w = kSideMin;
  for (const QPushButton* b : {Button_Session_AsFound, Button_Session_AsLeft, Button_Session_Certificate,
                               Button_Session_Print, Button_Session_Close})
    w = std::max(w, b->sizeHint().width() + 2 * 6 + 2 * frameWidth());
  return w;
}

// Moves the existing buttons between two arrangements, so their connections and enabled states
// carry over. A call with the present state does nothing.
void TSessionStrip::SetSide(bool side) {
  if (side == FSide) return;
  FSide = side;
  QPushButton* order[] = {Button_Session_AsFound, Button_Session_AsLeft, Button_Session_Certificate,
                          Button_Session_Print, Button_Session_Close};
  // Takes the buttons out of the grid only; they stay children of the strip. All leave before any
  // is added again, so no cell holds an old and a new button.
  for (QPushButton* b : order) FButtons->removeWidget(b);
  if (side) {
    for (int i = 0; i < 5; ++i) FButtons->addWidget(order[i], i, 0);
    FTop->setDirection(QBoxLayout::TopToBottom);
    // Measured once, at the switch. This sets both the minimum and the maximum width, so the other
    // branch has to release both.
    setFixedWidth(SideWidth());
  } else {
    // Row and column for each entry of order: the fourth, print, goes to row 1, column 1.
    const int at[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}};
    for (int i = 0; i < 5; ++i) FButtons->addWidget(order[i], at[i][0], at[i][1]);
    FTop->setDirection(QBoxLayout::LeftToRight);
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
  }
}

// Runs from the constructor and on the keeper's Changed signal. It recomputes the whole strip, so
// callers need not say what changed.
void TSessionStrip::Refresh() {
  setVisible(FKeeper.IsOpen());
  // What the last action said belongs to its session: a new one starts clean.
  if (FKeeper.Id() != FShownId) {
    // Done before the return for a closed session, so a change of id clears the old message even
    // when no session is open.
    FShownId = FKeeper.Id();
    Label_Session_Result->clear();
    Label_Session_Result->hide();
  }
  if (!FKeeper.IsOpen()) return;
  const session::TSession& s = FKeeper.Session();
  const session::THeader& h = s.header;
  // One arg call with all five strings fills the places in a single pass, so a "%2" inside a model
  // or operator name is left as it is.
  Label_Session_Title->setText(QStringLiteral("Сеанс калибровки № %1 • %2, зав. № %3 (%4) • %5")
                                   .arg(QString::fromStdString(h.documentNumber), QString::fromStdString(h.model),
                                        QString::fromStdString(h.nameplateSerial), QString::fromStdString(h.identity),
                                        QString::fromStdString(h.operatorName)));
  // Failures of both kinds are added up. With 3 adjustments, 2 recomputes and one of them not ok,
  // the step reads "записей 3, пересчетов 2, не прошли проверку: 1", still with the check mark.
  int failed = 0;
  for (const auto& a : s.adjustments) failed += a.ok ? 0 : 1;
  for (const auto& r : s.recomputes) failed += r.ok ? 0 : 1;
  const size_t changes = s.adjustments.size() + s.recomputes.size();
  const QString adj = changes == 0 ? QStringLiteral("○ Регулировка")
                                   : QStringLiteral("✓ Регулировка: записей %1, пересчетов %2%3")
                                         .arg(s.adjustments.size())
                                         .arg(s.recomputes.size())
                                         .arg(failed ? QStringLiteral(", не прошли проверку: %1").arg(failed) : QString());
  const session::TConclusion c = session::Conclude(s);
  // The order of these texts must follow the numeric values of NextStep, which is used below as an
  // index into them.
  const QString texts[4] = {VerificationStep("Поверка до калибровки", s.asFound), adj,
                            VerificationStep("Поверка после калибровки", s.asLeft),
                            (c.kind == session::TConclusion::TKind::Pending ? QStringLiteral("○ ") : QStringLiteral("✓ ")) +
                                QString::fromStdString(c.text)};
  // A value outside 0 to 3 matches no step, so none is set in bold.
  const int next = int(session::NextStep(s));
  QStringList shown;
  for (int i = 0; i < 4; ++i) {
    // Escaped before the bold tags go round it; otherwise a "<" or "&" in the conclusion's text
    // would be read as markup.
    const QString t = texts[i].toHtmlEscaped();
    shown << (i == next ? QStringLiteral("<b>%1</b>").arg(t) : t);  // the step to do now
  }
  // The ordinary spaces around the non-breaking one leave a place where the line can wrap between
  // steps.
  Label_Session_Steps->setText(shown.join(QStringLiteral(" &nbsp; ")));
  // The as-found is final once the meter was written to: the button says why it rests.
  const QString lock = QString::fromStdString(session::AsFoundLock(s));
  Button_Session_AsFound->setEnabled(lock.isEmpty());
  Button_Session_AsFound->setToolTip(lock.isEmpty() ? QStringLiteral("Взять таблицу вкладки «Поверка» как поверку до калибровки")
                                                    : lock);
  // Comes after the clearing above, so a failure to store a newly opened session is not wiped by
  // the change of id.
  if (!FKeeper.KeepError().isEmpty())
    Say(QStringLiteral("Сеанс не сохранен на диск: %1").arg(FKeeper.KeepError()), false);
}

// The empty style sheet on success matters: it removes the red left by an earlier failure. The
// label starts hidden, hence the show.
void TSessionStrip::Say(const QString& text, bool ok) {
  Label_Session_Result->setText(text);
  Label_Session_Result->setToolTip(text);
  Label_Session_Result->setStyleSheet(ok ? QString() : QStringLiteral("color: #b00000;"));
  Label_Session_Result->show();
}

// Takes the grid into the session as one of the two verifications. The checks run from cheap to
// final: open session, same meter, usable grid, lock, then the question about replacing. A refusal
// at any of them leaves the session as it was.
void TSessionStrip::TakeVerification(bool asFound) {
  if (!FKeeper.IsOpen()) return;
  const QString meter = QString::fromStdString(FKeeper.Session().header.identity);
  const QString now = FLinks.meterNow();
  // The grid belongs to whatever meter is connected, so its identity must equal the session's
  // exactly. An empty string gets its own message, as no meter is there to name.
  if (now != meter) {
    ui::ShowMessage(this, now.isEmpty() ? QStringLiteral("Прибор %1 не подключен: поверка не взята в сеанс").arg(meter)
                                        : QStringLiteral("Подключен другой прибор (%1), а сеанс ведется для %2: "
                                                         "поверка не взята в сеанс")
                                              .arg(now, meter));
    return;
  }
  QString why;
  const auto v = FLinks.verification(&why);
  if (!v) {
    ui::ShowMessage(this, QStringLiteral("Поверка не взята в сеанс: %1").arg(why));
    return;
  }
  const QString title = asFound ? QStringLiteral("«до калибровки»") : QStringLiteral("«после калибровки»");
  // Owns copies of the verification and the title, so it does not lean on this function's locals
  // when AskNo is the one to call it.
  auto take = [this, v = *v, asFound, title] {
    QString error;
    const bool ok = asFound ? FKeeper.SetAsFound(v, &error) : FKeeper.SetAsLeft(v, &error);
    Say(ok ? QStringLiteral("Поверка %1 взята в сеанс: %2").arg(title, Points(v.points.size()))
           : QStringLiteral("Поверка %1 не взята в сеанс: %2").arg(title, error),
        ok);
  };
  const auto& s = FKeeper.Session();
  if (asFound) {
    // The button is disabled by the same lock, but the click method is public and can be called
    // directly. Testing before the question also spares the engineer from confirming a replacement
    // that is not allowed. The as-left verification has no such lock.
    const std::string lock = session::AsFoundLock(s);
    if (!lock.empty()) {
      ui::ShowMessage(this, QString::fromStdString(lock));
      return;
    }
  }
  // Asks only when this slot is already filled; a first verification is taken at once.
  if (asFound ? s.asFound.has_value() : s.asLeft.has_value())
    ui::AskNo(this,
              QStringLiteral("Поверка %1 уже взята в сеанс. Взять вместо нее таблицу вкладки «Поверка»? "
                             "Прежняя останется в записи сеанса как замененная.")
                  .arg(title),
              take);
  else
    take();
}

// Returns false when writing fails, and then tells it twice, in the strip and in a message box;
// success is told in the strip alone. An empty decimal mark falls back to a comma, and of a longer
// one the first character is used.
bool TSessionStrip::SaveCertificateTo(const QString& path) {
  const QChar dec = FLinks.dec().isEmpty() ? QChar(u',') : FLinks.dec().front();
  const auto c = certificate::Build(FKeeper.Session(), dec);
  QString error;
  if (!certificate::Write(path, c, dec, &error)) {
    Say(QStringLiteral("Сертификат не сохранен: %1").arg(error), false);
    ui::ShowMessage(this, QStringLiteral("Сертификат не сохранен: %1").arg(error));
    return false;
  }
  const QString stem = QDir::toNativeSeparators(report::ReportStem(path));
  Say(QStringLiteral("Сертификат сохранен: %1.pdf и %1.csv").arg(stem), true);
  return true;
}

void TSessionStrip::Button_Session_CertificateClick() {
  if (!FKeeper.IsOpen()) return;
  // Built only to propose a file name, so the fixed comma does not reach the saved certificate:
  // SaveCertificateTo builds it again with the decimal mark in use.
  const auto c = certificate::Build(FKeeper.Session(), u',');
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  auto* dlg = new QFileDialog(this, QStringLiteral("Сохранить сертификат"), dir + u'/' + certificate::ProposedStem(c) +
                                                                                QStringLiteral(".pdf"),
                              QStringLiteral("PDF и CSV (*.pdf)"));
  dlg->setAcceptMode(QFileDialog::AcceptSave);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the saving hangs on this signal. Cancelling the dialog does not
  // emit it, and nothing is written.
  connect(dlg, &QFileDialog::fileSelected, this, [this](const QString& path) { SaveCertificateTo(path); });
  dlg->open();
}

void TSessionStrip::Button_Session_PrintClick() {
  if (!FKeeper.IsOpen()) return;
  const QChar dec = FLinks.dec().isEmpty() ? QChar(u',') : FLinks.dec().front();
  const auto c = certificate::Build(FKeeper.Session(), dec);
  // On the heap because the preview stays open after this function returns, and the dialog does
  // not own a printer passed to it.
  auto* printer = new QPrinter(QPrinter::HighResolution);
  printer->setPageSize(QPageSize(QPageSize::A4));
  printer->setFullPage(true);  // the layout keeps its own margins
  printer->setDocName(c.title + QStringLiteral(" № ") + c.documentNumber);
  auto* dlg = new QPrintPreviewDialog(printer, this);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  // The signal comes from the QObject destructor, after the dialog's own destructor has finished
  // with the printer. No receiver is given, so the deletion does not depend on the strip still
  // existing.
  connect(dlg, &QObject::destroyed, [printer] { delete printer; });
  // Can be emitted many times, for the preview and for printing. The certificate is captured by
  // value, so each pass paints the same one even if the session changes meanwhile.
  connect(dlg, &QPrintPreviewDialog::paintRequested, this, [c](QPrinter* p) { certificate::Paint(c, p); });
  dlg->open();
}

void TSessionStrip::Button_Session_CloseClick() {
  if (!FKeeper.IsOpen()) return;
  const auto close = [this] {
    QString error;
    if (!FKeeper.Close(&error)) ui::ShowMessage(this, QStringLiteral("Сеанс не закрыт: %1").arg(error));
  };
  // Asked every time (Нет by default): a closed session takes no more writes, and its
  // certificate is then made from the «Сеансы» window.
  const session::TConclusion c = session::Conclude(FKeeper.Session());
  const QString number = QString::fromStdString(FKeeper.Session().header.documentNumber);
  // For these two kinds the conclusion's own text opens the question, so the engineer sees what
  // closing would leave unsettled. The arg call binds to the literal alone, so a "%1" in the
  // conclusion is not replaced.
  if (c.kind == session::TConclusion::TKind::Pending || c.kind == session::TConclusion::TKind::Withheld)
    ui::AskNo(this, QString::fromStdString(c.text) + QStringLiteral(". Закрыть сеанс № %1?").arg(number), close);
  else
    ui::AskNo(this, QStringLiteral("Закрыть сеанс № %1? Записи в прибор больше не войдут в него.").arg(number), close);
}

}  // namespace dravo
