#include "LiveLog.h"

#include <QDir>
#include <algorithm>

#include "CsvText.h"

namespace dravo::config {

namespace {

const QChar kSep = u';';

QString Line(const QStringList& cells) { return csv::Line(cells, kSep) + QStringLiteral("\r\n"); }

// Longest single arm of the deadline: a QTimer takes an int of milliseconds.
constexpr qint64 kLongestArmMs = 24LL * 3600 * 1000;

}  // namespace

// Local time with its offset, "2026-10-25T02:32:56+01:00": the hour repeated at the end
// of summer time reads as two different moments.
QString TLiveLogFile::TimeText(const QDateTime& t) const {
  const QDateTime local = t.toLocalTime();
  const int off = local.offsetFromUtc() / 60;
  const int a = off < 0 ? -off : off;
  return local.toString(FMilliseconds ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")
                                      : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
         QStringLiteral("%1%2:%3")
             .arg(QLatin1Char(off < 0 ? '-' : '+'))
             .arg(a / 60, 2, 10, QLatin1Char('0'))
             .arg(a % 60, 2, 10, QLatin1Char('0'));
}

bool TLiveLogFile::Put(const QString& line, QString* error) {
  const QByteArray b = line.toUtf8();
  if (FFile.write(b) != b.size() || !FFile.flush()) {
    if (error)
      *error = QStringLiteral("не удалось записать файл %1 (%2)")
                   .arg(QDir::toNativeSeparators(FFile.fileName()), FFile.errorString());
    // A row cut by a full disk would read as data: the file ends with the last whole row.
    FFile.resize(FSize);
    return false;
  }
  FSize += b.size();
  return true;
}

bool TLiveLogFile::Open(const QString& path, const THeader& h, bool milliseconds, QString* error) {
  FFile.setFileName(path);
  FMilliseconds = milliseconds;
  FRows = 0;
  FSize = 0;
  if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    if (error)
      *error = QStringLiteral("не удалось создать файл %1 (%2)").arg(QDir::toNativeSeparators(path), FFile.errorString());
    return false;
  }
  QString head = QStringLiteral("\uFEFF");
  head += Line({QStringLiteral("Запись показаний")});
  head += Line({QStringLiteral("Прибор"), h.meter});
  head += Line({QStringLiteral("Порт"), h.port});
  head += Line({QStringLiteral("Программа"), h.program});
  head += Line({QStringLiteral("Начало"), TimeText(h.start)});
  // Volume flow is the mass flow over the density: m³/h.
  head += Line({QStringLiteral("Время"), QStringLiteral("Статус"), QStringLiteral("Массовый расход (кг/ч)"),
                QStringLiteral("Объемный расход (м³/ч)"), QStringLiteral("Плотность (кг/м³)"),
                QStringLiteral("Температура MCU (°C)"), QStringLiteral("Температура (°C)"), QStringLiteral("Частота (Гц)"),
                QStringLiteral("Δt (нс)"), QStringLiteral("АРУ (%)"), QStringLiteral("Примечание")});
  return Put(head, error);
}

bool TLiveLogFile::Row(const QDateTime& t, const TQ_main* q, const QString& note, QString* error) {
  QStringList cells{TimeText(t)};
  if (q) {
    for (const std::string* s : {&q->Status, &q->Rashod_M, &q->Rashod_O, &q->Plotnost, &q->TempMCU, &q->TempTube,
                                 &q->FRQ, &q->TimePostCer0, &q->ARU})
      cells << QString::fromStdString(*s);
  } else {
    for (int i = 0; i < 9; ++i) cells << QString();
  }
  cells << note;
  if (!Put(Line(cells), error)) return false;
  ++FRows;
  return true;
}

TLiveLogger::TLiveLogger(TDM_1& dm, QObject* parent) : QObject(parent), FDm(dm), FRead(dm) {
  // Rows at even steps: a coarse timer may fire a twentieth early or late.
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TLiveLogger::Tick);
  FDeadline.setTimerType(Qt::PreciseTimer);
  FDeadline.setSingleShot(true);
  connect(&FDeadline, &QTimer::timeout, this, &TLiveLogger::ArmDeadline);
}

bool TLiveLogger::Start(const QString& path, const TLiveLogFile::THeader& h, int everyMs, qint64 forMs,
                        QString* error) {
  if (FRunning) return false;
  if (!FFile.Open(path, h, everyMs < 1000, error)) {
    FFile.Close();
    return false;
  }
  FForMs = forMs;
  FRunning = true;
  FReading = false;
  FClock.start();
  FTimer.start(everyMs);
  if (FForMs > 0) ArmDeadline();
  Tick();
  return true;
}

// The end of `forMs` comes on its own timer, not with the next poll, which may be hours
// away; a deadline past what one timer holds is armed again until it is reached.
void TLiveLogger::ArmDeadline() {
  if (!FRunning) return;
  const qint64 left = FForMs - FClock.elapsed();
  if (left <= 0) return End(true, QStringLiteral("время записи вышло"));
  FDeadline.start(int(std::min(left, kLongestArmMs)));
}

void TLiveLogger::Stop() { End(true, QStringLiteral("запись остановлена")); }

void TLiveLogger::Tick() {
  if (!FRunning) return;
  if (FForMs > 0 && FClock.elapsed() >= FForMs) return End(true, QStringLiteral("время записи вышло"));
  if (FReading) return;  // the last poll is still awaited: its row comes first
  const QDateTime asked = QDateTime::currentDateTime();
  if (!FDm.PortOpen() && reopen) reopen();
  if (!FDm.PortOpen()) {
    QString error;
    if (!FFile.Row(asked, nullptr, QStringLiteral("нет связи"), &error)) return End(false, error);
    emit RowWritten();
    return;
  }
  FReading = true;
  const bool sent = FRead.Start({R_Main}, [this, asked](const std::vector<TDecoded>& recs, const QString& why) {
    FReading = false;
    if (!FRunning) return;
    const TQ_main* q = why.isEmpty() ? std::get_if<TQ_main>(&recs[0]) : nullptr;
    QString error;
    if (!FFile.Row(asked, q, q ? QString() : why, &error)) return End(false, error);
    emit RowWritten();
  });
  if (!sent) {
    FReading = false;
    QString error;
    if (!FFile.Row(asked, nullptr, QStringLiteral("нет связи"), &error)) return End(false, error);
    emit RowWritten();
  }
}

void TLiveLogger::End(bool ok, const QString& text) {
  if (!FRunning) return;
  FRunning = false;
  FTimer.stop();
  FDeadline.stop();
  FFile.Close();
  emit Finished(ok, text);
}

}  // namespace dravo::config
