#include "QtSerialPort.h"

namespace dravo {

TQtSerialPort::TQtSerialPort(QObject* parent) : TPort(parent) {
  FPort.setReadBufferSize(0);
  connect(&FPort, &QSerialPort::readyRead, this, &TPort::readyRead);
  connect(&FPort, &QSerialPort::errorOccurred, this, &TQtSerialPort::OnError);
}

bool TQtSerialPort::open(const QString& name) {
  if (FPort.isOpen()) FPort.close();
  FPort.setPortName(name);
  FPort.setBaudRate(QSerialPort::Baud19200);
  FPort.setDataBits(QSerialPort::Data8);
  FPort.setParity(QSerialPort::NoParity);
  FPort.setStopBits(QSerialPort::OneStop);
  FPort.setFlowControl(QSerialPort::NoFlowControl);
  if (!FPort.open(QIODevice::ReadWrite)) return false;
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
  return FPort.write(frame) == frame.size();
}

void TQtSerialPort::OnError(QSerialPort::SerialPortError e) {
  // A vanished device shows as ResourceError (sometimes spuriously on Qt 6.4) or, on
  // a hung-up tty, as ReadError: treat
  // it as a lost port so the owner's recovery reopens it, never as a silent stop.
  if (e == QSerialPort::ResourceError || e == QSerialPort::PermissionError ||
      e == QSerialPort::ReadError) {
    if (FPort.isOpen()) {
      FPort.close();
      emit lost();
    }
  }
}

}  // namespace dravo
