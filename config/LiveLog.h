// The live readings to a CSV file over hours: one row per poll with its wall-clock
// time and its offset from UTC (ISO 8601), in the verification report's conventions
// (UTF-8 with BOM, ";", decimal comma, CRLF) and through the reports' CSV writer. Every
// row is flushed, so a stop or a write error keeps all rows before.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include "DM1.h"
#include "MeterIo.h"

namespace dravo::config {

class TLiveLogFile {
 public:
  struct THeader {
    QString meter, port, program;
    QDateTime start;
  };
  // Creates (or empties) the file and writes the header. `milliseconds`: the times to
  // the millisecond, for polls faster than one a second.
  bool Open(const QString& path, const THeader& h, bool milliseconds, QString* error);
  // One row; `q` null: no answer (`note` says why).
  bool Row(const QDateTime& t, const TQ_main* q, const QString& note, QString* error);
  void Close() { FFile.close(); }
  int Rows() const { return FRows; }
  qint64 Size() const { return FSize; }
  QString Path() const { return FFile.fileName(); }

 private:
  bool Put(const QString& line, QString* error);
  QString TimeText(const QDateTime& t) const;
  QFile FFile;
  bool FMilliseconds = false;
  int FRows = 0;
  qint64 FSize = 0;
};

// Polls the main block every `everyMs` and writes a row per poll until Stop(), the
// end of `forMs` (0: no end; on time whatever `everyMs`, a poll under way is cut) or a
// write error. A poll that finds the port closed
// tries to open it again (`reopen`), so a cable pulled for a while leaves rows
// marked as without a link rather than ending the log.
class TLiveLogger : public QObject {
  Q_OBJECT
 public:
  TLiveLogger(TDM_1& dm, QObject* parent = nullptr);
  std::function<void()> reopen;
  bool Start(const QString& path, const TLiveLogFile::THeader& h, int everyMs, qint64 forMs, QString* error);
  void Stop();
  bool Running() const { return FRunning; }
  const TLiveLogFile& File() const { return FFile; }
  qint64 ElapsedMs() const { return FClock.isValid() ? FClock.elapsed() : 0; }

 signals:
  void RowWritten();
  // The log ended: `ok` false on a write error (`text` says it).
  void Finished(bool ok, const QString& text);

 private:
  void Tick();
  void ArmDeadline();
  void End(bool ok, const QString& text);
  TDM_1& FDm;
  TLiveLogFile FFile;
  TBlockRead FRead;
  QTimer FTimer;
  QTimer FDeadline;
  QElapsedTimer FClock;
  qint64 FForMs = 0;
  bool FRunning = false;
  bool FReading = false;
};

}  // namespace dravo::config
