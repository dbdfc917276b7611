// The thermometer tab and the two zero calibration tabs on the simulated meter.
#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <vector>

#include "DeviceOp.h"
#include "KalibrFixture.h"
#include "LiveChart.h"
#include "NumberText.h"
#include "ProtokolUSB.h"
#include "TabTermo.h"
#include "TabZero.h"

using namespace dravo;

namespace {

// The QByteArray constructor copies the bytes, so a temporary such as the result of FrameRead may
// be passed in.
QByteArray Q(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())); }
// Builds the read request a block should cause, byte for byte, so it can be compared with entries
// of written.
QByteArray QRead(const TBlock& b) { return Q(FrameRead(b.fn, b.adr, b.len)); }
QString S(const std::string& s) { return QString::fromStdString(s); }

// One two-point calibration as the tabs show it: the point fields in the order they
// are written, the coefficients, and where they live in the device.
struct TPoints {
  const char* what;
  // Order is T at 20, the second quantity at 20, T at 60, the second quantity at 60. The tests
  // index by it: element i belongs to the float at adr + 2 * i.
  QLineEdit* pts[4];
  QLineEdit* a;
  QLineEdit* b;
  // Start of the written points. A float takes two addresses, so the four points lie at adr, adr +
  // 2, adr + 4 and adr + 6.
  uint16_t adr;
  // The points and the coefficients are separate blocks, read by separate requests. In kf, A is at
  // kf.adr and B at kf.adr + 2.
  TBlock points, kf;
  QAbstractButton* read;
  QAbstractButton* save;
  // Points first, then A and B. Meant for filling or checking a whole tab with one text; a test
  // that must tell points from coefficients uses the members directly.
  std::vector<QLineEdit*> All() const { return {pts[0], pts[1], pts[2], pts[3], a, b}; }
};

// Borrows the three tabs from the main window that the base fixture provides; nothing here owns
// them. Tests click real buttons, let the traffic run with Drain, then compare the frames in
// written, the device registers and the field texts.
struct TabTest : test::KalibrFixture {
  TTabTermo* termo = nullptr;
  TTabZeroFrq* frq = nullptr;
  TTabZeroTemp* zero = nullptr;

  void SetUp() override {
    // Has to come first, since win is dereferenced on the next line.
    KalibrFixture::SetUp();
    win->Timer_1->stop();  // ticks are driven by hand
    termo = win->TabSheet_Termo;
    frq = win->TabSheet_0_Frq;
    zero = win->TabSheet_0_Termo;
    // Lets traffic from start-up finish, so that a position taken in written later is followed by
    // the test's own frames.
    Drain();
  }
  TPoints Termo() const {
    return {"thermometer", {termo->Edit_T_20, termo->Edit_T_ADC_20, termo->Edit_T_60, termo->Edit_T_ADC_60},
            termo->Edit_T_A, termo->Edit_T_B, RW_Termo_Adr, RW_Termo, R_Termo_Kf, termo->Button_read_Kf_termo,
            termo->Button_save_Kf_termo};
  }
  TPoints Zero() const {
    return {"zero", {zero->Edit_0_T_20, zero->Edit_0_T_ns_20, zero->Edit_0_T_60, zero->Edit_0_T_ns_60},
            zero->Edit_0_T_A, zero->Edit_0_T_B, RW_0_Termo_Adr, RW_0_Termo, R_0_Termo_Kf, zero->Button_read_0_Kf_termo,
            zero->Button_save_0_Kf_termo};
  }
  // The frequency tab's eleven fields. Its buttons act on the zero temperature tab's data, so
  // tests fill these with a marker and check that it survives.
  std::vector<QLineEdit*> FrqFields() const {
    return {frq->Edit1, frq->Edit2, frq->Edit3, frq->Edit4, frq->Edit5, frq->Edit6,
            frq->Edit7, frq->Edit8, frq->Edit9, frq->Edit10, frq->Edit11};
  }
  static void SetAll(const std::vector<QLineEdit*>& es, const QString& t) {
    for (QLineEdit* e : es) e->setText(t);
  }
  // True for an empty list. Stops at the first field that differs, without saying which one.
  static bool AllAre(const std::vector<QLineEdit*>& es, const QString& t) {
    for (QLineEdit* e : es)
      if (e->text() != t) return false;
    return true;
  }
  // Formats an expected average with the window's own decimal separator, where other expectations
  // in these tests spell out the comma.
  QString Avg(double v) const { return S(FormatMask(v, "##0.00", win->Dec().toStdString())); }
};

