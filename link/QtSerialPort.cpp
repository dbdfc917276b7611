#include "QtSerialPort.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace dravo {

namespace {

// Qt reports PermissionError both for a port another program holds (its lock file or
// TIOCEXCL) and for a device file this user may not open; only the file's own rights
// tell the two apart. Windows says "access denied" only for a held port.
bool NoRightsTo(const QString& name) {
#ifdef Q_OS_UNIX
  const QString path = name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
  return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
  Q_UNUSED(name);
  return false;
#endif
}

}  // namespace

TQtSerialPort::TQtSerialPort(QObject* parent) : TPort(parent) {
  FPort.setParent(this);  // a child, so that tools and tests can reach the port's signals
  FPort.setReadBufferSize(0);
  connect(&FPort, &QSerialPort::readyRead, this, &TPort::readyRead);
  connect(&FPort, &QSerialPort::errorOccurred, this, &TQtSerialPort::OnError);
  connect(&FPort, &QSerialPort::bytesWritten, this, [this] {
    if (FPort.bytesToWrite() == 0) emit handedOver();
  });
}

bool TQtSerialPort::open(const QString& name) {
  if (FPort.isOpen()) FPort.close();
  FPort.setPortName(name);
  FPort.setBaudRate(QSerialPort::Baud19200);
  FPort.setDataBits(QSerialPort::Data8);
  FPort.setParity(QSerialPort::NoParity);
  FPort.setStopBits(QSerialPort::OneStop);
  FPort.setFlowControl(QSerialPort::NoFlowControl);
  FDenied = false;
  if (!FPort.open(QIODevice::ReadWrite)) {
    FDenied = FPort.error() == QSerialPort::PermissionError && NoRightsTo(name);
    return false;
  }
  FPort.setDataTerminalReady(true);
  FPort.setRequestToSend(true);
  // Qt 6.4 keeps input from before the open; it belongs to nobody now.
  FPort.clear();
  return true;
}

void TQtSerialPort::close() {
  if (FPort.isOpen()) FPort.close();
}

bool TQtSerialPort::write(const QByteArray& frame) {
  if (!FPort.isOpen()) return false;
  if (FPort.write(frame) != frame.size()) return false;
  // Qt would send the bytes on a later pass of the event loop; the pacing counts from
  // the moment the operating system has them, so hand them over now.
  FPort.flush();
  return FPort.isOpen();
}

bool TQtSerialPort::inputWaiting() const {
  if (!FPort.isOpen()) return false;
  if (FPort.bytesAvailable() > 0) return true;
#if defined(Q_OS_UNIX)
  int n = 0;
  return ::ioctl(FPort.handle(), FIONREAD, &n) == 0 && n > 0;
#elif defined(Q_OS_WIN)
  DWORD errors = 0;
  COMSTAT st{};
  return ::ClearCommError(FPort.handle(), &errors, &st) && st.cbInQue > 0;
#else
  return false;
#endif
}

void TQtSerialPort::OnError(QSerialPort::SerialPortError e) {
  // A vanished device shows as ResourceError (sometimes spuriously on Qt 6.4), on a
  // hung-up tty as ReadError, on a stuck driver as WriteError, TimeoutError or
  // UnknownError: treat each as a lost port so the owner's recovery reopens it, never
  // as a silent stop.
  if (e == QSerialPort::ResourceError || e == QSerialPort::PermissionError ||
      e == QSerialPort::ReadError || e == QSerialPort::WriteError ||
      e == QSerialPort::TimeoutError || e == QSerialPort::UnknownError) {
    if (FPort.isOpen()) {
      FPort.close();
      emit lost();
    }
  }
}

}  // namespace dravo
