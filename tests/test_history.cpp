// The calibration history and the verification report, measured in the simulated
// meter's registers and in the files the program writes.
#include <QDir>
#include <cstring>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>

#include "DeviceOp.h"
#include "FormHistory.h"
#include "FormMain.h"
#include "FormRecordStore.h"
#include "FormSettings.h"
#include "History.h"
#include "KalibrFixture.h"
#include "PoverkaReport.h"
#include "RecordStore.h"
#include "RecordService.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

namespace dravo::test {
namespace {

// Register of flow table value i (Q Max at 21, references from 23, Δt from 49).
int RashodReg(int i) { return i == 0 ? 21 : i <= 13 ? 23 + 2 * (i - 1) : 49 + 2 * (i - 14); }

std::vector<float> Table(float scale) {
  std::vector<float> t(27);
  t[0] = 1000 * scale;
  for (int k = 0; k < 13; ++k) {
    t[size_t(1 + k)] = scale * float(k * 77 - 500);
    t[size_t(14 + k)] = scale * float(k) * 1.25f + 0.5f;
  }
  return t;
}

// One kind of save: where its values live in the meter, its fields, its save button.
struct TKind {
  const char* kind;
  std::function<int(int)> reg;
  std::function<QList<QLineEdit*>(TForm_Kalibrovka&)> fields;
  std::function<void(TForm_Kalibrovka&)> save;
  std::function<TDeviceOp*(TForm_Kalibrovka&)> op;
  size_t n;
};

std::vector<TKind> Kinds() {
  return {
      {history::kTermo, [](int i) { return 5 + 2 * i; },
       [](TForm_Kalibrovka& w) {
         auto& t = *w.TabSheet_Termo;
         return QList<QLineEdit*>{t.Edit_T_20, t.Edit_T_ADC_20, t.Edit_T_60, t.Edit_T_ADC_60};
       },
       [](TForm_Kalibrovka& w) { w.TabSheet_Termo->Button_save_Kf_termoClick(); },
       [](TForm_Kalibrovka& w) { return w.TabSheet_Termo->Op; }, 4},
      {history::kZero, [](int i) { return 13 + 2 * i; },
       [](TForm_Kalibrovka& w) {
         auto& t = *w.TabSheet_0_Termo;
         return QList<QLineEdit*>{t.Edit_0_T_20, t.Edit_0_T_ns_20, t.Edit_0_T_60, t.Edit_0_T_ns_60};
       },
       [](TForm_Kalibrovka& w) { w.TabSheet_0_Termo->Button_save_0_Kf_termoClick(); },
       [](TForm_Kalibrovka& w) { return w.TabSheet_0_Termo->Op; }, 4},
      {history::kRashod, RashodReg,
       [](TForm_Kalibrovka& w) {
         QLineEdit* f[27];
         w.TabSheet_Rashod->AllFields(f);
         return QList<QLineEdit*>(f, f + 27);
       },
       [](TForm_Kalibrovka& w) { w.TabSheet_Rashod->Button_save_Rashod_KfClick(); },
       [](TForm_Kalibrovka& w) { return w.TabSheet_Rashod->Op; }, 27},
  };
}

struct History : KalibrFixture {
  void SetUp() override {
    KalibrFixture::SetUp();
    win->Timer_1->stop();
    dm->USBWork.MeterId = QString::fromLatin1(kSimSerial);
    Drain();
  }
  std::vector<float> Values(size_t n, float scale) const {
    if (n == 27) return Table(scale);
    return {20.5f * scale, 1234.25f * scale, 60.25f * scale, 2345.5f * scale};
  }
  void PutInMeter(const TKind& k, const std::vector<float>& v) {
    for (size_t i = 0; i < v.size(); ++i) sim->device().SetRWFloat(k.reg(int(i)), v[i]);
  }
  std::vector<float> InMeter(const TKind& k) const {
    std::vector<float> v;
    for (size_t i = 0; i < k.n; ++i) v.push_back(sim->device().RWFloat(k.reg(int(i))));
    return v;
  }
  void Type(const TKind& k, const std::vector<float>& v) {
    const auto f = k.fields(*win);
    for (size_t i = 0; i < v.size(); ++i) f[int(i)]->setText(QString::number(double(v[i]), 'g', 9).replace('.', ','));
  }
  bool Save(const TKind& k) {
    k.save(*win);
    return Wait([&] { return k.op(*win)->Busy(); }, 2000) && Wait([&] { return !k.op(*win)->Busy(); }, 15000);
  }
  QList<history::TRecord> Records() const { return test::Load(QString::fromLatin1(kSimSerial)); }
  TForm_History* OpenHistory() {
    win->ToolButton_HistoryClick();
    return win->findChild<TForm_History*>();
  }
  static bool Loaded(TForm_History* h) { return Wait([h] { return !h->Loading(); }); }
};

// A thermometer record's line as the file holds it.
QByteArray Line(const QString& meter, const QStringList& old, const QStringList& neu = {"21", "1300", "61", "2400"}) {
  QJsonObject o;
  o["time"] = "2026-03-01T10:00:00.000";
  o["meter"] = meter;
  o["kind"] = history::kTermo;
  o["names"] = QJsonArray{"t1", "c1", "t2", "c2"};
  o["old"] = QJsonArray::fromStringList(old);
  o["new"] = QJsonArray::fromStringList(neu);
  o["ok"] = true;
  o["outcome"] = "Записано и проверено.";
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Thermometer records put in the records store, one a second from the oldest, each old
// value then set to the text given, as a hand edit of the database leaves it.
void PutInStore(const QString& meter, const QList<QStringList>& olds) {
  {
    records::TRecordStore s(records::TStoreUrl::Local(test::Records().LocalPath()));
    QString why;
    ASSERT_TRUE(test::Records().OpenLocal(s, &why)) << why.toStdString();
    QList<history::TRecord> all;
    for (int i = 0; i < olds.size(); ++i) {
      history::TRecord r;
      r.id = QStringLiteral("r%1").arg(i);
      r.time = QDateTime(QDate(2026, 3, 1), QTime(10, 0)).addSecs(i);
      r.meter = meter;
      r.kind = history::kTermo;
      r.names = QStringList{"t1", "c1", "t2", "c2"};
      r.oldValues = {0, 0, 0, 0};
      r.newValues = {21, 1300, 61, 2400};
      r.ok = true;
      all << r;
    }
    ASSERT_TRUE(s.Put(all, &why)) << why.toStdString();
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hand-edit"));
  db.setDatabaseName(test::Records().LocalPath());
  ASSERT_TRUE(db.open());
  for (int i = 0; i < olds.size(); ++i) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE records SET old_values = :v WHERE id = :id"));
    q.bindValue(QStringLiteral(":v"), QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(olds[i])).toJson(QJsonDocument::Compact)));
    q.bindValue(QStringLiteral(":id"), QStringLiteral("r%1").arg(i));
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("hand-edit"));
}

void WriteFile(const QString& meter, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(history::Folder()));
  QFile f(history::FileFor(meter));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST_F(History, EverySaveKeepsWhatTheMeterHeldAndWhatWasWritten) {
  for (const TKind& k : Kinds()) {
    SCOPED_TRACE(k.kind);
    const auto before = Records().size();
    const auto old = Values(k.n, 1), typed = Values(k.n, 2);
    PutInMeter(k, old);
    Type(k, typed);
    ASSERT_TRUE(Save(k));
    EXPECT_EQ(InMeter(k), typed) << k.op(*win)->ResultText().toStdString();
    const auto recs = Records();
    ASSERT_EQ(recs.size(), before + 1);
    const history::TRecord& r = recs.front();  // newest first
    EXPECT_EQ(r.kind, QLatin1String(k.kind));
    EXPECT_EQ(r.meter, QString::fromLatin1(kSimSerial));
    EXPECT_EQ(r.oldValues, old);
    EXPECT_EQ(r.newValues, typed);
    EXPECT_EQ(r.names.size(), qsizetype(k.n));
    EXPECT_TRUE(r.ok);
    // The read of the old values is not shown: the fields hold what the meter holds now.
    const auto f = k.fields(*win);
    EXPECT_EQ(entry::Value(f[0]), typed[0]);
  }
}

TEST_F(History, AFailedSaveIsRecordedAsFailed) {
  const TKind k = Kinds()[2];
  PutInMeter(k, Values(27, 1));
  Type(k, Values(27, 2));
  // The meter keeps its first reference whatever is written.
  sim->device().StickRW(RashodReg(1));
  sim->device().StickRW(RashodReg(1) + 1);
  ASSERT_TRUE(Save(k));
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 1);
  EXPECT_FALSE(recs.front().ok);
  EXPECT_EQ(recs.front().oldValues, Values(27, 1));
  EXPECT_TRUE(recs.front().outcome.startsWith(QStringLiteral("Прибор хранит не то"))) << recs.front().outcome.toStdString();
}

