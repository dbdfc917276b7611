/*
 * Runs one dravoctl command from start to exit status. Run picks the command, and those that need
 * the meter go through Connect, which builds the port, its enumerator and the device object that
 * the later steps share. Reads, imports and logging carry on in callbacks after the command's
 * method has returned, so what they need is kept in members or captured by copy. Results go to
 * stdout, errors and log progress to stderr. An ending goes through Finish, directly or by way of
 * Fail, which hands the status to Run's caller.
 */
#include "Ctl.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <cstdio>

#include "Bench.h"
#include "ComPorts.h"
#include "DM1.h"
#include "History.h"
#include "RecordService.h"
#include "ConfigImport.h"
#include "LiveLog.h"
#include "MeterIo.h"
#include "NumberText.h"
#include "PortChoice.h"
#include "QtSerialPort.h"
#include "SimPort.h"

#ifdef _WIN32
#include <io.h>
#define DRAVO_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define DRAVO_ISATTY(f) isatty(fileno(f))
#endif

namespace dravo::ctl {

namespace {

// Adds no newline, unlike Err, so callers end their own lines. The flush after each call makes the
// text appear at once even when stdout is a pipe or a file.
void Out(const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
  std::fflush(stdout);
}

void Err(const QString& text) {
  const QByteArray b = (QStringLiteral("dravoctl: ") + text + u'\n').toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
  std::fflush(stderr);
}

// True while the window program runs for this user: its single-instance lock is held.
bool WindowProgramRuns() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) return false;
  const QString key = qEnvironmentVariable("DRAVOLINK_INSTANCE_KEY", QStringLiteral("DravoLink"));
  QLockFile lock(dir + u'/' + key + QStringLiteral(".lock"));
  // With zero no lock counts as stale by its age, so a window program that has been open for hours
  // is still seen as running.
  lock.setStaleLockTime(0);
  if (lock.tryLock(0)) {
    lock.unlock();  // never keep the window program from starting
    return false;
  }
  // Only a lock held by someone else counts. Other errors, such as a directory without write
  // permission, say nothing about the window program and give false.
  return lock.error() == QLockFile::LockFailedError;
}

// Goes through the short text because a float widened straight to double shows its binary tail:
// 0.3f would be written as 0.30000001192092896. JSON has no NaN or infinity, so a value whose text
// parses to one of these is written as that text.
QJsonValue Num(float v) {
  const double d = config::ShortFloat(v).toDouble();
  return std::isfinite(d) ? QJsonValue(d) : QJsonValue(config::ShortFloat(v));
}

QJsonValue Num(const std::string& text) {
  bool ok = false;
  const double d = QString::fromStdString(text).toDouble(&ok);
  return ok ? QJsonValue(d) : QJsonValue(QString::fromStdString(text));
}

QJsonArray Floats(const float* v, int n) {
  QJsonArray a;
  for (int i = 0; i < n; ++i) a.append(Num(v[i]));
  return a;
}

