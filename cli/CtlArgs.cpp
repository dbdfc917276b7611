/*
 * Turns the words of the command line into a TArgs or into one Russian error text, without
 * touching Qt, files or the meter. ParseArgs walks the words once, left to right, and has
 * ParseDuration and IsDay vet values as they come. What depends on the command, such as the count
 * of its arguments and the options it accepts, is checked only after that walk, so options may
 * stand before or after the command. Values that pass are stored already converted, and an empty
 * string in the result means that the option was not given.
 */
#include "CtlArgs.h"

#include <cmath>
#include <cstdlib>

namespace dravo::ctl {

// The limits, groups and defaults told here are plain text: a change to kEveryMinMs, kEveryMaxMs,
// the group list in ParseArgs or a default in TArgs has to be repeated here by hand.
const char* const kUsage = R"(Использование: dravoctl [параметры] КОМАНДА [АРГУМЕНТЫ]
Чтение, запись показаний и настройка массового расходомера DRAVO без окна.

Команды:
  ports                     последовательные порты: VID:PID, изделие, серийный номер
  read [ГРУППА]             значения прибора в JSON; ГРУППА: main (по умолчанию),
                            settings, termo, zero, flow, coef или all
  export ФАЙЛ.json          все регистры RW прибора по именам, с прибором, датой и
                            версией программы
  import ФАЙЛ.json          записать регистры файла блок за блоком, каждый блок
                            прочитать обратно и сравнить
  diff A B                  A и B — файл или слово meter (прибор): регистры, которые
                            различаются, по именам
  log --every 1s [--for 8h] --out ФАЙЛ.csv
                            девять основных показаний со временем и смещением от
                            UTC; Ctrl+C останавливает запись и закрывает файл
  sessions [--meter ID] [--from ДЕНЬ] [--to ДЕНЬ] [--json]
                            сеансы калибровки, открытые и закрытые, сначала новые
                            (с сервера записей лаборатории — всех стендов);
                            ДЕНЬ — ГГГГ-ММ-ДД
  certificate НОМЕР --out ФАЙЛ.pdf
                            сертификат сеанса по его записи: ФАЙЛ.pdf и ФАЙЛ.csv

Параметры:
  --port ПУТЬ               прибор на этом последовательном порту
  --simulate                встроенный имитатор прибора
  --json                    ports, sessions: ответ в JSON
  --every ДЛИТЕЛЬНОСТЬ      log: шаг между показаниями, от 100ms до 24h
                            (по умолчанию 1s; меньше секунды — время с
                            миллисекундами)
  --for ДЛИТЕЛЬНОСТЬ        log: остановить запись через это время, даже посреди
                            шага (по умолчанию — до Ctrl+C)
  --out ФАЙЛ                log: файл CSV; certificate: PDF (и CSV рядом с ним)
  --meter ID                sessions: только этого прибора
  --from ДЕНЬ, --to ДЕНЬ    sessions: открытые с этого, по этот день включительно
  --to-other-meter          import: записать файл, сохраненный с другого прибора
  --records URL             отправить записи калибровки этого запуска на сервер
                            PostgreSQL (postgresql://user@host:5432/dravo; пароль —
                            из хранилища ключей или ~/.pgpass)
  --version                 версия программы
  --help                    эта справка

Длительности: 500ms, 1s, 1.5s, 10m, 8h (просто число — секунды).
sessions и certificate прибор не нужен: они читают хранилище записей.
Код выхода: 0 — сделано, 1 — ошибка, 2 — ошибка в командной строке.
У diff: 0 — совпадают, 1 — различаются, 2 — сравнение не состоялось (файл не
читается или не принят, прибор не ответил).
)";

std::optional<int64_t> ParseDuration(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod takes its decimal point from the C locale. main parses before it creates the
  // application object, while the start-up locale with its point still holds, so "1.5s" is read
  // whole.
  const double v = std::strtod(text.c_str(), &end);
  // strtod also accepts "inf" and "nan" and turns an overflowing number into infinity; isfinite
  // refuses all three. An unmoved `end` means that no number was found.
  if (end == text.c_str() || !std::isfinite(v) || v <= 0) return std::nullopt;
  // Whatever follows the number has to be a unit exactly: "10m" leaves "m", while "10 m" leaves "
  // m" and is refused.
  const std::string unit(end);
  double ms = 0;
  if (unit == "ms") ms = v;
  else if (unit.empty() || unit == "s") ms = v * 1000;
  else if (unit == "m" || unit == "min") ms = v * 60000;
  else if (unit == "h") ms = v * 3600000;
  else return std::nullopt;
  // Checked while still a double: a product that overflowed to infinity stops here, so llround
  // only gets 1 to 2678400000 (31 days), which needs the 64-bit result. "0.5ms" is refused as less
  // than one millisecond.
  if (ms < 1 || ms > 31.0 * 24 * 3600000) return std::nullopt;
  return int64_t(std::llround(ms));
}

