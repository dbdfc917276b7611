// Values no meter should be given (no number, a density of 0 or below, a temperature
// below absolute zero): one check on every path that writes, before anything is sent.
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <limits>
#include <memory>

#include "ConfigImport.h"
#include "ConfigMenu.h"
#include "History.h"
#include "KalibrFixture.h"
#include "MeterIo.h"
#include "MeterValue.h"
#include "TabRashod.h"
#include "TabTermo.h"

namespace dravo::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(MeterValue, EachQuantityHasItsRange) {
  const struct {
    TQuantity q;
    float v;
    bool refused;
  } cases[] = {
      {TQuantity::Any, -3.4e38f, false},          {TQuantity::Any, kNaN, true},
      {TQuantity::Any, kInf, true},               {TQuantity::Any, -kInf, true},
      {TQuantity::Density, 998.2f, false},        {TQuantity::Density, 1e-45f, false},
      {TQuantity::Density, 0.0f, true},           {TQuantity::Density, -0.0f, true},
      {TQuantity::Density, -5.0f, true},          {TQuantity::Density, kNaN, true},
      {TQuantity::Temperature, -273.15f, false},  {TQuantity::Temperature, -273.2f, true},
      {TQuantity::Temperature, 600.0f, false},    {TQuantity::Temperature, -kInf, true},
      {TQuantity::FlowMax, 0.0f, false},          {TQuantity::FlowMax, 1000.0f, false},
      {TQuantity::FlowMax, -1.0f, true},          {TQuantity::FlowMax, kInf, true},
      {TQuantity::Flag, 1.0f, false},             {TQuantity::Flag, 2.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.q) << " " << c.v);
    EXPECT_EQ(!ValueRefusal(c.q, c.v).empty(), c.refused) << ValueRefusal(c.q, c.v);
  }
  EXPECT_EQ(QuantityOfRegister("Plotnost_FIX"), TQuantity::Density);
  EXPECT_EQ(QuantityOfRegister("Zero_Temp_60"), TQuantity::Temperature);
  EXPECT_EQ(QuantityOfRegister("Zero_t_60"), TQuantity::Any);
  EXPECT_EQ(QuantityOfRegister("Q_Max"), TQuantity::FlowMax);
  EXPECT_EQ(RefusedValuesMessage({{"Плотность", -5.0f, "плотность должна быть больше 0 кг/м³"}}, ","),
            "Ничего не записано: значение не годится для прибора:\n  «Плотность» = -5: плотность должна быть "
            "больше 0 кг/м³");
}

// A record's «Было в приборе» goes back only where the meter may take it.
TEST(MeterValue, HistoryRestoreTakesTheSameCheck) {
  const struct {
    const char* kind;
    std::vector<float> old;
    const char* refusedName;  // nullptr: restorable
  } cases[] = {
      {history::kDensity, {998.2f}, nullptr},
      {history::kDensity, {-5.0f}, "Плотность"},
      {history::kDensity, {kNaN}, "Плотность"},
      {history::kTermo, {-300.0f, 1000.0f, 60.0f, 2000.0f}, "p0"},
      {history::kTermo, {20.0f, -1000.0f, 60.0f, 2000.0f}, nullptr},  // a code may be anything
      {history::kZero, {20.0f, -1.5f, 60.0f, kInf}, "p3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    history::TRecord r;
    r.kind = QString::fromLatin1(c.kind);
    r.oldValues = c.old;
    r.newValues = c.old;
    for (size_t i = 0; i < c.old.size(); ++i)
      r.names << (c.old.size() == 1 ? QStringLiteral("Плотность") : QStringLiteral("p%1").arg(i));
    const QString why = history::RestoreRefusal(r);
    if (!c.refusedName) {
      EXPECT_TRUE(why.isEmpty()) << why.toStdString();
      continue;
    }
    EXPECT_TRUE(why.contains(QStringLiteral("«%1»").arg(QString::fromUtf8(c.refusedName)))) << why.toStdString();
  }
}

struct MeterValues : KalibrFixture {
  QTemporaryDir files;

  QString File(const QByteArray& registers) {
    const QString path = files.filePath("c.json");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"kind": "dravolink-configuration", "meter": ")" + QByteArray(kSimSerial) + R"(", "registers": [)" +
            registers + "]}");
    return path;
  }
  QString MessageText() {
    QMessageBox* m = nullptr;
    EXPECT_TRUE(Wait([&] { return (m = Message()) != nullptr; }));
    const QString t = m ? m->text() : QString();
    delete m;
    return t;
  }
};

