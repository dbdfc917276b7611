/*
 * Turns the link's frames into text lines and keeps them for a view, a saved copy or a running log
 * file. TTrafficTap listens to the send queue and the device object and emits Line;
 * TTrafficLogModel holds the newest lines, and TTrafficLogFile gathers them in memory and writes
 * them on a timer. Date lines inserted by the tap are read back by the model, so that the day
 * stays known after old lines go.
 */
#include "TrafficLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "DM1.h"
#include "TrafficText.h"

namespace dravo {

TTrafficTap::TTrafficTap(TDM_1& dm, QObject* parent)
    : QObject(parent), FDm(dm), FStarted(QDateTime::currentDateTime()) {
  connect(&dm.Queue(), &TSendQueue::FrameWritten, this,
          [this](const QByteArray& f) { Emit(int(TTrafficDir::Tx), f); });
  connect(&dm, &TDM_1::FrameReceived, this, [this](const QByteArray& f, int) { Emit(int(TTrafficDir::Rx), f); });
  connect(&dm, &TDM_1::BytesDropped, this, [this](const QByteArray& b) { Emit(int(TTrafficDir::Dropped), b); });
}

void TTrafficTap::Emit(int dir, const QByteArray& b) {
  // One reading of the clock serves both the date test and the line's time. The first frame only
  // sets FDay; after one at 23:59:59, a frame at 00:00:01 is preceded by a line with the new date.
  const QDateTime now = Now();
  // Times of day alone would be ambiguous past midnight.
  if (FDay.isValid() && now.date() != FDay) emit Line(DayLine(now.date()));
  FDay = now.date();
  emit Line(QString::fromStdString(FormatTrafficLine(ClockText(now).toStdString(), TTrafficDir(dir),
                                                     reinterpret_cast<const uint8_t*>(b.constData()),
                                                     size_t(b.size()))));
}

QString TTrafficTap::ClockText(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss.zzz")); }

namespace {
const QString kDayPrefix = QStringLiteral("# дата ");
}  // namespace

QString TTrafficTap::DayLine(QDate d) { return kDayPrefix + d.toString(Qt::ISODate); }

QDate TTrafficTap::DayOf(const QString& line) {
  if (!line.startsWith(kDayPrefix)) return {};
  return QDate::fromString(line.mid(kDayPrefix.size()), Qt::ISODate);
}

QString TTrafficTap::ZoneText(const QDateTime& t) {
  const int off = t.offsetFromUtc() / 60;
  // The sign is taken off first, or the minutes would come out negative too. An offset of -12600 s
  // is -210 min, so a is 210 and the text "UTC-03:30".
  const int a = off < 0 ? -off : off;
  return QStringLiteral("UTC%1%2:%3")
      .arg(off < 0 ? QStringLiteral("-") : QStringLiteral("+"))
      .arg(a / 60, 2, 10, QLatin1Char('0'))
      .arg(a % 60, 2, 10, QLatin1Char('0'));
}

QString TTrafficTap::PortName() const {
  return FDm.PortOpen() ? FDm.ApdComPort_Interface()->portName() : QString();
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
  // Were the limit 100, with 95 lines held, a batch of 20 gives skip 0, add 20 and drop 15; a
  // batch of 130 gives skip 30, add 100 and drop 95. So drop never exceeds the lines held.
  const int add = int(lines.size()) - skip;
  const int drop = std::max(0, int(FLines.size()) + add - kMaxLines);
  if (drop > 0) {
    // A date line going out is the date of the lines that stay.
    for (int i = 0; i < drop; ++i)
      if (const QDate d = TTrafficTap::DayOf(FLines[size_t(i)]); d.isValid()) FFirstDay = d;
    beginRemoveRows({}, 0, drop - 1);
    FLines.erase(FLines.begin(), FLines.begin() + drop);
    endRemoveRows();
  }
  // Skipped lines are newer than the ones removed above, so their dates are read second and win.
  for (int i = 0; i < skip; ++i)
    if (const QDate d = TTrafficTap::DayOf(lines[i]); d.isValid()) FFirstDay = d;
  beginInsertRows({}, int(FLines.size()), int(FLines.size()) + add - 1);
  for (int i = skip; i < int(lines.size()); ++i) FLines.push_back(lines[i]);
  endInsertRows();
}

void TTrafficLogModel::Clear() {
  beginResetModel();
  FLines.clear();
  FFirstDay = {};
  endResetModel();
}

QStringList TTrafficLogModel::Lines() const { return QStringList(FLines.begin(), FLines.end()); }

bool SaveTrafficLog(const QString& path, const QString& header, const QStringList& lines, QString* error) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
    if (error) *error = f.errorString();
    return false;
  }
  // The results of these writes are not tested: QSaveFile remembers a failure and commit() then
  // returns false, leaving a file already at this path as it was.
  f.write(header.toUtf8() + '\n');
  for (const QString& l : lines) f.write(l.toUtf8() + '\n');
  if (!f.commit()) {
    if (error) *error = f.errorString();
    return false;
  }
  return true;
}

