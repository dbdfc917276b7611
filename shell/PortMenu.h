// The port choice and the connection doctor as the status panel shows them.
#pragma once

#include <QMenu>
#include <QWidget>
#include <functional>

#include "PortChoice.h"
#include "PortInventory.h"

namespace dravo {

// The status panel's menu: "Авто", the present ports with their USB identity, and
// «Почему не найден?». Rebuilt each time it opens.
class TPortMenu : public QMenu {
  Q_OBJECT
 public:
  TPortMenu(const TPortEnumerator& en, TPortChoice& choice, QWidget* parent = nullptr);
  // After the operator chose (the owner switches the link over).
  std::function<void()> OnChosen;
  // «Почему не найден?».
  std::function<void()> OnDoctor;
  void Rebuild();

 private:
  const TPortEnumerator& FEn;
  TPortChoice& FChoice;
};

// The doctor as the menu runs it: a look now, another a moment later (a timer, the
// link keeps running), then the findings in a message.
void RunPortDoctor(QWidget* parent, const TDM_1& dm, const TPortEnumerator& en);

}  // namespace dravo