// The variant's alternative decides the keys. Types with a Kf or type_Q_Ns flag carry one of two
// layouts, and only the fields of the flagged layout are written. An alternative not listed here
// gives an empty object.
QJsonObject RecordJson(const TDecoded& rec) {
  QJsonObject o;
  if (const auto* m = std::get_if<TQ_main>(&rec)) {
    o["Status"] = Num(m->Status);
    o["Rashod_M"] = Num(m->Rashod_M);
    o["Rashod_O"] = Num(m->Rashod_O);
    o["Plotnost"] = Num(m->Plotnost);
    o["TempMCU"] = Num(m->TempMCU);
    o["TempTube"] = Num(m->TempTube);
    o["FRQ"] = Num(m->FRQ);
    o["TimePostCer0"] = Num(m->TimePostCer0);
    o["ARU"] = Num(m->ARU);
  } else if (const auto* s = std::get_if<TQ_settings>(&rec)) {
    o["Plotnost_FIX"] = Num(s->Plotnost_FIX_Float);
    o["Plotnost_FIX_En"] = s->Plotnost_FIX_En;
  } else if (const auto* t = std::get_if<TQ_kalibr_Termo>(&rec)) {
    if (t->Kf) {
      o["A"] = Num(t->A);
      o["B"] = Num(t->B);
    } else {
      o["Temp_20"] = Num(t->Points[0]);
      o["ADC_20"] = Num(t->Points[1]);
      o["Temp_60"] = Num(t->Points[2]);
      o["ADC_60"] = Num(t->Points[3]);
    }
  } else if (const auto* z = std::get_if<TQ_kalibr_0_Termo>(&rec)) {
    if (z->Kf) {
      o["A"] = Num(z->A);
      o["B"] = Num(z->B);
    } else {
      o["Temp_20"] = Num(z->Points[0]);
      o["t_20"] = Num(z->Points[1]);
      o["Temp_60"] = Num(z->Points[2]);
      o["t_60"] = Num(z->Points[3]);
    }
  } else if (const auto* a = std::get_if<TQ_kalibr_Termo_ADC>(&rec)) {
    o["ADC"] = Num(a->ADC_float);
  } else if (const auto* n = std::get_if<TQ_kalibr_Termo_ns>(&rec)) {
    o["ns"] = Num(n->ns_float);
    o["T"] = Num(n->T_float);
  } else if (const auto* k = std::get_if<TQ_Rashod_Kf>(&rec)) {
    if (k->Kf) {
      o["A"] = Num(k->A);
      o["B"] = Num(k->B);
      o["C"] = Num(k->C);
      o["D"] = Num(k->D);
    } else {
      o["Q_Max"] = Num(k->Q_Max_Float);
      o["Etalon"] = Floats(k->Etalon_Float, 13);
      o["Pribor"] = Floats(k->Pribor_Float, 13);
    }
  } else if (const auto* q = std::get_if<TQ_kalibr_Rashod>(&rec)) {
    if (q->type_Q_Ns) {
      o["Q_Ns"] = Num(q->Q_Ns_float);
      o["Q_Qm"] = Num(q->Q_Qm_float);
    } else {
      o["sred_times_val"] = Num(q->sred_times_val);
      o["sred_Qm_val"] = Num(q->sred_Qm_val);
      o["Time_ms"] = Num(q->Time_ms);
    }
  }
  return o;
}

// Words other than the six named ones select the whole of kBlocks. A block may belong to several
// groups: R_Termo_Kf is read by both "termo" and "coef".
std::vector<TBlock> GroupBlocks(const std::string& g) {
  if (g == "main") return {R_Main};
  if (g == "settings") return {RW_Settings};
  if (g == "termo") return {RW_Termo, R_Termo_Kf, R_Termo_ADC};
  if (g == "zero") return {RW_0_Termo, R_0_Termo_Kf, R_Termo_ns};
  if (g == "flow") return {RW_Rashod, R_Q_Ns, R_Q_Sred};
  if (g == "coef") return {R_Termo_Kf, R_0_Termo_Kf, R_Rashod_Kf};
  return std::vector<TBlock>(std::begin(kBlocks), std::end(kBlocks));
}

QString Native(const std::string& path) { return QDir::toNativeSeparators(QString::fromStdString(path)); }

}  // namespace

TCtl::TCtl(TArgs args, TBench& bench, QObject* parent) : QObject(parent), FArgs(std::move(args)), FBench(bench) {}
TCtl::~TCtl() = default;

// The pieces are joined by the preprocessor, so DRAVO_VERSION has to be a string literal. The
// result also goes into exported files and log headers.
QString TCtl::Program() { return QStringLiteral("dravoctl " DRAVO_VERSION); }

// The callback is moved out of FDone before it runs, so that a command reports its status once
// even if a later path also ends in Finish. The local copy also stays alive for the whole call.
void TCtl::Finish(int status) {
  if (auto done = std::move(FDone)) done(status);
}

