// Every entry field of every window against the same bad and borderline texts: each
// gives its clear message or its value, never a crash, and nothing is sent after a
// message. The windows run on the simulated meter.
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>
#include <memory>
#include <optional>

#include "FormDialogAddRow.h"
#include "FormSettings.h"
#include "FormShowCurve.h"
#include "KalibrFixture.h"
#include "KalibrMath.h"
#include "MeterValue.h"
#include "NumberText.h"
#include "RashodMath.h"
#include "TabPoverka.h"
#include "TabRashod.h"
#include "TabTermo.h"
#include "TabZero.h"

namespace dravo::test {
namespace {

// What an engineer may type. `value`: what the field then stands for; none: the field
// must refuse it with a message.
struct TEntry {
  const char* text;
  std::optional<float> value;
};
const TEntry kEntries[] = {
    {"", {}},            // empty (the flow table alone takes it as 0)
    {"abc", {}},         // letters
    {"12.5", 12.5f},     // either separator
    {"-12,5", -12.5f},
    {"1.2.3", {}},       // two separators
    {"1,2.5", {}},
    {"1e39", {}},        // beyond a single
    {"1e999", {}},
    {"3.5e38", {}},
    {"3.4e38", 3.4e38f},  // just inside
    {"1e-50", 0.0f},      // below the smallest single: zero
    {"NaN", {}},
    {"Inf", {}},
    {"-inf", {}},
};

QString T(const char* s) { return QString::fromUtf8(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::string Name(const TEntry& e) { return std::string("'") + e.text + "'"; }

// The conversion error the settings window, the two-point tabs and the mirror fill give.

struct BadInput : KalibrFixture {
  TTabTermo& Termo() const { return *win->TabSheet_Termo; }
  TTabZeroTemp& Zero() const { return *win->TabSheet_0_Termo; }
  TTabRashod& Flow() const { return *win->TabSheet_Rashod; }
  TTabPoverka& Check() const { return *win->TabSheet_Poverka; }

  QString MessageText() const {
    QMessageBox* m = Message();
    return m ? m->text() : QString();
  }
  void DropMessages() {
    while (QMessageBox* m = Message()) delete m;
  }
  // A refused entry: its message, and not one frame sent since `from`, also after the
  // queue has had its chance.
  void ExpectRefused(const QString& message, int from) {
    EXPECT_EQ(MessageText(), message);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(written.size(), from) << "sent after a message";
    DropMessages();
  }
};

// ---- the settings window ----

TEST_F(BadInput, SettingsDensity) {
  // Gone before the link is, also when an assertion ends the test early.
  auto s = std::make_unique<TForm_Settings>(*dm, test::Records());
  s->show();
  const auto messageBox = [&] { return s->findChild<QMessageBox*>(); };
  // One poll answered: the box shows what the device holds now.
  const auto poll = [&] {
    const int rx = dm->USBWork.CntRxTx.RX_cnt();
    s->Timer1Timer();
    return Wait([&] { return dm->USBWork.CntRxTx.RX_cnt() > rx; });
  };

  for (const TEntry& e : kEntries) {
    SCOPED_TRACE(Name(e));
    ASSERT_TRUE(poll());
    const float before = sim->device().RWFloat(RW_Plotnost_FIX);
    const QString shown = s->LE_Plotnost->text();
    s->activateWindow();
    s->LE_Plotnost->setFocus();
    ASSERT_TRUE(Wait([&] { return s->LE_Plotnost->hasFocus(); }));
    s->LE_Plotnost->selectAll();
    QTest::keyClick(s->LE_Plotnost, Qt::Key_Backspace);
    QTest::keyClicks(s->LE_Plotnost, e.text);
    QTest::keyClick(s->LE_Plotnost, Qt::Key_Return);  // ends the edit; the next record decides
    ASSERT_FALSE(s->LE_Plotnost->hasFocus());
    const int from = written.size();
    ASSERT_TRUE(poll());

    if (e.value && *e.value > 0) {
      ASSERT_TRUE(Wait([&] { return sim->device().RWFloat(RW_Plotnost_FIX) == *e.value; }));
      EXPECT_EQ(messageBox(), nullptr);
      continue;
    }
    ASSERT_TRUE(Wait([&] { return messageBox() != nullptr; }));
    // A number, but no density (0 or below): refused as such.
    EXPECT_EQ(messageBox()->text(),
              QString::fromStdString(
                  e.value ? RefusedValuesMessage({{"Плотность", *e.value, ValueRefusal(TQuantity::Density, *e.value)}}, ",")
                          : BadNumberMessage("Поле \"Фиксированая плотность (кг/м³)\"", e.text)));
    delete messageBox();
    // The polls go on; the device's value comes back into the box, nothing is written.
    ASSERT_TRUE(poll());
    EXPECT_EQ(s->LE_Plotnost->text(), shown);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(Frames(from, 0x02).isEmpty());
    EXPECT_EQ(sim->device().RWFloat(RW_Plotnost_FIX), before);
    EXPECT_EQ(messageBox(), nullptr);
  }
}

// ---- the thermometer and zero tabs: four point fields each ----

TEST_F(BadInput, TwoPointFields) {
  struct TTab {
    const char* what;
    QLineEdit* pts[4];
    QLineEdit* lastRead;  // filled by the last answer of a save
    QAbstractButton* save;
    uint16_t adr;
    const char* where[4];  // how the message names each field
  };
  const TTab tabs[] = {
      {"thermometer", {Termo().Edit_T_20, Termo().Edit_T_ADC_20, Termo().Edit_T_60, Termo().Edit_T_ADC_60},
       Termo().Edit_T_B, Termo().Button_save_Kf_termo, RW_Termo_Adr,
       {"Точка ~ 20 °C, столбец \"Температура (°C)\"", "Точка ~ 20 °C, столбец \"Коды АЦП\"",
        "Точка ~ 60 °C, столбец \"Температура (°C)\"", "Точка ~ 60 °C, столбец \"Коды АЦП\""}},
      {"zero", {Zero().Edit_0_T_20, Zero().Edit_0_T_ns_20, Zero().Edit_0_T_60, Zero().Edit_0_T_ns_60},
       Zero().Edit_0_T_B, Zero().Button_save_0_Kf_termo, RW_0_Termo_Adr,
       {"Точка ~ 20 °C, столбец \"Температура (°C)\"", "Точка ~ 20 °C, столбец \"Δt (нс)\"",
        "Точка ~ 60 °C, столбец \"Температура (°C)\"", "Точка ~ 60 °C, столбец \"Δt (нс)\""}},
  };
  for (const TTab& t : tabs) {
    SCOPED_TRACE(t.what);
    for (const TEntry& e : kEntries) {
      SCOPED_TRACE(Name(e));
      if (e.value) {
        // All four fields at once; each holds the value in the device.
        for (QLineEdit* f : t.pts) f->setText(T(e.text));
        t.save->click();
        ASSERT_TRUE(Drain());
        EXPECT_EQ(Message(), nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(sim->device().RWFloat(t.adr + 2 * i), *e.value) << i;
        ASSERT_TRUE(Wait([&] { return !t.lastRead->text().isEmpty(); }));  // the read-back is in
        continue;
      }
      for (int bad = 0; bad < 4; ++bad) {
        for (int i = 0; i < 4; ++i) t.pts[i]->setText(i == bad ? T(e.text) : QString::number(i + 1));
        const int from = written.size();
        t.save->click();
        ExpectRefused(QString::fromStdString(BadNumberMessage(t.where[bad], T(e.text).toStdString())), from);
        EXPECT_EQ(t.pts[bad]->text(), T(e.text)) << "the entry stays for correction";
      }
    }
  }
}

// ---- the flow tab: Q Max, 13 references and 13 Δt ----

TEST_F(BadInput, FlowTableFields) {
  QLineEdit* fields[27];
  Flow().AllFields(fields);
  const auto fieldOf = [](int i) -> TRashodField {
    if (i == 0) return {TRashodColumn::QMax};
    return {i <= 13 ? TRashodColumn::Etalon : TRashodColumn::Pribor, (i - 1) % 13 + 1};
  };
  const auto label = [&](int i) { return i == 0 ? std::string() : S(Flow().Label_Q_P[(i - 1) % 13]->text()); };
  // The coefficients come from the device; the curve button needs them.
  Flow().Button_read_Rashod_KfClick();
  ASSERT_TRUE(Wait([&] { return !Flow().Edit_Rashod_D->text().isEmpty(); }));
  ASSERT_TRUE(Wait([&] { return Flow().Button_save_Rashod_Kf->isEnabled(); }));  // the read is through

  for (const TEntry& e : kEntries) {
    SCOPED_TRACE(Name(e));
    const bool empty = e.text[0] == '\0';
    if (e.value || empty) {
      // All 27 fields at once; an empty field is saved as 0.
      const float want = e.value.value_or(0.0f);
      // Q Max is a magnitude: a negative one is refused on its own (test_meter_values).
      const bool negative = want < 0;
      for (QLineEdit* f : fields) f->setText(T(e.text));
      if (negative) fields[0]->setText(QStringLiteral("1000"));
      Flow().Button_save_Rashod_Kf->click();
      if (empty) {  // the engineer is asked before empty fields become zeros
        ASSERT_NE(Message(), nullptr);
        Message()->button(QMessageBox::Ok)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
      ASSERT_TRUE(Drain());
      EXPECT_EQ(Message(), nullptr) << S(MessageText());
      EXPECT_EQ(sim->device().RWFloat(21), negative ? 1000.0f : want) << "Q Max";
      for (int k = 0; k < 13; ++k) {
        EXPECT_EQ(sim->device().RWFloat(23 + 2 * k), want) << "reference " << k + 1;
        EXPECT_EQ(sim->device().RWFloat(49 + 2 * k), want) << "dt " << k + 1;
      }
      ASSERT_TRUE(Wait([&] { return !fields[26]->text().isEmpty(); }));  // the read-back
      if (!empty) continue;
    }
    for (int bad = 0; bad < 27; ++bad) {
      for (int i = 0; i < 27; ++i) fields[i]->setText(i == bad ? T(e.text) : QStringLiteral("1"));
      const int from = written.size();
      const QString curveMessage = QString::fromStdString(RashodBadFieldMessage(fieldOf(bad), label(bad), e.text));
      if (!empty) {
        Flow().Button_save_Rashod_Kf->click();
        ExpectRefused(curveMessage, from);
        EXPECT_EQ(fields[bad]->text(), T(e.text)) << "the entry stays for correction";
      }
      // The curve takes the same fields and no curve window opens on a bad one.
      Flow().Button_Show_Curve->click();
      ExpectRefused(curveMessage, from);
      EXPECT_TRUE(win->findChildren<TForm_Show_Curve*>().isEmpty());
    }
  }
}

// ---- the mirror fill: the zero point's Δt and the half it copies from ----

TEST_F(BadInput, MirrorFillSources) {
  struct TWay {
    const char* what;
    const char* button;
    int from, to;  // source and target points of the first mirrored pair (1-based)
  };
  const TWay ways[] = {{"forward from reverse", "Button_No", 1, 13}, {"reverse from forward", "Button_Yes", 13, 1}};
  const auto fill = [&](const char* button) {
    Flow().N1->trigger();
    auto* dlg = Flow().findChild<QDialog*>("Dialog_MirrorFill");
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QPushButton*>(button)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  for (const TWay& w : ways) {
    SCOPED_TRACE(w.what);
    const int step = w.from < w.to ? 1 : -1;
    // Sources: the zero point's Δt, then the six references and six Δt of one half.
    std::vector<QLineEdit*> sources{Flow().Edit_Q_Pribor[6]};
    for (int i = 0; i < 6; ++i) sources.push_back(Flow().Edit_Q_Etalon[w.from - 1 + step * i]);
    for (int i = 0; i < 6; ++i) sources.push_back(Flow().Edit_Q_Pribor[w.from - 1 + step * i]);
    for (const TEntry& e : kEntries) {
      SCOPED_TRACE(Name(e));
      if (e.value) {
        for (QLineEdit* f : sources) f->setText(T(e.text));
        fill(w.button);
        EXPECT_EQ(Message(), nullptr) << S(MessageText());
        // reference -> -reference and Δt -> 2·Z − Δt, the zero point Z in single
        // precision as the device holds it, the sources at full precision.
        const double v = *ParseDecimalExact(e.text), z = double(*e.value);
        for (int i = 0; i < 6; ++i) {
          const int k = w.to - 1 - step * i;
          const auto et = ParseDecimalExact(S(Flow().Edit_Q_Etalon[k]->text()));
          const auto pr = ParseDecimalExact(S(Flow().Edit_Q_Pribor[k]->text()));
          ASSERT_TRUE(et && pr) << k + 1;
          EXPECT_NEAR(*et, -v, 1e-12 * std::fabs(v)) << k + 1;
          EXPECT_NEAR(*pr, 2 * z - v, 1e-12 * std::fabs(2 * z - v)) << k + 1;
        }
        continue;
      }
      // The refusal names the field as the tab's other refusals do: point, label, column.
      for (size_t j = 0; j < sources.size(); ++j) {
        QLineEdit* bad = sources[j];
        for (QLineEdit* f : sources) f->setText(f == bad ? T(e.text) : QStringLiteral("1"));
        const int point = j == 0 ? 7 : w.from + step * int((j - 1) % 6);
        const TRashodField field{j >= 1 && j <= 6 ? TRashodColumn::Etalon : TRashodColumn::Pribor, point};
        const std::string label = S(Flow().Label_Q_P[point - 1]->text());
        const int from = written.size();
        fill(w.button);
        ExpectRefused(QString::fromStdString(RashodBadFieldMessage(field, label, e.text)), from);
      }
    }
  }
}

// ---- the verification tab: Q Max, the grid's reference and device cells ----

TEST_F(BadInput, VerificationQMaxAndGridCells) {
  TTabPoverka& c = Check();
  const auto recalc = [&](const QString& message) {
    const int from = written.size();
    c.BT_RecalcClick();
    if (message.isEmpty()) {
      EXPECT_EQ(Message(), nullptr) << S(MessageText());
      ASSERT_TRUE(Drain());
      EXPECT_EQ(written.size(), from);
    } else {
      ExpectRefused(message, from);
    }
  };
  const auto clearGrid = [&] {
    for (int r = 1; r < TTabPoverka::kRowCount; ++r)
      for (int col = 1; col < TTabPoverka::kColCount; ++col) c.SetCell(col, r, QString());
  };

  // Q Max, with one good row to compute.
  for (const TEntry& e : kEntries) {
    SCOPED_TRACE("Q Max " + Name(e));
    clearGrid();
    c.SetCell(1, 1, QStringLiteral("100"));
    c.SetCell(2, 1, QStringLiteral("101"));
    c.Edit_Poverka_Q_Max->setText(T(e.text));
    recalc(e.value ? QString() : QStringLiteral("Правильно введите значение \"Q Max\"."));
    EXPECT_EQ(c.Cell(4, 1).isEmpty(), !e.value) << "errors only with a good Q Max";
  }

  // Every reference and device cell of the 15 rows, the other cell of the row good.
  c.Edit_Poverka_Q_Max->setText(QStringLiteral("1000"));
  for (const TEntry& e : kEntries) {
    SCOPED_TRACE("cell " + Name(e));
    for (int r = 1; r < TTabPoverka::kRowCount; ++r) {
      for (int col : {1, 2}) {
        clearGrid();
        c.SetCell(col, r, T(e.text));
        c.SetCell(3 - col, r, QStringLiteral("100"));
        const QString message = QStringLiteral("В строке № %1, столбец \"%2\" не число!")
                                    .arg(r)
                                    .arg(col == 1 ? QStringLiteral("Эталон") : QStringLiteral("Прибор"));
        recalc(e.value ? QString() : message);
        if (e.value) {
          EXPECT_FALSE(c.Cell(4, r).isEmpty()) << r << "," << col;
          // The entry is kept, rewritten in the window's separator.
          EXPECT_EQ(ParseDecimal(S(c.Cell(col, r))), e.value) << r << "," << col;
        }
      }
    }
  }
}

// ---- the add-row dialog's reference flow ----

TEST_F(BadInput, AddRowDialogReference) {
  TTabPoverka& c = Check();
  for (const TEntry& e : kEntries) {
    SCOPED_TRACE(Name(e));
    c.ComboBox1->setCurrentIndex(0);  // an added point moves it on
    for (int col = 1; col < TTabPoverka::kColCount; ++col) c.SetCell(col, 1, QString());  // no overwrite question
    c.BT_export_to_StringGrid->click();
    auto* dlg = win->findChild<TForm_dialog_add_row*>();
    ASSERT_NE(dlg, nullptr);
    dlg->LE_Etalon->setText(T(e.text));
    const int from = written.size();
    dlg->Button_OK->click();
    if (e.value) {
      EXPECT_EQ(Message(), nullptr) << S(MessageText());
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(win->findChild<TForm_dialog_add_row*>(), nullptr);
      EXPECT_EQ(ParseDecimal(S(c.Cell(1, 1))), e.value) << S(c.Cell(1, 1));
      continue;
    }
    ExpectRefused(e.text[0] ? QStringLiteral("Ошибка: Значение параметра \"Эталон\" не число!")
                            : QStringLiteral("Ошибка: введите эталонный расход!"),
                  from);
    EXPECT_TRUE(dlg->isVisible()) << "the dialog stays for correction";
    dlg->Button_Cancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(c.Cell(1, 1).isEmpty());
  }
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