TEST_F(History, RestoreWritesTheOldTableBackAndChecksIt) {
  const TKind k = Kinds()[2];
  const auto old = Values(27, 1), typed = Values(27, 3);
  PutInMeter(k, old);
  Type(k, typed);
  ASSERT_TRUE(Save(k));
  ASSERT_EQ(InMeter(k), typed);

  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  ASSERT_TRUE(Loaded(h));
  ASSERT_EQ(h->List_Records->count(), 1);
  EXPECT_EQ(h->Grid_Values->rowCount(), 27);
  EXPECT_EQ(h->Grid_Values->item(0, 1)->text(), QStringLiteral("1000"));
  EXPECT_EQ(h->Grid_Values->item(0, 2)->text(), QStringLiteral("3000"));
  ASSERT_TRUE(h->Button_Restore->isEnabled());
  h->Button_Restore->click();
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(Wait([&] { return (ask = h->findChild<QMessageBox*>()) != nullptr; }));
  ask->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(Wait([&] { return k.op(*win)->Busy(); }, 2000));
  ASSERT_TRUE(Wait([&] { return !k.op(*win)->Busy(); }, 15000));
  EXPECT_EQ(InMeter(k), old);
  EXPECT_EQ(k.op(*win)->ResultText(), QStringLiteral("Записано и проверено: прибор хранит новую таблицу."));
  // The restore is a save like any other: its own record, the window shows it first.
  ASSERT_TRUE(Wait([&] { return h->List_Records->count() == 2; }));
  const auto recs = Records();
  EXPECT_EQ(recs.front().oldValues, typed);
  EXPECT_EQ(recs.front().newValues, old);
}