// A negative status asks for the command's default. For diff that is 2, because its 1 already
// means "the configurations differ"; for the others it is 1. Callers return right after this,
// since the command has ended.
void TCtl::Fail(const QString& text, int status) {
  Err(text);
  Finish(status >= 0 ? status : FArgs.command == "diff" ? 2 : 1);
}

void TCtl::Interrupt() {
  // Stays set for Import, which looks at it once Connect has returned and stops before the first
  // write.
  FInterrupted = true;
  if (FLogger) FLogger->Stop();
  // An import ends with the block under way, never halfway through its frames.
  else if (FImport && FImport->Running()) FImport->Interrupt();
  else Fail(QStringLiteral("прервано"));
}

// The command has to be one of the eight below; another word starts nothing and `done` is not
// called. Returning from here does not mean the command is over: its status arrives through
// `done`, possibly later from the event loop.
void TCtl::Run(std::function<void(int)> done) {
  FDone = std::move(done);
  const std::string& c = FArgs.command;
  if (c == "ports") Ports();
  else if (c == "read") Read();
  else if (c == "export") Export();
  else if (c == "import") Import();
  else if (c == "diff") Diff();
  else if (c == "log") Log();
  else if (c == "sessions") Sessions();
  else if (c == "certificate") Certificate();
}

// On false the error has been printed and the command finished, so callers just return. FEn and
// FChosen outlive the call because Log searches for the port again with them.
bool TCtl::Connect(const QString& decimal) {
  std::unique_ptr<TPort> port;
  if (FArgs.simulate) {
    auto sp = std::make_unique<sim::TSimPort>();
    // The enumerator gets a plain pointer to the simulated port. Moving the unique_ptr on into FDm
    // changes the owner but not the object's address, so the pointer holds as long as FDm keeps
    // the port.
    FEn = std::make_unique<TSimEnumerator>(sp.get());
    port = std::move(sp);
  } else {
    port = std::make_unique<TQtSerialPort>();
    FChosen = QString::fromStdString(FArgs.port);
    if (!FChosen.isEmpty()) FEn = std::make_unique<TExplicitEnumerator>(FChosen);
    else FEn = MakeSystemEnumerator();
  }
  FDm = std::make_unique<TDM_1>(std::move(port));
  FDm->Journal = &FBench.records;  // writes keep their intent before the first frame
  FDm->SetDecimalSeparator(decimal);
  const QString status = PortSearchChosen(*FDm, *FEn, FChosen).trimmed();
  // The port's state decides, not the search's text; the text only words the failure below.
  if (FDm->PortOpen()) return true;
  // A named port is always "present" to its own enumerator: one that is not there at
  // all must not read as busy.
  if (!FChosen.isEmpty() && !PortExists(FChosen))
    Fail(QStringLiteral("порт %1 не найден; порты этого компьютера показывает dravoctl ports")
             .arg(QDir::toNativeSeparators(FChosen)));
  else if (WindowProgramRuns() && !status.contains(QStringLiteral("не найден")))
    Fail(QStringLiteral("%1: порт прибора держит программа DravoLink. Отключитесь в ней от прибора или "
                        "закройте её и повторите.")
             .arg(status));
  else
    Fail(QStringLiteral("прибор не подключен: %1").arg(status));
  return false;
}

