// The flow calibration tab on the simulated meter.
#include <QAbstractAxis>
#include <QChart>
#include <QDialog>
#include <QMenu>
#include <QPushButton>

#include "DeviceOp.h"
#include "FormShowCurve.h"
#include "KalibrFixture.h"
#include "WholeTexts.h"
#include "LiveChart.h"
#include "NumberText.h"
#include "TabPoverka.h"
#include "TabRashod.h"

namespace dravo::test {
namespace {

// Turns a built frame into the type in which the fixture records what was written, so the two can
// be compared directly.
QByteArray Q(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())); }

// The fractions of the 13 points.
const float kF[13] = {-1, -0.75f, -0.45f, -0.25f, -0.1f, -0.05f, 0, 0.05f, 0.1f, 0.25f, 0.45f, 0.75f, 1};

// Gives access to both flow tabs, since a read here also fills the verification tab's Q Max. The
// tests watch the fields, the recorded frames and the simulated device's registers.
struct RashodTab : KalibrFixture {
  TTabRashod& T() const { return *win->TabSheet_Rashod; }
  TTabPoverka& P() const { return *win->TabSheet_Poverka; }
  // A decimal text with the window's separator.
  QString D(QString s) const { return s.replace(QLatin1Char(','), win->Dec()); }
  void DropMessages() {
    while (QMessageBox* m = Message()) delete m;
  }
  // Counts every curve window still owned by the main window, whether or not it is visible.
  QList<TForm_Show_Curve*> Curves() const { return win->findChildren<TForm_Show_Curve*>(); }
  // Fills the table fields with numbers, "." and "," mixed.
  void FillTable() {
    // The device column is 20 times the fraction plus 0.5, so all points lie on one straight line.
    // A save of this table raises no question about points off the curve.
    T().Edit_Q_Max->setText(QStringLiteral("1000"));
    for (int k = 0; k < 13; ++k) {
      T().Edit_Q_Etalon[k]->setText(QString::number(1000 * kF[k]));
      // Odd indexes get a comma and even ones a point, so each full table exercises both
      // separators.
      T().Edit_Q_Pribor[k]->setText(QString::number(20 * kF[k] + 0.5, 'f', 2).replace('.', k % 2 ? ',' : '.'));
    }
  }
  // Q Max is at index 0, then come pairs: the reference of point k at 1 + 2k and its device value
  // at 2 + 2k, with k counted from 0.
  QStringList TableTexts() const {
    QStringList t{T().Edit_Q_Max->text()};
    for (int k = 0; k < 13; ++k) t << T().Edit_Q_Etalon[k]->text() << T().Edit_Q_Pribor[k]->text();
    return t;
  }
};

