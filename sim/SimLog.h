// dravo-sim's --log read back: the frames the meter read, when, and the clock it
// stamped them on, for the tests and benchmarks that measure the line at its side.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace dravo::sim {

struct TLogRx {
  double atMs;  // on the log's clock
  int bytes;
};

struct TSimLog {
  double clockOriginMs = -1;  // the system's monotonic time of the log's 0 ms, when given
  std::vector<TLogRx> rx;
};

inline TSimLog ParseSimLog(const std::string& text) {
  TSimLog log;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    // "<ms> RX <hex byte> ..." and "0.000 CLOCK <monotonic ms>"
    if (w.size() > 2 && w[1] == "RX") log.rx.push_back({std::strtod(w[0].c_str(), nullptr), int(w.size()) - 2});
    else if (w.size() == 3 && w[1] == "CLOCK") log.clockOriginMs = std::strtod(w[2].c_str(), nullptr);
  }
  return log;
}

}  // namespace dravo::sim
