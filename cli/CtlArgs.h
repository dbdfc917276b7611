// dravoctl's command line, parsed without Qt: the command, its words and options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravo::ctl {

struct TArgs {
  std::string command;             // ports, read, export, import, diff, log, sessions, certificate
  std::vector<std::string> words;  // what follows the command
  std::string port;
  bool simulate = false;
  bool json = false;
  bool toOtherMeter = false;
  bool help = false;
  bool version = false;
  int64_t everyMs = 1000;  // kEveryMinMs to kEveryMaxMs
  int64_t forMs = 0;  // 0: until stopped
  std::string out;
  std::string records;  // the lab's records server for this run
  // sessions: one meter's (empty: all), opened between two local days (YYYY-MM-DD,
  // inclusive; empty: no bound).
  std::string meter, from, to;
};

// log's poll interval: a faster poll outruns the link, a slower one is no log.
inline constexpr int64_t kEveryMinMs = 100;
inline constexpr int64_t kEveryMaxMs = 24LL * 3600 * 1000;

// "1s", "500ms", "2m", "8h", "1.5s", "3" (seconds): milliseconds, or nothing for
// anything else, zero or more than 31 days.
std::optional<int64_t> ParseDuration(const std::string& text);

// "2026-03-01": a real day of the calendar, written in full.
bool IsDay(const std::string& text);

// Parses and checks the line; `error` says in Russian what is wrong with it (usage, exit 2).
std::optional<TArgs> ParseArgs(const std::vector<std::string>& args, std::string* error);

extern const char* const kUsage;

}  // namespace dravo::ctl