// A store that cannot keep the write's intent: nothing goes to the meter (a crash in the
// write would leave no trace), the operator is told why, and the typed values stay.
TEST_F(History, AStoreThatCannotKeepTheIntentWritesNothingAndSaysSo) {
  const TKind k = Kinds()[0];
  // A folder where the records store should be: the save cannot open it.
  ASSERT_TRUE(QDir().mkpath(test::Records().LocalPath()));
  PutInMeter(k, Values(4, 1));
  Type(k, Values(4, 2));
  const int from = written.size();
  ASSERT_TRUE(Save(k));
  EXPECT_EQ(InMeter(k), Values(4, 1));
  EXPECT_TRUE(Frames(from, 0x02).isEmpty()) << "no write frame";
  const QString result = k.op(*win)->ResultText();
  EXPECT_TRUE(result.startsWith(QStringLiteral("Ничего не записано: запись в прибор не начата"))) << result.toStdString();
  ASSERT_NE(Message(), nullptr) << "the operator must act";
  EXPECT_TRUE(Message()->text().contains(test::Records().LocalPath())) << Message()->text().toStdString();
  EXPECT_EQ(k.fields(*win)[0]->text(), QString::number(double(Values(4, 2)[0]), 'g', 9).replace('.', ','));
}

TEST_F(History, ADensityWriteKeepsTheDensityHeldBefore) {
  sim->device().SetRWFloat(2, 800.25f);
  TForm_Settings s(*dm, test::Records());
  s.Timer1->stop();  // polls by hand
  s.show();
  s.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
  s.LE_Plotnost->setFocus();
  s.LE_Plotnost->selectAll();
  QTest::keyClicks(s.LE_Plotnost, "850,5");
  QTest::keyClick(s.LE_Plotnost, Qt::Key_Return);
  ASSERT_TRUE(Wait([&] { return sim->device().RWFloat(2) == 850.5f; }));
  ASSERT_TRUE(Drain());
  s.Timer1Timer();  // the read that checks the write
  ASSERT_TRUE(Wait([&] { return Records().size() == 1; }));
  const history::TRecord r = Records().front();
  EXPECT_EQ(r.kind, QLatin1String(history::kDensity));
  EXPECT_EQ(r.oldValues, std::vector<float>{800.25f});
  EXPECT_EQ(r.newValues, std::vector<float>{850.5f});
  EXPECT_TRUE(r.ok) << r.outcome.toStdString();
  // A calibration window that nobody connected to a settings window cannot restore it.
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  ASSERT_TRUE(Loaded(h));
  ASSERT_EQ(h->Current()->kind, QLatin1String(history::kDensity));
  EXPECT_FALSE(h->Button_Restore->isEnabled());
}