TEST_F(RashodTab, OpensWithPercentLabelsAndNamedControls) {
  const char* want[13] = {"-100%", "-75%", "-45%", "-25%", "-10%", "-5%", "0%",
                          "5%",    "10%",  "25%",  "45%",  "75%",  "100%"};
  for (int k = 0; k < 13; ++k) {
    // Object names count from 1 and the arrays from 0. Looking each control up by name catches two
    // fields that were swapped.
    const QString n = QString::number(k + 1);
    EXPECT_EQ(T().Label_Q_P[k]->text(), want[k]);
    EXPECT_EQ(win->findChild<QLabel*>("Label_Q_P_" + n), T().Label_Q_P[k]);
    EXPECT_EQ(win->findChild<QLineEdit*>("Edit_Q_Etalon_" + n), T().Edit_Q_Etalon[k]);
    EXPECT_EQ(win->findChild<QLineEdit*>("Edit_Q_Pribor_" + n), T().Edit_Q_Pribor[k]);
  }
  EXPECT_TRUE(T().Edit_Rashod_A->isReadOnly());
  EXPECT_TRUE(T().Label_Note->font().italic());
  EXPECT_EQ(T().Label_Note->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(RashodTab, ReadEmptiesThenFillsFieldsLabelsAndVerificationQMax) {
  auto& dev = sim->device();
  // Register 21 holds Q Max, 23 onwards the 13 references and 49 onwards the 13 device values. A
  // float takes two registers, hence the step of 2.
  dev.SetRWFloat(21, 1000);
  for (int k = 0; k < 13; ++k) {
    dev.SetRWFloat(23 + 2 * k, 1000 * kF[k] + 0.5f);
    dev.SetRWFloat(49 + 2 * k, 20 * kF[k] + 0.25f);
  }
  const float kf[4] = {1.5f, -2.25f, 0.125f, 3};
  for (int i = 0; i < 4; ++i) {
    // The four coefficients sit in R registers 36 to 43. Both halves of each float are pinned.
    dev.SetRFloat(36 + 2 * i, kf[i]);
    dev.PinR(36 + 2 * i);
    dev.PinR(37 + 2 * i);
  }
  FillTable();
  // Text that no read could produce shows whether the old content was really removed.
  P().Edit_Poverka_Q_Max->setText("junk");
  T().Edit_Rashod_A->setText("junk");
  const int from = written.size();

  T().Button_read_Rashod_Kf->click();
  // Checked straight after the click, before an answer can arrive. Emptying the fields first keeps
  // old numbers from being taken for the meter's.
  EXPECT_TRUE(P().Edit_Poverka_Q_Max->text().isEmpty());
  EXPECT_TRUE(T().Edit_Rashod_A->text().isEmpty());
  for (const QString& t : TableTexts()) EXPECT_TRUE(t.isEmpty());

  // Table and coefficients come in two separate answers, so one field of each has to be filled
  // before the checks below make sense.
  ASSERT_TRUE(Wait([&] { return !T().Edit_Q_Max->text().isEmpty() && !T().Edit_Rashod_D->text().isEmpty(); }));
  // One request per block: 8 registers for the four coefficients and 54 for Q Max with the 26
  // table values (27 floats).
  EXPECT_EQ(Frames(from, 0x00), QList<QByteArray>{Q(FrameRead(Fn::ReadR, 36, 8))});
  EXPECT_EQ(Frames(from, 0x01), QList<QByteArray>{Q(FrameRead(Fn::ReadRW, 21, 54))});
  EXPECT_EQ(T().Edit_Q_Max->text(), "1000");
  EXPECT_EQ(P().Edit_Poverka_Q_Max->text(), "1000");
  for (int k = 0; k < 13; ++k) {
    // The mask shows up to three decimals and drops trailing zeros: the first reference, -1000 +
    // 0.5, appears as "-999,5".
    EXPECT_EQ(T().Edit_Q_Etalon[k]->text().toStdString(), FormatMask(1000 * kF[k] + 0.5f, "##0.###", ",")) << k;
    EXPECT_EQ(T().Edit_Q_Pribor[k]->text().toStdString(), FormatMask(20 * kF[k] + 0.25f, "##0.###", ",")) << k;
  }
  EXPECT_EQ(T().Label_Q_P[0]->text(), "-1000 кг/ч");
  // A label is the point's fraction times Q Max: -0.45 × 1000 = -450.
  EXPECT_EQ(T().Label_Q_P[2]->text(), "-450 кг/ч");
  EXPECT_EQ(T().Label_Q_P[6]->text(), "0 кг/ч");
  EXPECT_EQ(T().Label_Q_P[12]->text(), "1000 кг/ч");
  EXPECT_EQ(T().Edit_Rashod_A->text(), "1,5");
  EXPECT_EQ(T().Edit_Rashod_B->text(), "-2,25");
  EXPECT_EQ(T().Edit_Rashod_C->text(), "0,125");
  EXPECT_EQ(T().Edit_Rashod_D->text(), "3");

  // Q Max 0 in the device: back to percentages.
  dev.SetRWFloat(21, 0);
  // The click empties Q Max again, so the wait below ends on the new "0" and not on the old 1000.
  // With a zero Q Max each label would read 0 kg/h, so the percentages return.
  T().Button_read_Rashod_Kf->click();
  ASSERT_TRUE(Wait([&] { return !T().Edit_Q_Max->text().isEmpty(); }));
  EXPECT_EQ(T().Label_Q_P[0]->text(), "-100%");
  EXPECT_EQ(T().Label_Q_P[6]->text(), "0%");
}

// Without a meter «Прочитать» has nothing to put in the fields: the typed table stays.
TEST_F(RashodTab, ReadWithoutAMeterKeepsTheTypedTable) {
  FillTable();
  P().Edit_Poverka_Q_Max->setText("1000");
  // The texts are noted before the cable is pulled. The check right after the click would catch
  // fields that were emptied before the port was found to be missing.
  const QStringList typed = TableTexts();
  sim->Unplug();
  dm->ClosePort();
  T().Button_read_Rashod_Kf->click();
  EXPECT_EQ(TableTexts(), typed);
  EXPECT_EQ(P().Edit_Poverka_Q_Max->text(), "1000");
  EXPECT_TRUE(T().Op->ResultText().contains(QStringLiteral("не найден")));
}

TEST_F(RashodTab, SaveSendsSevenPacedBlocksThenReadsBack) {
  FillTable();
  T().Edit_Q_Etalon[3]->clear();                 // empty: sent as 0
  T().Edit_Q_Pribor[12]->setText("  ");          // blank: sent as 0
  T().Edit_Q_Etalon[8]->setText("12.5");         // "." and "," both taken
  T().Edit_Q_Pribor[9]->setText("-3,75");
  float et[13], pr[13];
  for (int k = 0; k < 13; ++k) {
    et[k] = 1000 * kF[k];
    // The expected value goes through the same two-decimal text as the field, so both sides round
    // alike and can be compared exactly.
    pr[k] = QString::number(20 * kF[k] + 0.5, 'f', 2).toFloat();
  }
  et[3] = 0;
  pr[12] = 0;
  et[8] = 12.5f;
  pr[9] = -3.75f;
  const int from = written.size();

  T().Button_save_Rashod_Kf->click();
  // Two empty fields: the engineer is asked first.
  ASSERT_NE(Message(), nullptr);
  // Both the cleared field and the one holding just spaces are counted as empty.
  EXPECT_EQ(Message()->text(), "2 пустых поля будут записаны как 0. Продолжить?");
  EXPECT_EQ(Message()->defaultButton(), Message()->button(QMessageBox::No)) << "Enter does not write zeros";
  EXPECT_EQ(Message()->icon(), QMessageBox::Warning);
  Message()->button(QMessageBox::Ok)->click();
  // The answered box has to be deleted first, or Message() below could return it instead of the
  // second question.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The zeros and the odd entries stand out of the others' curve (more than three: the
  // three worst are named): asked again, Нет the default.
  ASSERT_NE(Message(), nullptr);
  // Points 4, 9, 10 and 13 were altered, and the message names three of them, in the order of
  // their numbers. The labels still show percentages because typing Q Max does not recalculate
  // them.
  EXPECT_TRUE(Message()->text().startsWith(QStringLiteral("Точки 4 (-25%), 10 (25%), 13 (100%) заметно отходят")))
      << Message()->text().toStdString();
  EXPECT_EQ(Message()->defaultButton(), Message()->button(QMessageBox::No));
  Message()->button(QMessageBox::Yes)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const QString& t : TableTexts()) EXPECT_TRUE(t.isEmpty());  // until the read-back
  ASSERT_TRUE(Drain());

  // The 27 values fill six blocks of four and leave three over. The seventh block starts at 67,
  // not 69, and sends pr[9] a second time to stay four floats long.
  const QList<QByteArray> want{
      Q(FrameWrite4Float(21, 1000, et[0], et[1], et[2])),   Q(FrameWrite4Float(29, et[3], et[4], et[5], et[6])),
      Q(FrameWrite4Float(37, et[7], et[8], et[9], et[10])), Q(FrameWrite4Float(45, et[11], et[12], pr[0], pr[1])),
      Q(FrameWrite4Float(53, pr[2], pr[3], pr[4], pr[5])),  Q(FrameWrite4Float(61, pr[6], pr[7], pr[8], pr[9])),
      Q(FrameWrite4Float(67, pr[9], pr[10], pr[11], pr[12])),
  };
  EXPECT_EQ(Frames(from, 0x02), want);
  // A read of what the meter held (for the history) first; the read-back after the last block.
  ASSERT_EQ(written.size() - from, 10);
  EXPECT_EQ(written[from], Q(FrameRead(Fn::ReadRW, 21, 54)));
  EXPECT_EQ(written[from + 8], Q(FrameRead(Fn::ReadR, 36, 8)));
  EXPECT_EQ(written[from + 9], Q(FrameRead(Fn::ReadRW, 21, 54)));
  for (int k = 0; k < 13; ++k) {
    // Looks into the simulated device itself, which shows that the blocks landed at the right
    // registers and not just that they were sent.
    EXPECT_EQ(sim->device().RWFloat(23 + 2 * k), et[k]) << k;
    EXPECT_EQ(sim->device().RWFloat(49 + 2 * k), pr[k]) << k;
  }
  // The last device value is the end of the table block, and its "0" is text as well, so the wait
  // ends once the read-back has filled the fields.
  ASSERT_TRUE(Wait([&] { return !T().Edit_Q_Pribor[12]->text().isEmpty(); }));
  EXPECT_EQ(T().Edit_Q_Max->text(), "1000");
  EXPECT_EQ(T().Edit_Q_Etalon[8]->text(), "12,5");
  EXPECT_EQ(T().Edit_Q_Etalon[3]->text(), "0");
}

// The last average taken twice into rows 12 and 13: the save names both and waits for
// the operator; Нет sends nothing, Да writes the table as typed.
TEST_F(RashodTab, SaveOfATableWithPointsOffTheCurveAsksFirst) {
  // Points 12 and 13 both hold 998.7 and 7.251. At point 12 the reference should be near 750, and
  // at point 13 the neighbours suggest a larger device value, so both leave the curve.
  const char* et[13] = {"-1000", "-748,6", "-451,2", "-249,7", "-100,4", "-50,3", "0",
                        "50,2", "99,8", "251,1", "449,5", "998,7", "998,7"};
  const char* pr[13] = {"-7,875", "-5,387", "-2,43", "-0,42", "1,071", "1,572", "2,075",
                        "2,577", "3,073", "4,587", "6,571", "7,251", "7,251"};
  T().Edit_Q_Max->setText("1000");
  // Setting the Q Max text leaves the labels in percent. This call turns them into flow values,
  // and the question quotes them: 0.75 × 1000 gives "750 кг/ч".
  T().Calc_Points_Rashod(1000);
  for (int k = 0; k < 13; ++k) T().Edit_Q_Etalon[k]->setText(et[k]), T().Edit_Q_Pribor[k]->setText(pr[k]);
  const int from = written.size();
  // The refusal comes first. It must keep the entries, because the second pass saves the same
  // table without typing it again.
  for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    T().Button_save_Rashod_Kf->click();
    ASSERT_NE(Message(), nullptr);
    EXPECT_EQ(Message()->text(), QStringLiteral("Точки 12 (750 кг/ч), 13 (1000 кг/ч) заметно отходят от кривой остальных "
                                                "точек: возможно, ошибка ввода (см. «Предпросмотр»). Записать таблицу в прибор?"));
    Message()->button(answer)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(Drain());
    if (answer == QMessageBox::No) EXPECT_EQ(written.size(), from) << "nothing sent";
  }
  // Seven writes over both passes: all of them belong to the accepted one.
  EXPECT_EQ(Frames(from, 0x02).size(), 7);
  EXPECT_EQ(sim->device().RWFloat(23 + 2 * 11), 998.7f);
}

