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
  sessions [--meter ID] [--from DAY] [--to DAY] [--json]
                            the calibration sessions kept, open and closed,
                            newest first (every bench's from the lab's server);
                            DAY is YYYY-MM-DD
  certificate NUMBER --out FILE.pdf
                            the certificate of that session from its record:
                            FILE.pdf and FILE.csv

Options:
  --port PATH               use this serial port as the meter's
  --simulate                use the built-in simulated meter
  --json                    ports, sessions: as JSON
  --every DURATION          log: time between readings (default 1s)
  --for DURATION            log: stop after this long (default: until Ctrl+C)
  --out FILE                log: the CSV file; certificate: the PDF (and the
                            CSV beside it)
  --meter ID                sessions: this meter's only
  --from DAY, --to DAY      sessions: opened from, to this day (inclusive)
  --to-other-meter          import: write a file saved from another meter
  --records URL             send this run's calibration records to this
                            PostgreSQL server (postgresql://user@host:5432/dravo;
                            the password from the key store or ~/.pgpass)
  --version                 the program's version
  --help                    this text

Durations: 500ms, 1s, 1.5s, 10m, 8h (a plain number is seconds).
sessions and certificate need no meter: they read the records store.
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

bool IsDay(const std::string& t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  const int y = std::stoi(t.substr(0, 4)), m = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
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
    else if (s == "--port" || s == "--out" || s == "--every" || s == "--for" || s == "--records" || s == "--meter" ||
             s == "--from" || s == "--to") {
      std::string v;
      if (!take(&v) || v.empty()) return fail(s + " needs a value");
      if (s == "--port") a.port = v;
      else if (s == "--records") a.records = v;
      else if (s == "--out") a.out = v;
      else if (s == "--meter") a.meter = v;
      else if (s == "--from" || s == "--to") {
        if (!IsDay(v)) return fail("not a day (YYYY-MM-DD) for " + s + ": " + v);
        (s == "--from" ? a.from : a.to) = v;
      } else {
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
  if (c == "ports" || c == "log" || c == "sessions") want = 0;
  else if (c == "read") {
    if (a.words.size() > 1) return fail("read takes one group");
    if (a.words.empty()) a.words.push_back("main");
    const std::string& g = a.words[0];
    if (g != "main" && g != "settings" && g != "termo" && g != "zero" && g != "flow" && g != "coef" && g != "all")
      return fail("unknown group " + g);
    want = 1;
  } else if (c == "export" || c == "import" || c == "certificate") want = 1;
  else if (c == "diff") want = 2;
  else return fail("unknown command " + c);
  if (a.words.size() != want) return fail(c + " takes " + std::to_string(want) + " argument(s)");
  if (c == "log" && a.out.empty()) return fail("log needs --out FILE.csv");
  if (c == "certificate" && a.out.empty()) return fail("certificate needs --out FILE.pdf");
  if (c != "log" && (everySet || forSet)) return fail("--every and --for belong to log");
  if (c != "log" && c != "certificate" && !a.out.empty()) return fail("--out belongs to log and certificate");
  if (c != "import" && a.toOtherMeter) return fail("--to-other-meter belongs to import");
  if (c != "ports" && c != "sessions" && a.json) return fail("--json belongs to ports and sessions (read always answers JSON)");
  if (c != "sessions" && (!a.meter.empty() || !a.from.empty() || !a.to.empty()))
    return fail("--meter, --from and --to belong to sessions");
  // Days written in full compare as text.
  if (!a.from.empty() && !a.to.empty() && a.from > a.to) return fail("--from " + a.from + " is after --to " + a.to);
  if ((c == "sessions" || c == "certificate") && (a.simulate || !a.port.empty()))
    return fail(c + " reads the records store and needs no meter: --port and --simulate do not belong to it");
  return a;
}

}  // namespace dravo::ctl
