// The bench's services for the tests of one program, as the program's `main` has them:
// the records store in the test program's data folder and the bench's session keeper.
// Made on first use; RunWidgetTests shuts them down before the application object goes.
#pragma once

#include <QList>
#include <limits>
#include <memory>

#include "Bench.h"
#include "History.h"
#include "RecordService.h"
#include "SessionKeeper.h"

namespace dravo::test {

struct TTestBench {
  records::TRecords records;
  TSessionKeeper sessions{records, TSessionKeeper::DefaultFolder()};
  TBench bench{records, sessions};
  TTestBench() { sessions.Resume(); }
  ~TTestBench() { records.Shutdown(); }
};

inline std::unique_ptr<TTestBench>& BenchSlot() {
  static std::unique_ptr<TTestBench> b;
  return b;
}
inline TBench& Bench() {
  auto& b = BenchSlot();
  if (!b) b = std::make_unique<TTestBench>();
  return b->bench;
}
inline records::TRecords& Records() { return Bench().records; }

// The meter's records in the store, newest first, read at once.
inline QList<history::TRecord> Load(const QString& meter) {
  return Records().Read(meter, 0, std::numeric_limits<int>::max()).result().records;
}

}  // namespace dravo::test
