#include "FormKalibrovka.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaMethod>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "ConfigMenu.h"
#include "DeviceOp.h"
#include "FormHistory.h"
#include "FormSessions.h"
#include "History.h"
#include "KalibrSnapshot.h"
#include "KalibrWindow.h"
#include "LiveChart.h"
#include "NumberText.h"
#include "Origin.h"
#include "RashodAssist.h"
#include "FormSession.h"
#include "RecordService.h"
#include "SessionKeeper.h"
#include "SessionStrip.h"
#include "SteadyMark.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

namespace dravo {

namespace {
// A–D as read: the texts hold every digit of the meter's floats, so they read back exact.
std::vector<float> CoefficientsOf(const TQ_Rashod_Kf& q) {
  std::vector<float> out;
  for (const std::string* t : {&q.A, &q.B, &q.C, &q.D})
    if (const auto v = ParseDecimal(*t)) out.push_back(*v);
  return out.size() == 4 ? out : std::vector<float>{};
}
}  // namespace

TForm_Kalibrovka::TForm_Kalibrovka(TDM_1& dm, TBench& bench, QWidget* owner)
    : QWidget(owner, Qt::Window), FDm(dm), FBench(bench), FPlacement(this, QStringLiteral("FKalibr"), QSize(1020, 742)) {
  auto* lay = ui::BeginWindow(this, QStringLiteral("Form_Kalibrovka"), QStringLiteral("Калибровка"));
  ToolBar1 = ui::MakeToolBar(this);
  ToolBar1->setFocusPolicy(Qt::StrongFocus);
  ToolButton_Kf_Recalc = ui::AddToolButton(ToolBar1, "ToolButton_Kf_Recalc", ui::PicRecalc,
                                           QStringLiteral("Пересчет коэффициентов"));
  ui::AddSeparator(ToolBar1, "ToolButton1");
  ToolButton_Reset = ui::AddToolButton(ToolBar1, "ToolButton_Reset", ui::PicRestart, QStringLiteral("Перезагрузка"));
  ui::AddSeparator(ToolBar1, "ToolButton3");
  ToolButton_History = ui::AddToolButton(ToolBar1, "ToolButton_History", ui::PicHistory,
                                         QStringLiteral("История калибровок"));
  ToolButton_Sessions = ui::AddToolButton(ToolBar1, "ToolButton_Sessions", ui::PicHistory, QStringLiteral("Сеансы"));
  ui::AddSeparator(ToolBar1, "ToolButton5");
  ToolButton_Session = ui::AddToolButton(ToolBar1, "ToolButton_Session", ui::PicKalibr,
                                         QStringLiteral("Сеанс калибровки"));
  ui::AddSeparator(ToolBar1, "ToolButton6");
  ToolButton_Config = ui::AddToolButton(ToolBar1, "ToolButton_Config", ui::PicSave, QStringLiteral("Конфигурация прибора"));
  FConfig = new TConfigMenu(FDm, FBench.records, ToolButton_Config, this);
  ui::AddStretch(ToolBar1, "ToolButton_Separator_w");
  ui::AddSeparator(ToolBar1, "ToolButton2");
  ToolButton_Exit = ui::AddToolButton(ToolBar1, "ToolButton_Exit", ui::PicExit, QStringLiteral("Выход"));
  lay->addWidget(ToolBar1);
  lay->addWidget(ui::MakeBevel(this));
  lay->addSpacing(6);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  TabSheet_Termo = new TTabTermo(*this);
  TabSheet_0_Frq = new TTabZeroFrq(*this);
  TabSheet_0_Termo = new TTabZeroTemp(*this, TabSheet_0_Frq);
  TabSheet_Rashod = new TTabRashod(*this);
  TabSheet_Poverka = new TTabPoverka(*this);
  PageControl1->addTab(TabSheet_Termo, QStringLiteral("Термометр"));
  PageControl1->addTab(TabSheet_0_Frq, QStringLiteral("Калибровка 0 по частоте"));
  PageControl1->addTab(TabSheet_0_Termo, QStringLiteral("Калибровка 0 по температуре"));
  PageControl1->addTab(TabSheet_Rashod, QStringLiteral("Калибровка расхода"));
  PageControl1->addTab(TabSheet_Poverka, QStringLiteral("Поверка"));
  // The bench's session: it outlives the window, and follows writes made elsewhere.
  Session = &FBench.sessions;
  Panel_Session = new TSessionStrip(
      *Session,
      {[this](QString* why) { return TabSheet_Poverka->SessionVerification(why); },
       [this] { return FDm.PortOpen() ? history::MeterOf(FDm) : QString(); }, [this] { return Dec(); }},
      this);
  // On a small screen the tabs scroll inside the window rather than push it off.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("ScrollBox_Tabs"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(PageControl1);
  // The strip goes above the tabs, or beside them where the window is wide enough
  // (PlaceSession): there it takes no height from the tabs.
  FBody = new QBoxLayout(QBoxLayout::BottomToTop);
  FBody->addWidget(scroll, 1);
  FBody->addWidget(Panel_Session);
  lay->addLayout(FBody, 1);
  connect(Session, &TSessionKeeper::Changed, this, &TForm_Kalibrovka::FitSession);

  StatusBar1 = new ui::TStatusBar2(this);
  lay->addWidget(StatusBar1);

  Timer_1 = new QTimer(this);
  Timer_1->setObjectName(QStringLiteral("Timer_1"));
  Timer_1->setInterval(500);

  connect(ToolButton_Kf_Recalc, &QToolButton::clicked, this, &TForm_Kalibrovka::ToolButton_Kf_RecalcClick);
  connect(ToolButton_Reset, &QToolButton::clicked, this, &TForm_Kalibrovka::ToolButton_ResetClick);
  connect(ToolButton_Exit, &QToolButton::clicked, this, &TForm_Kalibrovka::ToolButton_ExitClick);
  connect(ToolButton_History, &QToolButton::clicked, this, &TForm_Kalibrovka::ToolButton_HistoryClick);
  connect(ToolButton_Sessions, &QToolButton::clicked, this, &TForm_Kalibrovka::ToolButton_SessionsClick);
  connect(ToolButton_Session, &QToolButton::clicked, this, &TForm_Kalibrovka::ToolButton_SessionClick);
  connect(Timer_1, &QTimer::timeout, this, &TForm_Kalibrovka::Timer_1Timer);

  // FormCreate: subscriptions; the tabs set up their own charts, grid and labels.
  FDm.OnKalibrTermoChange = [this](TDM_1* s, const TQ_kalibr_Termo& q) { OnPortRx(s, q); };
  FDm.OnKalibrTermoADCChange = [this](TDM_1* s, const TQ_kalibr_Termo_ADC& q) { OnPortRx_ADC(s, q); };
  FDm.OnKalibr0TermoChange = [this](TDM_1* s, const TQ_kalibr_0_Termo& q) { OnPortRx_0_Termo(s, q); };
  FDm.OnKalibr0TermoNsChange = [this](TDM_1* s, const TQ_kalibr_Termo_ns& q) { OnPortRx_0_Termo_Ns(s, q); };
  FDm.OnKalibrQKoeff = [this](TDM_1* s, const TQ_Rashod_Kf& q) { OnPortRx_Rashod_Kf(s, q); };
  FDm.OnKalibrQNs = [this](TDM_1* s, const TQ_kalibr_Rashod& q) { OnPortRx_Rashod_Kalibr(s, q); };

  // The verification tab's "Прочитать" reads the flow table: it rests with that read.
  TabSheet_Rashod->Op->AddButton(TabSheet_Poverka->Button1);
  // A close that waits for a save goes on when the save has been checked; a save that
  // failed keeps the window open, so its message is read.
  FCloseWait.setInterval(100);
  connect(&FCloseWait, &QTimer::timeout, this, [this] {
    if (!SaveBusy()) CloseWhenSaved();
  });
  for (TDeviceOp* op : {TabSheet_Termo->Op, TabSheet_0_Termo->Op, TabSheet_Rashod->Op})
    connect(op, &TDeviceOp::Ended, this, [this](bool ok) {
      if (FClosePending && !ok) {
        FClosePending = false;
        FCloseWait.stop();
        FDm.USBWork.SetNotice(QStringLiteral("окно «Калибровка» не закрыто: запись не удалась"));
        RefreshStatusBar();
      }
    });

  connect(&FDm, &TDM_1::FreshnessChanged, this, [this] {
    MarkFreshness();
    RefreshStatusBar();
  });
  connect(&FDm, &TDM_1::SilenceChanged, this, &TForm_Kalibrovka::RefreshStatusBar);
  // Another meter on the port: what the tabs show of the one before is greyed at once,
  // and the status panel names the new one once the port search has its text.
  connect(&FDm, &TDM_1::ConnectionChanged, this, [this] {
    if (FDm.Connection().open) origin::MarkAll(this, FDm.Connection());
  });
  connect(&FDm, &TDM_1::ConnectionChanged, this, &TForm_Kalibrovka::RefreshStatusBar, Qt::QueuedConnection);
  FPlacement.SetExtra(QStringLiteral("TabIndex"), [this] { return PageControl1->currentIndex(); });
  PageControl1->setCurrentIndex(FPlacement.ExtraIndex(QStringLiteral("TabIndex"), PageControl1->count(), kTabRashod));
  RefreshStatusBar();
  Timer_1->start();
}

TForm_Kalibrovka::~TForm_Kalibrovka() {
  FPlacement.Save();
  FDm.OnKalibrTermoChange = {};
  FDm.OnKalibrTermoADCChange = {};
  FDm.OnKalibr0TermoChange = {};
  FDm.OnKalibr0TermoNsChange = {};
  FDm.OnKalibrQKoeff = {};
  FDm.OnKalibrQNs = {};
}

// One separator for every text of the window: the one the link decodes with.
QString TForm_Kalibrovka::Dec() const { return FDm.DecimalSeparator(); }

void TForm_Kalibrovka::showEvent(QShowEvent* e) {
  if (!e->spontaneous()) {
    FPlacement.Restore();
    ToolBar1->setFocus();  // no entry field has the focus at first
  }
  QWidget::showEvent(e);
  if (!e->spontaneous()) FitSession();
}

int TForm_Kalibrovka::SideBySideWidth() const {
  const QMargins m = layout()->contentsMargins();
  return PageControl1->minimumSizeHint().width() + FBody->spacing() + Panel_Session->SideWidth() + m.left() + m.right();
}

void TForm_Kalibrovka::PlaceSession() {
  const bool side = width() >= SideBySideWidth();
  Panel_Session->SetSide(side);
  FBody->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop);
  FBody->setAlignment(Panel_Session, side ? Qt::AlignTop : Qt::Alignment());
}