// The values a save changed are marked, compared as the floats they are: two texts of one
// float are no change.
TEST_F(History, TheValuesASaveChangedAreMarked) {
  const QString meter = QString::fromLatin1(kSimSerial);
  {
    records::TRecordStore s(records::TStoreUrl::Local(test::Records().LocalPath()));
    QString why;
    ASSERT_TRUE(test::Records().OpenLocal(s, &why)) << why.toStdString();
    history::TRecord r;
    r.id = QStringLiteral("marks");
    r.time = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    r.meter = meter;
    r.kind = history::kTermo;
    r.names = QStringList{"t1", "c1", "t2", "c2"};
    r.oldValues = {20.5f, 748.599976f, 60.25f, 2345.5f};
    r.newValues = {20.5f, 748.6f, 60.250004f, -2400.0f};
    r.ok = true;
    ASSERT_TRUE(s.Put({r}, &why)) << why.toStdString();
  }
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  ASSERT_TRUE(Loaded(h));
  ASSERT_EQ(h->Grid_Values->rowCount(), 4);
  const struct {
    bool changed;
    const char* tip;
  } rows[] = {{false, ""}, {false, ""}, {true, "было 60,25 / стало 60,250004"}, {true, "было 2345,5 / стало -2400"}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(h->Grid_Values->item(i, c)->font().bold(), rows[i].changed) << c;
      EXPECT_EQ(h->Grid_Values->item(i, c)->toolTip(), QString::fromUtf8(rows[i].tip)) << c;
    }
    EXPECT_EQ(h->Grid_Values->item(i, 2)->foreground().style() != Qt::NoBrush, rows[i].changed);
  }
}

// A stored value that is no number (a hand edit of the database) is never written into
// the meter: the record is shown as damaged and its restore is refused.
TEST_F(History, ARecordWithAValueThatIsNoNumberIsNeverRestored) {
  const QString meter = QString::fromLatin1(kSimSerial);
  const char* bad[] = {"1000.2x", "", " 20.5", "1e39", "0x10", "NaN", "1,5"};
  QList<QStringList> olds{{"20.5", "1234.25", "60.25", "2345.5"}};  // sound, oldest
  for (const char* b : bad) olds << QStringList{"20.5", QString::fromUtf8(b), "60.25", "2345.5"};
  PutInStore(meter, olds);
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  ASSERT_TRUE(Loaded(h));
  ASSERT_EQ(h->List_Records->count(), int(std::size(bad)) + 1);
  const int from = written.size();
  for (int i = 0; i < int(std::size(bad)); ++i) {
    const QString text = QString::fromUtf8(bad[std::size(bad) - 1 - size_t(i)]);  // newest first
    SCOPED_TRACE(text.toStdString());
    h->List_Records->setCurrentRow(i);
    EXPECT_TRUE(h->List_Records->item(i)->text().endsWith(QStringLiteral("запись повреждена")));
    EXPECT_FALSE(h->Button_Restore->isEnabled());
    EXPECT_EQ(h->Grid_Values->item(1, 1)->text(), QString(text).replace(u'.', u','));
    const QString why = QStringLiteral("Запись повреждена (значение «%1» в столбце «Было в приборе» не число): "
                                       "восстановить из неё нельзя.").arg(text);
    EXPECT_TRUE(h->Label_State->text().contains(why)) << h->Label_State->text().toStdString();
    h->Button_RestoreClick();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(Wait([&] { return (box = h->findChild<QMessageBox*>()) != nullptr; }));
    EXPECT_EQ(box->text(), why);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok) << "a refusal, not a question";
    delete box;
  }
  h->List_Records->setCurrentRow(int(std::size(bad)));
  EXPECT_TRUE(h->Button_Restore->isEnabled()) << "a sound record stays restorable";
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(Frames(from, 0x02).isEmpty());
}

