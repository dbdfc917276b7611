#include "KeyStore.h"

#if defined(_WIN32)
#include <windows.h>
#include <wincred.h>
#elif defined(DRAVO_HAVE_LIBSECRET)
// glib uses `signals` as a name, which Qt's keywords would turn into a macro.
#undef signals
#include <libsecret/secret.h>
#endif

namespace dravo::records::keys {

namespace {
QString Label(const QString& server) { return QStringLiteral("DravoLink: сервер записей %1").arg(server); }
}  // namespace

#if defined(_WIN32)

namespace {
std::wstring Target(const QString& server) { return (QStringLiteral("DravoLink/records/") + server).toStdWString(); }
QString LastError() { return QStringLiteral("ошибка Windows %1").arg(GetLastError()); }
}  // namespace

bool Store(const QString& server, const QString& password, QString* error) {
  std::wstring target = Target(server);
  std::wstring comment = Label(server).toStdWString();
  const std::u16string blob = password.toStdU16String();
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = target.data();
  c.Comment = comment.data();
  c.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(char16_t));
  c.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char16_t*>(blob.data()));
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (CredWriteW(&c, 0)) return true;
  if (error) *error = LastError();
  return false;
}

std::optional<QString> Find(const QString& server, QString* error) {
  const std::wstring target = Target(server);
  PCREDENTIALW c = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) {
    if (GetLastError() != ERROR_NOT_FOUND && error) *error = LastError();
    return std::nullopt;
  }
  const QString password = QString::fromUtf16(reinterpret_cast<const char16_t*>(c->CredentialBlob),
                                              static_cast<qsizetype>(c->CredentialBlobSize / sizeof(char16_t)));
  SecureZeroMemory(c->CredentialBlob, c->CredentialBlobSize);
  CredFree(c);
  return password;
}

bool Forget(const QString& server, QString* error) {
  const std::wstring target = Target(server);
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND) return true;
  if (error) *error = LastError();
  return false;
}

#elif defined(DRAVO_HAVE_LIBSECRET)

namespace {
const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.dravolink.RecordServer",
                                      SECRET_SCHEMA_NONE,
                                      {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes the message out of a GError and frees it.
QString Take(GError* e) {
  const QString text = e ? QString::fromUtf8(e->message) : QStringLiteral("хранилище ключей не ответило");
  if (e) g_error_free(e);
  return text;
}
}  // namespace

bool Store(const QString& server, const QString& password, QString* error) {
  GError* e = nullptr;
  const QByteArray s = server.toUtf8(), label = Label(server).toUtf8();
  QByteArray p = password.toUtf8();
  const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.constData(), p.constData(),
                                                 nullptr, &e, "server", s.constData(), nullptr);
  p.fill('\0');
  if (ok) return true;
  const QString why = Take(e);
  if (error) *error = why;
  return false;
}

std::optional<QString> Find(const QString& server, QString* error) {
  GError* e = nullptr;
  const QByteArray s = server.toUtf8();
  gchar* p = secret_password_lookup_sync(Schema(), nullptr, &e, "server", s.constData(), nullptr);
  if (e) {
    const QString why = Take(e);
    if (error) *error = why;
    if (p) secret_password_free(p);
    return std::nullopt;
  }
  if (!p) return std::nullopt;
  const QString password = QString::fromUtf8(p);
  secret_password_free(p);  // wipes it
  return password;
}

bool Forget(const QString& server, QString* error) {
  GError* e = nullptr;
  const QByteArray s = server.toUtf8();
  secret_password_clear_sync(Schema(), nullptr, &e, "server", s.constData(), nullptr);
  if (!e) return true;
  const QString why = Take(e);
  if (error) *error = why;
  return false;
}

#else

namespace {
QString None() { return QStringLiteral("в этой сборке нет доступа к хранилищу ключей системы"); }
}  // namespace

bool Store(const QString&, const QString&, QString* error) {
  if (error) *error = None();
  return false;
}
std::optional<QString> Find(const QString&, QString*) { return std::nullopt; }
bool Forget(const QString&, QString*) { return true; }

#endif

}  // namespace dravo::records::keys
