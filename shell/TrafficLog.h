// The traffic log's plumbing: one tap on the link that turns every frame into a line,
// the bounded list the window shows, and the writers of text files.
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

namespace dravo {

class TDM_1;

// Listens to the link: requests as they go on the wire, recognised answers, skipped
// garbage. Each line carries the local wall-clock time of day; a line "# дата
// 2026-12-18" comes first where the date changes.
class TTrafficTap : public QObject {
  Q_OBJECT
 public:
  explicit TTrafficTap(TDM_1& dm, QObject* parent = nullptr);
  // The port the link has open; empty when none is.
  QString PortName() const;
  // When the tap was made.
  QDateTime Started() const { return FStarted; }
  // The date of the latest line.
  QDate Day() const { return FDay; }

  // The clock of the lines (a test sets its own).
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

  // "18:15:03.120".
  static QString ClockText(const QDateTime& t);
  // "# дата 2026-12-18"; DayOf reads it back (an invalid date for any other line).
  static QString DayLine(QDate d);
  static QDate DayOf(const QString& line);
  // "UTC+01:00": what a file's header says of its times.
  static QString ZoneText(const QDateTime& t);

 signals:
  void Line(const QString& line);

 private:
  void Emit(int dir, const QByteArray& bytes);

  const TDM_1& FDm;
  QDateTime FStarted;
  QDate FDay;
};

// The last kMaxLines lines. Lines come in batches so a busy link costs the view one
// update per batch, not one per frame.
class TTrafficLogModel : public QAbstractListModel {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 10000;
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  void Append(const QStringList& lines);
  void Clear();
  QStringList Lines() const;
  // The date of the first line kept; the lines after a "# дата" line are of its date.
  QDate FirstDay() const { return FFirstDay; }
  void SetFirstDay(QDate d) { FFirstDay = d; }

 private:
  std::deque<QString> FLines;
  QDate FFirstDay;
};

// Writes `header` and then `lines` to the text file `path` (created or truncated), one
// per line, UTF-8. False with the reason in `error` when it cannot.
bool SaveTrafficLog(const QString& path, const QString& header, const QStringList& lines, QString* error = nullptr);

// `--log FILE`: every line of the tap into the file from start-up, written a few
// times a second and when the program ends. Each file begins with a line "# ..." that
// names the program's version, the date and time it began, the port of its first lines
// and the clock of the lines (local time, its offset from UTC). A file that reaches
// `rotateBytes` becomes FILE.1 (FILE.1 becomes FILE.2 …, the oldest beyond FILE.3 goes)
// and a new FILE begins, so a run of days stays bounded.
class TTrafficLogFile : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kRotateBytes = 10 * 1024 * 1024;
  static constexpr int kKeep = 3;  // FILE.1 … FILE.3

  explicit TTrafficLogFile(QObject* parent = nullptr, qint64 rotateBytes = kRotateBytes);
  ~TTrafficLogFile() override;
  // Opens (creates or truncates) `path` and follows `tap`. False, with the reason in
  // `error`, when the file cannot be opened; nothing is followed then.
  bool Open(const QString& path, TTrafficTap& tap, QString* error = nullptr);
  // Writes the lines gathered so far (the timer does this a few times a second).
  void Flush();

 signals:
  // The first failure to write the log (disk full, device gone); later failures of
  // the same run are not told again. The lines that failed are dropped.
  void Failed(const QString& reason);

 private:
  bool StartFile(QString* error);
  QByteArray Header() const;
  void Rotate();
  void Fail(const QString& reason);

  QFile FFile;
  QTimer FFlush;
  QString FPath;
  TTrafficTap* FTap = nullptr;
  QByteArray FPending;
  qint64 FSize = 0;
  qint64 FRotateBytes;
  bool FFailed = false;
  bool FHeaderDue = false;
};

// Says a log's first write failure on stderr and in every status panel.
void ReportLogFailures(TTrafficLogFile& log, const QString& path, TDM_1& dm);

}  // namespace dravo
