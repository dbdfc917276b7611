// A link module on a port double, for the port discovery tests.
#pragma once

#include <QString>
#include <memory>

#include "DM1.h"
#include "FakePort.h"

// Fake sysfs trees are made of symlinks; Windows has no such thing to enumerate anyway.
#ifdef Q_OS_WIN
#define NEEDS_SYMLINKS() GTEST_SKIP() << "fake sysfs trees need symlinks"
#else
#define NEEDS_SYMLINKS() (void)0
#endif

namespace dravo::test {

struct TLink {
  TFakePort* port;
  std::unique_ptr<TDM_1> dm;
  TLink() {
    auto p = std::make_unique<TFakePort>();
    port = p.get();
    dm = std::make_unique<TDM_1>(std::move(p));
  }
  QString OpenName() const { return dm->PortOpen() ? port->portName() : QString(); }
};

}  // namespace dravo::test
