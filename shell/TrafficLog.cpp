#include "TrafficLog.h"

#include <QSaveFile>
#include <algorithm>

#include "DM1.h"
#include "TrafficText.h"

namespace dravo {

namespace {

QString MakeLine(qint64 ms, TTrafficDir dir, const QByteArray& b) {
  return QString::fromStdString(FormatTrafficLine(
      ms, dir, reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())));
}

}  // namespace

TTrafficTap::TTrafficTap(TDM_1& dm, QObject* parent) : QObject(parent) {
  FClock.start();
  connect(&dm.Queue(), &TSendQueue::FrameWritten, this,
          [this](const QByteArray& f) { emit Line(MakeLine(FClock.elapsed(), TTrafficDir::Tx, f)); });
  connect(&dm, &TDM_1::FrameReceived, this,
          [this](const QByteArray& f, int) { emit Line(MakeLine(FClock.elapsed(), TTrafficDir::Rx, f)); });
  connect(&dm, &TDM_1::BytesDropped, this,
          [this](const QByteArray& b) { emit Line(MakeLine(FClock.elapsed(), TTrafficDir::Dropped, b)); });
}

int TTrafficLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FLines.size());
}

QVariant TTrafficLogModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(FLines.size())) return {};
  return FLines[size_t(index.row())];
}

void TTrafficLogModel::Append(const QStringList& lines) {
  if (lines.isEmpty()) return;
  // Only the newest kMaxLines of the batch can stay.
  const int skip = std::max(0, int(lines.size()) - kMaxLines);
  const int add = int(lines.size()) - skip;
  const int drop = std::max(0, int(FLines.size()) + add - kMaxLines);
  if (drop > 0) {
    beginRemoveRows({}, 0, drop - 1);
    FLines.erase(FLines.begin(), FLines.begin() + drop);
    endRemoveRows();
  }
  beginInsertRows({}, int(FLines.size()), int(FLines.size()) + add - 1);
  for (int i = skip; i < int(lines.size()); ++i) FLines.push_back(lines[i]);
  endInsertRows();
}

void TTrafficLogModel::Clear() {
  beginResetModel();
  FLines.clear();
  endResetModel();
}

QStringList TTrafficLogModel::Lines() const { return QStringList(FLines.begin(), FLines.end()); }

bool SaveTrafficLog(const QString& path, const QStringList& lines, QString* error) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
    if (error) *error = f.errorString();
    return false;
  }
  for (const QString& l : lines) f.write(l.toUtf8() + '\n');
  if (!f.commit()) {
    if (error) *error = f.errorString();
    return false;
  }
  return true;
}

TTrafficLogFile::TTrafficLogFile(QObject* parent) : QObject(parent) {
  FFlush.setInterval(250);
  connect(&FFlush, &QTimer::timeout, this, [this] { FFile.flush(); });
}

TTrafficLogFile::~TTrafficLogFile() {
  if (FFile.isOpen()) FFile.close();
}

bool TTrafficLogFile::Open(const QString& path, TTrafficTap& tap, QString* error) {
  FFile.setFileName(path);
  if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    if (error) *error = FFile.errorString();
    return false;
  }
  connect(&tap, &TTrafficTap::Line, this, [this](const QString& l) { FFile.write(l.toUtf8() + '\n'); });
  FFlush.start();
  return true;
}

}  // namespace dravo
