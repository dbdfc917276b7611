// dravo-sim: the simulated meter on a pseudo-terminal, for end-to-end tests and
// for engineers without a meter at hand. POSIX, no Qt.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "SimDevice.h"
#include "SimWire.h"

namespace {

using dravo::sim::TFaults;
using dravo::sim::TSimDevice;
using dravo::sim::TSimWire;

const char* const kUsage = R"(usage: dravo-sim [options]
Serves the simulated flow meter on a pseudo-terminal (19200 baud timing, 64-byte
USB packets), for end-to-end tests and for work without a meter.

  --link PATH       make PATH a symlink to the pty slave (an existing symlink is
                    replaced; anything else at PATH is an error)
  --log FILE        one line per frame received (RX) and sent (TX), per skipped
                    garbage (GARBAGE), unanswered request (IGNORED) and stdin
                    command (CMD): time in ms, kind, hex bytes or text; the first
                    line (CLOCK) gives the system's monotonic time of 0 ms
  --set REG=VALUE   preset a register, e.g. --set RW2=850.5 --set RW4=1 (repeatable).
                    Words (integer 0..65535): R1, R20, RW1, RW4. Every other register
                    is a float named by its first register: R2, R4, ... R18, R28, R30,
                    ... R48, RW2, RW5, RW7, ... RW73. A preset R register keeps its
                    value while the live values update.
  --flow KGH        true mass flow in kg/h (default 0)
  --temp C          true tube temperature in C (default 21.5)
  --seed N          seed of the model and the faults (default 1)
  --reply-writes    answer each write with its 6-byte header and the end byte
  --split P  --join P  --noise P  --drop P  --stall P
                    fault probabilities per response, 0..1 (default 0)
  --help            this text

The first line on stdout is "PTY <slave path>"; stdout is flushed after each line.

Commands on standard input, one per line:
  flow X | temp X | set REG=VALUE | mute | unmute | delay MS | flip | unplug |
  replug | quit
mute makes the meter answer nothing with the port open, unmute undoes it;
delay MS makes every answer start MS milliseconds late (0 undoes it); flip
flips one bit in the next answer to a read of the flow table (the protocol has
no checksum: the host cannot tell);
unplug closes the pty so the host sees the port vanish (the --link symlink goes
too); replug serves a new pty behind the same symlink and prints a new PTY line.

Ends cleanly (exit 0, symlink removed) on SIGTERM, SIGINT, SIGHUP or "quit", and
at the end of standard input when that is a terminal, pipe or socket. Any other
standard input (a file, /dev/null) is read to its end and then ignored, and the
program serves until a signal.
)";

volatile sig_atomic_t gStop = 0;
// A signal that lands between the loop's test of gStop and its poll would leave poll asleep. The
// byte waiting in this pipe makes that poll return at once.
int gSignalPipe[2] = {-1, -1};

// Does only what a signal handler may: sets the flag and calls write. If the pipe is full the byte
// is lost without harm, since the pipe is readable already.
void OnSignal(int) {
  gStop = 1;
  const char c = 1;
  (void)!write(gSignalPipe[1], &c, 1);
}

// The first call fixes the zero for the whole run. With --log that call is the one for the CLOCK
// line, so that line's 0.000 is exact.
timespec ClockOrigin() {
  static const timespec t0 = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
  }();
  return t0;
}

// The nanosecond part may be negative and the sum still holds: from 5.9 s to 7.1 s it is 2000 -
// 800 = 1200 ms.
double NowMs() {
  const timespec t0 = ClockOrigin();
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec - t0.tv_sec) * 1e3 + double(t.tv_nsec - t0.tv_nsec) / 1e6;
}

// The whole string must be one finite number: "5x" fails on the leftover, "1e999" on errno and
// "nan" on isfinite.
std::optional<double> Number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno || *end || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool IsWordRegister(bool rw, int i) { return rw ? (i == 1 || i == 4) : (i == 1 || i == 20); }

// A float fills two registers, i and i + 1. In RW the float at 2 takes 2 and 3 and the word takes
// 4, so the later floats start at odd numbers, 5 to 73.
bool IsFloatRegister(bool rw, int i) {
  if (rw) return i == 2 || (i >= 5 && i <= 73 && i % 2 == 1);
  return i % 2 == 0 && ((i >= 2 && i <= 18) || (i >= 28 && i <= 48));
}

