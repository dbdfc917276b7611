// dravoctl sessions and certificate as a script runs them: the records store filled
// first (and the lab's server), then dravoctl as a subprocess, no meter.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "Certificate.h"
#include "CtlRun.h"
#include "PgTest.h"
#include "RecordStore.h"
#include "SessionRows.h"

using dravo::test::CtlFixture;
using dravo::test::TRun;

namespace {

using dravo::records::TRecordStore;
using dravo::records::TSessionRow;
using dravo::records::TStoreUrl;

// The sessions of the window program's records store (or of a server) before dravoctl
// reads them, in the zone they were kept in.
struct CtlSessions : CtlFixture {
  void SetUp() override {
    CtlFixture::SetUp();
    extraEnv.insert("TZ", dravo::test::kSessionZone);
    ASSERT_TRUE(QDir().mkpath(data + "/dravolink"));
    Put(TStoreUrl::Local(data + "/dravolink/records.sqlite"), dravo::test::FourSessions());
  }
  static void Put(const TStoreUrl& url, const QList<TSessionRow>& rows) {
    TRecordStore store(url);
    QString why;
    ASSERT_TRUE(store.Open(&why)) << why.toStdString();
    for (const TSessionRow& r : rows) ASSERT_TRUE(store.PutSession(r, &why)) << why.toStdString();
  }
  // The numbers `sessions --json` lists with `args`, and its objects.
  QStringList Numbers(const QStringList& args, QJsonArray* objects = nullptr) {
    const TRun r = Run(QStringList{"sessions", "--json"} + args);
    EXPECT_RUN(r, 0);
    QJsonParseError e{};
    const QJsonArray a = QJsonDocument::fromJson(r.out.toUtf8(), &e).array();
    EXPECT_EQ(e.error, QJsonParseError::NoError) << r.out.toStdString();
    QStringList out;
    for (const QJsonValue& v : a) out << v["number"].toString();
    if (objects) *objects = a;
    return out;
  }
  static QString PdfText(const QString& pdf) {
    QProcess p;
    p.start(QStandardPaths::findExecutable("pdftotext"), {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
};

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(CtlSessions, ListsAsJsonByMeterAndLocalDays) {
  QJsonArray all;
  EXPECT_EQ(Numbers({}, &all), (QStringList{"VM-2026-0004", "VM-2026-0003", "VM-2026-0002", "VM-2026-0001"}));
  ASSERT_EQ(all.size(), 4);
  // Each field as the store holds it; the times are the same moments.
  const QJsonObject first = all[3].toObject();
  EXPECT_EQ(first["meter"].toString(), dravo::test::kMeterA);
  EXPECT_EQ(first["bench"].toString(), "СТЕНД-1");
  EXPECT_EQ(QDateTime::fromString(first["opened"].toString(), Qt::ISODate), dravo::test::EastTime(3, 2, 10, 0));
  EXPECT_EQ(QDateTime::fromString(first["updated"].toString(), Qt::ISODate), dravo::test::EastTime(3, 2, 12, 30));
  EXPECT_TRUE(first["opened"].toString().endsWith("+10:00")) << first["opened"].toString().toStdString();
  EXPECT_EQ(first["closed"], QJsonValue(true));
  EXPECT_EQ(first["conclusion"].toString(), "Заключение: годен");
  EXPECT_EQ(all[2].toObject()["conclusion"].toString(), "Заключение: не годен");
  EXPECT_EQ(all[1].toObject()["closed"], QJsonValue(false));
  EXPECT_EQ(all[0].toObject()["verdict"].toString(), "damaged");

  const struct {
    const char* what;
    QStringList args, numbers;
  } cases[] = {
      {"one meter", {"--meter", "SIM-0001"}, {"VM-2026-0003", "VM-2026-0001"}},
      {"part of a name is no meter", {"--meter", "SIM"}, {}},
      {"to the 10th takes its last minute", {"--to", "2026-03-10"}, {"VM-2026-0002", "VM-2026-0001"}},
      {"from the 11th takes its first", {"--from", "2026-03-11", "--to", "2026-03-11"}, {"VM-2026-0003"}},
      {"a meter within a period", {"--meter", "DRV-77", "--from", "2026-03-11"}, {"VM-2026-0004"}},
      {"nothing then", {"--from", "2026-03-21"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Numbers(c.args), c.numbers);
  }
}

TEST_F(CtlSessions, ListsAsATextTable) {
  const TRun r = Run({"sessions", "--meter", "SIM-0001"});
  EXPECT_RUN(r, 0);
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith("Номер")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("VM-2026-0003")) << lines[1].toStdString();
  for (const char* cell : {"11.03.2026 00:01", "открыт", "СТЕНД-2", "Петров П. П."})
    EXPECT_TRUE(lines[1].contains(cell)) << cell << " in " << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains("Заключение: годен")) << lines[2].toStdString();
  // Columns line up: the second column starts at the same place on every line.
  EXPECT_EQ(lines[1].indexOf("SIM-0001"), lines[0].indexOf("Прибор"));
  EXPECT_EQ(lines[2].indexOf("SIM-0001"), lines[0].indexOf("Прибор"));
  const TRun none = Run({"sessions", "--from", "2026-12-01"});
  EXPECT_RUN(none, 0);
  EXPECT_EQ(none.out, "Сеансов нет.\n");
  // The damaged one is listed, and named on standard error.
  const TRun damaged = Run({"sessions", "--meter", "DRV-77"});
  EXPECT_RUN(damaged, 0);
  EXPECT_TRUE(damaged.out.contains("VM-2026-0004"));
  EXPECT_TRUE(damaged.err.contains("VM-2026-0004")) << damaged.err.toStdString();
}

// The certificate twice from the record: the CSV is the session's own certificate, byte
// for byte, and the PDF's text and pages are the same each time.
TEST_F(CtlSessions, CertificateFromTheRecordIsTheSameEachTime) {
  for (const char* name : {"one", "two"}) {
    SCOPED_TRACE(name);
    const QString out = dir.filePath(QString("%1.pdf").arg(name));
    const TRun r = Run({"certificate", "VM-2026-0001", "--out", out});
    EXPECT_RUN(r, 0);
    EXPECT_TRUE(r.out.contains("VM-2026-0001")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(out.chopped(4) + ".csv")) << r.out.toStdString();
  }
  const QByteArray own = dravo::certificate::CsvBytes(
      dravo::certificate::Build(dravo::test::ClosedSession(), u','), u',');
  EXPECT_EQ(FileBytes(dir.filePath("one.csv")).toStdString(), own.toStdString());
  EXPECT_EQ(FileBytes(dir.filePath("two.csv")).toStdString(), own.toStdString());
  if (QStandardPaths::findExecutable("pdftotext").isEmpty())
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; ./dev test installs it";
  const QString one = PdfText(dir.filePath("one.pdf")), two = PdfText(dir.filePath("two.pdf"));
  EXPECT_GE(one.count('\f'), 2) << "pages";
  EXPECT_EQ(two.count('\f'), one.count('\f'));
  EXPECT_EQ(two, one);
  EXPECT_TRUE(one.contains("VM-2026-0001"));
}

// Listing stays on Qt Core: it runs where no window system could start. The certificate
// paints, and picks the offscreen platform itself when none is named.
TEST_F(CtlSessions, OnlyTheCertificateStartsQtGuiAndItNeedsNoDisplay) {
  extraEnv.insert("DISPLAY", "");
  extraEnv.insert("WAYLAND_DISPLAY", "");
  extraEnv.insert("QT_QPA_PLATFORM", "xcb");
  EXPECT_RUN(Run({"sessions", "--json"}), 0);
  extraEnv.insert("QT_QPA_PLATFORM", "");
  EXPECT_RUN(Run({"certificate", "VM-2026-0001", "--out", dir.filePath("c.pdf")}), 0);
  EXPECT_TRUE(FileBytes(dir.filePath("c.pdf")).startsWith("%PDF"));
}

TEST_F(CtlSessions, NoCertificateForAnUnknownOrDamagedSession) {
  const struct {
    const char* number;
    const char* says;
  } cases[] = {
      {"VM-2026-0099", "нет в хранилище записей"},
      {"VM-2026-0004", "повреждена"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const QString out = dir.filePath(QString("%1.pdf").arg(c.number));
    const TRun r = Run({"certificate", c.number, "--out", out});
    EXPECT_RUN(r, 1);
    EXPECT_TRUE(r.err.contains(c.number)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(out.chopped(4) + ".csv"));
  }
  // An open session's certificate is its record as it stands, and says so.
  const TRun open = Run({"certificate", "VM-2026-0003", "--out", dir.filePath("open.pdf")});
  EXPECT_RUN(open, 0);
  EXPECT_TRUE(open.err.contains("еще не закрыт")) << open.err.toStdString();
}

// With the lab's server: every bench's sessions there, and a certificate of one that this
// computer never kept; with the server away, this computer's and a note.
TEST_F(CtlSessions, EveryBenchsSessionsFromTheServer) {
  using dravo::test::TPgServer;
  DRAVO_NEED_PG(pg);
  const QString url = dravo::test::NewDatabase(*pg);
  TStoreUrl u;
  QString why;
  ASSERT_TRUE(TStoreUrl::Parse(url, &u, &why)) << why.toStdString();
  QList<TSessionRow> server;
  for (const auto& [number, bench] : {std::pair{"VM-2026-0101", "СТЕНД-7"}, std::pair{"VM-2026-0102", "СТЕНД-8"}})
    server << dravo::test::SessionRow(dravo::test::SessionBody(number, dravo::test::kMeterA, 0.001f), bench,
                                      dravo::test::EastTime(3, 5, 9, 0), dravo::test::EastTime(3, 5, 10, 0), true);
  Put(u, server);

  QJsonArray a;
  EXPECT_EQ(Numbers({"--records", url, "--from", "2026-03-05", "--to", "2026-03-05"}, &a),
            (QStringList{"VM-2026-0102", "VM-2026-0101"}));
  QStringList benches;
  for (const QJsonValue& v : a) benches << v["bench"].toString();
  EXPECT_EQ(benches, (QStringList{"СТЕНД-8", "СТЕНД-7"}));
  EXPECT_RUN(Run({"--records", url, "certificate", "VM-2026-0102", "--out", dir.filePath("s.pdf")}), 0);
  EXPECT_TRUE(FileBytes(dir.filePath("s.csv")).contains("VM-2026-0102"));
  // A number held here and not on the server is found here; one held nowhere is not.
  EXPECT_RUN(Run({"--records", url, "certificate", "VM-2026-0001", "--out", dir.filePath("h.pdf")}), 0);
  const TRun nowhere = Run({"--records", url, "certificate", "VM-2026-0999", "--out", dir.filePath("n.pdf")});
  EXPECT_RUN(nowhere, 1);
  EXPECT_TRUE(nowhere.err.contains("ни на сервере записей, ни на этом компьютере")) << nowhere.err.toStdString();

  const TRun away = Run({"--records", "postgresql:///dravo?host=/nonexistent&user=dravo", "sessions", "--json"});
  EXPECT_RUN(away, 0);
  EXPECT_TRUE(away.err.contains("Сервер записей недоступен")) << away.err.toStdString();
  EXPECT_EQ(QJsonDocument::fromJson(away.out.toUtf8()).array().size(), 4);
}

int main(int argc, char** argv) {
  // The zone the sessions were kept in, here too: the certificates show local times.
  qputenv("TZ", dravo::test::kSessionZone);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new dravo::test::TPgEnvironment);
  return RUN_ALL_TESTS();
}