TTrafficLogFile::TTrafficLogFile(QObject* parent, qint64 rotateBytes)
    : QObject(parent), FRotateBytes(rotateBytes) {
  FFlush.setInterval(250);
  connect(&FFlush, &QTimer::timeout, this, &TTrafficLogFile::Flush);
}

TTrafficLogFile::~TTrafficLogFile() {
  Flush();
  if (FFile.isOpen()) FFile.close();
}

// The tap must outlive this object: Header() asks it for the port and the time, and even the
// destructor's Flush() may need a header.
bool TTrafficLogFile::Open(const QString& path, TTrafficTap& tap, QString* error) {
  FPath = path;
  FTap = &tap;
  if (!StartFile(error)) return false;
  connect(&tap, &TTrafficTap::Line, this, [this](const QString& l) {
    if (!FFile.isOpen()) return;
    FPending += l.toUtf8() + '\n';
    // A burst goes out at once rather than waiting in memory.
    if (FPending.size() >= 64 * 1024) Flush();
  });
  FFlush.start();
  return true;
}

bool TTrafficLogFile::StartFile(QString* error) {
  FFile.setFileName(FPath);
  // Unbuffered: lines that cannot be written are dropped here, not kept in Qt's buffer.
  if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered)) {
    if (error) *error = FFile.errorString();
    return false;
  }
  FSize = 0;
  FHeaderDue = true;
  return true;
}

QByteArray TTrafficLogFile::Header() const {
  const QString port = FTap->PortName();
  const QDateTime now = FTap->Now();
  return QStringLiteral("# DravoLink %1; файл начат %2; порт %3; время строк местное (%4)\n")
      .arg(QCoreApplication::applicationVersion(), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
           port.isEmpty() ? QStringLiteral("не открыт") : port, TTrafficTap::ZoneText(now))
      .toUtf8();
}

// The size is tested before writing, so a file may pass FRotateBytes by its last batch; the next
// flush rotates it.
void TTrafficLogFile::Flush() {
  if (!FFile.isOpen() || FPending.isEmpty()) return;
  // The lines waiting go into the new file. Only a plain file is moved aside: a device
  // or a pipe (/dev/null, /dev/stdout) is written as it is.
  if (FSize >= FRotateBytes && QFileInfo(FPath).isFile() && !QFileInfo(FPath).isSymLink()) {
    Rotate();
    if (!FFile.isOpen()) return;
  }
  // Emptied before the write, so lines that fail are lost rather than tried again, and memory
  // stays bounded.
  QByteArray out = std::exchange(FPending, {});
  // A file's header is made with its first lines, so it names the port they are from.
  if (FHeaderDue) {
    out.prepend(Header());
    FHeaderDue = false;
  }
  const qint64 n = FFile.write(out);
  if (n > 0) FSize += n;
  if (n != out.size()) Fail(FFile.errorString());
}

void TTrafficLogFile::Rotate() {
  FFile.close();
  const auto older = [this](int i) { return FPath + QLatin1Char('.') + QString::number(i); };
  QFile::remove(older(kKeep));
  // From the oldest down, since QFile::rename does not overwrite. Were kKeep 3: ".3" is removed,
  // ".2" becomes ".3", ".1" becomes ".2", and the current file then takes ".1".
  for (int i = kKeep - 1; i >= 1; --i)
    if (QFile::exists(older(i))) QFile::rename(older(i), older(i + 1));
  // A file that cannot be moved aside is started anew all the same: the bound holds.
  if (!QFile::rename(FPath, older(1))) Fail(QStringLiteral("не удалось переименовать %1 в %2").arg(FPath, older(1)));
  QString error;
  if (!StartFile(&error)) {
    // No file is open from here on, so later lines are ignored on arrival.
    FPending.clear();
    Fail(error);
  }
}

void TTrafficLogFile::Fail(const QString& reason) {
  // Reported once per object, or a full disk would raise it at every flush.
  if (FFailed) return;
  FFailed = true;
  emit Failed(reason);
}

void ReportLogFailures(TTrafficLogFile& log, const QString& path, TDM_1& dm) {
  // With dm as the context, the connection ends when either object goes, so the captured reference
  // is not used after dm.
  QObject::connect(&log, &TTrafficLogFile::Failed, &dm, [path, &dm](const QString& reason) {
    std::fprintf(stderr, "dravolink: the log %s is not written: %s\n", qPrintable(path), qPrintable(reason));
    dm.USBWork.SetNotice(QStringLiteral("журнал обмена %1 не записывается: %2").arg(path, reason), 60000);
  });
}

}  // namespace dravo