TEST_F(RashodTab, EntriesComeBackWhenTheLinkFailsDuringTheSave) {
  // Older requests are finished first, so the broken link hits the blocks of this save.
  Drain();
  FillTable();
  const QStringList typed = TableTexts();
  // The table is full and lies on one line, so neither question comes up and the blocks are queued
  // at once.
  T().Button_save_Rashod_KfClick();
  EXPECT_TRUE(T().Edit_Q_Max->text().isEmpty()) << "cleared for the read-back";
  sim->Unplug();  // the cable goes while the blocks are on their way
  // The fields are empty at this point and the meter can no longer answer. Text can come back only
  // from the copy that the save kept.
  ASSERT_TRUE(Wait([&] { return !T().Edit_Q_Max->text().isEmpty(); }));
  EXPECT_EQ(TableTexts(), typed);
}

TEST_F(RashodTab, SaveSequencePausesEachBlockAndCountsOnlyReads) {
  float et[13], pr[13];
  for (int k = 0; k < 13; ++k) et[k] = pr[k] = float(k);
  // The sequence can be built without a device or a window, so its pauses and flags are read
  // directly.
  const auto seq = TTabRashod::SaveSequence(1, et, pr);
  ASSERT_EQ(seq.size(), 9u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(seq.requests()[i].pauseAfterMs, 150) << i;
    EXPECT_FALSE(seq.requests()[i].countTx) << i;
  }
  // The two read-backs follow the writes with the ordinary pause and count as sent requests, which
  // the writes do not.
  for (int i = 7; i < 9; ++i) {
    EXPECT_EQ(seq.requests()[i].pauseAfterMs, 50) << i;
    EXPECT_TRUE(seq.requests()[i].countTx) << i;
  }
}

