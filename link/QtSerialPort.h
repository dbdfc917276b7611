// The real serial port of the bench, on QSerialPort.
#pragma once

#include <QSerialPort>

#include "Port.h"

namespace dravo {

class TQtSerialPort : public TPort {
  Q_OBJECT
 public:
  explicit TQtSerialPort(QObject* parent = nullptr);
  bool open(const QString& name) override;
  void close() override;
  bool isOpen() const override { return FPort.isOpen(); }
  QString portName() const override { return FPort.portName(); }
  bool write(const QByteArray& frame) override;
  QByteArray readAll() override { return FPort.readAll(); }
  bool writePending() const override { return FPort.bytesToWrite() > 0; }
  bool inputWaiting() const override;
  QString errorString() const override { return FPort.errorString(); }
  QSerialPort::SerialPortError lastError() const { return FPort.error(); }
  bool accessDenied() const override { return FDenied; }

 private:
  // Emits lost() only if the port was open, so a failed open() is reported by its return value
  // alone.
  void OnError(QSerialPort::SerialPortError e);
  // Also parented to this object; as a member it is destroyed first and leaves the child list, so
  // it is not deleted twice.
  QSerialPort FPort;
  // Cleared at each open().
  bool FDenied = false;
};

}  // namespace dravo