// "R7=1.5", "RW4=1": false with a message when the register or value is not valid.
bool ApplyPreset(TSimDevice& dev, const std::string& text, std::string& err) {
  const size_t eq = text.find('=');
  // Lower case is accepted: rw2=850.5 presets RW2. Without a '=' the whole text lands here and is
  // refused below.
  std::string reg = text.substr(0, eq);
  for (char& c : reg) c = char(std::toupper(static_cast<unsigned char>(c)));
  const bool rw = reg.rfind("RW", 0) == 0;
  const auto idx = Number(reg.substr(rw ? 2 : 1));
  if (eq == std::string::npos || reg.empty() || reg[0] != 'R' || !idx || *idx != std::floor(*idx)) {
    err = "expected REG=VALUE, e.g. R16=-200 or RW4=1: " + text;
    return false;
  }
  const int i = int(*idx);
  // Parsed here but judged below, so that for R3=abc the message is about the register and not the
  // value.
  const auto v = Number(text.substr(eq + 1));
  if (IsWordRegister(rw, i)) {
    if (!v || *v < 0 || *v > 65535 || *v != std::floor(*v)) {
      err = reg + " is a word: give an integer 0..65535";
      return false;
    }
    if (rw) {
      dev.SetRW(i, uint16_t(*v));
    } else {
      dev.SetR(i, uint16_t(*v));
      // Pinned, or the next update of the live values would replace the preset. RW registers are
      // set without a pin.
      dev.PinR(i);
    }
    return true;
  }
  if (!IsFloatRegister(rw, i)) {
    err = reg + " is not a register to preset (floats are named by their first register)";
    return false;
  }
  if (!v) {
    err = "not a number: " + text.substr(eq + 1);
    return false;
  }
  if (rw) {
    dev.SetRWFloat(i, float(*v));
  } else {
    dev.SetRFloat(i, float(*v));
    dev.PinR(i);
    // Both halves are pinned: a live update of one alone would leave a mix of two floats.
    dev.PinR(i + 1);
  }
  return true;
}

// The pty pair. Our own slave descriptor stays open so the line does not hang up
// while no host has it open.
class TPty {
 public:
  explicit TPty(std::string link) : FLink(std::move(link)) {}
  ~TPty() { Close(); }

  // Must not be called while a pty is open, as the old descriptors would be overwritten and leak;
  // Close comes first. A failure after openpty closes both ends again, so the caller may simply
  // retry.
  bool Open(std::string& err) {
    if (openpty(&FMaster, &FSlave, nullptr, nullptr, nullptr) != 0) {
      err = std::string("openpty: ") + std::strerror(errno);
      return false;
    }
    termios t{};
    tcgetattr(FSlave, &t);
    // Without raw mode the terminal layer would echo the meter's answers back to the master as if
    // the host had sent them, and would translate or act on some of the binary bytes.
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    tcsetattr(FSlave, TCSANOW, &t);
    // Neither an empty nor a full queue may block the one loop that also keeps the wire's time and
    // takes commands.
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    fcntl(FSlave, F_SETFD, FD_CLOEXEC);
    const char* name = ttyname(FSlave);
    FName = name ? name : "";
    if (!FLink.empty()) {
      struct stat st{};
      // lstat looks at the link itself. stat would follow an old link to its target and take it
      // for something that is not a symlink.
      if (lstat(FLink.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        err = FLink + " exists and is not a symlink";
        Close();
        return false;
      }
      // Swap the link in one step so a host never sees it missing or stale.
      const std::string tmp = FLink + ".tmp" + std::to_string(getpid());
      // A leftover of an earlier process with the same id would make symlink fail.
      unlink(tmp.c_str());
      if (symlink(FName.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), FLink.c_str()) != 0) {
        // The message is built before the clean-up, whose calls may overwrite errno.
        err = "cannot create " + FLink + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        Close();
        return false;
      }
      FLinked = true;
    }
    return true;
  }