// Only lists ports and opens none, so it does not need Connect. With a port named on the command
// line the list comes from that port's own enumerator instead of the system's.
void TCtl::Ports() {
  std::unique_ptr<sim::TSimPort> simPort;
  std::unique_ptr<TPortEnumerator> en;
  if (FArgs.simulate) {
    simPort = std::make_unique<sim::TSimPort>();
    en = std::make_unique<TSimEnumerator>(simPort.get());
  } else if (!FArgs.port.empty()) {
    en = std::make_unique<TExplicitEnumerator>(QString::fromStdString(FArgs.port));
  } else {
    en = MakeSystemEnumerator();
  }
  const QList<TPortInfo> ports = en->Present();
  // All three have to match: vendor and product IDs in either letter case, the bus description
  // exactly.
  const auto isMeter = [](const TPortInfo& p) {
    return p.vid.compare(QLatin1String(kDeviceVid), Qt::CaseInsensitive) == 0 &&
           p.pid.compare(QLatin1String(kDevicePid), Qt::CaseInsensitive) == 0 &&
           p.busDesc == QLatin1String(kDeviceBusDesc);
  };
  if (FArgs.json) {
    QJsonArray a;
    for (const TPortInfo& p : ports) {
      QJsonObject o;
      o["name"] = p.name;
      o["vid"] = p.vid.toLower();
      o["pid"] = p.pid.toLower();
      o["product"] = p.busDesc;
      o["serial"] = p.serial;
      o["meter"] = isMeter(p);
      a.append(o);
    }
    Out(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented)));
  } else {
    for (const TPortInfo& p : ports) {
      QString line = p.name;
      if (!p.vid.isEmpty()) line += QStringLiteral("  %1:%2").arg(p.vid.toLower(), p.pid.toLower());
      if (!p.busDesc.isEmpty()) line += QStringLiteral("  ") + p.busDesc;
      if (!p.serial.isEmpty()) line += QStringLiteral("  SN ") + p.serial;
      if (isMeter(p)) line += QStringLiteral("  (прибор)");
      Out(line + u'\n');
    }
    if (ports.isEmpty()) Out(QStringLiteral("Последовательных портов нет.\n"));
  }
  Finish(0);
}

void TCtl::Read() {
  // The point matters here: Num turns the records' texts into JSON numbers only when they use it.
  if (!Connect(QStringLiteral("."))) return;
  const std::vector<TBlock> blocks = GroupBlocks(FArgs.words[0]);
  auto* read = new config::TBlockRead(*FDm, this);
  // `blocks` is captured by copy because the answers may come after Read has returned. Answers are
  // matched to blocks by position, so recs[i] belongs to blocks[i].
  const bool sent = read->Start(blocks, [this, blocks](const std::vector<TDecoded>& recs, const QString& error) {
    if (!error.isEmpty()) return Fail(QStringLiteral("чтение не удалось: ") + error);
    QJsonObject o;
    o["meter"] = FDm->Connection().meter;
    o["port"] = FDm->Connection().port;
    o["time"] = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (size_t i = 0; i < blocks.size(); ++i) o[QString::fromLatin1(blocks[i].name)] = RecordJson(recs[i]);
    Out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)));
    Finish(0);
  });
  if (!sent) Fail(QStringLiteral("связь с прибором потеряна"));
}