// A crash in the middle of an append leaves a line without its end; the next record
// starts a line of its own, and the cut line is skipped and said when the file is
// taken into the records store.
TEST_F(History, ACutLastLineDoesNotSwallowTheNextRecord) {
  const QString meter = QString::fromLatin1(kSimSerial);
  const QByteArray whole = Line(meter, {"20.5", "1234.25", "60.25", "2345.5"});
  WriteFile(meter, whole + '\n' + whole.left(whole.size() / 2));
  history::TRecord r;
  r.time = QDateTime::currentDateTime();
  r.meter = meter;
  r.kind = history::kDensity;
  r.names = QStringList{"Плотность"};
  r.oldValues = {800.25f};
  r.newValues = {850.5f};
  r.ok = true;
  QString error;
  ASSERT_TRUE(history::Append(r, &error)) << error.toStdString();
  const history::TLoaded l = history::Read(history::FileFor(meter), meter);
  ASSERT_EQ(l.records.size(), 2);
  EXPECT_EQ(l.records.front().kind, QLatin1String(history::kDensity));
  EXPECT_EQ(l.records.front().newValues, std::vector<float>{850.5f});
  EXPECT_EQ(l.damagedLines, 1);
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  ASSERT_TRUE(Loaded(h));
  EXPECT_EQ(h->List_Records->count(), 2);
  EXPECT_EQ(h->Label_State->text(),
            QStringLiteral("Из файлов истории перенесено записей: 2, пропущено строк: 1 (%1:2: строка не разобрана)")
                .arg(QDir::toNativeSeparators(history::FileFor(meter))));
}

// A store that cannot be read is said in the window, not shown as an empty history.
TEST_F(History, AStoreThatCannotBeReadIsSaidInTheWindow) {
  const QString store = test::Records().LocalPath();
  const QString path = QDir::toNativeSeparators(store);
  struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder in its place", [&] { ASSERT_TRUE(QDir().mkpath(store)); }},
      {"not a database", [&] {
         ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
         QFile f(store);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16).repeated(300));
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(store);
    QDir(store).removeRecursively();
    c.make();
    auto* h = OpenHistory();
    ASSERT_TRUE(h);
    ASSERT_TRUE(Loaded(h));
    EXPECT_TRUE(h->Label_State->text().startsWith(QStringLiteral("История не читается: %1: ").arg(path)))
        << h->Label_State->text().toStdString();
    EXPECT_FALSE(h->Label_State->isHidden());
    EXPECT_EQ(h->List_Records->count(), 0);
    EXPECT_FALSE(h->Button_Restore->isEnabled());
    h->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A long history is read off the window's thread, a page at a time: the window opens at
// once saying «Загрузка…», the records come through the event loop, and a read for a
// meter that has left the port is dropped when it ends.
TEST_F(History, TheStoreIsReadLaterAndAStaleReadIsDropped) {
  const QString meter = QString::fromLatin1(kSimSerial);
  {
    records::TRecordStore s(records::TStoreUrl::Local(test::Records().LocalPath()));
    QString why;
    ASSERT_TRUE(test::Records().OpenLocal(s, &why)) << why.toStdString();
    QList<history::TRecord> all;
    for (int i = 0; i < 10002; ++i) {
      history::TRecord r;
      r.id = QString::number(i);
      r.time = QDateTime(QDate(2026, 3, 1), QTime(10, 0)).addSecs(i);
      r.meter = i < 10000 ? meter : QStringLiteral("OTHER-1");
      r.kind = history::kTermo;
      r.names = QStringList{"t1", "c1", "t2", "c2"};
      r.oldValues = {20.5f, 1234.25f, 60.25f, 2345.5f};
      r.newValues = {21, 1300, 61, 2400};
      all << r;
    }
    ASSERT_TRUE(s.Put(all, &why)) << why.toStdString();
  }
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->isVisible());
  EXPECT_TRUE(h->Loading());
  EXPECT_EQ(h->Label_State->text(), QStringLiteral("Загрузка…"));
  EXPECT_EQ(h->List_Records->count(), 0);
  EXPECT_FALSE(h->Button_Restore->isEnabled());
  ASSERT_TRUE(Wait([h] { return !h->Loading(); }, 30000));
  ASSERT_EQ(h->List_Records->count(), 10000);
  EXPECT_EQ(h->Current()->id, QStringLiteral("9999")) << "newest first";
  EXPECT_TRUE(h->Label_State->isHidden());

  // A new read of this meter's records, and at once another meter on the port.
  int most = 0;
  QObject::connect(h->List_Records->model(), &QAbstractItemModel::rowsInserted, h,
                   [&](const QModelIndex&, int first, int last) { most = std::max(most, last - first + 1); });
  h->Reload();
  ASSERT_TRUE(dm->OpenPort(sim::TSimPort::kName, "OTHER-1"));
  EXPECT_EQ(h->List_Records->count(), 0) << "the first meter's records go at once";
  EXPECT_TRUE(h->Loading());
  // Both reads end; only the second is shown.
  ASSERT_TRUE(Wait([&] { return !h->Loading() && h->findChildren<QFutureWatcherBase*>().isEmpty(); }, 15000));
  EXPECT_EQ(h->List_Records->count(), 2);
  EXPECT_EQ(most, 2) << "the first meter's read was shown";
  EXPECT_EQ(h->Current()->meter, QStringLiteral("OTHER-1"));
}

