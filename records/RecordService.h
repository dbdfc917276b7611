// The program's records: every save is written at once into the local SQLite store;
// with a lab's PostgreSQL server chosen, a worker sends what the server does not have
// yet, and keeps trying while the server is away. Reads run on a pool thread. One
// object per program, made by its `main` and shut down there (Shutdown) before the
// application object goes: Qt SQL's connections must not outlive it.
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <QStringList>
#include <QAtomicInt>
#include <QThreadPool>

class QTimer;

#include "History.h"
#include "RecordStore.h"
#include "WriteJournal.h"

namespace dravo::records {

// One page of a meter's records, newest first.
struct TPage {
  QList<history::TRecord> records;
  QString error;     // nothing could be read
  QString note;      // read, with something to say (the server is away, an import skipped lines)
};

// What an import of history files did.
struct TImport {
  int imported = 0;
  QStringList skipped;  // "file:line: why" for each line that was not taken
  QString error;
};
// Imports the history files (*.jsonl) of `folder` into `store`. A line that is no
// sound record (cut, or a value that is no number) is skipped and named. Each record's
// id comes from its file and line, so a second import adds nothing.
TImport ImportFolder(TRecordStore& store, const QString& folder, const QString& bench, const QString& oper);

// A document number as given out or looked at.
struct TNumber {
  int number = 0;      // 0: none (see error)
  bool local = false;  // counted on this computer only: no server chosen, or it did not answer
  QString away;        // why the server did not answer
  QString error;
  QString text;        // the whole number: "VM-2026-0003", or "VM-2026-7F3A-0004" when counted here
  QString code;        // the bench code it carries; empty for the server's numbers
  QString refused;     // why the server gave none though it answered (the bench code is another's)
};

// A list of sessions: the server's when one is chosen and answers, else this computer's.
struct TSessionList {
  QList<TSessionRow> rows;
  QString error;  // nothing could be read
  QString note;   // read, with something to say (the server is away)
};

// It is also the journal of the bench's writes (WriteJournal.h): each write's intent is
// kept in the local store before its first frame, its outcome after.
class TRecords : public QObject, public TWriteJournal {
  Q_OBJECT
 public:
  // `localPath`: the SQLite file; empty: AppDataLocation/records.sqlite, found anew at
  // each use. `historyFolder`: the history files imported once; empty: history::Folder().
  explicit TRecords(QString localPath = {}, QString historyFolder = {}, QObject* parent = nullptr);
  ~TRecords() override;
  // The saved choice of server and operator (a server address that is no longer
  // accepted is left unchosen).
  void LoadChoice();

  // Ends the work on the pool threads: a send under way stops before its next batch
  // (what it did not send stays pending), reads end, the connections close. Nothing is
  // sent after it. Idempotent; the destructor runs it too.
  void Shutdown();
  // Sends what is pending and waits, with the event loop running, until nothing is
  // left, the server did not answer, or `ms` passed. True when everything reached the
  // server (or none is chosen).
  bool SendAndWait(int ms);

  QString LocalPath() const;
  // The lab's server (an address without password), or none: empty. False with `error`
  // for an address that is none or holds a password; `error` never shows the password.
  bool SetServer(const QString& url, QString* error);
  QString Server() const { return FServer; }
  QString Bench() const { return FBench; }
  void SetBench(const QString& b) { FBench = b; }
  QString Operator() const { return FOperator; }
  // Empty: the OS user.
  void SetOperator(const QString& o);

  // Fills in the id, bench and operator the record lacks, writes it locally, and has it
  // sent to the server. False with `error` when even the local store cannot take it.
  bool Save(history::TRecord* r, QString* error);
  // Keeps a session in the local store at once (as Save does; the bench filled in when
  // empty) and has it sent to the server, where a later keep replaces the earlier row.
  // Without `replace` a session the store already holds stays as it is.
  bool KeepSession(TSessionRow* s, QString* error, bool replace = true);
  // This bench's open session in the local store.
  bool OpenSession(TSessionRow* out, bool* found, QString* error);
  // A session of the local store, read at once.
  bool SessionById(const QString& id, TSessionRow* out, bool* found, QString* error);
  // Changes a session of the local store in one transaction, on the row as it is stored
  // now (another program may have changed it), and has it sent (TRecordStore::ChangeSession).
  bool ChangeSession(const QString& id, const std::function<bool(TSessionRow*)>& change, bool* found, QString* error);
  // The next document number for `prefix` and `year`, worked out on a pool thread. With
  // `take` it is given out: in one transaction on the server when one is chosen and
  // answers, else on the local store; without, only looked at. The next number is past
  // the server's count, this computer's and `floor` (a count kept elsewhere), and the
  // local count follows what the server gave, so neither gives a number twice.
  QFuture<TNumber> Number(const QString& prefix, int year, int floor, bool take);
  // A page of the meter's records: the server's when one is chosen and reachable, else
  // the local store's.
  QFuture<TPage> Read(const QString& meter, int offset, int limit);
  // On start: the local store opened (and the history files imported) on the worker,
  // then what waits is sent.
  void Prepare();
  // Sends what is pending now (also after every save, and on a timer while the server is away).
  void Send();
  // Records and sessions still to be sent from the local store; -1 when it cannot be read.
  int PendingCount();
  // The server did not answer the last try; records wait locally.
  bool ServerAway() const { return FAway; }
  // No send under way and none asked for.
  bool Idle() const { return !FSending && !FAgain; }

