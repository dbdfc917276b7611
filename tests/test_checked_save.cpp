// The thermometer tab's save and a configuration block written without windows run
// the same checked save: the same frames for the same block, and a reconnect in the
// middle fails both, each in its own words, with nothing more sent.
#include <QLineEdit>

#include "DeviceOp.h"
#include "KalibrFixture.h"
#include "MeterIo.h"
#include "SaveCheck.h"
#include "TabTermo.h"

namespace dravo::test {
namespace {

// In the order of Fields(). All four are whole numbers that a float holds exactly and that print
// without loss, so registers, frames and entries can be compared by plain equality.
const float kNew[4] = {21, 1234, 61, 2345};

// Runs one save by either of two routes and notes how it ended. The tests that check opsEnded
// clear it before each save, so a save must leave exactly one entry there, true or false.
struct CheckedSave : KalibrFixture {
  std::vector<bool> opsEnded;  // WriteOpEnded, in order

  TTabTermo& T() const { return *win->TabSheet_Termo; }
  QList<QLineEdit*> Fields() const { return {T().Edit_T_20, T().Edit_T_ADC_20, T().Edit_T_60, T().Edit_T_ADC_60}; }
  void SetUp() override {
    KalibrFixture::SetUp();
    // Anything the timer sent would land in `written` among the frames being compared, so it is
    // stopped and the queue drained before a test begins.
    win->Timer_1->stop();
    ASSERT_TRUE(Drain());
    QObject::connect(dm.get(), &TDM_1::WriteOpEnded, [this](bool ok) { opsEnded.push_back(ok); });
  }
  // Writes kNew into RW_Termo from the tab (`tab`) or as the configuration's block;
  // the words it ended with.
  QString Save(bool tab) {
    // The tab's route goes through its entries and its button. The save goes on after the click
    // returns, so the test waits until Op is no longer busy, 10 s at most.
    if (tab) {
      for (int i = 0; i < 4; ++i) Fields()[i]->setText(QString::number(double(kNew[i])));
      T().Button_save_Kf_termoClick();
      EXPECT_TRUE(Wait([&] { return !T().Op->Busy(); }, 10000));
      delete Message();
      return T().Op->ResultText();
    }
    // The callback writes to `text` and `done` by reference, and `w` lives only as long as this
    // call, so the result has to be awaited before returning.
    config::TCheckedWrite w(*dm);
    QString text;
    bool done = false;
    const bool started = w.Start(config::GTermo, {kNew[0], kNew[1], kNew[2], kNew[3]},
                                 [&](const TCheckedSave::TResult& r) {
                                   text = r.text;
                                   done = true;
                                 });
    EXPECT_TRUE(started);
    EXPECT_TRUE(started && Wait([&] { return done; }, 10000));
    return text;
  }
  void ResetMeter() {
    // Each float takes two registers, so addresses 5, 7, 9 and 11 get 1, 2, 3 and 4. None equals
    // its counterpart in kNew, so a save that wrote nothing cannot look like one that worked.
    for (int i = 0; i < 4; ++i) sim->device().SetRWFloat(5 + 2 * i, float(i + 1));
  }
};

TEST_F(CheckedSave, TheTabAndTheImportSendTheSameFrames) {
  // The expected exchange: read the block, write all four values in one frame, read the block
  // back.
  TRequestSeq want;
  want.Read(RW_Termo);
  want.USB_Write_RW_4_float(RW_Termo.adr, kNew[0], kNew[1], kNew[2], kNew[3]);
  want.Read(RW_Termo);
  for (const bool tab : {true, false}) {
    SCOPED_TRACE(tab ? "tab" : "import");
    ResetMeter();
    opsEnded.clear();
    // `written` keeps growing over both passes; this index cuts off what went out before the save.
    const int from = written.size();
    const QString text = Save(tab);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(text.contains(tab ? QStringLiteral("Записано и проверено") : QStringLiteral("записано и проверено")))
        << text.toStdString();
    QList<QByteArray> frames = written.mid(from);
    // The tab reads the coefficients that go with the new points last.
    if (tab && !frames.isEmpty()) {
      TRequestSeq kf;
      kf.Read(R_Termo_Kf);
      const Bytes& f = kf.requests().front().frame;
      // takeLast checks the extra frame and removes it, so what remains is compared alike for both
      // routes.
      EXPECT_EQ(frames.takeLast(), QByteArray(reinterpret_cast<const char*>(f.data()), int(f.size())));
    }
    // The loop indexes `frames` by positions in `want`, so the sizes must agree first.
    ASSERT_EQ(frames.size(), int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
      const Bytes& f = want.requests()[i].frame;
      EXPECT_EQ(frames[int(i)], QByteArray(reinterpret_cast<const char*>(f.data()), int(f.size()))) << "frame " << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sim->device().RWFloat(5 + 2 * i), kNew[i]);
    EXPECT_EQ(opsEnded, std::vector<bool>{true});
  }
}

// The meter is connected anew right after the save's first read or its write went out.
TEST_F(CheckedSave, AReconnectMidSaveFailsBothAndSendsNothingMore) {
  const QString kept = QStringLiteral("связь с прибором потеряна");
  // After the first read nothing can have been written, and the words say so. After the write
  // frame nobody knows whether it arrived, so the words must leave that open.
  const struct {
    const char* at;
    uchar fn;  // the frame after which the link reconnects
    QString tab, import;
  } cases[] = {
      {"first read", 0x01, QString::fromStdString(TwoPointLinkLostMessage(0, false)), kept + "; ничего не записано"},
      {"write", 0x02, QString::fromStdString(TwoPointLinkLostMessage(0, true)),
       kept + " во время записи: кадр 1 из 1 мог не дойти до прибора"},
  };
  for (const auto& c : cases)
    for (const bool tab : {true, false}) {
      SCOPED_TRACE(std::string(c.at) + (tab ? ", tab" : ", import"));
      ResetMeter();
      opsEnded.clear();
      const uint64_t gen = dm->Connection().gen;
      int mark = -1;
      auto hook = QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [&](const QByteArray& f) {
        // Fires once. Without the test on `mark`, a matching frame sent on the new connection
        // would reconnect the port again.
        if (mark >= 0 || uchar(f[1]) != c.fn) return;
        dm->ClosePort();
        ASSERT_TRUE(dm->OpenPort(sim::TSimPort::kName, QString::fromLatin1(kSimSerial)));
        // Taken once the port is open again, so written.mid(mark) holds only what went out on the
        // new connection after that. If the ASSERT above fails, it leaves just this lambda; `mark`
        // then stays -1 and the check after the save stops the test.
        mark = written.size();
      });
      const QString text = Save(tab);
      // The lambda holds references to variables of this pass, so it must not stay connected
      // beyond it.
      QObject::disconnect(hook);
      ASSERT_TRUE(Drain());
      ASSERT_GE(mark, 0);
      EXPECT_NE(dm->Connection().gen, gen);
      EXPECT_EQ(text, tab ? c.tab : c.import);
      EXPECT_EQ(written.mid(mark), QList<QByteArray>{}) << "nothing of the save on the new connection";
      EXPECT_EQ(opsEnded, std::vector<bool>{false});
      if (tab)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Fields()[i]->text(), QString::number(double(kNew[i]))) << "entries back";
    }
}