// A session opened in a window too narrow for the strip beside the tabs widens the
// window, where the screen has room, rather than push the tabs' controls out of sight.
void TForm_Kalibrovka::FitSession() {
  if (!Session->IsOpen() || !isVisible() || Panel_Session->Side()) return;
  const int want = SideBySideWidth();
  const QScreen* s = screen();
  if (!s) return;
  const QRect room = s->availableGeometry();
  const QRect frame = frameGeometry();
  const int extra = frame.width() - width();
  if (want + extra > room.width()) return;
  resize(want, height());
  if (frame.left() + want + extra > room.right()) move(room.right() - want - extra, y());
}

void TForm_Kalibrovka::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  PlaceSession();
}

bool TForm_Kalibrovka::SaveBusy() const {
  return TabSheet_Termo->Op->Saving() || TabSheet_0_Termo->Op->Saving() || TabSheet_Rashod->Op->Saving();
}

void TForm_Kalibrovka::closeEvent(QCloseEvent* e) {
  // A table is never left half-written or unchecked by closing: wait for the save.
  if (SaveBusy()) {
    e->ignore();
    FClosePending = true;
    FDm.USBWork.SetNotice(QStringLiteral("идет запись в прибор: окно закроется после ее проверки"));
    RefreshStatusBar();
    FCloseWait.start();
    return;
  }
  FPlacement.Save();
  QWidget::closeEvent(e);
}

