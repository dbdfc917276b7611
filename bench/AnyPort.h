// A port on which any name opens: benchmarks of the port search measure the search.
#pragma once

#include "Port.h"

namespace dravo::bench {

class TAnyPort : public TPort {
 public:
  bool open(const QString& n) override {
    FName = n;
    FOpen = true;
    return true;
  }
  void close() override { FOpen = false; }
  bool isOpen() const override { return FOpen; }
  QString portName() const override { return FName; }
  bool write(const QByteArray&) override { return FOpen; }
  QByteArray readAll() override { return {}; }

 private:
  QString FName;
  bool FOpen = false;
};

}  // namespace dravo::bench