  void Close() {
    if (FLinked) {
      char buf[PATH_MAX];
      // Another instance may have put its own link at this path since. Only a link that still
      // names our slave is removed.
      const ssize_t n = readlink(FLink.c_str(), buf, sizeof buf - 1);
      if (n >= 0 && std::string(buf, size_t(n)) == FName) unlink(FLink.c_str());
      FLinked = false;
    }
    if (FMaster >= 0) close(FMaster);
    if (FSlave >= 0) close(FSlave);
    // Makes a second Close harmless, and tells the main loop that there is no pty to poll or write
    // to.
    FMaster = FSlave = -1;
  }

  int Master() const { return FMaster; }
  const std::string& Name() const { return FName; }

 private:
  std::string FLink, FName;
  int FMaster = -1, FSlave = -1;
  bool FLinked = false;
};

struct TOptions {
  std::string link, log;
  std::vector<std::string> presets;
  double flow = 0, temp = dravo::sim::TModel::kDefaultTempC;
  uint32_t seed = 1;
  bool replyWrites = false;
  // Stays as the command line gave it: mute works on a copy, and unmute goes back to this.
  TFaults faults;
};

// Gives the exit status for bad options, for main to return.
int Usage(const std::string& err) {
  std::fprintf(stderr, "dravo-sim: %s (see --help)\n", err.c_str());
  return 2;
}

}  // namespace

