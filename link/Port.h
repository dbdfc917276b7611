// The serial port as the link module sees it. Real port, simulated device and
// test doubles all stand behind this interface.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace dravo {

class TPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~TPort() override = default;

  // Opens `name` with the device's settings (19200 8N1, DTR and RTS raised, no
  // flow control), exclusively; stale input is discarded. False on failure.
  virtual bool open(const QString& name) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual QString portName() const = 0;
  // Queues the whole frame for sending. False when the port is not open or the
  // write failed at once.
  virtual bool write(const QByteArray& frame) = 0;
  virtual QByteArray readAll() = 0;
  // True while written bytes wait in the port's own buffer, not yet handed to the
  // operating system; handedOver() follows when they are.
  virtual bool writePending() const { return false; }
  // True while received bytes wait that readyRead() has not yet handed on (the
  // system's input queue, or the port's own buffer): a thread that is late to read
  // them must not take the line for idle.
  virtual bool inputWaiting() const { return false; }
  virtual QString errorString() const { return {}; }
  // After a failed open(): true when this user lacks the rights to the device, as
  // opposed to the port being held by another program.
  virtual bool accessDenied() const { return false; }

 signals:
  void readyRead();
  // The port went away under us (device unplugged, resource error). The port is
  // already closed when this is emitted.
  void lost();
  // Every written byte is now with the operating system.
  void handedOver();
};

}  // namespace dravo
