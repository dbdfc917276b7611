/*
 * Runs the menu commands that save the meter's configuration to a JSON file, load such a file into
 * the meter, and compare the two. Each command starts at Ready and gets the meter's values through
 * config::ReadConfig; Load and Compare share WithMeterAndFile, which fetches both sides and hands
 * them to a callback. FBusy is raised for the wait and lowered in Tell, which also emits Ended, so
 * an ending reached with FBusy up has to go through Tell. Load lowers it earlier, while its
 * question is open, and Write raises it again for the import.
 */
#include "ConfigMenu.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>

#include "ConfigImport.h"
#include "History.h"
#include "ListMessage.h"
#include "MeterIo.h"
#include "NumberText.h"
#include "Origin.h"
#include "RecordService.h"
#include "UiKit.h"

namespace dravo {

namespace {
const QString kTitle = QStringLiteral("Конфигурация прибора");

// The three word forms are the Russian plurals for counts such as 1, 2 and 5.
QString Values(size_t n) {
  return QString::fromStdString(CountText(static_cast<long long>(n), "значение", "значения", "значений"));
}
}  // namespace

// Each difference becomes one line. A side that has no value for the register is shown as a dash,
// so it cannot be taken for zero. The index of a difference must be a valid position in
// config::Registers().
QStringList DiffLines(const std::vector<config::TDiff>& d, const QString& arrow) {
  QStringList lines;
  for (const auto& x : d) {
    const auto v = [&](const std::optional<float>& f) {
      return f ? config::ValueText(x.index, *f) : QStringLiteral("—");
    };
    lines << QStringLiteral("%1 (%2): %3 %4 %5")
                 .arg(config::Registers()[size_t(x.index)].name, config::RegisterLabel(x.index), v(x.a), arrow, v(x.b));
  }
  return lines;
}

TConfigMenu::TConfigMenu(TDM_1& dm, records::TRecords& records, QToolButton* button, QWidget* window)
    : QObject(window), FDm(dm), FRecords(records), FWindow(window), FMenu(new QMenu(window)) {
  FMenu->setObjectName(QStringLiteral("PopupMenuConfig"));
  FMenu->addAction(QStringLiteral("Сохранить в файл…"), this, &TConfigMenu::Save);
  FMenu->addAction(QStringLiteral("Загрузить из файла…"), this, &TConfigMenu::Load);
  FMenu->addAction(QStringLiteral("Сравнить с файлом…"), this, &TConfigMenu::Compare);
  button->setMenu(FMenu);
  button->setPopupMode(QToolButton::InstantPopup);
  // AskPath is a public member, so a caller can replace this dialog with its own source of paths.
  // An empty result is treated as a cancel by both Save and ReadFile.
  AskPath = [this](bool save) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString filter = QStringLiteral("Конфигурация (*.json)");
    if (!save) return QFileDialog::getOpenFileName(FWindow, kTitle, dir, filter);
    // The meter's identifier goes through SafeFileStem because it becomes part of a file name
    // here.
    const QString name = QStringLiteral("конфигурация-%1.json").arg(history::SafeFileStem(FDm.Connection().meter));
    return QFileDialog::getSaveFileName(FWindow, kTitle, QDir(dir).filePath(name), filter);
  };
}