TEST_F(RashodTab, SaveWithABadFieldSendsNothingAndKeepsTheEntries) {
  // A case names either a single field or an array with index k, and the other member pointer is
  // null. The position in the message is k + 1.
  struct Case {
    QLineEdit* TTabRashod::*single;
    QLineEdit* (TTabRashod::*array)[13];
    int k;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, &TTabRashod::Edit_Q_Etalon, 8, "abc",
       "Точка 9 (10%), столбец \"Проливная (кг/ч)\": значение 'abc' не является числом!"},
      {nullptr, &TTabRashod::Edit_Q_Pribor, 0, "1,2.3",
       "Точка 1 (-100%), столбец \"Δt (нс)\": значение '1,2.3' не является числом!"},
      {&TTabRashod::Edit_Q_Max, nullptr, 0, "1 000", "Поле \"Q Max (кг/ч)\": значение '1 000' не является числом!"},
  };
  for (const auto& c : cases) {
    FillTable();
    // An empty field is added on purpose: the question about zeros comes before the check for
    // numbers, and agreeing to it must not let the bad field through.
    T().Edit_Q_Etalon[5]->clear();
    QLineEdit* bad = c.single ? T().*c.single : (T().*c.array)[c.k];
    bad->setText(c.text);
    QStringList before = TableTexts();
    before[1 + 2 * 5] = "0";  // an empty field still becomes "0"
    const int from = written.size();

    T().Button_save_Rashod_Kf->click();
    ASSERT_NE(Message(), nullptr) << "the empty field is asked about first";
    Message()->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(Drain());
    ASSERT_NE(Message(), nullptr) << c.text;
    EXPECT_EQ(Message()->text(), c.message);
    EXPECT_EQ(Message()->icon(), QMessageBox::Warning) << "an error box carries its sign";
    // All fields have to be checked before the first block goes out. A stop halfway would leave
    // the meter with a mix of old and new points.
    EXPECT_EQ(written.size(), from) << c.text;
    EXPECT_TRUE(dm->PortOpen());
    EXPECT_EQ(TableTexts(), before);
    DropMessages();
  }
}

