#include "FormMain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "FormSettings.h"
#include "LiveLogButton.h"

namespace dravo {

namespace {
const QString kConnect = QStringLiteral("Подключить");
const QString kDisconnect = QStringLiteral("Отключить");
}  // namespace

TForm_Main::TForm_Main(TDM_1& dm, TPortSearch portSearch, QWidget* parent)
    : QWidget(parent), FDm(dm), FPortSearch(std::move(portSearch)),
      FPlacement(this, QStringLiteral("MAIN"), QSize(480, 396)) {
  auto* lay = ui::BeginWindow(this, QStringLiteral("Form_Main"), QStringLiteral("DravoLink"));
  ToolBar1 = ui::MakeToolBar(this);
  ToolButton_Port = ui::AddToolButton(ToolBar1, "ToolButton_Port", ui::PicConnect, kConnect);
  ui::AddSeparator(ToolBar1, "ToolButton1");
  ToolButton_Settings = ui::AddToolButton(ToolBar1, "ToolButton_Settings", ui::PicSettings,
                                          QStringLiteral("Настройка работы"));
  ToolButton_Settings->setText(QStringLiteral("Настройка"));
  ui::AddSeparator(ToolBar1, "ToolButton3");
  ToolButton_Kalibr = ui::AddToolButton(ToolBar1, "ToolButton_Kalibr", ui::PicKalibr,
                                        QStringLiteral("Калибровка"));
  ui::AddSeparator(ToolBar1, "ToolButton4");
  ToolButton_Log = ui::AddToolButton(ToolBar1, "ToolButton_Log", ui::PicLog, QStringLiteral("Обмен с прибором"));
  ui::AddSeparator(ToolBar1, "ToolButton5");
  ToolButton_Record = ui::AddToolButton(ToolBar1, "ToolButton_Record", ui::PicSave, QStringLiteral("Запись показаний"));
  FRecord = new TLiveLogButton(FDm, ToolButton_Record, this);
  ui::AddStretch(ToolBar1, "ToolButton_Separator_w");
  ui::AddSeparator(ToolBar1, "ToolButton6");
  ToolButton_Exit = ui::AddToolButton(ToolBar1, "ToolButton_Exit", ui::PicExit, QStringLiteral("Выход"));
  lay->addWidget(ToolBar1);
  lay->addWidget(ui::MakeBevel(this));
  // Every button on the bar, «Выход» too: the window is never narrower than they need.
  setMinimumWidth(ui::ToolBarWidth(ToolBar1));

  // The readings keep their designed places whatever the window's size.
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("Body"));
  const int y0 = 50;  // the body starts under the tool bar and its line
  struct { QLineEdit** edit; const char* name; const char* label; int left, top, width; } boxes[] = {
      {&LE_Status, "LE_Status", "Статус", 16, 86, 145},
      {&LE_Rashod_M, "LE_Rashod_M", "Массовый расход", 16, 147, 145},
      {&LE_Rashod_O, "LE_Rashod_O", "Объемный расход", 16, 211, 145},
      {&LE_Plotnost, "LE_Plotnost", "Плотность", 16, 273, 145},
      {&LE_TempTube, "LE_TempTube", "Температура", 16, 334, 145},
      {&LE_TempMCU, "LE_TempMCU", "Температура MCU (°C)", 234, 86, 143},
      {&LE_FRQ, "LE_FRQ", "Частота (Гц)", 234, 147, 143},
      {&LE_TimePostCer0, "LE_TimePostCer0", "Δt (нс)", 234, 203, 143},
      {&LE_ARU, "LE_ARU", "АРУ (%)", 234, 273, 143},
  };
  for (auto& b : boxes) {
    *b.edit = ui::MakeLabeledEdit(body, QString::fromUtf8(b.name), QString::fromUtf8(b.label),
                                  b.left, b.top - y0, b.width, true);
    (*b.edit)->setFocusPolicy(Qt::ClickFocus);
  }
  // The readings stay clear of the status bar below.
  int bottom = 0;
  for (auto& b : boxes) bottom = std::max(bottom, (*b.edit)->geometry().bottom() + 1);
  body->setMinimumHeight(bottom + 4);
  lay->addWidget(body, 1);

