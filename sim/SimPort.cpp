/*
 * Runs the simulated wire in real time behind the port interface. A write reaches the wire at
 * once; the answers wait there until a single-shot timer, set for the wire's next due moment, has
 * Pump move them to the receive buffer and signal readyRead. Calls that can bring that moment
 * nearer therefore end with Arm, or the timer would sleep past it.
 */
#include "SimPort.h"

#include <cmath>
#include <utility>

namespace dravo::sim {

TSimPort::TSimPort(uint32_t seed, QObject* parent)
    : TPort(parent), FDevice(seed), FWire(FDevice, seed ^ 0x9E3779B9u) {
  FClock.start();
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TSimPort::Pump);
}

bool TSimPort::open(const QString& name) {
  if (FOpen) {
    FError = QStringLiteral("Port already open");
    return false;
  }
  if (name != kName) {
    FError = QStringLiteral("No such port: %1").arg(name);
    return false;
  }
  FWire.TakeDue(NowMs());  // catch up with plug events before asking
  if (!FWire.Plugged()) {
    FError = QStringLiteral("Device not present");
    Arm();
    return false;
  }
  FWire.ClearPending();
  FRx.clear();
  FError.clear();
  FOpen = true;
  Arm();
  return true;
}

void TSimPort::close() {
  if (FOpen) Shut();
}

void TSimPort::Shut() {
  FOpen = false;
  FRx.clear();
  FWire.ClearPending();
}

bool TSimPort::write(const QByteArray& frame) {
  if (!FOpen) {
    FError = QStringLiteral("Port not open");
    return false;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(frame.constData());
  if (!FWire.HostWrite(p, size_t(frame.size()), NowMs())) {
    // The device vanished before the timer noticed: report it from the event loop,
    // not from inside the caller's write.
    Shut();
    FError = QStringLiteral("Device removed");
    // Not when the owner has opened it again meanwhile: that port is a new one.
    QMetaObject::invokeMethod(this, [this] { if (!FOpen) emit lost(); }, Qt::QueuedConnection);
    Arm();
    return false;
  }
  Arm();
  return true;
}

// Plug events and held responses count as due too, so true does not promise bytes. readAll hands
// over only what Pump has moved.
bool TSimPort::inputWaiting() const {
  if (!FOpen) return false;
  if (!FRx.isEmpty()) return true;
  const double due = FWire.NextDueMs();
  return due >= 0 && due <= NowMs();
}

QByteArray TSimPort::readAll() { return std::exchange(FRx, QByteArray()); }

void TSimPort::Unplug() {
  FWire.Unplug(NowMs());
  if (FOpen) {
    Shut();
    FError = QStringLiteral("Device removed");
    emit lost();
  }
  Arm();
}

void TSimPort::Replug() {
  FWire.Replug(NowMs());
  Arm();
}

// Bytes due before a removal are announced first; Shut then empties the buffer, so a slot must
// read them during readyRead. FOpen is tested again because that slot may close the port.
void TSimPort::Pump() {
  const std::vector<Bytes> chunks = FWire.TakeDue(NowMs());
  if (FOpen && !chunks.empty()) {
    for (const Bytes& c : chunks) FRx.append(reinterpret_cast<const char*>(c.data()), qsizetype(c.size()));
    emit readyRead();
  }
  if (FOpen && !FWire.Plugged()) {
    Shut();
    FError = QStringLiteral("Device removed");
    emit lost();
  }
  Arm();
}

void TSimPort::Arm() {
  const double due = FWire.NextDueMs();
  if (due < 0) {
    FTimer.stop();
    return;
  }
  // Rounded up: 0.4 ms left gives 1, where 0 would spin until the moment came.
  FTimer.start(std::max(0, int(std::ceil(due - NowMs()))));
}

}  // namespace dravo::sim
