// A port double: records what is written, lets the test deliver bytes at will.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QSet>

#include "Port.h"

namespace dravo::test {

class TFakePort : public TPort {
  Q_OBJECT
 public:
  struct TWrite {
    QByteArray frame;
    qint64 atMs;
  };
  explicit TFakePort(QObject* parent = nullptr) : TPort(parent) { FClock.start(); }

  bool open(const QString& name) override {
    FDenied = denied.contains(name);
    if (!openable || held.contains(name) || FDenied) return false;
    FName = name;
    FOpen = true;
    FIn.clear();
    return true;
  }
  void close() override { FOpen = false; }
  bool isOpen() const override { return FOpen; }
  QString portName() const override { return FName; }
  bool write(const QByteArray& frame) override {
    if (!FOpen || failWrites) return false;
    writes.append({frame, FClock.elapsed()});
    if (holdWrites) ++FHeld;
    if (onWrite) onWrite(frame);
    return true;
  }
  bool writePending() const override { return FHeld > 0; }
  // With holdWrites, written frames stay in the port, as in a driver that sends on a later
  // pass of the event loop, until the test hands them to the "operating system" here.
  void HandOver() {
    if (FHeld == 0) return;
    FHeld = 0;
    handedAtMs.append(FClock.elapsed());
    emit handedOver();
  }
  QByteArray readAll() override {
    QByteArray b = FIn;
    FIn.clear();
    return b;
  }

  // Makes bytes available and notifies, as a driver would.
  void Deliver(const QByteArray& b) {
    FIn += b;
    emit readyRead();
  }
  // Bytes the system has received while the program's thread was busy: there, but not
  // yet announced; Announce() is the notification that comes once the thread is back.
  void Arrive(const QByteArray& b) { FIn += b; }
  void Announce() { emit readyRead(); }
  bool inputWaiting() const override { return FOpen && !FIn.isEmpty(); }
  void Unplug() {
    if (FOpen) {
      FOpen = false;
      emit lost();
    }
  }

  QList<TWrite> writes;
  QList<qint64> handedAtMs;  // when held frames left the port
  bool holdWrites = false;
  bool failWrites = false;
  bool openable = true;
  QSet<QString> held;  // names another program holds: open() fails for them
  QSet<QString> denied;  // names this user has no rights to: open() fails, accessDenied()
  bool accessDenied() const override { return FDenied; }
  std::function<void(const QByteArray&)> onWrite;

 private:
  QElapsedTimer FClock;
  QString FName;
  QByteArray FIn;
  bool FOpen = false;
  bool FDenied = false;
  int FHeld = 0;
};

}  // namespace dravo::test
