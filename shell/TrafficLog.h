// The traffic log's plumbing: one tap on the link that turns every frame into a line,
// the bounded list the window shows, and the writers of text files.
#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>

namespace dravo {

class TDM_1;

// Listens to the link: requests as they go on the wire, recognised answers, skipped
// garbage. Times are milliseconds since the tap was made (program start).
class TTrafficTap : public QObject {
  Q_OBJECT
 public:
  explicit TTrafficTap(TDM_1& dm, QObject* parent = nullptr);

 signals:
  void Line(const QString& line);

 private:
  QElapsedTimer FClock;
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

 private:
  std::deque<QString> FLines;
};

// Writes `lines` to the text file `path` (created or truncated), one per line, UTF-8.
// False with the reason in `error` when it cannot.
bool SaveTrafficLog(const QString& path, const QStringList& lines, QString* error = nullptr);

// `--log FILE`: every line of the tap into the file from start-up, flushed a few
// times a second and when the program ends.
class TTrafficLogFile : public QObject {
  Q_OBJECT
 public:
  explicit TTrafficLogFile(QObject* parent = nullptr);
  ~TTrafficLogFile() override;
  // Opens (creates or truncates) `path` and follows `tap`. False, with the reason in
  // `error`, when the file cannot be opened; nothing is followed then.
  bool Open(const QString& path, TTrafficTap& tap, QString* error = nullptr);

 private:
  QFile FFile;
  QTimer FFlush;
};

}  // namespace dravo