void TForm_Kalibrovka::CloseWhenSaved() {
  FCloseWait.stop();
  if (!FClosePending) return;
  FClosePending = false;
  FDm.USBWork.ClearNotice();
  close();
}

void TForm_Kalibrovka::GuardedSend(TRequestSeq seq, const QString& tag, std::function<void()> onFail) {
  FDm.GuardedSend(std::move(seq), tag, std::move(onFail));
}

void TForm_Kalibrovka::Timer_1Timer() {
  TRequestSeq s;
  for (const TBlock& b : PolledBlocks()) s.Read(b);
  // With nothing to ask, a closed port is still searched for every tick.
  GuardedSend(std::move(s), QStringLiteral("Form_Kalibrovka.poll"));
  MarkFreshness();
  RefreshStatusBar();
}

// What the flags ask for, in the order the tick reads it.
std::vector<TBlock> TForm_Kalibrovka::PolledBlocks() const {
  std::vector<TBlock> b;
  if (Opros_Termo_ADC_enable) b.push_back(R_Termo_ADC);
  if (Opros_Termo_0_enable) b.push_back(R_Termo_ns);
  if (Opros_Rashod_Kalibr_enable || Opros_Rashod_Poverka_enable) {
    b.push_back(R_Q_Ns);
    b.push_back(R_Q_Sred);
  }
  return b;
}