TEST_F(RashodTab, MirrorFillBothWaysAboutTheZeroPoint) {
  // Opens the dialog through the menu action, presses the named button or closes the window when
  // the name is null, then checks that the dialog was destroyed. Each call starts with no dialog
  // left over.
  const auto answer = [&](const char* button) {
    T().N1->trigger();  // returns at once: the dialog does not block
    auto* dlg = T().findChild<QDialog*>("Dialog_MirrorFill");
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), "Подтверждение");
    EXPECT_TRUE(test::CutTexts(dlg).isEmpty()) << test::CutTexts(dlg).join(u'\n').toStdString();
    if (button) dlg->findChild<QPushButton*>(button)->click();
    else dlg->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(T().findChild<QDialog*>("Dialog_MirrorFill"), nullptr);
  };
  // The sources mix "." and "," because mirroring has to read both. Its results are written with
  // the window's separator.
  const QStringList revEt{"-1000", "-750", "-450", "-250", "-100", "-50"};
  const QStringList revPr{"-20", "-15.5", "-9", "-5", "-2", "-1"};
  const QStringList fwdEt{"50", "100", "250", "450", "750", "1000"};     // points 8 … 13
  const QStringList fwdPr{"1", "2", "5", "9", "15,25", "20"};
  const auto setTable = [&] {
    for (int i = 0; i < 6; ++i) {
      T().Edit_Q_Etalon[i]->setText(revEt[i]);
      T().Edit_Q_Pribor[i]->setText(revPr[i]);
      T().Edit_Q_Etalon[7 + i]->setText(fwdEt[i]);
      T().Edit_Q_Pribor[7 + i]->setText(fwdPr[i]);
    }
    T().Edit_Q_Etalon[6]->setText("0");
    T().Edit_Q_Max->setText("1000");
  };

  // "Прямой расход по обратному", zero point 0,5: Δt 13 = 2·0,5 − (−20).
  setTable();
  T().Edit_Q_Pribor[6]->setText("0,5");
  answer("Button_No");
  // The reference changes sign, and the device value is reflected about the zero point's: 2 · 0.5
  // - (-15.5) = 16.5 for point 12. Point i pairs with point 14 - i, so the targets are filled from
  // the outer end inwards.
  const QStringList wantEt{"1000", "750", "450", "250", "100", "50"};  // points 13 … 8
  const QStringList wantPr{"21", D("16,5"), "10", "6", "3", "2"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(T().Edit_Q_Etalon[12 - i]->text(), wantEt[i]) << i;
    EXPECT_EQ(T().Edit_Q_Pribor[12 - i]->text(), wantPr[i]) << i;
    EXPECT_EQ(T().Edit_Q_Etalon[i]->text(), revEt[i]);  // sources stay
  }
  EXPECT_EQ(T().Edit_Q_Pribor[6]->text(), "0,5");
  EXPECT_EQ(T().Edit_Q_Max->text(), "1000");

  // "Обратный расход по прямому", zero point 1.25: Δt 1 = 2,5 − 20.
  setTable();
  T().Edit_Q_Pribor[6]->setText("1.25");
  answer("Button_Yes");
  const QStringList wantEt2{"-50", "-100", "-250", "-450", "-750", "-1000"};  // points 6 … 1
  // Here 2 · 1.25 = 2.5 is the base: 2.5 - 1 = 1.5 for point 6 and 2.5 - 15.25 = -12.75 for point
  // 2.
  const QStringList wantPr2{D("1,5"), D("0,5"), D("-2,5"), D("-6,5"), D("-12,75"), D("-17,5")};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(T().Edit_Q_Etalon[5 - i]->text(), wantEt2[i]) << i;
    EXPECT_EQ(T().Edit_Q_Pribor[5 - i]->text(), wantPr2[i]) << i;
  }
  EXPECT_EQ(T().Edit_Q_Pribor[6]->text(), "1.25");

  // Cancel, or the dialog closed: nothing changes.
  setTable();
  // The table was just refilled, so any field changed by cancelling or closing would show up in
  // the comparison.
  const QStringList before = TableTexts();
  answer("Button_Cancel");
  answer(nullptr);
  EXPECT_EQ(TableTexts(), before);
  EXPECT_EQ(Message(), nullptr);

  // A source that is not a number: refused naming its field, targets before it filled.
  T().Edit_Q_Pribor[6]->setText("0");
  T().Edit_Q_Pribor[2]->setText("x");
  answer("Button_No");
  ASSERT_NE(Message(), nullptr);
  // The message takes the point's name from its current label, so the test reads the label instead
  // of assuming percent or kg/h.
  EXPECT_EQ(Message()->text(), QStringLiteral("Точка 3 (%1), столбец \"Δt (нс)\": значение 'x' не является числом!")
                                   .arg(T().Label_Q_P[2]->text()));
  EXPECT_EQ(T().Edit_Q_Pribor[12]->text(), "20");       // Δt 1 mirrored before the stop
  EXPECT_EQ(T().Edit_Q_Pribor[10]->text(), fwdPr[3]);   // Δt 11 untouched
}

