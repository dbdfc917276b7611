/*
 * Tags a widget with the connection that filled it and decides from that tag whether its contents
 * may go out over the current connection. Set stores the tag as dynamic properties, Of reads it
 * back, and Refusal compares it with the connection open now. MarkAll greys by that same Refusal,
 * so the look and the refusal follow one rule.
 */
#include "Origin.h"

#include <QWidget>

#include "UiKit.h"

namespace dravo::origin {

namespace {
const char* kGen = "originGen";
const char* kMeter = "originMeter";
const char* kPort = "originPort";

QString Genitive(const TConnection& c) {
  return c.BySerial() ? QStringLiteral("прибора с серийным номером %1").arg(c.meter)
                      : QStringLiteral("прибора на порту %1").arg(c.port);
}

QString Nominative(const TConnection& c) {
  return c.BySerial() ? QStringLiteral("прибор с серийным номером %1").arg(c.meter)
                      : QStringLiteral("прибор на порту %1").arg(c.port);
}
}  // namespace

void Set(QWidget* w, const TConnection& from) {
  w->setProperty(kGen, qulonglong(from.gen));
  w->setProperty(kMeter, from.meter);
  w->setProperty(kPort, from.port);
  ui::MarkOtherMeter(w, false);
}

void Clear(QWidget* w) {
  // An invalid QVariant removes a dynamic property, so Of then reads gen 0, meaning no meter.
  for (const char* p : {kGen, kMeter, kPort}) w->setProperty(p, QVariant());
  ui::MarkOtherMeter(w, false);
}

TConnection Of(const QWidget* w) {
  TConnection c;
  c.gen = w->property(kGen).toULongLong();
  c.meter = w->property(kMeter).toString();
  c.port = w->property(kPort).toString();
  return c;
}

QString Refusal(const TConnection& from, const TConnection& now, const QString& lead, const QString& advice) {
  if (from.gen == 0 || from.gen == now.gen) return {};
  if (from.meter == now.meter) {
    if (now.BySerial()) return {};  // the same meter, back after a glitch
    return QStringLiteral("Ничего не записано: %1 %2, и с тех пор порт открыт заново. У прибора нет серийного "
                          "номера USB, поэтому нельзя проверить, что подключен тот же прибор. %3")
        .arg(lead, Genitive(from), advice);
  }
  // One arg call fills all four places at once, so a percent sign in lead or advice is not taken
  // for a placeholder.
  return QStringLiteral("Ничего не записано: %1 %2, а подключен %3. %4").arg(lead, Genitive(from), Nominative(now), advice);
}

QString Refusal(const std::vector<TConnection>& from, const TConnection& now, const QString& lead,
                const QString& advice) {
  for (const TConnection& c : from)
    if (QString why = Refusal(c, now, lead, advice); !why.isEmpty()) return why;
  return {};
}

void MarkAll(QWidget* window, const TConnection& now) {
  for (QWidget* w : window->findChildren<QWidget*>()) {
    const TConnection from = Of(w);
    // Only emptiness counts here, so lead and advice stay blank; widgets with no origin keep their
    // look.
    if (from.gen) ui::MarkOtherMeter(w, !Refusal(from, now, {}, {}).isEmpty());
  }
}

}  // namespace dravo::origin
