/*
 * Turns an inventory of serial ports and processes into Russian advice lines. Ports are first
 * split by USB identity; with no meter among them the answer is a single line about the cable and
 * power. Otherwise each meter port gets a line for an unexpected product name and a line for how
 * its probe ended, and a general ModemManager warning may close the list. It only reads the
 * inventory, so both probes must be done and stored there beforehand.
 */
#include "PortDoctor.h"

#include <algorithm>
#include <cctype>

namespace dravo {

namespace {

const char kVid[] = "0483";
const char kPid[] = "5740";
const char kProduct[] = "DRAVO DEBUG PORT";
const char kRule[] = "packaging/60-dravolink.rules";

// The lengths are compared first because this form of std::equal reads as many characters from the
// second string as the first one has. "483" therefore does not match "0483".
bool SameHex(const std::string& a, const char* b) {
  const std::string bb(b);
  return a.size() == bb.size() &&
         std::equal(a.begin(), a.end(), bb.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char can hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsMeter(const TTtyFacts& t) { return SameHex(t.vid, kVid) && SameHex(t.pid, kPid); }

std::string Identity(const TTtyFacts& t) {
  std::string s = t.name + " (" + t.vid + ":" + t.pid;
  if (!t.product.empty()) s += " " + t.product;
  return s + ")";
}

// Explains a port that stayed busy, from the surest case to the vaguest. With no holder found, it
// matters whether the process table was read in full: only then can it say that no program has the
// port.
std::string HeldBy(const TTtyFacts& t, const TInventory& inv) {
  const THolder* mm = nullptr;
  std::string names;
  for (const THolder& h : t.holders) {
    // ModemManager is remembered apart because it has its own remedy, which wins over the list of
    // names. With minicom (PID 812) and ModemManager (PID 640) both holding the port, the text
    // names only ModemManager and 640.
    if (h.command == "ModemManager") mm = &h;
    if (!names.empty()) names += ", ";
    names += h.command + " (PID " + std::to_string(h.pid) + ")";
  }
  // Every process's open files were read and none has the port: nobody to name.
  if (t.holders.empty() && inv.processesSeen && !inv.processesHidden)
    return t.name + ": система отвечает, что порт занят, но ни одна программа не держит его открытым — "
                    "отключите прибор и подключите снова.";
  // Here the process table was either not looked at or only partly readable. The remark about
  // missing rights is added just for the second case.
  if (t.holders.empty())
    return t.name + ": порт занят другой программой" +
           (inv.processesSeen ? " (какой — не видно, нет прав читать ее файлы в /proc)" : "") +
           " — закройте терминальные программы (minicom, screen, putty) и другие копии DravoLink.";
  if (mm)
    return t.name + ": порт держит ModemManager (PID " + std::to_string(mm->pid) +
           ") — установите правило udev из " + kRule +
           " (оно велит ModemManager не трогать прибор) или остановите его: sudo systemctl stop ModemManager.";
  return t.name + ": порт занят программой " + names + " — закройте ее или отключите в ней этот порт.";
}

}  // namespace

std::vector<std::string> DiagnosePorts(const TInventory& inv) {
  std::vector<std::string> out;
  std::vector<const TTtyFacts*> meters, others;
  // The vectors hold pointers into inv.ttys, so the inventory must stay unchanged until the
  // function returns.
  for (const TTtyFacts& t : inv.ttys) (IsMeter(t) ? meters : others).push_back(&t);

  if (meters.empty()) {
    std::string s = std::string("Устройство USB ") + kVid + ":" + kPid +
                    " не подключено: системе не виден ни один порт прибора — проверьте кабель (нужен "
                    "кабель с передачей данных), питание прибора и другой разъем USB.";
    if (!others.empty()) {
      s += " Видны другие порты:";
      // Gives " A, B": a space before the first port, a comma before the later ones.
      for (size_t i = 0; i < others.size(); ++i) s += (i ? ", " : " ") + Identity(*others[i]);
      s += ".";
    }
    out.push_back(s);
    return out;
  }

  bool busySeen = false;
  for (const TTtyFacts* t : meters) {
    // The product name is compared exactly, case included. A mismatch does not end the work on
    // this port: its access is still reported below.
    if (t->product != kProduct) {
      out.push_back(t->name + ": устройство " + kVid + ":" + kPid + " называет себя " +
                    (t->product.empty() ? std::string("никак") : "«" + t->product + "»") + ", а не «" +
                    kProduct +
                    "», и автоматический поиск его пропускает — если это ваш прибор, выберите порт " +
                    t->name + " в этом меню вручную.");
    }
    switch (t->access) {
      case TAccess::Ours:
        out.push_back(t->name + ": порт уже открыт этой программой — связь с прибором есть.");
        break;
      case TAccess::Missing:
        out.push_back(t->name + ": порт есть в списке, но файла устройства нет — отключите прибор и "
                                "подключите снова.");
        break;
      case TAccess::NoRights:
        out.push_back(t->name + ": у пользователя нет прав на порт — установите правило udev из " + kRule +
                      " в /etc/udev/rules.d/ и переподключите прибор, или добавьте пользователя в "
                      "группу dialout: sudo usermod -aG dialout $USER, затем войдите в систему заново.");
        break;
      case TAccess::Busy:
        busySeen = true;
        // The second probe tells a passing open from a lasting one. If it was not made,
        // accessLater equals the first result, Busy, and the holders are named instead.
        if (t->accessLater == TAccess::Free)
          out.push_back(t->name + ": порт был занят, а через мгновение освободился (его ненадолго "
                                  "открывала другая программа) — нажмите «Подключить» еще раз.");
        else
          out.push_back(HeldBy(*t, inv));
        break;
      case TAccess::Failed:
        out.push_back(t->name + ": порт не открывается (" + (t->error.empty() ? "без объяснения" : t->error) +
                      "), и причина не ясна — отключите прибор и подключите снова; если не поможет, "
                      "сообщите этот текст разработчикам.");
        break;
      // The port was not opened, so there is nothing to say about access.
      case TAccess::NotProbed:
        break;
      case TAccess::Free:
        // A free port with another product name already has its line from the check above, which
        // sends the operator to the manual choice.
        if (t->product == kProduct)
          out.push_back(t->name + ": прибор на месте, порт свободен — нажмите «Подключить».");
        break;
    }
  }
  if (inv.modemManager) {
    bool named = false;
    // If ModemManager is among the holders of a meter port, the general warning is left out.
    // Otherwise it is given even when the ports are free, since the service can take a port for a
    // while later.
    for (const TTtyFacts* t : meters)
      for (const THolder& h : t->holders) named = named || h.command == "ModemManager";
    if (!named)
      out.push_back(std::string("Запущен ModemManager: он опрашивает новые последовательные порты и на это "
                                "время занимает их") +
                    (busySeen ? "" : " (сейчас порт прибора свободен)") +
                    " — установите правило udev из " + kRule +
                    " или остановите его: sudo systemctl stop ModemManager.");
  }
  return out;
}

}  // namespace dravo