  bool BeginWrite(const TWriteIntent& intent, QString* id, QString* error) override;
  void EndWrite(const QString& id, const TWriteOutcome& outcome) override;
  // Writes a crash cut off (an intent without an outcome, of a program no longer
  // running): each becomes a record of its meter's history (so its open session shows
  // it, and holds its conclusion back) and is marked told. Their texts, for the operator.
  struct TInterrupted {
    TIntentRow intent;
    QString text;
  };
  QList<TInterrupted> TakeInterrupted(QString* error);
  // «Запись … прервана: прибор может хранить часть новых значений: блоки …».
  static QString InterruptedText(const TIntentRow& w);

  // Opens the local store, importing the history files on its first start.
  bool OpenLocal(TRecordStore& local, QString* error, QString* note = nullptr);

  // This bench's code, which the numbers it counts on its own carry (made once per local
  // store); empty when the store cannot be read. Set: upper case, checked, kept in the
  // local store; false with `error` (the operator's words) for a code that is none.
  QString BenchCode();
  bool SetBenchCode(const QString& code, QString* error);
  // Write intents in the local store, at once (as Save). Begin fills in the id (and the
  // start time) the intent lacks.
  bool BeginIntent(TIntentRow* w, QString* error);
  bool EndIntent(const QString& id, const QString& state, int delivered, bool unsure, const QString& outcome,
                 const QDateTime& ended, QString* error);
  bool OpenIntents(QList<TIntentRow>* out, QString* error);
  bool MarkIntentReported(const QString& id, QString* error);
  // Sessions on a pool thread: every bench's on the server when one is chosen and
  // answers, else this computer's, with a note. A number the server does not hold is
  // looked for here too (a session not sent yet, or refused there).
  QFuture<TSessionList> Sessions(const TSessionFilter& f);
  QFuture<TSessionList> SessionByNumber(const QString& number);

 signals:
  // A text the operator must see (the server away or back, lines an import skipped).
  void Notice(const QString& text);
  void Sent(int count);
  // A record was saved (also when it could not be kept): whoever follows a calibration
  // session takes it in.
  void Recorded(const dravo::history::TRecord& record);
  // A meter's history has a new record.
  void Appended(const QString& meter);

 private:
  void Sending(int sent, const QString& away);
  // The local store's connection of the thread that saves; nullptr with `why`.
  TRecordStore* Local(QString* why);

  QString FLocal, FHistory;
  std::unique_ptr<TRecordStore> FUiStore;
  QString FUiPath, FUiId;
  QString FServer, FBench, FOperator;
  QThreadPool FPool;  // one thread: sends never overlap
  QThreadPool FReads;
  bool FSending = false, FAgain = false, FAway = false;
  bool FDown = false;
  std::shared_ptr<QAtomicInt> FStop;  // a send under way stops at its next batch
  QTimer* FRetry;

 private:
  // Emits Notice once per `key` (from any thread; told on the object's own).
  void TellOnce(const QString& key, const QString& text);
  // The bench code on the server `s`: empty when it is this installation's, else why the
  // server gives this bench no number (told once); false with `why` when it cannot tell.
  bool CodeRefused(TRecordStore& local, TRecordStore& s, const QString& server, const QString& host, QString* refused,
                   QString* why);
  // `f` on the local store's connection of the thread that saves; its failure as Save's.
  template <class F>
  bool OnLocal(F f, QString* error);
  QSet<QString> FTold;
};

// The saved choice of server; empty for the local store only. Kept without a password.
QString SavedServer();
void SaveServer(const QString& url);
// The operator named for this computer; empty: the OS user.
QString SavedOperator();
void SaveOperator(const QString& name);

}  // namespace dravo::records