  StatusBar1 = new ui::TStatusBar2(this);
  StatusBar1->SetStatusLines(2);  // the narrow window's status and notice read whole
  lay->addWidget(StatusBar1);

  PopupMenuRxTx = new QMenu(this);
  PopupMenuRxTx->setObjectName(QStringLiteral("PopupMenuRxTx"));
  N1 = PopupMenuRxTx->addAction(QStringLiteral("Сбросить"));
  N1->setObjectName(QStringLiteral("N1"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(333);

  connect(ToolButton_Port, &QToolButton::clicked, this, &TForm_Main::ToolButton_PortClick);
  connect(ToolButton_Settings, &QToolButton::clicked, this, &TForm_Main::ToolButton_SettingsClick);
  connect(ToolButton_Kalibr, &QToolButton::clicked, this, &TForm_Main::ToolButton_KalibrClick);
  connect(ToolButton_Log, &QToolButton::clicked, this, &TForm_Main::ToolButton_LogClick);
  connect(ToolButton_Exit, &QToolButton::clicked, this, &TForm_Main::ToolButton_ExitClick);
  connect(StatusBar1, &ui::TStatusBar2::MouseDown, this, &TForm_Main::StatusBar1MouseDown);
  connect(N1, &QAction::triggered, this, &TForm_Main::N1Click);
  connect(Timer1, &QTimer::timeout, this, &TForm_Main::Timer1Timer);

  FWriteWait.setInterval(100);
  connect(&FWriteWait, &QTimer::timeout, this, &TForm_Main::WaitForWrites);
  // A write that failed while the program waited to close: stay, so its message is read.
  connect(&FDm, &TDM_1::WriteOpEnded, this, [this](bool ok) {
    if (ok || !(FClosePending || FDisconnectPending)) return;
    FDm.USBWork.SetNotice(FClosePending ? QStringLiteral("выход отменен: запись в прибор не удалась")
                                        : QStringLiteral("отключение отменено: запись в прибор не удалась"));
    FClosePending = FDisconnectPending = false;
    FWriteWait.stop();
    RefreshPanels();
  });

  // FormCreate: the main window listens for the live readings for the whole run.
  FDm.OnMainTextChange = [this](TDM_1* s, const TQ_main& q) { OnPortRx(s, q); };
  // The readings are current only while the main block itself is answered: answers to
  // another window's reads say nothing of them, and a closed port makes them all old.
  connect(&FDm, &TDM_1::FreshnessChanged, this, [this] {
    ui::MarkStale(LiveBoxes(), FDm.Stale(R_Main));
    RefreshPanels();
  });
  connect(&FDm, &TDM_1::SilenceChanged, this, &TForm_Main::RefreshPanels);
  // Once the port search has its text: another meter on the port is said at once.
  connect(&FDm, &TDM_1::ConnectionChanged, this, &TForm_Main::RefreshPanels, Qt::QueuedConnection);
  SetConnectButton(FDm.USBWork.BtnConnectOn);
  RefreshPanels();
  Timer1->start();
}

TForm_Main::~TForm_Main() {
  // The windows it owns go after this body: nothing they end may reach it then.
  disconnect(&FDm, nullptr, this, nullptr);
  FPlacement.Save();
  FDm.OnMainTextChange = {};
}

void TForm_Main::showEvent(QShowEvent* e) {
  if (!e->spontaneous()) FPlacement.Restore();
  QWidget::showEvent(e);
}

void TForm_Main::closeEvent(QCloseEvent* e) {
  // A table is never left half-written by quitting: the program waits for the write.
  if (FDm.WriteBusy()) {
    e->ignore();
    FClosePending = true;
    FDm.USBWork.SetNotice(QStringLiteral("идет запись в прибор: программа закроется после ее окончания"));
    RefreshPanels();
    FWriteWait.start();
    return;
  }
  FPlacement.Save();
  // The windows it owns go with it; closing the main window ends the program.
  if (FSettings && !FSettings->close()) {
    e->ignore();  // it asks about a density typed and not yet written, or waits for its write
    FClosePending = true;
    FWriteWait.start();
    return;
  }
  if (FLog) FLog->close();
  if (FKalibr && !FKalibr->close()) {
    e->ignore();  // it waits for a save of its own
    FClosePending = true;
    FWriteWait.start();
    return;
  }
  QWidget::closeEvent(e);
}

void TForm_Main::WaitForWrites() {
  if (FDm.WriteBusy()) return;
  FWriteWait.stop();
  FDm.USBWork.ClearNotice();
  if (FDisconnectPending) {
    FDisconnectPending = false;
    FSwitchPending = false;
    Disconnect();
  }
  if (FSwitchPending) {
    FSwitchPending = false;
    if (FDm.USBWork.BtnConnectOn) FDm.RunPortRecovery();
  }
  if (FClosePending) {
    FClosePending = false;
    close();
  }
  RefreshPanels();
}

void TForm_Main::SetConnectButton(bool on) {
  ToolButton_Port->setIcon(ui::Picture(on ? ui::PicConnected : ui::PicConnect));
  ToolButton_Port->setProperty("ImageIndex", on ? 1 : 0);
  ToolButton_Port->setToolTip(on ? kDisconnect : kConnect);
  ToolButton_Port->setText(on ? kDisconnect : kConnect);
}

QList<QWidget*> TForm_Main::LiveBoxes() const {
  return {LE_Status, LE_Rashod_M, LE_Rashod_O, LE_Plotnost, LE_TempTube, LE_TempMCU, LE_FRQ, LE_TimePostCer0, LE_ARU};
}

void TForm_Main::RefreshPanels() {
  StatusBar1->SetTexts(FDm.StatusText({R_Main}) + FRecord->StatusText(),
                       QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
  // The meter's identity as its hint: the serial number history and reports go under.
  const QString id = FDm.PortOpen() && !FDm.USBWork.MeterId.isEmpty()
                         ? QStringLiteral("О приборе: серийный номер %1").arg(FDm.USBWork.MeterId)
                         : QString();
  if (StatusBar1->toolTip() != id) StatusBar1->setToolTip(id);
}

void TForm_Main::OnPortRx(TDM_1*, const TQ_main& q) {
  const TQ_main r = q;
  const std::string* fields[] = {&r.Status, &r.Rashod_M, &r.Rashod_O, &r.Plotnost, &r.TempMCU,
                                 &r.TempTube, &r.FRQ, &r.TimePostCer0, &r.ARU};
  QLineEdit* boxes[] = {LE_Status, LE_Rashod_M, LE_Rashod_O, LE_Plotnost, LE_TempMCU,
                        LE_TempTube, LE_FRQ, LE_TimePostCer0, LE_ARU};
  for (int i = 0; i < 9; ++i) {
    const QString t = QString::fromStdString(*fields[i]);
    if (boxes[i]->text() != t) boxes[i]->setText(t);
  }
  StatusBar1->SetCounters(QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
}

void TForm_Main::Timer1Timer() {
  TUSBWork& w = FDm.USBWork;
  if (w.BtnConnectOn) {
    if (FDm.PortOpen()) {
      TRequestSeq s;
      s.Read(R_Main);
      // A poll that fails after «Отключить» must not reopen the port.
      FDm.GuardedSendWhile(std::move(s), QStringLiteral("Form_Main.poll"),
                           [&w] { return w.BtnConnectOn; });
    } else if (ToolButton_Port->property("ImageIndex").toInt() == 1) {
      FDm.RunPortRecovery();
    }
  }
  ui::MarkStale(LiveBoxes(), FDm.Stale(R_Main));
  RefreshPanels();
}

void TForm_Main::ToolButton_PortClick() {
  TUSBWork& w = FDm.USBWork;
  if (w.BtnConnectOn) {
    if (FDm.WriteBusy()) {  // the port stays open until the write is through
      FDisconnectPending = true;
      w.SetNotice(QStringLiteral("идет запись в прибор: отключение после ее окончания"));
      RefreshPanels();
      FWriteWait.start();
      return;
    }
    Disconnect();
    return;
  }
  if (!FDm.PortOpen() && FPortSearch) w.StatusString = FPortSearch();
  const bool on = FDm.PortOpen();
  SetConnectButton(on);
  w.BtnConnectOn = on;
  if (on) {  // the first readings now, not a timer period later
    Timer1->start();
    Timer1Timer();
  }
}

void TForm_Main::PortChosen() {
  if (!FDm.USBWork.BtnConnectOn) return;
  // A write is never cut short, nor its rest sent to another meter.
  if (FDm.WriteBusy()) {
    FSwitchPending = true;
    FDm.USBWork.SetNotice(QStringLiteral("идет запись в прибор: порт будет переключен после ее окончания"));
    RefreshPanels();
    FWriteWait.start();
    return;
  }
  FDm.RunPortRecovery();  // switch over now
}

void TForm_Main::Disconnect() {
  TUSBWork& w = FDm.USBWork;
  FDm.ClosePort();
  SetConnectButton(false);
  w.StatusString.clear();
  w.BtnConnectOn = false;
}

void TForm_Main::OpenSecondary(QPointer<QWidget>& slot, const TWindowFactory& make) {
  if (slot) {  // one of each at a time: bring the open one forward instead
    BringForward(slot);
    return;
  }
  if (!make) return;
  QWidget* w = make(this);
  if (!w) return;
  w->setAttribute(Qt::WA_DeleteOnClose);
  slot = w;
  w->show();
}

void TForm_Main::BringForward(QWidget* w) {
  if (!w) return;
  if (w->isHidden()) w->show();
  w->raise();
  w->activateWindow();
}

void TForm_Main::ToolButton_SettingsClick() { OpenSecondary(FSettings, FSettingsFactory); }
void TForm_Main::ToolButton_KalibrClick() {
  OpenSecondary(FKalibr, FKalibrFactory);
  // By name: the window's class is in a library loaded on first use.
  if (FKalibr)
    connect(FKalibr, SIGNAL(DensityRestoreAsked(float, QString)), this, SLOT(RestoreDensity(float, QString)),
            Qt::UniqueConnection);
}

void TForm_Main::RestoreDensity(float value, const QString& meter) {
  OpenSecondary(FSettings, FSettingsFactory);
  if (auto* s = qobject_cast<TForm_Settings*>(FSettings.data())) s->RestoreDensity(value, meter);
}

void TForm_Main::ToolButton_LogClick() { OpenSecondary(FLog, FLogFactory); }

QPoint TForm_Main::CounterMenuPoint() const {
  const QRect panel = StatusBar1->GetPanelRect(1);
  QPoint p = StatusBar1->mapToGlobal(panel.topLeft());
  p.ry() += StatusBar1->height();
  const int items = int(PopupMenuRxTx->actions().size());
  QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect work = scr ? scr->availableGeometry() : QRect();
  if (!work.isNull() && p.y() + 20 * items > work.bottom())
    p.ry() -= 20 * items + StatusBar1->height();
  return p;
}

void TForm_Main::StatusBar1MouseDown(Qt::MouseButton button, QPoint pos) {
  if (button != Qt::RightButton) return;
  int hit = -1;
  for (int i = 0; i < StatusBar1->PanelCount(); ++i)
    if (StatusBar1->GetPanelRect(i).contains(pos)) {
      hit = i;
      break;
    }
  if (hit == 0 && FStatusMenu) {
    FStatusMenu(StatusBar1->mapToGlobal(pos));
    return;
  }
  if (hit != 1) return;
  PopupMenuRxTx->popup(CounterMenuPoint());
}

void TForm_Main::N1Click() {
  FDm.USBWork.CntRxTx.Reset();
  StatusBar1->SetCounters(QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
}

}  // namespace dravo