// Each value is as fresh as the block it comes from: the flow tab's Δt may be current
// while the thermometer's ADC is not. A chart breaks its line where its block went
// stale, rather than drawing across the gap.
void TForm_Kalibrovka::MarkFreshness() {
  TTabTermo* t = TabSheet_Termo;
  TTabZeroTemp* z = TabSheet_0_Termo;
  TTabRashod* r = TabSheet_Rashod;
  TTabPoverka* p = TabSheet_Poverka;
  const bool adc = FDm.Stale(R_Termo_ADC), ns = FDm.Stale(R_Termo_ns);
  const bool live = FDm.Stale(R_Q_Ns), sred = FDm.Stale(R_Q_Sred);
  ui::MarkStale({t->Edit_Termo_ADC, t->Edit_Termo_ADC_Sred}, adc);
  ui::MarkStale({z->Edit_0_Termo_ns, z->Edit_0_Termo_ns_Sred, z->Edit_0_Termo_temp, z->Edit_0_Termo_temp_sred}, ns);
  ui::MarkStale({r->Edit_Q_Kalibr_Ns, p->Edit_Q_Poverka_Ns, p->Edit_Q_Poverka_Qm}, live);
  ui::MarkStale({r->Edit_Q_Kalibr_Ns_usred, r->Edit_Q_Kalibr_time, p->Edit_Q_Poverka_Ns_usred, p->Edit_Q_Poverka_Qm_Sred,
                 p->Edit_Q_Poverka_time},
                sred);
  t->Mark_Termo_ADC_Sred->SetStale(adc);
  z->Mark_0_Termo_ns_Sred->SetStale(ns);
  z->Mark_0_Termo_temp_sred->SetStale(ns);
  r->Assist->Mark_Q_Kalibr_Ns->SetStale(live);
  r->Assist->Mark_Q_Kalibr_Sred->SetStale(live || sred);
  if (p->Mark_Q_Poverka_Sred) p->Mark_Q_Poverka_Sred->SetStale(live || sred);
  if (adc) t->Chart_Termo->Break(t->Series_Termo);
  if (ns) {
    z->Chart_0_Termo->Break(z->Series_0_Termo);
    z->Chart_0_Termo->Break(z->Series_0_Termo_ns);
  }
  if (live) {
    r->Chart_Rashod_Kalibr->Break(r->Series_Rashod_Kalibr);
    if (p->Chart_Rashod_Poverka) p->Chart_Rashod_Poverka->Break(p->Series_Rashod_Poverka);
  }
}

void TForm_Kalibrovka::RefreshStatusBar() {
  StatusBar1->SetTexts(FDm.StatusText(PolledBlocks()), QString::fromStdString(FDm.USBWork.CntRxTx.GetString()));
}

// The device commands are the operator's: with the port closed they wait for the
// port recovery, and what keeps them from the wire is said in the status panel. A
// meter that does not answer gets none: queued, a command would run whenever it woke,
// unseen. The restart is the exception (`remedy`): it is what wakes a meter that
// stopped answering, and no answer is awaited for it.
bool TForm_Kalibrovka::SendDeviceCommand(TRequestSeq seq, const QString& what, TSendQueue::THooks hooks, bool remedy) {
  if (!remedy && FDm.PortOpen() && FDm.Silent()) {
    FDm.USBWork.SetNotice(what + QStringLiteral(": не отправлено, прибор не отвечает"));
    RefreshStatusBar();
    return false;
  }
  QPointer<TForm_Kalibrovka> self(this);
  auto written = std::move(hooks.onWritten);
  hooks.onWritten = [self, what, remedy, written = std::move(written), dm = &FDm](size_t index) {
    if (index == 0)
      dm->USBWork.SetNotice(what + (remedy ? QStringLiteral(": отправлено в прибор, ответ не ожидается (прибор перезапускается)")
                                           : QStringLiteral(": отправлено в прибор")));
    if (written) written(index);
    if (self) self->RefreshStatusBar();
  };
  const bool sent = FDm.OperatorSend(std::move(seq), what, std::move(hooks));
  RefreshStatusBar();
  return sent;
}

