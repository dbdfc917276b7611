/*
 * Runs the dialog that chooses where records are kept, under whose name, and with which bench
 * code. Checking connects with the typed address and password through a store of its own and
 * reports the result, while nothing is saved. Saving validates the fields first, then hands a
 * typed password to the system key store, and only after that succeeds applies the settings to the
 * shared records object and closes. Both the connection attempt and the key store call run on a
 * pool thread, and their results return through a future watcher to the window's thread, where the
 * widgets are touched.
 */
#include "FormRecordStore.h"

#include <QDate>
#include <QDir>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QSysInfo>
#include <QThreadPool>
#include <QVBoxLayout>
#include <memory>

#include "KeyStore.h"
#include "RecordStore.h"
#include "RecordService.h"
#include "Session.h"
#include "ServerWords.h"
#include "UiKit.h"

namespace dravo {

TForm_RecordStore::TForm_RecordStore(records::TRecords& records, QWidget* owner) : QDialog(owner), FRecords(records) {
  setObjectName(QStringLiteral("Form_RecordStore"));
  setWindowTitle(QStringLiteral("Хранилище записей"));
  auto* lay = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Сервер PostgreSQL лаборатории (пусто: только этот компьютер):"), this);
  label->setFont(ui::PxFont(13));
  lay->addWidget(label);
  Edit_Url = new QLineEdit(FRecords.Server(), this);
  Edit_Url->setObjectName(QStringLiteral("Edit_Url"));
  Edit_Url->setPlaceholderText(QStringLiteral("postgresql://bench@lab-db:5432/dravo"));
  Edit_Url->setMinimumWidth(460);
  lay->addWidget(Edit_Url);
  auto* pass = new QLabel(QStringLiteral("Пароль (хранится в хранилище ключей системы; пусто: прежний или из ~/.pgpass):"), this);
  pass->setFont(ui::PxFont(13));
  pass->setWordWrap(true);
  lay->addWidget(pass);
  Edit_Password = new QLineEdit(this);
  Edit_Password->setObjectName(QStringLiteral("Edit_Password"));
  Edit_Password->setEchoMode(QLineEdit::Password);
  lay->addWidget(Edit_Password);
  auto* who = new QLabel(QStringLiteral("Оператор (пусто: пользователь компьютера):"), this);
  who->setFont(ui::PxFont(13));
  lay->addWidget(who);
  Edit_Operator = new QLineEdit(records::SavedOperator(), this);
  Edit_Operator->setObjectName(QStringLiteral("Edit_Operator"));
  // The field holds only the saved name, and the placeholder shows the operator the records object
  // reports at opening, so an empty field still tells whose name is in use.
  Edit_Operator->setPlaceholderText(FRecords.Operator());
  lay->addWidget(Edit_Operator);
  auto* code = new QLabel(QStringLiteral("Код стенда:"), this);
  code->setFont(ui::PxFont(13));
  lay->addWidget(code);
  // The code as it stood at opening is the baseline: saving validates and writes the code only
  // when the field differs from it.
  FBenchCode = FRecords.BenchCode();
  Edit_BenchCode = new QLineEdit(FBenchCode, this);
  Edit_BenchCode->setObjectName(QStringLiteral("Edit_BenchCode"));
  code->setBuddy(Edit_BenchCode);
  lay->addWidget(Edit_BenchCode);
  Label_BenchCode = new QLabel(this);
  Label_BenchCode->setObjectName(QStringLiteral("Label_BenchCode"));
  Label_BenchCode->setWordWrap(true);
  lay->addWidget(Label_BenchCode);
  // The text is trimmed and upper-cased here exactly as on saving, so the preview shows the code
  // that would be kept: typing " ab1" previews AB1.
  const auto hint = [this] {
    const QString c = Edit_BenchCode->text().trimmed().toUpper();
    // The sample number is built from this host's name, the current year, sequence number 1 and
    // the typed code; it is only formatted here.
    const QString example = QString::fromStdString(session::DocumentNumber(
        QSysInfo::machineHostName().toStdString(), QDate::currentDate().year(), 1, c.toStdString()));
    Label_BenchCode->setText(QStringLiteral("Номера документов, выданные, когда сервер записей недоступен или не "
                                            "выбран, содержат этот код: %1. У каждого стенда лаборатории код свой: "
                                            "латинские буквы A–Z и цифры, до 8 знаков.")
                                 .arg(example));
  };
  // The signal fires only on later edits, so the first text has to be filled in by hand.
  hint();
  connect(Edit_BenchCode, &QLineEdit::textChanged, this, hint);
  Label_Local = new QLabel(
      QStringLiteral("Записи этого компьютера: %1").arg(QDir::toNativeSeparators(FRecords.LocalPath())), this);
  Label_Local->setObjectName(QStringLiteral("Label_Local"));
  Label_Local->setWordWrap(true);
  Label_Local->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(Label_Local);
  Label_Check = new QLabel(this);
  Label_Check->setObjectName(QStringLiteral("Label_Check"));
  Label_Check->setWordWrap(true);
  Label_Check->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(Label_Check);
  auto* buttons = new QHBoxLayout;
  Button_Check = new QPushButton(QStringLiteral("Проверить"), this);
  Button_Check->setObjectName(QStringLiteral("Button_Check"));
  Button_Save = new QPushButton(QStringLiteral("Сохранить"), this);
  Button_Save->setObjectName(QStringLiteral("Button_Save"));
  Button_Cancel = new QPushButton(QStringLiteral("Отмена"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
  buttons->addWidget(Button_Check);
  buttons->addStretch(1);
  buttons->addWidget(Button_Save);
  buttons->addWidget(Button_Cancel);
  lay->addLayout(buttons);
  connect(Button_Check, &QPushButton::clicked, this, &TForm_RecordStore::Button_CheckClick);
  connect(Button_Save, &QPushButton::clicked, this, &TForm_RecordStore::Button_SaveClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The line grows the dialog rather than be cut: an address refused, a server's reason.
void TForm_RecordStore::SayCheck(const QString& text) {
  Label_Check->setText(text);
  // The label wraps, so the height needed depends on the width. At a width of 500, a need of 260
  // against a height of 220 resizes to 500 by 260; a height of 300 is left alone, so the dialog
  // never shrinks here.
  if (QLayout* l = layout(); l && l->hasHeightForWidth()) {
    const int need = l->totalHeightForWidth(width());
    if (need > height()) resize(width(), need);
  }
}

void TForm_RecordStore::Button_CheckClick() {
  const QString text = Edit_Url->text().trimmed();
  if (text.isEmpty()) {
    SayCheck(QStringLiteral("Записи хранятся только на этом компьютере."));
    return;
  }
  records::TStoreUrl url;
  QString error;
  if (!records::TStoreUrl::Parse(text, &url, &error)) {
    SayCheck(error);
    return;
  }
  // An address that carries a password is turned down before the typed one is put in its place.
  if (!url.password.isEmpty()) {
    SayCheck(records::PasswordRefusal());
    return;
  }
  // A typed password is tried as it is; it is kept only by «Сохранить».
  url.password = Edit_Password->text();
  FChecking = true;
  Button_Check->setEnabled(false);
  SayCheck(QStringLiteral("Проверка…"));
  // A promise can only be moved, so a shared pointer lets the pool's task keep it alive after this
  // method has returned.
  auto promise = std::make_shared<QPromise<QString>>();
  // The watcher is a child of the dialog: if the dialog is destroyed first, the watcher goes too
  // and the handler, which uses the dialog's widgets, does not run.
  auto* watch = new QFutureWatcher<QString>(this);
  connect(watch, &QFutureWatcherBase::finished, this, [this, watch] {
    watch->deleteLater();
    FChecking = false;
    Button_Check->setEnabled(true);
    SayCheck(watch->result());
  });
  // The future is set after the connection is made, so a task that ends quickly cannot finish
  // unnoticed.
  watch->setFuture(promise->future());
  promise->start();
  // The task captures the promise and a copy of the address, not the dialog, so it may outlast the
  // window.
  QThreadPool::globalInstance()->start([promise, url] {
    records::TRecordStore s(url);
    QString why;
    int version = 0;
    const bool ok = s.Connect(&why, &version);
    // A failed connection gives the reason. A successful one with version 0 means the record
    // tables do not exist yet, and another version is shown as the schema's.
    promise->addResult(!ok           ? QStringLiteral("Сервер не отвечает: %1.").arg(records::WithDetail(records::ServerWords(why)))
                       : version == 0 ? QStringLiteral("Сервер отвечает. Таблиц записей в базе ещё нет: "
                                                       "программа создаст их при первой записи.")
                                      : QStringLiteral("Сервер отвечает, записи в базе есть (схема версии %1).")
                                            .arg(version));
    promise->finish();
  });
}

void TForm_RecordStore::Button_SaveClick() {
  if (FSaving) return;
  // A code that is none stops the save before anything is kept.
  const QString code = Edit_BenchCode->text().trimmed().toUpper();
  // An unchanged code is not checked again, so it cannot block saving the other fields.
  const QString refusal = code == FBenchCode ? QString() : records::BenchCodeRefusal(code);
  if (!refusal.isEmpty()) {
    ui::ShowMessage(this, refusal);
    Edit_BenchCode->setFocus();
    return;
  }
  const QString text = Edit_Url->text().trimmed();
  const QString password = Edit_Password->text();
  records::TStoreUrl url;
  QString error;
  if (!text.isEmpty() && !records::TStoreUrl::Parse(text, &url, &error)) {
    ui::ShowMessage(this, error);
    return;
  }
  if (!url.password.isEmpty()) {
    ui::ShowMessage(this, records::PasswordRefusal());
    return;
  }
  // Without a server or a new password there is nothing to put in the key store, so the settings
  // are applied at once.
  if (text.isEmpty() || password.isEmpty()) {
    Keep();
    return;
  }
  // The key store may ask the operator to unlock it: the window stays live meanwhile.
  FSaving = true;
  Button_Save->setEnabled(false);
  SayCheck(QStringLiteral("Пароль передается в хранилище ключей системы…"));
  auto promise = std::make_shared<QPromise<QString>>();
  auto* watch = new QFutureWatcher<QString>(this);
  connect(watch, &QFutureWatcherBase::finished, this, [this, watch] {
    watch->deleteLater();
    FSaving = false;
    Button_Save->setEnabled(true);
    const QString why = watch->result();
    // An empty result means success. On failure the dialog stays open with the password still
    // typed and the settings not applied.
    if (!why.isEmpty()) {
      SayCheck(why);
      ui::ShowMessage(this, why);
      return;
    }
    Edit_Password->clear();
    SayCheck(QStringLiteral("Пароль сохранен в хранилище ключей системы."));
    Keep();
  });
  watch->setFuture(promise->future());
  promise->start();
  // The password is filed under the account derived from the parsed address.
  const QString server = url.Account();
  QThreadPool::globalInstance()->start([promise, server, password] {
    QString why;
    promise->addResult(records::keys::Store(server, password, &why)
                           ? QString()
                           : QStringLiteral("Пароль не сохранен: хранилище ключей системы недоступно (%1). Запишите "
                                            "его в файл ~/.pgpass (или в файл, названный в PGPASSFILE).")
                                 .arg(why));
    promise->finish();
  });
}

// Applies the settings in order and stops at the first refusal, leaving the dialog open.
void TForm_RecordStore::Keep() {
  QString error;
  const QString code = Edit_BenchCode->text().trimmed().toUpper();
  if (code != FBenchCode) {
    if (!FRecords.SetBenchCode(code, &error)) {
      ui::ShowMessage(this, error);
      return;
    }
    // Moving the baseline now means that if the server is refused below, another save does not set
    // the same code again.
    FBenchCode = code;
  }
  if (!FRecords.SetServer(Edit_Url->text(), &error)) {
    ui::ShowMessage(this, error);
    return;
  }
  // Saved only once the records object has accepted the address, and in the form it reports back
  // rather than as typed.
  records::SaveServer(FRecords.Server());
  records::SaveOperator(Edit_Operator->text());
  FRecords.SetOperator(Edit_Operator->text());
  accept();
}

}  // namespace dravo