TEST_F(RashodTab, LiveSamplesAndAveragesFollowTheTwoFlags) {
  win->Timer_1->stop();  // only the records handed in below
  // Two kinds of record pass through the same handler. This one is a live sample with type_Q_Ns
  // set, and the second carries the averages and the time.
  TQ_kalibr_Rashod live;
  live.type_Q_Ns = true;
  live.Q_Ns_float = 1.25f;
  live.Q_Ns_str = "1,250";
  live.Q_Qm_float = 500;
  live.Q_Qm_str = "500,000";
  TQ_kalibr_Rashod avg;
  avg.sred_times_val = "1,2";
  avg.sred_Qm_val = "499,5";
  avg.Time_ms = "15";

  struct Case {
    bool kalibr, poverka;
  };
  // All four combinations are run, because each flag must switch its own tab and leave the other
  // one alone.
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << "kalibr " << c.kalibr << " poverka " << c.poverka);
    win->Opros_Rashod_Kalibr_enable = c.kalibr;
    win->Opros_Rashod_Poverka_enable = c.poverka;
    // Both charts and all eight fields are emptied before each combination. A tab whose flag is
    // off must then still be empty afterwards.
    T().Button_Reset_Q_Rashod_Kalibr->click();
    P().Chart_Rashod_Poverka->Clear(P().Series_Rashod_Poverka);
    for (QLineEdit* e : {T().Edit_Q_Kalibr_Ns, T().Edit_Q_Kalibr_Ns_usred, T().Edit_Q_Kalibr_time, P().Edit_Q_Poverka_Ns,
                         P().Edit_Q_Poverka_Qm, P().Edit_Q_Poverka_Qm_Sred, P().Edit_Q_Poverka_Ns_usred,
                         P().Edit_Q_Poverka_time})
      e->clear();

    win->OnPortRx_Rashod_Kalibr(dm.get(), live);
    win->OnPortRx_Rashod_Kalibr(dm.get(), avg);

    // k and p give the expected text when their tab's flag is on and an empty string otherwise, so
    // one set of checks serves all four combinations.
    const auto k = [&](const char* s) { return QString(c.kalibr ? s : ""); };
    const auto p = [&](const char* s) { return QString(c.poverka ? s : ""); };
    ASSERT_EQ(T().Chart_Rashod_Kalibr->Count(T().Series_Rashod_Kalibr), c.kalibr ? 1u : 0u);
    if (c.kalibr) {
      // The calibration chart plots the sample's Q_Ns_float, while the verification chart below
      // plots Q_Qm_float of the same record.
      EXPECT_EQ(T().Chart_Rashod_Kalibr->Points(T().Series_Rashod_Kalibr)[0].y(), 1.25);
    }
    EXPECT_EQ(T().Edit_Q_Kalibr_Ns->text(), k("1,250"));
    EXPECT_EQ(T().Edit_Q_Kalibr_Ns_usred->text(), k("1,2"));
    EXPECT_EQ(T().Edit_Q_Kalibr_time->text(), k("15"));
    ASSERT_EQ(P().Chart_Rashod_Poverka->Count(P().Series_Rashod_Poverka), c.poverka ? 1u : 0u);
    if (c.poverka) {
      EXPECT_EQ(P().Chart_Rashod_Poverka->Points(P().Series_Rashod_Poverka)[0].y(), 500.0);
    }
    EXPECT_EQ(P().Edit_Q_Poverka_Qm->text(), p("500,000"));
    EXPECT_EQ(P().Edit_Q_Poverka_Ns->text(), p("1,250"));
    EXPECT_EQ(P().Edit_Q_Poverka_Qm_Sred->text(), p("499,5"));
    EXPECT_EQ(P().Edit_Q_Poverka_Ns_usred->text(), p("1,2"));
    EXPECT_EQ(P().Edit_Q_Poverka_time->text(), p("15"));
  }
}