// Presets the meter from the options, then serves it from one poll loop that waits together for
// host bytes, commands, a signal and the wire's next due moment. Host bytes go through HostWrite,
// which queues the answers with their due times; the top of the loop takes those that are due and
// writes them to the pty. Model, wire and commands share this one thread, so they need no locks.
// The status is 2 for bad options, 1 when the log, the signal pipe or the first pty cannot be had,
// and 0 once the loop has run.
int main(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--reply-writes") {
      o.replyWrites = true;
      continue;
    }
    // At most one of the three pointers is set, and it says both where the value goes and how it
    // is checked. --set and --seed leave all three null and are matched by name.
    std::string* text = a == "--link" ? &o.link : a == "--log" ? &o.log : nullptr;
    double* number = a == "--flow" ? &o.flow : a == "--temp" ? &o.temp : nullptr;
    double* prob = a == "--split"   ? &o.faults.split
                   : a == "--join"  ? &o.faults.join
                   : a == "--noise" ? &o.faults.noise
                   : a == "--drop"  ? &o.faults.drop
                   : a == "--stall" ? &o.faults.stall
                                    : nullptr;
    if (!text && !number && !prob && a != "--set" && a != "--seed")
      return Usage("unknown option " + a);
    if (i + 1 >= argc) return Usage("missing value after " + a);
    const std::string v = argv[++i];
    const auto num = Number(v);
    if (text) {
      *text = v;
    } else if (a == "--set") {
      o.presets.push_back(v);
    } else if (a == "--seed" && num && *num >= 0 && *num <= 4294967295.0 && *num == std::floor(*num)) {
      o.seed = uint32_t(*num);
    } else if (number && num) {
      *number = *num;
    } else if (prob && num && *num >= 0 && *num <= 1) {
      *prob = *num;
    } else {
      // A value that fails its check falls through to here: --seed -1, --split 1.5, --flow abc.
      return Usage("bad value for " + a + ": " + v);
    }
  }

  TSimDevice dev(o.seed);
  dev.SetTrueFlow(o.flow);
  dev.SetTrueTemp(o.temp);
  dev.SetReplyToWrites(o.replyWrites);
  for (const std::string& p : o.presets) {
    std::string err;
    // A bad preset ends the program here, before an existing log is emptied or a link replaced.
    if (!ApplyPreset(dev, p, err)) return Usage(err);
  }
  TSimWire wire(dev, o.seed ^ 0x9E3779B9u);
  wire.SetFaults(o.faults);

  FILE* log = nullptr;
  if (!o.log.empty()) {
    log = std::fopen(o.log.c_str(), "w");
    if (!log) {
      std::fprintf(stderr, "dravo-sim: cannot open %s: %s\n", o.log.c_str(), std::strerror(errno));
      return 1;
    }
    // Line buffering lets another process read whole lines while the simulator still runs.
    setvbuf(log, nullptr, _IOLBF, 0);
    // The log's times count from this moment of the system's monotonic clock, so that
    // another process can set them beside its own.
    const timespec t0 = ClockOrigin();
    std::fprintf(log, "0.000 CLOCK %.3f\n", double(t0.tv_sec) * 1e3 + double(t0.tv_nsec) / 1e6);
  }
  // Frames read from the host carry the moment they were read, not the moment the
  // model has dealt with them: the log shows the line's timing.
  double readAt = -1;
  const auto logLine = [log, &readAt](const char* kind, const std::string& text) {
    // A negative readAt means that no host data is being handled, and the line gets the present
    // time. Whatever the device logs during one HostWrite shares the time of that read.
    if (log) std::fprintf(log, "%.3f %s %s\n", readAt >= 0 ? readAt : NowMs(), kind, text.c_str());
  };
  dev.SetLog([&logLine](TSimDevice::TLogKind k, const dravo::Bytes& b) {
    // Indexed by TLogKind, so the order must follow that enum. ParseSimLog finds the received
    // frames by the word RX.
    static const char* const names[] = {"RX", "TX", "IGNORED", "GARBAGE"};
    logLine(names[int(k)], dravo::HexBytes(b));
  });

  if (pipe(gSignalPipe) != 0) return 1;
  for (int fd : gSignalPipe) {
    // Non-blocking, so that the signal handler can never get stuck on a full pipe.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Installed once the pipe exists, as the handler writes to it, and before the pty is opened, so
  // that a signal from then on still leads to the clean-up that removes the link.
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  // If the reader of stdout goes away, a write just fails instead of killing the program with its
  // link left behind.
  signal(SIGPIPE, SIG_IGN);

  TPty pty(o.link);
  const auto announce = [&pty] {
    std::printf("PTY %s\n", pty.Name().c_str());
    // A piped stdout is buffered in blocks: without the flush a waiting test would not see the
    // slave's name.
    std::fflush(stdout);
  };
  {
    std::string err;
    if (!pty.Open(err)) {
      std::fprintf(stderr, "dravo-sim: %s\n", err.c_str());
      return 1;
    }
  }
  announce();

  struct stat st{};
  // On a terminal, pipe or socket the end of input means that whoever gave the commands has gone.
  // /dev/null is at its end from the start, and taking that as a reason to stop would end the
  // program at once.
  const bool stdinEnds =
      isatty(0) || (fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)));
  bool stdinOpen = true;
  std::string line;
  bool quit = false;

  // Runs one line. A known verb whose argument fails its check, such as "flow abc", matches no
  // branch and is reported as unknown.
  const auto command = [&](std::string cmd) {
    while (!cmd.empty() && (cmd.back() == '\r' || cmd.back() == ' ')) cmd.pop_back();
    if (cmd.empty()) return;
    logLine("CMD", cmd);
    const size_t sp = cmd.find(' ');
    const std::string verb = cmd.substr(0, sp);
    // Trailing spaces are already cut, so a non-space always follows the one at sp and the search
    // cannot come back empty.
    const std::string arg = sp == std::string::npos ? "" : cmd.substr(cmd.find_first_not_of(' ', sp));
    const auto num = Number(arg);
    std::string err;
    if (verb == "quit") {
      quit = true;
    } else if (verb == "flow" && num) {
      dev.SetTrueFlow(*num);
    } else if (verb == "temp" && num) {
      dev.SetTrueTemp(*num);
    } else if (verb == "set" && !arg.empty()) {
      if (!ApplyPreset(dev, arg, err)) std::fprintf(stderr, "dravo-sim: %s\n", err.c_str());
    } else if (verb == "mute" || verb == "unmute") {
      // The meter stops answering (or answers again) with the port open.
      TFaults f = o.faults;
      // Uniform stays below 1, so a probability of 1 loses every answer made from now on. Answers
      // already under way still arrive.
      if (verb == "mute") f.drop = 1;
      wire.SetFaults(f);
    } else if (verb == "delay" && num && *num >= 0 && *num <= 10000) {
      wire.SetReplyDelayMs(*num);
    } else if (verb == "flip") {
      // Reference 3 of the next flow table answer, one bit.
      wire.SetTamper([done = false](dravo::Bytes& r) mutable {
        // The answer is recognised by its length alone. Each flip command installs a new function
        // with done false; once it has fired, it lets everything through unchanged.
        if (!done && r.size() == size_t(dravo::RW_Rashod.responseBytes())) {
          // Index 7 + 12 = 19. The data starts at index 6, so this is data byte 13, counting from
          // 0; XOR changes it whatever its value.
          r[7 + 2 * 6] ^= 0x01;
          done = true;
        }
        return true;
      });
    } else if (verb == "unplug") {
      // Closing sets Master to -1, which keeps the pty out of the loop until replug; Unplug then
      // drops the answers in flight.
      pty.Close();
      wire.Unplug(NowMs());
    } else if (verb == "replug") {
      // A pty is still being served, and a second Open would overwrite its descriptors.
      if (pty.Master() >= 0) return;
      // On failure the wire stays unplugged and Master stays -1, so replug can be tried again.
      if (!pty.Open(err)) {
        std::fprintf(stderr, "dravo-sim: %s\n", err.c_str());
        return;
      }
      wire.Replug(NowMs());
      announce();
    } else {
      std::fprintf(stderr, "dravo-sim: unknown command: %s\n", cmd.c_str());
    }
  };

  while (!gStop && !quit) {
    for (const dravo::Bytes& chunk : wire.TakeDue(NowMs())) {
      // Nobody reading and the tty queue full: the bytes are lost, as on a real line.
      if (pty.Master() >= 0) (void)!write(pty.Master(), chunk.data(), chunk.size());
    }
    const double next = wire.NextDueMs();
    // Rounded up so as not to wake before the due moment: 0.52 ms gives 1. With nothing pending,
    // -1 waits for a descriptor alone. The cap keeps the value within int and costs only an idle
    // turn of the loop.
    const int timeout = next < 0 ? -1 : int(std::min(std::ceil(std::max(0.0, next - NowMs())), 60000.0));

    pollfd fds[3];
    nfds_t n = 0;
    // The set is built anew each turn, since the pty and stdin come and go. The signal pipe always
    // has place 0; an index of -1 marks a descriptor not polled this time.
    fds[n++] = {gSignalPipe[0], POLLIN, 0};
    const int masterAt = pty.Master() >= 0 ? int(n) : -1;
    if (masterAt >= 0) fds[n++] = {pty.Master(), POLLIN, 0};
    const int stdinAt = stdinOpen ? int(n) : -1;
    if (stdinAt >= 0) fds[n++] = {0, POLLIN, 0};
    if (poll(fds, n, timeout) < 0) {
      // Back to the loop's test, which sees gStop if the signal was one of ours.
      if (errno == EINTR) continue;
      std::fprintf(stderr, "dravo-sim: poll: %s\n", std::strerror(errno));
      break;
    }
    // The byte is left unread, as the program ends here anyway.
    if (fds[0].revents) break;

    if (masterAt >= 0 && fds[masterAt].revents) {
      uint8_t buf[4096];
      const ssize_t got = read(pty.Master(), buf, sizeof buf);
      if (got > 0) {
        readAt = NowMs();
        wire.HostWrite(buf, size_t(got), readAt);
        readAt = -1;
      }
      // Without a data byte a hang-up would wake us forever; it cannot happen while
      // we hold the slave, but never spin on it.
      else if (got < 0 && errno != EAGAIN && errno != EINTR) poll(nullptr, 0, 10);
    }

    // Handled after the host's bytes: an unplug command closes the master, whose poll result would
    // then be stale.
    if (stdinAt >= 0 && fds[stdinAt].revents) {
      char buf[1024];
      // stdin stays in blocking mode. One read after poll has reported it takes what is there
      // without waiting for more.
      const ssize_t got = read(0, buf, sizeof buf);
      if (got > 0) {
        line.append(buf, size_t(got));
        // One read may bring several commands or part of one: "flow 5\nte" runs flow 5 and keeps
        // "te" for the next read. Lines after quit are not run.
        for (size_t nl; !quit && (nl = line.find('\n')) != std::string::npos;) {
          const std::string cmd = line.substr(0, nl);
          line.erase(0, nl + 1);
          command(cmd);
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // A last command without a newline still counts.
        if (!line.empty()) command(line);
        line.clear();
        // An ended input stays readable, so polling it further would wake the loop without pause.
        stdinOpen = false;
        if (stdinEnds) break;
      }
    }
  }

  // A signal, quit, end of input and a poll error all come through here, so each removes the link.
  // The destructor's later Close finds nothing left to do.
  pty.Close();
  if (log) std::fclose(log);
  return 0;
}
