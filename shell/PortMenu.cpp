/*
 * Builds the port menu from the ports present and the kept choice, once on construction and again
 * each time it is about to open. A pick is stored in the choice object before OnChosen is called,
 * so the owner already finds the new port there. The enumerator and the choice are held by
 * reference and must outlive the menu.
 */
#include "PortMenu.h"

#include <QActionGroup>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "DM1.h"
#include "UiKit.h"

namespace dravo {

TPortMenu::TPortMenu(const TPortEnumerator& en, TPortChoice& choice, QWidget* parent)
    : QMenu(parent), FEn(en), FChoice(choice) {
  setObjectName(QStringLiteral("PopupMenuPort"));
  connect(this, &QMenu::aboutToShow, this, &TPortMenu::Rebuild);
  Rebuild();
}

void TPortMenu::Rebuild() {
  clear();
  auto* group = new QActionGroup(this);
  auto add = [&](const QString& text, const QString& port) {
    QAction* a = addAction(text);
    a->setCheckable(true);
    a->setChecked(FChoice.Port() == port);
    a->setData(port);
    group->addAction(a);
    // setChecked() above does not emit triggered, so building the menu never stores a choice.
    connect(a, &QAction::triggered, this, [this, port] {
      FChoice.SetPort(port);
      if (OnChosen) OnChosen();
    });
  };
  add(QStringLiteral("Авто"), {});
  // With "/dev/ttyUSB0" kept and only "/dev/ttyUSB1" present, no pass of the loop sets this, and
  // the kept port gets an entry of its own, checked. In automatic mode it starts true, so no such
  // entry appears.
  bool chosenListed = FChoice.Auto();
  for (const TPortInfo& p : FEn.Present()) {
    add(PortMenuText(p), p.name);
    chosenListed = chosenListed || p.name == FChoice.Port();
  }
  // A kept choice whose device is unplugged stays visible, so it can be seen and undone.
  if (!chosenListed) add(FChoice.Port() + QStringLiteral("  (нет в системе)"), FChoice.Port());
  addSeparator();
  QAction* why = addAction(QStringLiteral("Почему не найден?"));
  why->setObjectName(QStringLiteral("N_Doctor"));
  connect(why, &QAction::triggered, this, [this] {
    if (OnDoctor) OnDoctor();
  });
}

void RunPortDoctor(QWidget* parent, const TDM_1& dm, const TPortEnumerator& en) {
#ifdef Q_OS_WIN
  const QString proc;
#else
  const QString proc = QStringLiteral("/proc");
#endif
  const TAccessProbe probe = MakePortProbe(dm);
  auto inv = std::make_shared<TInventory>(GatherPortInventory(en, proc, probe));
  QPointer<QWidget> owner(parent);
  // A port that some program opens for a moment (a modem probe) is free again soon.
  QTimer::singleShot(700, parent, [inv, probe, owner] {
    ProbeAgain(*inv, probe);
    QString text;
    for (const std::string& l : DiagnosePorts(*inv)) text += QString::fromStdString(l) + "\n\n";
    ui::ShowMessage(owner, text.trimmed());
  });
}

}  // namespace dravo