// «Хранилище записей»: an address with a password is refused and nothing of it is kept; a
// server that does not answer is said by «Проверить» off the window's thread; an address
// without a password becomes the program's choice, with the operator named there.
TEST_F(History, TheStoreDialogNeverKeepsAPassword) {
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  h->Button_Store->click();
  auto* d = h->findChild<TForm_RecordStore*>();
  ASSERT_TRUE(d);
  d->Edit_Url->setText(QStringLiteral("postgresql://bench:s3cret@lab-db/dravo"));
  d->Button_Save->click();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(Wait([&] { return (box = d->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_EQ(box->text(), records::PasswordRefusal());
  delete box;
  EXPECT_TRUE(records::SavedServer().isEmpty());
  EXPECT_TRUE(test::Records().Server().isEmpty());
  EXPECT_TRUE(d->isVisible());

  const QString away = QStringLiteral("postgresql:///dravo?host=%1/no-server&user=bench").arg(DataDir());
  d->Edit_Url->setText(away);
  d->Button_Check->click();
  EXPECT_TRUE(d->Checking());
  ASSERT_TRUE(Wait([&] { return !d->Checking(); }, 15000));
  EXPECT_TRUE(d->Label_Check->text().startsWith(QStringLiteral("Сервер не отвечает: "))) << d->Label_Check->text().toStdString();
  d->Edit_Operator->setText(QStringLiteral("Петров"));
  d->Button_Save->click();
  EXPECT_EQ(records::SavedServer(), away);
  EXPECT_EQ(test::Records().Server(), away);
  EXPECT_EQ(test::Records().Operator(), QStringLiteral("Петров"));
  QString why;
  ASSERT_TRUE(test::Records().SetServer(QString(), &why));
  records::SaveServer(QString());
  records::SaveOperator(QString());
  test::Records().SetOperator(QString());
}

// «Код стенда»: shown as the store has it, with what it is for; a code that is none is
// refused with the dialog open and nothing kept, a good one (typed in lower case) is kept.
TEST_F(History, TheStoreDialogKeepsTheBenchCode) {
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  h->Button_Store->click();
  auto* d = h->findChild<TForm_RecordStore*>();
  ASSERT_TRUE(d);
  const QString code = test::Records().BenchCode();
  ASSERT_FALSE(code.isEmpty());
  auto* edit = d->findChild<QLineEdit*>(QStringLiteral("Edit_BenchCode"));
  ASSERT_EQ(edit, d->Edit_BenchCode);
  EXPECT_EQ(edit->text(), code);
  EXPECT_TRUE(d->Label_BenchCode->text().contains(QStringLiteral("-%1-0001").arg(code))) << d->Label_BenchCode->text().toStdString();
  edit->setText(QStringLiteral("2026"));
  d->Edit_Url->setText(QStringLiteral("postgresql:///dravo?host=%1/no-server&user=bench").arg(DataDir()));
  d->Button_Save->click();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(Wait([&] { return (box = d->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_TRUE(box->text().startsWith(QStringLiteral("Код стенда «2026» не подходит"))) << box->text().toStdString();
  delete box;
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(test::Records().BenchCode(), code);
  EXPECT_TRUE(test::Records().Server().isEmpty()) << "nothing of the dialog kept";
  d->Edit_Url->clear();
  edit->setText(QStringLiteral(" b7 "));
  d->Button_Save->click();
  EXPECT_EQ(d->result(), int(QDialog::Accepted));
  EXPECT_EQ(test::Records().BenchCode(), QStringLiteral("B7"));
}

// A failed save says how much of it reached the meter, when its record knows.
TEST_F(History, AFailedSaveSaysHowMuchItWrote) {
  const struct {
    bool ok;
    const char* wrote;
    const char* shown;
  } cases[] = {
      {true, history::kWroteAll, "записано и проверено"},
      {false, "", "не записано"},
      {false, history::kWroteNone, "не записано, прибор не изменен"},
      {false, history::kWrotePart, "записано частично"},
      {false, history::kWroteAll, "не записано"},
  };
  {
    records::TRecordStore s(records::TStoreUrl::Local(test::Records().LocalPath()));
    QString why;
    ASSERT_TRUE(test::Records().OpenLocal(s, &why)) << why.toStdString();
    QList<history::TRecord> all;
    for (int i = 0; i < int(std::size(cases)); ++i) {
      history::TRecord r;
      r.id = QStringLiteral("w%1").arg(i);
      r.time = QDateTime(QDate(2026, 3, 1), QTime(10, 0)).addSecs(-i);  // the first case the newest
      r.meter = QString::fromLatin1(kSimSerial);
      r.kind = history::kTermo;
      r.names = QStringList{"t1", "c1", "t2", "c2"};
      r.oldValues = {0, 0, 0, 0};
      r.newValues = {21, 1300, 61, 2400};
      r.ok = cases[i].ok;
      r.wrote = QString::fromLatin1(cases[i].wrote);
      all << r;
    }
    ASSERT_TRUE(s.Put(all, &why)) << why.toStdString();
  }
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  ASSERT_TRUE(Loaded(h));
  ASSERT_EQ(h->List_Records->count(), int(std::size(cases)));
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const QString line = h->List_Records->item(i)->text();
    EXPECT_TRUE(line.endsWith(QStringLiteral("   ") + QString::fromUtf8(cases[i].shown))) << line.toStdString();
  }
}

// With the lab's server away a save still lands on this computer, and the window shows
// this computer's records and says why.
TEST_F(History, WithTheServerAwayASaveLandsHereAndTheWindowSaysSo) {
  QString why;
  ASSERT_TRUE(test::Records().SetServer(
      QStringLiteral("postgresql:///dravo?host=%1/no-server&user=bench").arg(DataDir()), &why));
  const TKind k = Kinds()[0];
  PutInMeter(k, Values(4, 1));
  Type(k, Values(4, 2));
  ASSERT_TRUE(Save(k));
  EXPECT_TRUE(k.op(*win)->ResultText().startsWith(QStringLiteral("Записано и проверено"))) << k.op(*win)->ResultText().toStdString();
  EXPECT_FALSE(k.op(*win)->ResultText().contains(QStringLiteral("не записана")));
  auto* h = OpenHistory();
  ASSERT_TRUE(h);
  ASSERT_TRUE(Loaded(h));
  EXPECT_EQ(h->List_Records->count(), 1);
  EXPECT_TRUE(h->Label_State->text().startsWith(QStringLiteral("Сервер записей недоступен: ")))
      << h->Label_State->text().toStdString();
  EXPECT_TRUE(h->Label_State->text().contains(QStringLiteral("Показаны записи этого компьютера")));
  EXPECT_TRUE(Wait([] { return test::Records().ServerAway(); }, 15000));
  ASSERT_TRUE(test::Records().SetServer(QString(), &why));
}

TEST_F(History, TheMainWindowNamesTheMeterItConnectedTo) {
  CloseWindow();
  dm->ClosePort();
  dm->USBWork.MeterId.clear();
  TForm_Main m(*dm, [this] { return PortSearch(*dm, *en); });
  m.show();
  EXPECT_TRUE(m.StatusBar1->toolTip().isEmpty());
  m.ToolButton_Port->click();
  ASSERT_TRUE(Wait([&] { return dm->PortOpen(); }));
  EXPECT_EQ(dm->USBWork.MeterId, QString::fromLatin1(kSimSerial));
  // The next tick of the window shows it.
  EXPECT_TRUE(Wait([&] { return m.StatusBar1->toolTip() == QStringLiteral("О приборе: серийный номер SIM-0001"); }))
      << m.StatusBar1->toolTip().toStdString();
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