// After the recompute the coefficients are read back by themselves, so the flow tab
// shows what the meter now computes with.
void TForm_Kalibrovka::ToolButton_Kf_RecalcClick() {
  const QString what = QStringLiteral("«Пересчет коэффициентов»");
  // A session on this meter keeps A–D before and after: they are read first as well.
  const bool session = FDm.PortOpen() && Session->Follows(history::MeterOf(FDm));
  TRequestSeq s;
  if (session) s.Read(R_Rashod_Kf);
  s.USB_Write_RW_Uint16(RW_Command, CMD_Recalc);
  s.PauseAfterLast(kRecalcPauseMs);
  s.Read(R_Rashod_Kf);
  const size_t last = session ? 2 : 1;
  TSendQueue::THooks h;
  QPointer<TForm_Kalibrovka> self(this);
  auto rec = std::make_shared<session::TRecompute>();
  rec->time = QDateTime::currentMSecsSinceEpoch();
  // Kept in the session once, as done or failed; the session is the bench's, so also
  // when the window was closed meanwhile.
  auto keep = [keeper = Session, dm = &FDm, rec] {
    QString error;
    if (!keeper->AddRecompute(*rec, &error))
      dm->USBWork.SetNotice(QStringLiteral("пересчет не записан в сеанс: %1").arg(error));
  };
  auto kept = std::make_shared<bool>(false);
  if (session)
    h.onFail = [keep, kept](size_t) {
      if (*kept) return;
      *kept = true;
      keep();
    };
  h.onReply = [self, what, dm = &FDm, last, session, rec, keep, kept](size_t index, const TReply& r) {
    const bool answered = r.outcome == TReply::Answered;
    if (answered) dm->Deliver(r.record);
    if (session && answered) {
      if (const auto* kf = std::get_if<TQ_Rashod_Kf>(&r.record))
        (index == 0 ? rec->before : rec->after) = CoefficientsOf(*kf);
    }
    if (index != last) return;
    dm->USBWork.SetNotice(answered ? what + QStringLiteral(": выполнен, коэффициенты A–D прочитаны из прибора")
                                   : what + QStringLiteral(": отправлено, но прибор не ответил на чтение коэффициентов"));
    if (session && !*kept) {
      *kept = true;
      rec->ok = answered && rec->after.size() == 4;
      keep();
    }
    if (self) self->RefreshStatusBar();
  };
  SendDeviceCommand(std::move(s), what, std::move(h));
}

void TForm_Kalibrovka::ToolButton_SessionClick() {
  if (Session->IsOpen()) {
    ui::ShowMessage(this, QStringLiteral("Сеанс калибровки № %1 уже идет: закройте его, чтобы начать новый")
                              .arg(QString::fromStdString(Session->Session().header.documentNumber)));
    return;
  }
  if (!FDm.PortOpen()) {
    ui::ShowMessage(this, QStringLiteral("Прибор не найден: сеанс калибровки начинается с подключенным прибором"));
    return;
  }
  auto* dlg = new TForm_Session(history::MeterOf(FDm), FBench.records, this);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  connect(dlg, &QDialog::accepted, this, [this, dlg] {
    QString error;
    if (!Session->Start(*dlg->Accepted(), &error)) {
      ui::ShowMessage(this, QStringLiteral("Сеанс калибровки не начат: %1").arg(error));
    } else if (!dlg->NumberNote().isEmpty()) {
      FDm.USBWork.SetNotice(QStringLiteral("номер документа %1 выдан по счетчику этого компьютера")
                                .arg(QString::fromStdString(dlg->Accepted()->documentNumber)),
                            60000);
      RefreshStatusBar();
    }
  });
  dlg->open();
}