TEST_F(RashodTab, PollingAndAveragingButtons) {
  // The flag is set to flagBefore before the click. Stopping the averaging is tried from both
  // states, because it has to leave the flag as it was rather than force a value.
  struct Case {
    QPushButton* TTabRashod::*button;
    int code;         // 0: sends nothing
    bool flagBefore;
    bool flagAfter;
  };
  const Case cases[] = {
      {&TTabRashod::Button_Start_Rashod_kalibr, 0, false, true},
      {&TTabRashod::Button_Stop_Rashod_kalibr, 0, true, false},
      {&TTabRashod::Button14, CMD_SredStart, false, true},
      {&TTabRashod::Button13, CMD_SredStop, true, true},   // the display keeps updating
      {&TTabRashod::Button13, CMD_SredStop, false, false},
      {&TTabRashod::Button_Reset_Rashod_kalibr, CMD_SredReset, false, false},
  };
  for (const auto& c : cases) {
    win->Opros_Rashod_Kalibr_enable = c.flagBefore;
    const int from = written.size();
    (T().*c.button)->click();
    EXPECT_EQ(win->Opros_Rashod_Kalibr_enable, c.flagAfter) << c.code;
    ASSERT_TRUE(Drain());
    // Code 0 expects an empty list, so a button that merely switches polling must not send a
    // write. The other buttons must send exactly one.
    const QList<QByteArray> want = c.code ? QList<QByteArray>{Q(FrameWriteUint16(1, uint16_t(c.code)))}
                                          : QList<QByteArray>{};
    EXPECT_EQ(Frames(from, 0x02), want) << c.code;
  }
  // With the port closed the start button still switches polling on, and sends nothing.
  win->Opros_Rashod_Kalibr_enable = false;
  sim->Unplug();
  dm->ClosePort();
  // The position is taken after the port was closed, so nothing sent by the table of cases above
  // is counted.
  const int from = written.size();
  T().Button14->click();
  EXPECT_TRUE(win->Opros_Rashod_Kalibr_enable);
  EXPECT_TRUE(Frames(from, 0x02).isEmpty());
}