// Every write keeps its intent before its first frame and its outcome after; a journal
// that cannot keep it stops the write before anything is sent.
TEST_F(CheckedSave, AnIntentIsKeptBeforeTheFirstFrameOrNothingIsWritten) {
  // Refuses each intent with a reason that must turn up in the save's own result text.
  struct TRefusing : TWriteJournal {
    bool BeginWrite(const TWriteIntent&, QString*, QString* error) override {
      *error = QStringLiteral("диск заполнен");
      return false;
    }
    void EndWrite(const QString&, const TWriteOutcome&) override {}
  } refusing;
  for (const bool tab : {true, false}) {
    SCOPED_TRACE(tab ? "tab" : "import");
    ResetMeter();
    dm->Journal = &Records();
    // The open intents as they stood when the first write frame went out. Reading them after the
    // save would be too late, since its outcome closes the intent; once filled, the list is not
    // read again.
    QList<records::TIntentRow> atFirstWrite;
    auto hook = QObject::connect(&dm->Queue(), &TSendQueue::FrameWritten, [&](const QByteArray& f) {
      QString why;
      if (uchar(f[1]) == 0x02 && atFirstWrite.isEmpty()) {
        EXPECT_TRUE(Records().OpenIntents(&atFirstWrite, &why));
      }
    });
    Save(tab);
    QObject::disconnect(hook);
    ASSERT_TRUE(Drain());
    ASSERT_EQ(atFirstWrite.size(), 1) << "open while its frame went out";
    const records::TIntentRow& w = atFirstWrite[0];
    EXPECT_EQ(w.block, QStringLiteral("RW_Termo"));
    EXPECT_EQ(w.kind, tab ? QStringLiteral("termo") : QStringLiteral("config"));
    EXPECT_EQ(w.meter, QString::fromLatin1(kSimSerial));
    EXPECT_EQ(w.values, std::vector<float>(kNew, kNew + 4));
    // The four floats travel in a single write frame.
    EXPECT_EQ(w.frames, 1);
    QList<records::TIntentRow> open;
    QString why;
    ASSERT_TRUE(Records().OpenIntents(&open, &why)) << why.toStdString();
    EXPECT_TRUE(open.isEmpty()) << "its outcome is kept";

    ResetMeter();
    dm->Journal = &refusing;
    const int from = written.size();
    const QString text = Save(tab);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(text.contains(QStringLiteral("диск заполнен"))) << text.toStdString();
    // Only write frames are looked for: a read before the refusal is allowed.
    EXPECT_TRUE(Frames(from, 0x02).isEmpty()) << "nothing written";
    // `refusing` is local to this test while `dm` belongs to the fixture, so the pointer must not
    // be left behind.
    dm->Journal = nullptr;
  }
}