bool TForm_Kalibrovka::CanRestoreDensity() const {
  return isSignalConnected(QMetaMethod::fromSignal(&TForm_Kalibrovka::DensityRestoreAsked));
}

void TForm_Kalibrovka::ToolButton_HistoryClick() {
  if (!FHistory) FHistory = new TForm_History(*this, this);
  FHistory->show();
  FHistory->raise();
  FHistory->activateWindow();
}

void TForm_Kalibrovka::ToolButton_SessionsClick() {
  if (!FSessions) FSessions = new TForm_Sessions(*this, this);
  FSessions->show();
  FSessions->raise();
  FSessions->activateWindow();
}

void TForm_Kalibrovka::ToolButton_ResetClick() {
  TRequestSeq s;
  s.USB_Write_RW_Uint16(RW_Command, CMD_Restart);
  SendDeviceCommand(std::move(s), QStringLiteral("«Перезагрузка»"), {}, true);
}

void TForm_Kalibrovka::OnPortRx(TDM_1*, const TQ_kalibr_Termo& q) { TabSheet_Termo->OnPortRx(q); }
void TForm_Kalibrovka::OnPortRx_ADC(TDM_1*, const TQ_kalibr_Termo_ADC& q) { TabSheet_Termo->OnPortRx_ADC(q); }
void TForm_Kalibrovka::OnPortRx_0_Termo(TDM_1*, const TQ_kalibr_0_Termo& q) { TabSheet_0_Termo->OnPortRx_0_Termo(q); }
void TForm_Kalibrovka::OnPortRx_0_Termo_Ns(TDM_1*, const TQ_kalibr_Termo_ns& q) {
  TabSheet_0_Termo->OnPortRx_0_Termo_Ns(q);
}
void TForm_Kalibrovka::OnPortRx_Rashod_Kf(TDM_1*, const TQ_Rashod_Kf& q) { TabSheet_Rashod->OnPortRx_Rashod_Kf(q); }
void TForm_Kalibrovka::OnPortRx_Rashod_Kalibr(TDM_1*, const TQ_kalibr_Rashod& q) {
  TabSheet_Rashod->OnPortRx_Rashod_Kalibr(q);
  TabSheet_Poverka->OnPortRx_Rashod_Kalibr(q);
}

void TForm_Kalibrovka::SetPoverkaQMax(const QString& text) {
  QLineEdit* e = TabSheet_Poverka ? TabSheet_Poverka->Edit_Poverka_Q_Max : nullptr;
  if (!e) return;
  if (text.isEmpty()) {
    e->clear();
    origin::Clear(e);
  } else {
    e->setText(text);
    origin::Set(e, FDm.Connection());
  }
}
void TForm_Kalibrovka::ReadFlowTable() { TabSheet_Rashod->Button_read_Rashod_KfClick(); }
void TForm_Kalibrovka::ResetFlowCalibration() { TabSheet_Rashod->Button_Reset_Rashod_kalibrClick(); }

void TForm_Kalibrovka::RestoreTable(const QString& kind, const std::vector<float>& old, const QString& meter) {
  // The save runs on its own tab, which shows how it ended.
  if (kind == QLatin1String(history::kTermo)) {
    PageControl1->setCurrentIndex(kTabTermo);
    TabSheet_Termo->Restore(old, meter);
  } else if (kind == QLatin1String(history::kZero)) {
    PageControl1->setCurrentIndex(kTabZeroTemp);
    TabSheet_0_Termo->Restore(old, meter);
  } else if (kind == QLatin1String(history::kRashod)) {
    PageControl1->setCurrentIndex(kTabRashod);
    TabSheet_Rashod->Restore(old, meter);
  }
}

void TForm_Kalibrovka::AskDensityRestore(float value, const QString& meter) { emit DensityRestoreAsked(value, meter); }

QWidget* NewKalibrWindow(TDM_1& dm, TBench& bench, QWidget* owner) { return new TForm_Kalibrovka(dm, bench, owner); }

const TKalibrEntry& LinkedKalibr() {
  static const TKalibrEntry entry{&NewKalibrWindow, &AddKalibrSnapshotSteps};
  return entry;
}

}  // namespace dravo
