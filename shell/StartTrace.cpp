/*
 * Keeps one clock and one flag for the process: Begin() sets them, and a Mark() before it, or
 * without the variable, prints nothing.
 */
#include "StartTrace.h"

#include <QElapsedTimer>
#include <QtGlobal>
#include <cstdio>

namespace dravo::starttrace {

namespace {
QElapsedTimer gClock;
bool gOn = false;
}  // namespace

void Begin() {
  gOn = qEnvironmentVariableIsSet("DRAVOLINK_TRACE_START");
  if (gOn) gClock.start();
}

bool On() { return gOn; }

void Mark(const char* what) {
  if (!gOn) return;
  std::printf("start %.1f %s\n", double(gClock.nsecsElapsed()) / 1e6, what);
  std::fflush(stdout);
}

}  // namespace dravo::starttrace