// What a record says of a failed save: nothing, or which blocks may have reached the meter.
TEST(WroteWords, SayHowMuchReachedTheMeter) {
  using TEnd = TCheckedSave::TEnd;
  // `delivered` counts the blocks known to have arrived, and `unsure` adds the one after them: 3
  // delivered and unsure gives blocks 1–3 with block 4 in doubt. With a single frame the words
  // drop the block numbers. A mismatch after all 7 arrived still counts as "all", with nothing to
  // add.
  const struct {
    TEnd end;
    size_t delivered, frames;
    bool unsure;
    const char* wrote;
    const char* words;
  } cases[] = {
      {TEnd::Ok, 7, 7, false, "all", ""},
      {TEnd::ShownOtherwise, 0, 7, false, "none", "не записано, прибор не изменен"},
      {TEnd::LostWriting, 0, 7, true, "part", "записано частично: блок 1 из 7 мог дойти до прибора"},
      {TEnd::LostWriting, 3, 7, true, "part", "записано частично: блоки 1–3 из 7, блок 4 мог дойти до прибора"},
      {TEnd::LostWriting, 1, 7, false, "part", "записано частично: блок 1 из 7"},
      {TEnd::LostWriting, 0, 1, true, "part", "записано частично: запись могла дойти до прибора"},
      {TEnd::Mismatch, 7, 7, false, "all", ""},
  };
  for (const auto& c : cases) {
    TCheckedSave::TResult r;
    r.end = c.end;
    r.ok = c.end == TEnd::Ok;
    r.delivered = c.delivered;
    r.writeFrames = c.frames;
    r.unsure = c.unsure;
    SCOPED_TRACE(c.words);
    EXPECT_EQ(TCheckedSave::Wrote(r), QString::fromLatin1(c.wrote));
    EXPECT_EQ(TCheckedSave::WroteWords(r), QString::fromUtf8(c.words));
  }
}

}  // namespace
}  // namespace dravo::test

int main(int argc, char** argv) { return dravo::test::RunWidgetTests(argc, argv); }
