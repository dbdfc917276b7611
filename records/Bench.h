// The bench's services: made by the program's `main` (or dravoctl's), shut down there
// before the application object goes, and handed to whatever needs them.
#pragma once

namespace dravo {

namespace records {
class TRecords;
}
class TSessionKeeper;

struct TBench {
  records::TRecords& records;
  // The open calibration session of this bench: every write to its meter enters it,
  // whichever window or program made it.
  TSessionKeeper& sessions;
};

}  // namespace dravo
