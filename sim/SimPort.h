// The simulated meter behind the port interface: `--simulate` and the link tests
// talk to it exactly as to a serial port, with the wire's timing in real time.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "Port.h"
#include "SimDevice.h"
#include "SimWire.h"

namespace dravo::sim {

class TSimPort : public dravo::TPort {
  Q_OBJECT
 public:
  static inline const QString kName = QStringLiteral("SIM0");

  explicit TSimPort(uint32_t seed = 1, QObject* parent = nullptr);

  bool open(const QString& name) override;
  void close() override;
  bool isOpen() const override { return FOpen; }
  QString portName() const override { return FOpen ? kName : QString(); }
  bool write(const QByteArray& frame) override;
  QByteArray readAll() override;
  // Bytes due by now that the port's own timer has not delivered yet.
  bool inputWaiting() const override;
  QString errorString() const override { return FError; }

  // The USB cable: Unplug closes an open port and emits lost().
  void Unplug();
  void Replug();
  bool plugged() const { return FWire.Plugged(); }

  TSimDevice& device() { return FDevice; }
  // The meter's clock jumps ahead: it lives `seconds` of bench time at once (long
  // averagings in tests without waiting for them).
  void SkipTime(double seconds) {
    FSkipMs += seconds * 1000.0;
    Pump();
  }
  TSimWire& wire() { return FWire; }

 private:
  double NowMs() const { return double(FClock.nsecsElapsed()) / 1e6 + FSkipMs; }
  void Pump();
  void Arm();
  void Shut();

  TSimDevice FDevice;
  TSimWire FWire;
  QElapsedTimer FClock;
  QTimer FTimer;
  QByteArray FRx;
  QString FError;
  bool FOpen = false;
  double FSkipMs = 0;
};

}  // namespace dravo::sim