TEST_F(TabTest, SaveWritesThePointsThenReadsThemBack) {
  struct {
    const char* what;
    bool zeroTab;
    // A captureless lambda converts to this plain function pointer. It takes the test as argument
    // because it cannot capture it, and so finds the button when the case runs.
    QAbstractButton* (*button)(TabTest&);
    const char* texts[4];
    // What the typed texts must become in single precision. Both "20.5" and "20,5" give 20.5, and
    // blanks around a number are dropped, as in " 8821 ".
    float values[4];
  } cases[] = {
      {"thermometer, points", false, [](TabTest& t) -> QAbstractButton* { return t.termo->Button_save_Kf_termo; },
       {"20.5", "8820", "60.25", "-10410.5"}, {20.5f, 8820.0f, 60.25f, -10410.5f}},
      {"thermometer, commas", false, [](TabTest& t) -> QAbstractButton* { return t.termo->Button_save_Kf_termo; },
       {"20,5", " 8821 ", "60,75", "10411,25"}, {20.5f, 8821.0f, 60.75f, 10411.25f}},
      {"zero", true, [](TabTest& t) -> QAbstractButton* { return t.zero->Button_save_0_Kf_termo; },
       {"21,5", "2.05", "59.5", "4,1"}, {21.5f, 2.05f, 59.5f, 4.1f}},
      {"zero from the frequency tab", true, [](TabTest& t) -> QAbstractButton* { return t.frq->Button16; },
       {"19", "-1,5", "61", "0.125"}, {19.0f, -1.5f, 61.0f, 0.125f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPoints p = c.zeroTab ? Zero() : Termo();
    // The tab that is not being saved gets a marker in its fields, so a write into the wrong tab
    // would show.
    const TPoints other = c.zeroTab ? Termo() : Zero();
    SetAll(other.All(), "m");
    SetAll(FrqFields(), "7");  // the frequency tab's own fields are never what gets saved
    for (int i = 0; i < 4; ++i) p.pts[i]->setText(c.texts[i]);
    // The coefficients are not part of what is written, yet they are emptied too. Old text here
    // makes that visible.
    p.a->setText("old");
    p.b->setText("old");

    // Position before the click; written.mid(from) later holds what this case sent and nothing of
    // the cases before.
    const int from = written.size();
    c.button(*this)->click();
    // The frequency tab's typed fields go nowhere: it asks first.
    if (c.button(*this) == frq->Button16) {
      // The click returns while the question is still open, so the box can be fetched and answered
      // here. Without the answer the save would not go on.
      ASSERT_NE(Message(), nullptr);
      Message()->button(QMessageBox::Yes)->click();
    }
    EXPECT_TRUE(AllAre(p.All(), ""));  // emptied at once, before any answer
    ASSERT_TRUE(Drain());
    // What the device held goes first, for the calibration history.
    const QList<QByteArray> expected = {
        QRead(p.points), Q(FrameWrite4Float(p.adr, c.values[0], c.values[1], c.values[2], c.values[3])),
        QRead(p.points), QRead(p.kf)};
    // Comparing whole lists checks the order as well as the content: old points, the write, points
    // again, coefficients. An extra or missing frame fails too.
    EXPECT_EQ(written.mid(from), expected);

    // The answers refill the fields with what the device now holds.
    ASSERT_TRUE(Wait([&] { return !p.pts[3]->text().isEmpty() && !p.b->text().isEmpty(); }));
    // By now the last point and B are both filled. They arrive with different answers, so waiting
    // for one alone could look at the other too early.
    for (int i = 0; i < 4; ++i) {
      // Exact comparison is right here: the same 32-bit value is sent and stored, so even 2.05,
      // which has no exact binary form, matches.
      EXPECT_EQ(sim->device().RWFloat(p.adr + 2 * i), c.values[i]);
      // Points return in a two-decimal form, not as typed: "20.5" comes back as "20,50".
      EXPECT_EQ(p.pts[i]->text(), S(FormatMask(c.values[i], "##0.00", ","))) << i;
    }
    // Coefficients use the general format instead of the two-decimal mask, which would cut digits
    // from small values.
    EXPECT_EQ(p.a->text(), S(FormatGeneral(sim->device().RFloat(p.kf.adr), ",")));
    EXPECT_EQ(p.b->text(), S(FormatGeneral(sim->device().RFloat(p.kf.adr + 2), ",")));
    EXPECT_TRUE(AllAre(other.All(), "m"));
    EXPECT_TRUE(AllAre(FrqFields(), "7"));
  }
}

// The frequency tab's «Сохранить» says what it wrote: the temperature tab's points, by
// value; with its own fields typed it first says they are not stored, Нет the default.
TEST_F(TabTest, FrequencyTabSaveNamesThePointsItWrites) {
  const TPoints z = Zero();
  const char* texts[4] = {"21,5", "2,05", "59,5", "4,1"};
  for (int i = 0; i < 4; ++i) z.pts[i]->setText(texts[i]);
  // The message quotes the values from the temperature tab's fields in write order, paired by
  // point. The same wording is expected in the question and in the final result.
  const QString named = QStringLiteral("~ 20 °C: T = 21,5 °C, Δt = 2,05 нс; ~ 60 °C: T = 59,5 °C, Δt = 4,1 нс");
  // One typed field on this tab is enough to bring up the question.
  frq->Edit3->setText("1200");  // typed on the frequency tab
  const int from = written.size();
  frq->Button16->click();
  ASSERT_NE(Message(), nullptr);
  EXPECT_TRUE(Message()->text().contains(QStringLiteral("не хранятся"))) << Message()->text().toStdString();
  EXPECT_TRUE(Message()->text().contains(named)) << Message()->text().toStdString();
  // With Нет as default, pressing Enter without reading does not write to the device.
  EXPECT_EQ(Message()->defaultButton(), Message()->button(QMessageBox::No));
  Message()->button(QMessageBox::No)->click();
  // A widget released through deleteLater goes away only when its deferred delete event is
  // handled. Sending these events here keeps the answered box from being mistaken for a new one in
  // the check after the second click.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(written.size(), from) << "nothing sent";

  frq->Edit3->clear();  // nothing typed there: no question
  // The points are not typed again: answering Нет left them in the temperature tab, and this click
  // saves those same texts.
  frq->Button16->click();
  EXPECT_EQ(Message(), nullptr);
  ASSERT_TRUE(Drain());
  // The second float of the block, Δt at 20 °C, typed as "2,05".
  EXPECT_EQ(sim->device().RWFloat(RW_0_Termo_Adr + 2), 2.05f);
  // Only the end of the result is compared, so other text may stand before it.
  EXPECT_TRUE(zero->Op->ResultText().endsWith(
      QStringLiteral("Записано и проверено: прибор хранит точки вкладки «Калибровка 0 по температуре» (") + named +
      QStringLiteral(").")))
      << zero->Op->ResultText().toStdString();
}

TEST_F(TabTest, ReadEmptiesThenFillsTheTemperatureTabsFields) {
  // First and last float of each block: the thermometer points start at 5 and the fourth is at 5 +
  // 2 * 3 = 11; the zero points start at 13 and end at 13 + 6 = 19. Different values at the ends
  // reveal a mix-up of tabs or of order.
  sim->device().SetRWFloat(5, 20.25f);
  sim->device().SetRWFloat(11, 10402.5f);
  sim->device().SetRWFloat(13, 20.75f);
  sim->device().SetRWFloat(19, 4.5f);
  struct {
    const char* what;
    bool zeroTab;
    QAbstractButton* (*button)(TabTest&);
    QString first, last;  // the texts of the first and last point fields
  } cases[] = {
      {"thermometer", false, [](TabTest& t) -> QAbstractButton* { return t.termo->Button_read_Kf_termo; },
       "20,25", "10402,50"},
      {"zero", true, [](TabTest& t) -> QAbstractButton* { return t.zero->Button_read_0_Kf_termo; }, "20,75",
       "4,50"},
      {"zero from the frequency tab", true, [](TabTest& t) -> QAbstractButton* { return t.frq->Button15; }, "20,75",
       "4,50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPoints p = c.zeroTab ? Zero() : Termo();
    SetAll(p.All(), "old");
    SetAll(FrqFields(), "7");
    const int from = written.size();
    c.button(*this)->click();
    // Checked before Drain, so the fields are emptied by the click itself. Old numbers cannot pass
    // for a fresh answer if none comes.
    EXPECT_TRUE(AllAre(p.All(), ""));
    ASSERT_TRUE(Drain());
    // A read sends two requests and no write.
    EXPECT_EQ(written.mid(from), (QList<QByteArray>{QRead(p.points), QRead(p.kf)}));
    // Points and coefficients come in separate answers, so both the last point and B are awaited.
    ASSERT_TRUE(Wait([&] { return !p.pts[3]->text().isEmpty() && !p.b->text().isEmpty(); }));
    EXPECT_EQ(p.pts[0]->text(), c.first);
    EXPECT_EQ(p.pts[3]->text(), c.last);
    EXPECT_FALSE(p.a->text().isEmpty());
    EXPECT_TRUE(AllAre(FrqFields(), "7"));
  }
}

TEST_F(TabTest, AFieldThatDoesNotConvertSendsNothing) {
  struct {
    const char* what;
    bool zeroTab;
    QAbstractButton* (*button)(TabTest&);
    int bad;  // index of the bad field in write order
    // The bad text. "1e40" is a proper number but above the largest single, about 3.4e38, and is
    // refused with the same message as "abc". A blank inside, as in "1 000", is refused although
    // blanks around a number are accepted.
    const char* text;
  } cases[] = {
      {"last field empty", false, [](TabTest& t) -> QAbstractButton* { return t.termo->Button_save_Kf_termo; }, 3,
       ""},
      {"too big for a single", false,
       [](TabTest& t) -> QAbstractButton* { return t.termo->Button_save_Kf_termo; }, 0, "1e40"},
      {"not a number", true, [](TabTest& t) -> QAbstractButton* { return t.zero->Button_save_0_Kf_termo; }, 0,
       "abc"},
      {"two separators, frequency tab", true, [](TabTest& t) -> QAbstractButton* { return t.frq->Button16; }, 2,
       "1.2,5"},
      {"thousands separator", true, [](TabTest& t) -> QAbstractButton* { return t.zero->Button_save_0_Kf_termo; },
       1, "1 000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPoints p = c.zeroTab ? Zero() : Termo();
    // The other three fields hold valid texts, so the message can come only from the field under
    // test.
    const char* good[4] = {"20", "8800,5", "60.5", "10400"};
    for (int i = 0; i < 4; ++i) p.pts[i]->setText(i == c.bad ? c.text : good[i]);
    p.a->setText("a");
    p.b->setText("b");
    const int from = written.size();
    // The frequency tab's own fields are empty in this test, so its button asks nothing first and
    // the box that appears is the conversion error.
    c.button(*this)->click();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(written.size(), from);
    ASSERT_NE(Message(), nullptr);
    // The field is named in Russian, as on the flow tab.
    const char* names[4] = {"Точка ~ 20 °C, столбец \"Температура (°C)\"",
                            c.zeroTab ? "Точка ~ 20 °C, столбец \"Δt (нс)\"" : "Точка ~ 20 °C, столбец \"Коды АЦП\"",
                            "Точка ~ 60 °C, столбец \"Температура (°C)\"",
                            c.zeroTab ? "Точка ~ 60 °C, столбец \"Δt (нс)\"" : "Точка ~ 60 °C, столбец \"Коды АЦП\""};
    // An empty field and an unreadable one end differently; the second quotes the text as typed.
    EXPECT_EQ(Message()->text(), QString::fromUtf8(names[c.bad]) +
                                     (QString(c.text).isEmpty() ? QStringLiteral(": значение не задано!")
                                                                : QStringLiteral(": значение '%1' не является числом!").arg(c.text)));
    // A refused save leaves the fields alone, coefficients included, so the user can correct the
    // one bad entry. A save that goes through empties them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.pts[i]->text(), i == c.bad ? c.text : good[i]);
    EXPECT_EQ(p.a->text(), "a");
    // Removes the box, so that Message() in the next case finds that case's own.
    delete Message();
  }
}

TEST_F(TabTest, TypedPointsComeBackWhenTheLinkFailsDuringTheSave) {
  for (const TPoints& p : {Termo(), Zero()}) {
    SCOPED_TRACE(p.what);
    // The first pass leaves the link broken. The second needs the simulated meter plugged in again
    // before the port can be opened.
    if (!dm->PortOpen()) {
      sim->Replug();
      ASSERT_TRUE(dm->OpenPort(sim::TSimPort::kName));
    }
    // Mixed separators and no trailing zeros. "8861" returning unchanged, not as "8861,00", shows
    // that the typed text was restored and not a device value formatted.
    const QStringList typed = {"21.5", "8861", "59,5", "10381"};
    for (int i = 0; i < 4; ++i) p.pts[i]->setText(typed[i]);
    // With the handlers empty, no incoming record can fill the fields, so any text that appears
    // later was put back by the failed save.
    dm->OnKalibrTermoChange = {};  // no read-back may refill them in between
    dm->OnKalibr0TermoChange = {};
    p.save->click();
    EXPECT_TRUE(p.pts[0]->text().isEmpty()) << "emptied for the read-back";
    // No event loop runs between the click and this line, so the link fails while the save is
    // still in progress.
    sim->Unplug();  // the cable goes before the read-back is written
    ASSERT_TRUE(Wait([&] { return !p.pts[0]->text().isEmpty(); }));
    sim->Replug();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.pts[i]->text(), typed[i]);
  }
}

// Without a meter neither button touches the fields: typed work is kept.
TEST_F(TabTest, ClosedPortSaveAndReadChangeNothing) {
  // The port is closed and the meter unplugged as well, so there is no device to find when a
  // button is pressed.
  dm->ClosePort();
  sim->Unplug();
  for (const TPoints& p : {Termo(), Zero()}) {
    SCOPED_TRACE(p.what);
    SetAll(p.All(), "abc");  // would not convert: the port is checked first
    const int from = written.size();
    p.save->click();
    // No conversion message for "abc" proves that the missing port stopped the save before the
    // fields were looked at.
    EXPECT_EQ(Message(), nullptr);
    EXPECT_TRUE(AllAre(p.All(), "abc"));
    p.read->click();
    EXPECT_TRUE(AllAre(p.All(), "abc"));
    EXPECT_TRUE(Drain());
    EXPECT_EQ(written.size(), from);
    // The status text is compared whole, including its two leading blanks.
    EXPECT_EQ(dm->USBWork.StatusString, "  Порт не найден!");
  }
}

TEST_F(TabTest, PointAndCoefficientRecordsFillTheirOwnFields) {
  // A record carries points and coefficients together, and its last member says which of them
  // count. Both settings are tried with otherwise equal records.
  for (bool kf : {false, true}) {
    SCOPED_TRACE(kf ? "coefficients" : "points");
    const TPoints t = Termo(), z = Zero();
    SetAll(t.All(), "m");
    SetAll(z.All(), "m");
    // The record lists both temperatures first, then both codes, while the fields alternate. So
    // its second text, "60,25", belongs in pts[2] and its third, "8820,00", in pts[1].
    termo->OnPortRx(TQ_kalibr_Termo{"20,50", "60,25", "8820,00", "10410,50", "0,0245", "-216,09", kf});
    zero->OnPortRx_0_Termo(TQ_kalibr_0_Termo{"21,00", "59,00", "2,05", "4,10", "0,05", "1,0000001", kf});
    if (kf) {
      EXPECT_EQ(t.a->text(), "0,0245");
      EXPECT_EQ(t.b->text(), "-216,09");
      EXPECT_EQ(z.a->text(), "0,05");
      EXPECT_EQ(z.b->text(), "1,0000001");
      // The points in this record must be ignored when it is flagged as coefficients, so the
      // marker stays in the eight point fields.
      EXPECT_TRUE(AllAre({t.pts[0], t.pts[1], t.pts[2], t.pts[3], z.pts[0], z.pts[1], z.pts[2], z.pts[3]}, "m"));
    } else {
      // Write order is T20, X20, T60, X60.
      EXPECT_EQ(t.pts[0]->text(), "20,50");
      EXPECT_EQ(t.pts[1]->text(), "8820,00");
      EXPECT_EQ(t.pts[2]->text(), "60,25");
      EXPECT_EQ(t.pts[3]->text(), "10410,50");
      EXPECT_EQ(z.pts[0]->text(), "21,00");
      EXPECT_EQ(z.pts[1]->text(), "2,05");
      EXPECT_EQ(z.pts[2]->text(), "59,00");
      EXPECT_EQ(z.pts[3]->text(), "4,10");
      EXPECT_TRUE(AllAre({t.a, t.b, z.a, z.b}, "m"));
    }
  }
}

TEST_F(TabTest, LiveRecordsFillFieldsAveragesAndSeries) {
  const float adc[] = {8800.0f, 8801.0f, 8805.5f};
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    const QString str = S(FormatMask(adc[i], "##0.00", ","));
    // A record holds the value twice: the text goes to the field as it is, the number feeds the
    // average and the chart.
    termo->OnPortRx_ADC({str.toStdString(), adc[i]});
    sum += adc[i];
    EXPECT_EQ(termo->Edit_Termo_ADC->text(), str);
    // The average is over what has arrived, not over a full window: 8800 after one sample, 8800.5
    // after two, and 26406.5 / 3, about 8802.17, after three.
    EXPECT_EQ(termo->Edit_Termo_ADC_Sred->text(), Avg(sum / (i + 1)));  // the samples held so far
    ASSERT_EQ(termo->Chart_Termo->Count(termo->Series_Termo), size_t(i + 1));
    EXPECT_EQ(termo->Chart_Termo->Points(termo->Series_Termo).back().y(), adc[i]);
  }

  // Members are the Δt text and number, then the temperature text and number. The two quantities
  // have separate averages and separate series.
  zero->OnPortRx_0_Termo_Ns({"2,00", 2.0f, "20,00", 20.0f});
  zero->OnPortRx_0_Termo_Ns({"-3,25", -3.25f, "22,50", 22.5f});
  EXPECT_EQ(zero->Edit_0_Termo_ns->text(), "-3,25");
  EXPECT_EQ(zero->Edit_0_Termo_temp->text(), "22,50");
  // (20 + 22.5) / 2 = 21.25.
  EXPECT_EQ(zero->Edit_0_Termo_temp_sred->text(), Avg(21.25));
  // (2 - 3.25) / 2 = -0.625, halfway between two two-decimal texts. Avg rounds it with FormatMask,
  // so the test does not fix a rounding rule of its own.
  EXPECT_EQ(zero->Edit_0_Termo_ns_Sred->text(), Avg(-0.625));
  const auto& ts = zero->Chart_0_Termo->Points(zero->Series_0_Termo);
  const auto& ns = zero->Chart_0_Termo->Points(zero->Series_0_Termo_ns);
  ASSERT_EQ(ts.size(), 2u);
  ASSERT_EQ(ns.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ts[i].x(), ns[i].x());  // one record, one moment
  // Exact comparison works because 22.5 and -3.25 are exact in both float and double.
  EXPECT_EQ(ts[1].y(), 22.5);
  EXPECT_EQ(ns[1].y(), -3.25);
  // The thermometer's average is its own.
  EXPECT_EQ(termo->Edit_Termo_ADC_Sred->text(), Avg(sum / 3));
  // The frequency tab shows nothing of it.
  EXPECT_TRUE(AllAre(FrqFields(), ""));
  EXPECT_EQ(frq->Chart1->SeriesCount(), 0);
}

TEST_F(TabTest, StartAndStopSwitchOnlyTheirFlag) {
  struct {
    const char* what;
    QAbstractButton* (*start)(TabTest&);
    QAbstractButton* (*stop)(TabTest&);
    // Pointers to members of the main window, where the polling flags live. The frequency tab's
    // case names the same flag as the zero case, since both control one poll.
    bool TForm_Kalibrovka::*flag;
    bool TForm_Kalibrovka::*otherFlag;
    // The block that one timer tick must request while the flag is set.
    TBlock block;
    // The field that shows an answer arrived. For the frequency tab it is on the zero tab, because
    // the frequency tab displays no live values.
    QLineEdit* (*live)(TabTest&);
  } cases[] = {
      {"thermometer", [](TabTest& t) -> QAbstractButton* { return t.termo->Button_Start_opros_ADC_Termo; },
       [](TabTest& t) -> QAbstractButton* { return t.termo->Button_Stop_opros_ADC_Termo; },
       &TForm_Kalibrovka::Opros_Termo_ADC_enable, &TForm_Kalibrovka::Opros_Termo_0_enable, R_Termo_ADC,
       [](TabTest& t) { return t.termo->Edit_Termo_ADC; }},
      {"zero", [](TabTest& t) -> QAbstractButton* { return t.zero->Button_Start_opros_0_Termo; },
       [](TabTest& t) -> QAbstractButton* { return t.zero->Button_Stop_opros_0_Termo; },
       &TForm_Kalibrovka::Opros_Termo_0_enable, &TForm_Kalibrovka::Opros_Termo_ADC_enable, R_Termo_ns,
       [](TabTest& t) { return t.zero->Edit_0_Termo_temp; }},
      {"frequency tab", [](TabTest& t) -> QAbstractButton* { return t.frq->Button19; },
       [](TabTest& t) -> QAbstractButton* { return t.frq->Button20; }, &TForm_Kalibrovka::Opros_Termo_0_enable,
       &TForm_Kalibrovka::Opros_Termo_ADC_enable, R_Termo_ns, [](TabTest& t) { return t.zero->Edit_0_Termo_ns; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QLineEdit* live = c.live(*this);
    // Emptied so that text left by an earlier case does not end the wait below at once.
    live->clear();
    c.start(*this)->click();
    EXPECT_TRUE(win->*c.flag);
    EXPECT_FALSE(win->*c.otherFlag);
    EXPECT_FALSE(win->Opros_Rashod_Kalibr_enable || win->Opros_Rashod_Poverka_enable);

    int from = written.size();
    // The timer was stopped in SetUp, so this call is the one tick, and exactly one request may
    // follow it.
    win->Timer_1Timer();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(written.mid(from), QList<QByteArray>{QRead(c.block)});
    EXPECT_TRUE(Wait([&] { return !live->text().isEmpty(); }));

    c.stop(*this)->click();
    EXPECT_FALSE(win->*c.flag);
    // The position is taken anew, so the request from the first tick does not count against the
    // stopped state.
    from = written.size();
    win->Timer_1Timer();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(written.size(), from);
  }
}

TEST_F(TabTest, CopyButtonsPutTheFieldTextOnTheClipboard) {
  // The texts differ from field to field, so a button that copies the wrong one is caught.
  termo->Edit_Termo_ADC->setText("8800,25");
  termo->Edit_Termo_ADC_Sred->setText("8799,5");
  zero->Edit_0_Termo_ns->setText("2,05");
  zero->Edit_0_Termo_ns_Sred->setText("2,1");
  zero->Edit_0_Termo_temp->setText("21,30");
  zero->Edit_0_Termo_temp_sred->setText("-0,40");
  SetAll(FrqFields(), "frq");  // never what is copied
  // The frequency tab's buttons are paired with fields of the zero tab. Two of them, Button24 and
  // Button21, copy the same current temperature.
  const std::pair<QAbstractButton*, QLineEdit*> cases[] = {
      {termo->Button_Copy_ADC, termo->Edit_Termo_ADC},
      {termo->Button_Copy_ADC_sred, termo->Edit_Termo_ADC_Sred},
      {zero->Button_Copy_NS_0, zero->Edit_0_Termo_ns},
      {zero->Button_Copy_NS_0_sred, zero->Edit_0_Termo_ns_Sred},
      {zero->Button_Copy_T_0, zero->Edit_0_Termo_temp},
      {zero->Button_Copy_T_0_sred, zero->Edit_0_Termo_temp_sred},
      {frq->Button24, zero->Edit_0_Termo_temp},
      {frq->Button17, zero->Edit_0_Termo_ns},
      {frq->Button18, zero->Edit_0_Termo_ns_Sred},
      {frq->Button21, zero->Edit_0_Termo_temp},  // "Частота (Гц) текущее"
      {frq->Button22, zero->Edit_0_Termo_temp_sred},
  };
  for (const auto& [button, field] : cases) {
    // Overwrites the previous text; otherwise a button that does nothing could pass when its
    // neighbour copied the same field.
    QGuiApplication::clipboard()->setText("none");
    button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), field->text()) << button->objectName().toStdString();
  }
}

TEST_F(TabTest, ResetClearsTheSeriesButNotTheAverages) {
  struct {
    const char* what;
    QAbstractButton* (*button)(TabTest&);
    TLiveChart* (*holder)(TabTest&);   // the chart the button sits on
    // On the frequency tab this differs from the holder: the button sits on that tab's chart but
    // clears the zero tab's.
    TLiveChart* (*cleared)(TabTest&);
    TLiveChart* (*kept)(TabTest&);
  } cases[] = {
      {"thermometer", [](TabTest& t) -> QAbstractButton* { return t.termo->Button_Reset_Chart_Termo; },
       [](TabTest& t) { return t.termo->Chart_Termo; }, [](TabTest& t) { return t.termo->Chart_Termo; },
       [](TabTest& t) { return t.zero->Chart_0_Termo; }},
      {"zero", [](TabTest& t) -> QAbstractButton* { return t.zero->Button_Reset_Chart_0_Termo; },
       [](TabTest& t) { return t.zero->Chart_0_Termo; }, [](TabTest& t) { return t.zero->Chart_0_Termo; },
       [](TabTest& t) { return t.termo->Chart_Termo; }},
      {"frequency tab", [](TabTest& t) -> QAbstractButton* { return t.frq->Button23; },
       [](TabTest& t) { return t.frq->Chart1; }, [](TabTest& t) { return t.zero->Chart_0_Termo; },
       [](TabTest& t) { return t.termo->Chart_Termo; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Feeds both charts in every pass, since the pass before cleared one of them. The chart to be
    // kept then has points whose loss would show.
    termo->OnPortRx_ADC({"10,00", 10.0f});
    zero->OnPortRx_0_Termo_Ns({"1,00", 1.0f, "20,00", 20.0f});
    // Sample counts of the averaging windows before the click. Clearing a chart must leave them
    // unchanged, so the averages carry on.
    const int held[] = {win->SredSdvig_temp.Count(), win->SredSdvig_termo_0.Count(),
                        win->SredSdvig_termo_0_ns.Count()};
    QAbstractButton* b = c.button(*this);
    EXPECT_EQ(b->text(), "Сброс");
    EXPECT_EQ(b->parentWidget(), c.holder(*this));
    EXPECT_EQ(b->pos(), QPoint(4, 4));  // the chart's top-left corner
    b->click();
    TLiveChart* cleared = c.cleared(*this);
    TLiveChart* kept = c.kept(*this);
    // Goes over the series by index because the charts differ: the zero chart has two, temperature
    // and Δt, and a reset must empty both.
    for (int s = 0; s < cleared->SeriesCount(); ++s) EXPECT_EQ(cleared->Count(s), 0u);
    for (int s = 0; s < kept->SeriesCount(); ++s) EXPECT_GT(kept->Count(s), 0u);
    EXPECT_EQ(win->SredSdvig_temp.Count(), held[0]);
    EXPECT_EQ(win->SredSdvig_termo_0.Count(), held[1]);
    EXPECT_EQ(win->SredSdvig_termo_0_ns.Count(), held[2]);
  }
}

TEST_F(TabTest, PanelsAreTheirFixedWidthWithTheChartBeside) {
  win->resize(1020, 742);
  for (QWidget* tab : {static_cast<QWidget*>(termo), static_cast<QWidget*>(frq), static_cast<QWidget*>(zero)}) {
    // A page gets its final geometry once it is shown and its layout has run, so each tab is made
    // current and events are processed before measuring.
    win->PageControl1->setCurrentWidget(tab);
    QApplication::processEvents();
    // The layout order is part of the check: the panel is item 0 and the chart item 1.
    QWidget* panel = tab->layout()->itemAt(0)->widget();
    QWidget* chart = tab->layout()->itemAt(1)->widget();
    SCOPED_TRACE(panel->objectName().toStdString());
    EXPECT_EQ(panel->width(), 409);
    // The panel covers x from 0 to 408, so a chart starting at 409 touches it without gap or
    // overlap.
    EXPECT_EQ(chart->x(), 409);
    // QRect::right() is x + width - 1, so equality with width() - 1 means the chart reaches the
    // tab's right edge.
    EXPECT_EQ(chart->geometry().right(), tab->width() - 1);
    // Every control of the panel lies inside it.
    for (QWidget* w : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      EXPECT_TRUE(QRect(0, 0, 409, panel->height()).contains(w->geometry())) << w->objectName().toStdString();
  }
}

}  // namespace

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