void TCtl::Export() {
  const QString path = QString::fromStdString(FArgs.words[0]);
  if (!Connect(QStringLiteral("."))) return;
  config::ReadConfig(*FDm, this, [this, path](const config::TConfig& read, const QString& error) {
    if (!error.isEmpty()) return Fail(QStringLiteral("конфигурация не прочитана: ") + error);
    // The callback's configuration is const, so the date and program are filled in on a copy.
    config::TConfig c = read;
    c.date = QDateTime::currentDateTime().toString(Qt::ISODate);
    c.program = Program();
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // export leaves an earlier file of that name as it was.
    QSaveFile f(path);
    const QByteArray data = config::ToJson(c);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
      return Fail(QStringLiteral("не удалось записать файл %1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString()));
    // Counts only the registers that hold a value; empty optionals are left out of the number
    // shown.
    int n = 0;
    for (const auto& v : c.values) n += v ? 1 : 0;
    Out(QStringLiteral("Конфигурация прибора %1 (%2) сохранена в %3\n")
            .arg(c.meter, QString::fromStdString(CountText(n, "регистр", "регистра", "регистров")),
                 QDir::toNativeSeparators(path)));
    Finish(0);
  });
}

// The file is read, parsed and checked for refusal before the port is opened, so a bad file never
// reaches the meter. The comparison of meters has to wait for Connect, which supplies the
// connected meter's name.
void TCtl::Import() {
  const QString path = QString::fromStdString(FArgs.words[0]);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("файл %1 не открывается (%2); ничего не записано").arg(Native(FArgs.words[0]), f.errorString()));
  QString error;
  const auto c = config::FromJson(f.readAll(), &error);
  if (!c) return Fail(QStringLiteral("файл %1 не принят: %2; ничего не записано").arg(Native(FArgs.words[0]), error));
  if (QString why = config::Refusal(*c); !why.isEmpty()) {
    why[0] = why[0].toLower();  // «…не принят; ничего не записано: …»
    return Fail(QStringLiteral("файл %1 не принят; %2").arg(Native(FArgs.words[0]), why));
  }
  // Kept in a member because Connect and the meter check still have to pass before ImportBlocks
  // hands it to the importer.
  FFile = *c;
  if (!Connect(QStringLiteral("."))) return;
  const QString meter = FDm->Connection().meter;
  if (FInterrupted) return Fail(QStringLiteral("прервано; ничего не записано"));
  if (!FArgs.toOtherMeter && FFile.meter != meter)
    return Fail(QStringLiteral("файл сохранен с прибора %1, а подключен прибор %2; ничего не записано. "
                               "Чтобы записать его в этот прибор, добавьте --to-other-meter.")
                    .arg(FFile.meter.isEmpty() ? QStringLiteral("(не указан)") : FFile.meter, meter));
  ImportBlocks();
}

// Block after block through the same import as the calibration window's.
void TCtl::ImportBlocks() {
  FImport = new config::TConfigImport(*FDm, this);
  FImport->onBlock = [](const QString& line, bool ok) {
    if (ok) Out(line + u'\n');
    else Err(line);
  };
  FImport->onDone = [this](bool ok) {
    const QString meter = FDm->Connection().meter;
    // One record of the whole import in the meter's calibration history.
    history::TRecord r = FImport->Record(meter, ok);
    QString herr;
    // Saved before looking at `ok`, so a failed import leaves a record too: some of its blocks may
    // already have been written.
    const bool kept = FBench.records.Save(&r, &herr);
    if (!ok) {
      if (!kept) Err(QStringLiteral("история калибровок не записана: ") + herr);
      // Finish rather than Fail: failing lines are printed by onBlock, so only the status is left
      // to give.
      return Finish(1);
    }
    // The meter holds the file, but a write the records do not show is a failure to a script.
    if (!kept)
      return Fail(QStringLiteral("конфигурация из %1 записана в прибор %2 и проверена, но запись об этом в историю "
                                 "калибровок не сохранена: %3")
                      .arg(Native(FArgs.words[0]), meter, herr));
    Out(QStringLiteral("Конфигурация из %1 записана в прибор %2 и проверена.\n").arg(Native(FArgs.words[0]), meter));
    Finish(0);
  };
  FImport->Start(FFile);
}

// Loads the file sides first, so an unreadable file ends the command before the meter is touched.
// For "meter a.json" side 0 is skipped here, side 1 is loaded, and DiffSide(0) then reads the
// meter into FSide[0].
void TCtl::Diff() {
  for (int side = 0; side < 2; ++side) {
    const std::string& w = FArgs.words[size_t(side)];
    if (w == "meter") continue;
    QFile f(QString::fromStdString(w));
    if (!f.open(QIODevice::ReadOnly))
      return Fail(QStringLiteral("файл %1 не открывается (%2)").arg(Native(w), f.errorString()));
    QString error;
    const auto c = config::FromJson(f.readAll(), &error);
    if (!c) return Fail(QStringLiteral("файл %1 не принят: %2").arg(Native(w), error));
    FSide[side] = c->values;
  }
  DiffSide(0);
}

// Steps through sides 0 and 1 and compares at 2. A meter side continues from its read callback, a
// file side at once, so the comparison runs only when both sides are filled.
void TCtl::DiffSide(int side) {
  if (side < 2 && FArgs.words[size_t(side)] == "meter") {
    // An existing connection is reused, so "meter meter" connects once and reads twice.
    if (!FDm && !Connect(QStringLiteral("."))) return;
    config::ReadConfig(*FDm, this, [this, side](const config::TConfig& c, const QString& error) {
      if (!error.isEmpty()) return Fail(QStringLiteral("конфигурация не прочитана: ") + error);
      FSide[side] = c.values;
      DiffSide(side + 1);
    });
    return;
  }
  if (side < 2) return DiffSide(side + 1);
  const auto d = config::Compare(FSide[0], FSide[1]);
  const auto text = [](const config::TDiff& x, const std::optional<float>& v) {
    return v ? config::ValueText(x.index, *v) : QStringLiteral("—");
  };
  const QString a = QString::fromStdString(FArgs.words[0]), b = QString::fromStdString(FArgs.words[1]);
  for (const auto& x : d)
    Out(QStringLiteral("%1 (%2): %3 | %4\n")
            .arg(config::FileFieldName(x.index, FSide[0], QStringLiteral(".")), config::RegisterLabel(x.index),
                 text(x, x.a), text(x, x.b)));
  const long long n = (long long)d.size();
  if (d.empty()) Out(QStringLiteral("Конфигурации %1 и %2 совпадают.\n").arg(a, b));
  else
    Out(QStringLiteral("%1 %2: слева %3, справа %4.\n")
            .arg(QString::fromStdString(std::string(Plural(n, "Различается", "Различаются", "Различаются"))),
                 QString::fromStdString(CountText(n, "регистр", "регистра", "регистров")), a, b));
  // As with the diff utility, 0 means equal and 1 means different; failures end with 2 through
  // Fail.
  Finish(d.empty() ? 0 : 1);
}

void TCtl::Log() {
  // The log is taken with a decimal comma, unlike the JSON commands, which ask for a point.
  if (!Connect(QStringLiteral(","))) return;
  FLogger = new config::TLiveLogger(*FDm, this);
  // Lets the logger look for the port again, with the same enumerator and chosen name as the first
  // connection.
  FLogger->reopen = [this] { PortSearchChosen(*FDm, *FEn, FChosen); };
  config::TLiveLogFile::THeader h;
  h.meter = FDm->Connection().meter;
  h.port = FDm->Connection().port;
  h.program = Program();
  h.start = QDateTime::currentDateTime();
  // The progress line is meant for a terminal; with stderr redirected it would only fill the file
  // with carriage returns.
  const bool tty = DRAVO_ISATTY(stderr);
  const QString out = QString::fromStdString(FArgs.out);
  connect(FLogger, &config::TLiveLogger::RowWritten, this, [this, tty] {
    if (!tty) return;
    const qint64 s = FLogger->ElapsedMs() / 1000;
    // The leading \r redraws the same line, and Finished adds the newline at the end. 3725 seconds
    // show as 1:02:05, and the size is rounded up, so 1025 bytes show as 2 KB.
    const QString line = QStringLiteral("\rстрок: %1  прошло: %2:%3:%4  файл: %5 КБ  (Ctrl+C — остановить) ")
                             .arg(FLogger->File().Rows())
                             .arg(s / 3600)
                             .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(s % 60, 2, 10, QLatin1Char('0'))
                             .arg((FLogger->File().Size() + 1023) / 1024);
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
  });
  // Both signals are connected before Start, so one emitted from within Start would not be missed.
  // An interrupt also asks the logger to stop instead of ending the command itself, which leaves
  // the closing report to this handler.
  connect(FLogger, &config::TLiveLogger::Finished, this, [this, tty, out](bool ok, const QString& text) {
    if (tty) std::fputs("\n", stderr);
    const int rows = FLogger->File().Rows();
    if (!ok)
      return Fail(QStringLiteral("запись показаний остановлена: %1. Строк записано и сохранено: %2.").arg(text).arg(rows));
    Out(QStringLiteral("Записано строк: %1 в %2 (%3).\n").arg(rows).arg(QDir::toNativeSeparators(out), text));
    Finish(0);
  });
  QString error;
  if (!FLogger->Start(out, h, int(FArgs.everyMs), FArgs.forMs, &error))
    Fail(QStringLiteral("запись показаний не начата: ") + error);
}

}  // namespace dravo::ctl
