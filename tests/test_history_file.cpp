// The history's value texts, its names and its files' names, without a window.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <cstring>

#include "History.h"

namespace dravo::test {
namespace {

// Values are kept and shown as the shortest text that reads back as the same float: what
// the engineer typed, not the float's noise.
TEST(HistoryFile, ValuesAreTheShortestTextOfTheSameFloat) {
  const struct {
    float v;
    const char* text;
  } cases[] = {{-748.6f, "-748.6"}, {1000.0f, "1000"}, {0.1f, "0.1"},           {-0.0001234f, "-0.0001234"},
               {1.5e-8f, "1.5e-08"}, {0.0f, "0"},      {16777216.0f, "16777216"}, {123.456789f, "123.45679"},
               {-0.0f, "-0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(history::FloatText(c.v), QString::fromLatin1(c.text));
    float back = 0;
    ASSERT_TRUE(history::ReadFloat(history::FloatText(c.v), &back)) << c.text;
    EXPECT_EQ(back, c.v) << c.text;
    EXPECT_EQ(std::signbit(back), std::signbit(c.v)) << c.text << ": the sign of zero is kept";
  }
  for (float v : {3.4028235e38f, -1.17549435e-38f, 7.251f, 998.7f}) EXPECT_EQ(history::FloatText(v).toFloat(), v);
}

// A configuration's record kept with its registers' names (as older versions kept it)
// shows the names the windows give the values, the flow points by the record's Q Max.
TEST(HistoryFile, RegisterNamesAreShownAsTheWindowsNameTheValues) {
  history::TRecord r;
  r.kind = QLatin1String(history::kConfig);
  r.names = QStringList{"Plotnost_FIX", "Zero_t_20", "Q_Max", "Pribor_1", "точка 2 (-750 кг/ч), Δt (нс)"};
  r.oldValues = {900, 2, 500, 1, 3};
  r.newValues = {900, 2, 1000, 1, 3};
  EXPECT_EQ(history::ShownNames(r, QStringLiteral(",")),
            (QStringList{"Плотность", "Калибровка 0 по температуре: ~ 20 °C, Δt (нс)", "Q Max (кг/ч)",
                         "точка 1 (-1000 кг/ч), Δt (нс)", "точка 2 (-750 кг/ч), Δt (нс)"}));
}

// A NaN a meter held comes back with its own bits; texts that only look like one are no number.
TEST(HistoryFile, ANaNKeepsItsBits) {
  for (quint32 bits : {0x7fc00000u, 0xffc00000u, 0x7fa00001u, 0x7f800001u, 0xffffffffu}) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    const QString text = history::KeptText(v);
    float back = 0;
    ASSERT_TRUE(history::ReadFloat(text, &back)) << text.toStdString();
    quint32 got;
    std::memcpy(&got, &back, sizeof got);
    EXPECT_EQ(got, bits) << text.toStdString();
  }
  EXPECT_EQ(history::KeptText(std::nanf("")), QStringLiteral("nan"));
  EXPECT_EQ(history::KeptText(-748.6f), QStringLiteral("-748.6"));
  float x = 0;
  for (const char* bad : {"nan:0x7f800000", "nan:0x7fc0000", "nan:0xzzzzzzzz", "nan:0x7fc000001"})
    EXPECT_FALSE(history::ReadFloat(QString::fromLatin1(bad), &x)) << bad;
}

TEST(HistoryFile, TheMetersIdentityMakesASafeFileName) {
  struct Case {
    const char* id;
    const char* stem;  // exact, or "" when only its shape is checked
  };
  const Case cases[] = {{"SIM-0001", "SIM-0001"},
                        {"207A3B8C5748", "207A3B8C5748"},
                        {"../../etc/passwd", ""},
                        {"/dev/ttyACM0", ""},
                        {"COM3", ""},
                        {"COM10", "COM10"},
                        {"CONSOLE", "CONSOLE"},
                        {"nul", ""},
                        {"Con", ""},
                        {"PRN", ""},
                        {"aux", ""},
                        {"LPT1", ""},
                        {"com9", ""},
                        {"C:\\x", ""},
                        {"", ""},
                        {"6&1A2B3C4D&0&0000", ""},
                        {"Прибор 1", ""},
                        {"0123456789012345678901234567890123456789012345678901234567890123456789", ""}};
  QStringList seen;
  for (const Case& c : cases) {
    const QString stem = history::SafeFileStem(QString::fromUtf8(c.id));
    SCOPED_TRACE(c.id);
    if (*c.stem) EXPECT_EQ(stem, QString::fromLatin1(c.stem));
    EXPECT_FALSE(stem.isEmpty());
    EXPECT_LE(stem.size(), 48 + 9);
    EXPECT_FALSE(stem.contains(QLatin1String("..")) || stem.contains(u'/') || stem.contains(u'\\'));
    for (QChar ch : stem) EXPECT_TRUE(ch.isLetterOrNumber() && ch.unicode() < 128 || ch == u'-' || ch == u'_');
    // Windows opens these as devices, whatever the case or the extension.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(device.match(stem).hasMatch());
    EXPECT_FALSE(seen.contains(stem)) << "two meters, one file";
    seen << stem;
  }
  EXPECT_NE(history::SafeFileStem("a/b"), history::SafeFileStem("a_b"));
}

}  // namespace
}  // namespace dravo::test
