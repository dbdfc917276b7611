// The records store on both engines: the time to write one record, and opening the
// history window on a meter with 10,000 records (first page shown, all shown, the
// longest stall of the UI thread meanwhile). The PostgreSQL figures use a server of
// the benchmark's own (initdb into a scratch folder), or none when it is not installed.
// One line per figure, "name: value unit".
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "DM1.h"
#include "FormHistory.h"
#include "FormKalibrovka.h"
#include "PgServer.h"
#include "Bench.h"
#include "RecordService.h"
#include "SessionKeeper.h"
#include "RecordStore.h"
#include "SimPort.h"

using namespace dravo;

namespace {

void Line(const char* name, double value, const char* unit) {
  std::printf("%s: %.3f %s\n", name, value, unit);
  std::fflush(stdout);
}

constexpr int kRecords = 10000;

history::TRecord Rec(const QString& meter, int i) {
  history::TRecord r;
  r.id = QStringLiteral("%1-%2").arg(meter).arg(i);
  r.time = QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addSecs(i);
  r.meter = meter;
  r.kind = QString::fromLatin1(history::kRashod);
  for (int k = 0; k < 27; ++k) {
    r.names << QStringLiteral("v%1").arg(k);
    r.oldValues.push_back(float(k) * 1.25f + float(i));
    r.newValues.push_back(float(k) * 1.5f - float(i));
  }
  r.ok = true;
  r.outcome = QStringLiteral("Записано и проверено.");
  r.bench = QStringLiteral("bench");
  r.oper = QStringLiteral("operator");
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// Median of 200 saves as the program makes them: into the bench's SQLite file (opened
// for each save), in ms.
double SaveMs(const QString& path) {
  records::TRecords rec(path, path + QStringLiteral(".history"));
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    history::TRecord r = Rec(QStringLiteral("W"), i);
    r.id.clear();
    QString why;
    QElapsedTimer t;
    t.start();
    if (!rec.Save(&r, &why)) std::fprintf(stderr, "bench_records: %s\n", qPrintable(why));
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  return Median(ms);
}

// Median of 200 single-record sends to the server as the sender makes them: connect,
// one transaction, close; in ms.
double SendMs(const records::TStoreUrl& url) {
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    const history::TRecord r = Rec(QStringLiteral("W"), i);
    QString why;
    QElapsedTimer t;
    t.start();
    records::TRecordStore s(url);
    if (!s.Open(&why) || !s.Put({r}, &why)) std::fprintf(stderr, "bench_records: %s\n", qPrintable(why));
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  return Median(ms);
}

bool Fill(const records::TStoreUrl& url, const QString& meter) {
  records::TRecordStore s(url);
  QString why;
  QList<history::TRecord> all;
  for (int i = 0; i < kRecords; ++i) all << Rec(meter, i);
  if (s.Open(&why) && s.Put(all, &why)) return true;
  std::fprintf(stderr, "bench_records: %s\n", qPrintable(why));
  return false;
}

// Opens the history window on the meter and measures it.
void OpenWindow(TDM_1& dm, TBench& bench, const char* engine) {
  auto* k = new TForm_Kalibrovka(dm, bench);
  k->Timer_1->stop();
  k->show();
  // The calibration window's first paint is not the history's.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QElapsedTimer t;
  qint64 worst = 0, last = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = t.nsecsElapsed();
    worst = std::max(worst, now - last);
    last = now;
  });
  beat.start(1);
  t.start();
  k->ToolButton_HistoryClick();
  auto* h = k->findChild<TForm_History*>();
  qint64 first = -1;
  while (h->Loading() || h->List_Records->count() == 0) {
    if (first < 0 && h->List_Records->count() > 0) first = t.nsecsElapsed();
    if (t.elapsed() > 60000) break;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  if (first < 0) first = t.nsecsElapsed();
  const qint64 all = t.nsecsElapsed();
  beat.stop();
  const std::string e(engine);
  Line(("history_first_page_ms_" + e).c_str(), double(first) / 1e6, "ms");
  Line(("history_all_" + std::to_string(kRecords) + "_ms_" + e).c_str(), double(all) / 1e6, "ms");
  Line(("history_ui_stall_max_ms_" + e).c_str(), double(worst) / 1e6, "ms");
  Line(("history_rows_" + e).c_str(), double(h->List_Records->count()), "rows");
  k->close();
  delete k;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir scratch;
  qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path() + QStringLiteral("/data")));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());
  QApplication app(argc, argv);

  const QString meter = QStringLiteral("SIM-0001");
  auto port = std::make_unique<sim::TSimPort>();
  TDM_1 dm(std::move(port));
  dm.OpenPort(sim::TSimPort::kName, meter);
  dm.USBWork.MeterId = meter;

  // SQLite: the program's own store.
  records::TRecords store;
  TSessionKeeper sessions(store, scratch.filePath(QStringLiteral("sessions")));
  TBench bench{store, sessions};
  Line("records_write_ms_sqlite", SaveMs(scratch.filePath(QStringLiteral("w.sqlite"))), "ms");
  {
    records::TRecordStore s(records::TStoreUrl::Local(store.LocalPath()));
    QString why;
    store.OpenLocal(s, &why);
  }
  if (Fill(records::TStoreUrl::Local(store.LocalPath()), meter)) OpenWindow(dm, bench, "sqlite");

  QString why;
  test::TPgServer::Durable() = true;  // fsync on, as a lab's server runs
  test::TPgServer* pg = test::TPgServer::Get(&why);
  if (!pg) {
    std::fprintf(stderr, "bench_records: no PostgreSQL figures: %s\n", qPrintable(why));
    return 0;
  }
  const QString url = pg->NewDatabase(&why);
  records::TStoreUrl u;
  if (url.isEmpty() || !records::TStoreUrl::Parse(url, &u, &why)) {
    std::fprintf(stderr, "bench_records: %s\n", qPrintable(why));
    test::TPgServer::StopAll();
    return 1;
  }
  Line("records_write_ms_postgresql", SendMs(u), "ms");
  if (Fill(u, meter) && store.SetServer(url, &why)) OpenWindow(dm, bench, "postgresql");
  store.SetServer(QString(), &why);
  store.Shutdown();
  test::TPgServer::StopAll();
  return 0;
}