TEST_F(RashodTab, CopyButtonsAndPopupMenu) {
  struct Case {
    QLineEdit* TTabRashod::*edit;
    QToolButton* TTabRashod::*button;
  };
  const Case cases[] = {{&TTabRashod::Edit_Q_Kalibr_Ns, &TTabRashod::Button_Copy_Q_Rashod_Ns},
                        {&TTabRashod::Edit_Q_Kalibr_Ns_usred, &TTabRashod::Button_Copy_Q_Rashod_Ns_sred},
                        {&TTabRashod::Edit_Q_Kalibr_time, &TTabRashod::Button_Copy_Q_Rashod_Time}};
  int n = 0;
  for (const auto& c : cases) {
    // Each field gets its own text, from "-12,1" to "-12,3". A button wired to the wrong field
    // would copy a different one.
    const QString text = QStringLiteral("-12,%1").arg(++n);
    (T().*c.edit)->setText(text);
    (T().*c.button)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ((T().*c.button)->toolTip(), "Скопировать в буфер");
  }

  QStringList items;
  // A separator has no text of its own, so it is written as "-" to keep its place in the compared
  // list.
  for (QAction* a : T().PopupMenu1->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, QStringList({"Копировать", "Вставить", "Вырезать", "-", "Заполнить зеркально расход"}));
  EXPECT_NE(T().Edit_Q_Max->contextMenuPolicy(), Qt::CustomContextMenu);  // Q Max has no such menu

  QLineEdit* e = T().Edit_Q_Pribor[2];
  e->clear();
  QGuiApplication::clipboard()->setText("7,5");
  // The request decides which field the menu's commands act on, so it has to come before the paste
  // is triggered. The menu opens without blocking, which lets the test go on.
  emit e->customContextMenuRequested(QPoint(2, 2));
  EXPECT_TRUE(T().PopupMenu1->isVisible());
  T().EditPaste1->trigger();
  T().PopupMenu1->hide();
  EXPECT_EQ(e->text(), "7,5");
}

TEST_F(RashodTab, CurveOpensOnValidFieldsOnly) {
  // The curve needs the four coefficients as well as the table. They are set directly here, since
  // the operator cannot type into read-only fields.
  const auto fillAll = [&] {
    FillTable();
    for (QLineEdit* k : {T().Edit_Rashod_A, T().Edit_Rashod_B, T().Edit_Rashod_C, T().Edit_Rashod_D})
      k->setText("0,5");
  };
  // As in the save test, one of the two member pointers is null and k is used with the array.
  struct Case {
    QLineEdit* TTabRashod::*single;
    QLineEdit* (TTabRashod::*array)[13];
    int k;
    const char* text;
    const char* message;
  };
  // An empty field is an error here, while the save offers to write it as 0. The curve is drawn
  // from entered values alone.
  const Case cases[] = {
      {&TTabRashod::Edit_Q_Max, nullptr, 0, "abc", "Поле \"Q Max (кг/ч)\": значение 'abc' не является числом!"},
      {nullptr, &TTabRashod::Edit_Q_Pribor, 4, "", "Точка 5 (-10%), столбец \"Δt (нс)\": значение не задано!"},
      {&TTabRashod::Edit_Rashod_D, nullptr, 0, "", "Коэффициент \"D\": значение не задано!"},
  };
  for (const auto& c : cases) {
    fillAll();
    QLineEdit* bad = c.single ? T().*c.single : (T().*c.array)[c.k];
    bad->setText(c.text);
    const QStringList before = TableTexts();
    const int from = written.size();
    T().Button_Show_Curve->click();
    ASSERT_NE(Message(), nullptr) << c.message;
    EXPECT_EQ(Message()->text(), c.message);
    EXPECT_TRUE(Curves().isEmpty());
    EXPECT_EQ(TableTexts(), before);
    ASSERT_TRUE(Drain());
    // Showing the curve works on the fields and must not ask the meter for anything.
    EXPECT_EQ(written.size(), from);
    DropMessages();
  }

  fillAll();
  T().Button_Show_Curve->click();
  EXPECT_EQ(Message(), nullptr);
  // Exactly one window also confirms that the refused attempts left none behind.
  ASSERT_EQ(Curves().size(), 1);
  TForm_Show_Curve* w = Curves()[0];
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->isWindow());
  EXPECT_FALSE(w->isModal());
  // The window received the fields as numbers: the last device value is 20 · 1 + 0.5 = 20.5.
  EXPECT_EQ(w->Data().Qmax, 1000.f);
  EXPECT_EQ(w->Data().Et[0], -1000.f);
  EXPECT_EQ(w->Data().Pr[12], 20.5f);
  EXPECT_EQ(w->Data().D, 0.5f);
  // Its axes say what they measure.
  QStringList titles;
  for (QAbstractAxis* a : w->Chart_Curve->chart()->axes()) titles << a->titleText();
  // Sorting makes the comparison independent of the order in which the chart lists its axes.
  titles.sort();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Δt (нс)"), QStringLiteral("Расход (кг/ч)")}));
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