void TConfigMenu::Tell(bool ok, const QString& text, const QStringList& lines) {
  // Lowered before anything is shown or emitted, so a slot on Ended can start the next command at
  // once.
  FBusy = false;
  if (!lines.isEmpty()) ui::ShowList(FWindow, kTitle, text, lines, ok ? QMessageBox::Information : QMessageBox::Warning);
  else if (!ok) ui::ShowMessage(FWindow, text);
  else {
    // The box is opened with open(), which returns immediately, so it lives on the heap and
    // deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Information, kTitle, text, QMessageBox::Ok, FWindow);
    box->setObjectName(QStringLiteral("MessageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  // Listeners get the list as well, one entry per line: text "A" with lines "x" and "y" arrives as
  // "A\nx\ny".
  emit Ended(ok, lines.isEmpty() ? text : text + u'\n' + lines.join(u'\n'));
}

bool TConfigMenu::Ready() {
  // A second command during a running one is dropped without a message; only a missing connection
  // is explained.
  if (FBusy) return false;
  if (!FDm.Connection().open || !FDm.PortOpen()) {
    ui::ShowMessage(FWindow, QStringLiteral("Прибор не подключен: конфигурация читается и пишется только при связи с ним."));
    return false;
  }
  return true;
}

// A cancelled dialog gives nothing and says nothing, while a file that does not open or parse is
// reported with its reason. Neither goes through Tell: FBusy is not up yet, and Ended is not
// emitted.
std::optional<config::TConfig> TConfigMenu::ReadFile(QString* path) {
  *path = AskPath ? AskPath(false) : QString();
  if (path->isEmpty()) return std::nullopt;
  QFile f(*path);
  QString error;
  std::optional<config::TConfig> c;
  if (!f.open(QIODevice::ReadOnly)) error = f.errorString();
  else c = config::FromJson(f.readAll(), &error);
  if (!c) ui::ShowMessage(FWindow, QStringLiteral("Файл %1 не принят: %2.\nВ прибор ничего не записано.")
                                       .arg(QDir::toNativeSeparators(*path), error));
  return c;
}

void TConfigMenu::Save() {
  if (!Ready()) return;
  const QString path = AskPath ? AskPath(true) : QString();
  if (path.isEmpty()) return;
  FBusy = true;
  QPointer<TConfigMenu> self(this);
  config::ReadConfig(FDm, this, [self, path](const config::TConfig& read, const QString& error) {
    if (!self) return;
    if (!error.isEmpty()) return self->Tell(false, QStringLiteral("Конфигурация не прочитана: %1.").arg(error));
    // The values read arrive const, so the date and program stamps go into a copy.
    config::TConfig c = read;
    c.date = QDateTime::currentDateTime().toString(Qt::ISODate);
    c.program = QStringLiteral("dravolink ") + QCoreApplication::applicationVersion();
    QSaveFile f(path);
    const QByteArray data = config::ToJson(c);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a short
    // write or a failed commit leaves an existing file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
      return self->Tell(false, QStringLiteral("Не удалось записать файл %1 (%2).")
                                   .arg(QDir::toNativeSeparators(path), f.errorString()));
    self->Tell(true, QStringLiteral("Конфигурация прибора %1 сохранена в %2.").arg(c.meter, QDir::toNativeSeparators(path)));
  });
}

void TConfigMenu::WithMeterAndFile(
    std::function<void(const config::TConfig& meter, const config::TConfig& file, const QString& path)> then,
    bool toWrite) {
  // The file is chosen and parsed before FBusy goes up, so a cancel needs no cleanup. The meter is
  // read last.
  if (!Ready()) return;
  QString path;
  const auto file = ReadFile(&path);
  if (!file) return;
  // A file bound for the meter is checked before the meter is even read.
  if (const QString why = toWrite ? config::Refusal(*file, FDm.DecimalSeparator()) : QString(); !why.isEmpty())
    return Tell(false, QStringLiteral("Файл %1 не принят.\n%2").arg(QDir::toNativeSeparators(path), why));
  FBusy = true;
  QPointer<TConfigMenu> self(this);
  config::ReadConfig(FDm, this, [self, file, path, then](const config::TConfig& meter, const QString& error) {
    // This check also covers `then`: Load and Compare capture a plain this in it, which is valid
    // only while the menu object exists.
    if (!self) return;
    if (!error.isEmpty()) return self->Tell(false, QStringLiteral("Конфигурация не прочитана: %1.").arg(error));
    then(meter, *file, path);
  });
}

void TConfigMenu::Compare() {
  WithMeterAndFile([this](const config::TConfig& meter, const config::TConfig& file, const QString& path) {
    // Unlike Load, this compares the values as they are: registers the file leaves out are not
    // blanked on the meter's side first.
    const auto d = config::Compare(meter.values, file.values);
    const QString name = QFileInfo(path).fileName();
    if (d.empty()) return Tell(true, QStringLiteral("Прибор хранит то же, что файл %1.").arg(name));
    const QStringList lines = DiffLines(d, QStringLiteral("→"));
    Tell(true, QStringLiteral("Различаются %1 (прибор → файл %2):").arg(Values(d.size()), name), lines);
  });
}

void TConfigMenu::Load() {
  WithMeterAndFile([this](const config::TConfig& meter, const config::TConfig& file, const QString&) {
    // Only what the file names changes; the rest of its blocks keeps the meter's values.
    config::TValues only = meter.values;
    for (size_t i = 0; i < only.size(); ++i)
      if (!file.values[i]) only[i].reset();
    const auto d = config::Compare(only, file.values);
    if (d.empty()) return Tell(true, QStringLiteral("Прибор уже хранит значения файла; записывать нечего."));
    QString text;
    // A file from another meter is not refused here; the operator is told both identifiers and
    // decides.
    if (file.meter != meter.meter)
      text = QStringLiteral("Файл сохранен с прибора %1, а подключен прибор %2.\n\n")
                 .arg(file.meter.isEmpty() ? QStringLiteral("(не указан)") : file.meter, meter.meter);
    text += QStringLiteral("Записать в прибор %1 (прибор → файл)?").arg(Values(d.size()));
    // Write calls Ready again, which would turn the yes away if FBusy were still up. Lowering it
    // now also means a "no" leaves nothing to undo.
    FBusy = false;
    // The yes is for the meter the preview was read from: only it, or the same meter
    // back by its USB serial, gets the file.
    const TConnection from = FDm.Connection();
    QPointer<TConfigMenu> self(this);
    ui::AskNoList(FWindow, kTitle, text, DiffLines(d, QStringLiteral("→")), [self, file, from] {
      if (!self) return;
      const QString why = origin::Refusal(from, self->FDm.Connection(), QStringLiteral("предпросмотр составлен по значениям"),
                                          QStringLiteral("Загрузите файл еще раз."));
      if (!why.isEmpty()) return self->Tell(false, why);
      self->Write(file);
    });
  }, true);
}

void TConfigMenu::Write(const config::TConfig& file) {
  // Checked anew because the connection may have closed, or another command started, while the
  // question was open.
  if (!Ready()) return;
  FBusy = true;
  auto* imp = new config::TConfigImport(FDm, this);
  QPointer<TConfigMenu> self(this);
  imp->onDone = [self, imp, this](bool ok) {
    // Deletion waits for the event loop, so imp can still be asked for its record and report
    // below.
    imp->deleteLater();
    if (!self) return;
    history::TRecord r = imp->Record(FDm.Connection().meter, ok);
    QString herr;
    QString text = ok ? QStringLiteral("Конфигурация записана и проверена.") : QStringLiteral("Конфигурация записана не вся.");
    // A partly written configuration goes into the history too. If the history cannot be saved,
    // that is added to the text, but ok still speaks for the meter.
    if (!FRecords.Save(&r, &herr)) text += QStringLiteral("\nИстория калибровок не записана: ") + herr;
    Tell(ok, text, imp->Report());
  };
  imp->Start(file);
}

}  // namespace dravo
