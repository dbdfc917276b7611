#include "LiveLog.h"

#include <QDir>

namespace dravo::config {

namespace {

const QChar kSep = u';';

QString Field(QString s) {
  if (s.contains(kSep) || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r'))
    return u'"' + s.replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
  return s;
}

QString Line(const QStringList& cells) {
  QStringList out;
  for (const QString& c : cells) out << Field(c);
  return out.join(kSep) + QStringLiteral("\r\n");
}

QString TimeText(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

}  // namespace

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

bool TLiveLogFile::Open(const QString& path, const THeader& h, QString* error) {
  FFile.setFileName(path);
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
  head += Line({QStringLiteral("Время"), QStringLiteral("Статус"), QStringLiteral("Массовый расход"),
                QStringLiteral("Объемный расход"), QStringLiteral("Плотность"), QStringLiteral("Температура MCU (°C)"),
                QStringLiteral("Температура"), QStringLiteral("Частота (Гц)"), QStringLiteral("Δt (нс)"),
                QStringLiteral("АРУ (%)"), QStringLiteral("Примечание")});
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
  connect(&FTimer, &QTimer::timeout, this, &TLiveLogger::Tick);
}

bool TLiveLogger::Start(const QString& path, const TLiveLogFile::THeader& h, int everyMs, qint64 forMs,
                        QString* error) {
  if (FRunning) return false;
  if (!FFile.Open(path, h, error)) {
    FFile.Close();
    return false;
  }
  FForMs = forMs;
  FRunning = true;
  FReading = false;
  FClock.start();
  FTimer.start(everyMs);
  Tick();
  return true;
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
  FFile.Close();
  emit Finished(ok, text);
}

}  // namespace dravo::config