bool IsDay(const std::string& t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  // With the eight digit places checked first, stoi below cannot throw or take a sign or a space.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  const int y = std::stoi(t.substr(0, 4)), m = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024-02-29 passes, as 2024 divides by 4 and not by 100; 1900-02-29 fails, as 1900 divides by
  // 100 but not by 400.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// On failure the result is empty and the text is in `error`, which must not be null; on success
// `error` is left as it was.
std::optional<TArgs> ParseArgs(const std::vector<std::string>& args, std::string* error) {
  TArgs a;
  const auto fail = [error](const std::string& e) -> std::optional<TArgs> {
    *error = e;
    return std::nullopt;
  };
  // everyMs starts at 1000, so its value cannot tell whether --every was typed. These flags can,
  // and "read --every 1s" is refused through them.
  bool everySet = false, forSet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string s = args[i];
    std::string value;
    bool hasValue = false;
    // Split at the first "=" only, so a value may contain more of them: "--out=a=b.csv" gives
    // "--out" and "a=b.csv".
    if (s.rfind("--", 0) == 0 && s.find('=') != std::string::npos) {
      value = s.substr(s.find('=') + 1);
      s = s.substr(0, s.find('='));
      hasValue = true;
    }
    // Gives the value after "=", or else the next word. `i` is captured by reference, so the loop
    // then steps over the word used up here.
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
      // An empty value, as in "--out=", is refused; the checks after the loop rely on this when
      // they take an empty field for an option not given.
      if (!take(&v) || v.empty()) return fail("после " + s + " нужно значение");
      if (s == "--port") a.port = v;
      else if (s == "--records") a.records = v;
      else if (s == "--out") a.out = v;
      else if (s == "--meter") a.meter = v;
      else if (s == "--from" || s == "--to") {
        if (!IsDay(v)) return fail(s + " " + v + ": нужен день в виде ГГГГ-ММ-ДД");
        (s == "--from" ? a.from : a.to) = v;
      } else {
        const auto d = ParseDuration(v);
        // The poll step has a narrower range than ParseDuration: "50ms" is a valid duration and
        // still refused here, whereas --for accepts it.
        if (s == "--every" && (!d || *d < kEveryMinMs || *d > kEveryMaxMs))
          return fail("--every " + v + ": шаг между показаниями — от 100ms до 24h, например 500ms, 1s, 10m");
        if (!d) return fail("--for " + v + ": нужна длительность до 31 дня, например 30s, 10m, 8h");
        (s == "--every" ? a.everyMs : a.forMs) = *d;
        (s == "--every" ? everySet : forSet) = true;
      }
    } else if (s.size() > 1 && s[0] == '-') {
      // A lone "-" does not come here, being one character long; it counts as the command or an
      // argument.
      return fail("неизвестный параметр " + s);
    } else if (a.command.empty()) {
      a.command = s;
    } else {
      a.words.push_back(s);
    }
  }
  // Help and version need no command and skip the checks below, so `command` may be empty in this
  // result. An error met in the loop still comes first.
  if (a.help || a.version) return a;
  if (a.simulate && !a.port.empty()) return fail("--simulate и --port вместе не указываются");
  const std::string& c = a.command;
  if (c.empty()) return fail("не указана команда");
  size_t want = 0;
  if (c == "ports" || c == "log" || c == "sessions") want = 0;
  else if (c == "read") {
    if (a.words.size() > 1) return fail("read читает одну группу");
    // The default group is filled in here, so the count below finds its one word and the command
    // can rely on words[0].
    if (a.words.empty()) a.words.push_back("main");
    const std::string& g = a.words[0];
    if (g != "main" && g != "settings" && g != "termo" && g != "zero" && g != "flow" && g != "coef" && g != "all")
      return fail("неизвестная группа " + g + " (есть main, settings, termo, zero, flow, coef, all)");
    want = 1;
  } else if (c == "export" || c == "import" || c == "certificate") want = 1;
  else if (c == "diff") want = 2;
  else return fail("неизвестная команда " + c);
  // `want` is also the index into `needs`, so a command taking three arguments needs a fourth text
  // there. With "diff a", want is 2 and the message reports 1.
  if (a.words.size() != want) {
    static const char* const needs[] = {"аргументов не принимает", "принимает один аргумент", "принимает два аргумента"};
    return fail(c + " " + needs[want] + ", а указано " + std::to_string(a.words.size()));
  }
  if (c == "log" && a.out.empty()) return fail("log: нужен --out ФАЙЛ.csv");
  if (c == "certificate" && a.out.empty()) return fail("certificate: нужен --out ФАЙЛ.pdf");
  if (c != "log" && (everySet || forSet)) return fail("--every и --for — только для log");
  if (c != "log" && c != "certificate" && !a.out.empty()) return fail("--out — только для log и certificate");
  if (c != "import" && a.toOtherMeter) return fail("--to-other-meter — только для import");
  if (c != "ports" && c != "sessions" && a.json)
    return fail("--json — только для ports и sessions (read и так отвечает в JSON)");
  if (c != "sessions" && (!a.meter.empty() || !a.from.empty() || !a.to.empty()))
    return fail("--meter, --from и --to — только для sessions");
  // Days written in full compare as text.
  if (!a.from.empty() && !a.to.empty() && a.from > a.to) return fail("--from " + a.from + " позже, чем --to " + a.to);
  // Checked by the command and not ignored, so that nobody takes the answer for one read from the
  // meter named on the line.
  if ((c == "sessions" || c == "certificate") && (a.simulate || !a.port.empty()))
    return fail(c + " читает хранилище записей, прибор ему не нужен: --port и --simulate здесь лишние");
  return a;
}

}  // namespace dravo::ctl