const struct {
  const char* what;
  QByteArray registers;
  const char* named;
} kBadFiles[] = {
    {"density nan", R"({"name": "Plotnost_FIX", "value": "nan"})", "Plotnost_FIX — Плотность"},
    {"Q Max inf", R"({"name": "Q_Max", "value": "inf"})", "Q_Max — Q Max (кг/ч)"},
    // No Q Max in the file: the point goes by its percent.
    {"reference -inf", R"({"name": "Etalon_1", "value": "-inf"})", "Etalon_1 — точка 1 (-100%), Проливная (кг/ч)"},
    {"density -5", R"({"name": "Plotnost_FIX", "value": -5})", "Plotnost_FIX — Плотность"},
    // The bad value comes late: the blocks before it are not written either.
    {"temperature below absolute zero",
     R"({"name": "Plotnost_FIX", "value": 900}, {"name": "Zero_Temp_60", "value": -300})",
     "Zero_Temp_60 — Калибровка 0 по температуре: ~ 60 °C, Температура (°C)"},
};

// The import behind «Загрузить из файла…» and dravoctl import: refused whole before its
// first block, the register named with its field; and the window says so before it even reads the meter.
TEST_F(MeterValues, AConfigurationWithAValueNoMeterTakesWritesNothing) {
  const float density = sim->device().RWFloat(RW_Plotnost_FIX);
  QWidget host;
  auto* menu = new TConfigMenu(*dm, test::Records(), new QToolButton(&host), &host);
  host.show();
  for (const auto& c : kBadFiles) {
    SCOPED_TRACE(c.what);
    const QString path = File(c.registers);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString error;
    const auto file = config::FromJson(f.readAll(), &error);
    ASSERT_TRUE(file) << error.toStdString();  // the file itself is sound: a meter may hold such values

    const int from = written.size();
    config::TConfigImport imp(*dm);
    std::optional<bool> done;
    imp.onDone = [&](bool ok) { done = ok; };
    imp.Start(*file);
    ASSERT_TRUE(Wait([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
    EXPECT_TRUE(imp.Report().join('\n').contains(QStringLiteral("«%1»").arg(QString::fromUtf8(c.named))))
        << imp.Report().join('\n').toStdString();

    menu->AskPath = [path](bool) { return path; };
    menu->Load();
    const QString text = [&] {
      QMessageBox* m = nullptr;
      EXPECT_TRUE(Wait([&] { return (m = host.findChild<QMessageBox*>()) != nullptr; }));
      const QString t = m ? m->text() : QString();
      delete m;
      return t;
    }();
    EXPECT_TRUE(text.contains(QStringLiteral("«%1»").arg(QString::fromUtf8(c.named)))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ничего не записано"))) << text.toStdString();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(written.size(), from) << "not even a read";
  }
  EXPECT_EQ(sim->device().RWFloat(RW_Plotnost_FIX), density);
}

// The last guard: a block written whole takes what the meter holds for the values the
// caller left alone; a NaN held there is not written back.
TEST_F(MeterValues, AValueTheMeterHoldsIsNotWrittenBackWhenItIsNoNumber) {
  sim->device().SetRWFloat(23 + 2 * 4, kNaN);  // Etalon_5
  const float qmax = sim->device().RWFloat(21);
  std::vector<std::optional<float>> values(27);
  values[0] = qmax + 100;
  config::TCheckedWrite w(*dm);
  std::optional<TCheckedSave::TResult> res;
  const int from = written.size();
  ASSERT_TRUE(w.Start(config::GRashod, values, [&](const TCheckedSave::TResult& r) { res = r; }));
  ASSERT_TRUE(Wait([&] { return res.has_value(); }));
  EXPECT_EQ(res->end, TCheckedSave::TEnd::Refused);
  // Etalon_5 by its field on the flow tab, at the Q Max the write gives the meter.
  ASSERT_EQ(qmax, 1000.0f);
  EXPECT_TRUE(res->text.contains(QStringLiteral("«точка 5 (-110 кг/ч), Проливная (кг/ч)» = nan"))) << res->text.toStdString();
  EXPECT_EQ(TCheckedSave::Wrote(*res), "none");
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(Frames(from, 0x02).isEmpty());
  EXPECT_EQ(sim->device().RWFloat(21), qmax);
}

// Typed fields: a number, but none of its quantity, is refused with its field named.
TEST_F(MeterValues, TypedValuesOutOfTheirRangeAreRefused) {
  TTabTermo& termo = *win->TabSheet_Termo;
  termo.Edit_T_20->setText("-300");
  termo.Edit_T_ADC_20->setText("1000");
  termo.Edit_T_60->setText("60");
  termo.Edit_T_ADC_60->setText("2000");
  int from = written.size();
  termo.Button_save_Kf_termo->click();
  EXPECT_TRUE(MessageText().contains(QStringLiteral("= -300: температура ниже абсолютного нуля")));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(written.size(), from);

  TTabRashod& flow = *win->TabSheet_Rashod;
  QLineEdit* fields[27];
  flow.AllFields(fields);
  for (int i = 0; i < 27; ++i) fields[i]->setText(QString::number(i < 14 ? -100 + 15 * i : i));
  fields[0]->setText("-1000");
  from = written.size();
  flow.Button_save_Rashod_Kf->click();
  const QString text = MessageText();
  EXPECT_TRUE(text.contains(QStringLiteral("Q Max не может быть отрицательным"))) << text.toStdString();
  ASSERT_TRUE(Drain());
  EXPECT_EQ(written.size(), from);
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
