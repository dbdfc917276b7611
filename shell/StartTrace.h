// Marks of the start-up, for the start-up benchmark and for finding where the time
// goes: with DRAVOLINK_TRACE_START set, each mark prints "start <ms> <what>" on stdout,
// the time counted from main(). Free when the variable is not set.
#pragma once

namespace dravo::starttrace {

void Begin();  // first thing in main()
void Mark(const char* what);
bool On();

}  // namespace dravo::starttrace
