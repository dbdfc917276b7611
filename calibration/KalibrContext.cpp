/*
 * Finds the decimal separator for a window, sends the averaging commands and copies live values,
 * reporting through the status panel.
 */
#include "KalibrContext.h"

#include <QLocale>
#include <QWidget>

#include "UiKit.h"

namespace dravo {

QString TKalibrContext::DecFor(const QWidget* w) {
  // Starts with the widget itself and goes up its parents; a null widget gets the system's
  // separator.
  for (; w; w = w->parentWidget())
    if (auto* k = dynamic_cast<const TKalibrContext*>(w)) return k->Dec();
  return QLocale::system().decimalPoint();
}

bool TKalibrContext::SendSredCommand(uint16_t code, const QObject* by) {
  TRequestSeq s;
  s.USB_Write_RW_Uint16(RW_Command, code);
  const QString what = code == CMD_SredStart  ? QStringLiteral("«Старт усред.»")
                       : code == CMD_SredStop ? QStringLiteral("«Стоп усред.»")
                                              : QStringLiteral("«Сброс усреднения»");
  const bool sent = Dm().OperatorSend(std::move(s), what);
  // A stop leaves the owner and the count alone, so the averaging still belongs to whoever began
  // it.
  if (sent && code != CMD_SredStop) SredStarted(by);
  RefreshStatusBar();
  return sent;
}

void TKalibrContext::CopyLive(const QLineEdit* e) {
  if (ui::CopyLiveValue(e)) return;
  Dm().USBWork.SetNotice(QStringLiteral("Не скопировано: значение устарело"));
  RefreshStatusBar();
}

}  // namespace dravo
