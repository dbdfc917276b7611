#include "CtlArgs.h"

#include <cmath>
#include <cstdlib>

namespace dravo::ctl {

const char* const kUsage = R"(usage: dravoctl [options] COMMAND [ARGS]
Reads, records and configures the DRAVO mass flow meter without a window.

Commands:
  ports                     the serial ports with VID:PID, product and serial
  read [GROUP]              decoded values as JSON; GROUP is main (default),
                            settings, termo, zero, flow, coef or all
  export FILE.json          every RW register of the meter, by name, with the
                            meter's identity, date and program version
  import FILE.json          write the file's registers block by block, each
                            read back and compared
  diff A B                  A and B each a file or "meter": the registers that
                            differ, by name; exit 0 when equal, 1 when not
  log --every 1s [--for 8h] --out FILE.csv
                            the nine main readings with wall-clock time;
                            Ctrl+C ends it and closes the file

Options:
  --port PATH               use this serial port as the meter's
  --simulate                use the built-in simulated meter
  --json                    ports: as JSON
  --every DURATION          log: time between readings (default 1s)
  --for DURATION            log: stop after this long (default: until Ctrl+C)
  --out FILE                log: the CSV file
  --to-other-meter          import: write a file saved from another meter
  --records URL             send this run's calibration records to this
                            PostgreSQL server (postgresql://user@host:5432/dravo;
                            the password from the key store or ~/.pgpass)
  --version                 the program's version
  --help                    this text

Durations: 500ms, 1s, 1.5s, 10m, 8h (a plain number is seconds).
Exit status: 0 done, 1 failure (or, for diff, a difference), 2 usage error.
)";

std::optional<int64_t> ParseDuration(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v) || v <= 0) return std::nullopt;
  const std::string unit(end);
  double ms = 0;
  if (unit == "ms") ms = v;
  else if (unit.empty() || unit == "s") ms = v * 1000;
  else if (unit == "m" || unit == "min") ms = v * 60000;
  else if (unit == "h") ms = v * 3600000;
  else return std::nullopt;
  if (ms < 1 || ms > 31.0 * 24 * 3600000) return std::nullopt;
  return int64_t(std::llround(ms));
}

std::optional<TArgs> ParseArgs(const std::vector<std::string>& args, std::string* error) {
  TArgs a;
  const auto fail = [error](const std::string& e) -> std::optional<TArgs> {
    *error = e;
    return std::nullopt;
  };
  bool everySet = false, forSet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string s = args[i];
    std::string value;
    bool hasValue = false;
    if (s.rfind("--", 0) == 0 && s.find('=') != std::string::npos) {
      value = s.substr(s.find('=') + 1);
      s = s.substr(0, s.find('='));
      hasValue = true;
    }
    const auto take = [&](std::string* into) -> bool {
      if (hasValue) {
        *into = value;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      *into = args[++i];
      return true;
    };
    if (s == "--help" || s == "-h") a.help = true;
    else if (s == "--version" || s == "-v") a.version = true;
    else if (s == "--simulate") a.simulate = true;
    else if (s == "--json") a.json = true;
    else if (s == "--to-other-meter") a.toOtherMeter = true;
    else if (s == "--port" || s == "--out" || s == "--every" || s == "--for" || s == "--records") {
      std::string v;
      if (!take(&v) || v.empty()) return fail(s + " needs a value");
      if (s == "--port") a.port = v;
      else if (s == "--records") a.records = v;
      else if (s == "--out") a.out = v;
      else {
        const auto d = ParseDuration(v);
        if (!d) return fail("not a duration for " + s + ": " + v);
        (s == "--every" ? a.everyMs : a.forMs) = *d;
        (s == "--every" ? everySet : forSet) = true;
      }
    } else if (s.size() > 1 && s[0] == '-') {
      return fail("unknown option " + s);
    } else if (a.command.empty()) {
      a.command = s;
    } else {
      a.words.push_back(s);
    }
  }
  if (a.help || a.version) return a;
  if (a.simulate && !a.port.empty()) return fail("--simulate and --port exclude each other");
  const std::string& c = a.command;
  if (c.empty()) return fail("no command");
  size_t want = 0;
  if (c == "ports" || c == "log") want = 0;
  else if (c == "read") {
    if (a.words.size() > 1) return fail("read takes one group");
    if (a.words.empty()) a.words.push_back("main");
    const std::string& g = a.words[0];
    if (g != "main" && g != "settings" && g != "termo" && g != "zero" && g != "flow" && g != "coef" && g != "all")
      return fail("unknown group " + g);
    want = 1;
  } else if (c == "export" || c == "import") want = 1;
  else if (c == "diff") want = 2;
  else return fail("unknown command " + c);
  if (a.words.size() != want) return fail(c + " takes " + std::to_string(want) + " argument(s)");
  if (c == "log" && a.out.empty()) return fail("log needs --out FILE.csv");
  if (c != "log" && (everySet || forSet || !a.out.empty())) return fail("--every, --for and --out belong to log");
  if (c != "import" && a.toOtherMeter) return fail("--to-other-meter belongs to import");
  if (c != "ports" && a.json) return fail("--json belongs to ports (read always answers JSON)");
  return a;
}

}  // namespace dravo::ctl
