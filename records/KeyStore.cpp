/*
 * Keeps a password per record server in the system's own key store: the Windows credential store,
 * libsecret, or, where the build has neither, nothing at all. The branch is chosen at compile
 * time, and each supplies the same Store, Find and Forget. Where there is a store, an empty result
 * from Find means a failure if `error` was set and no kept password if it was not.
 */
#include "KeyStore.h"

#if defined(_WIN32)
#include <windows.h>
#include <wincred.h>
#elif defined(DRAVO_HAVE_LIBSECRET)
#include <QLibrary>
// glib uses `signals` as a name, which Qt's keywords would turn into a macro.
#undef signals
#include <libsecret/secret.h>
#endif

namespace dravo::records::keys {

namespace {
// For people looking through the key store; entries are found by the target name or the "server"
// attribute, not by this text.
QString Label(const QString& server) { return QStringLiteral("DravoLink: сервер записей %1").arg(server); }
}  // namespace

#if defined(_WIN32)

namespace {
// Store, Find and Forget must all build the same name: passwords kept under an earlier form would
// no longer be found.
std::wstring Target(const QString& server) { return (QStringLiteral("DravoLink/records/") + server).toStdWString(); }
// To be called straight after the call that failed, as a later Windows call can replace the code.
QString LastError() { return QStringLiteral("ошибка Windows %1").arg(GetLastError()); }
}  // namespace

bool Store(const QString& server, const QString& password, QString* error) {
  // The structure takes non-const pointers into these strings, so they are mutable locals that
  // live until CredWriteW returns.
  std::wstring target = Target(server);
  std::wstring comment = Label(server).toStdWString();
  const std::u16string blob = password.toStdU16String();
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = target.data();
  c.Comment = comment.data();
  // In bytes and without a terminating zero: 8 UTF-16 units give 16.
  c.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(char16_t));
  c.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char16_t*>(blob.data()));
  // Survives logging off, but stays on this computer and does not roam with the user's profile.
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (CredWriteW(&c, 0)) return true;
  if (error) *error = LastError();
  return false;
}

std::optional<QString> Find(const QString& server, QString* error) {
  const std::wstring target = Target(server);
  PCREDENTIALW c = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) {
    // No entry is an ordinary answer, not a failure, so `error` stays untouched.
    if (GetLastError() != ERROR_NOT_FOUND && error) *error = LastError();
    return std::nullopt;
  }
  // The blob has no terminating zero, so the length comes from its size: 16 bytes are 8 units. The
  // text is copied, because the buffer is gone after CredFree.
  const QString password = QString::fromUtf16(reinterpret_cast<const char16_t*>(c->CredentialBlob),
                                              static_cast<qsizetype>(c->CredentialBlobSize / sizeof(char16_t)));
  // Must come before CredFree, after which the memory is no longer ours to wipe.
  SecureZeroMemory(c->CredentialBlob, c->CredentialBlobSize);
  CredFree(c);
  return password;
}

bool Forget(const QString& server, QString* error) {
  const std::wstring target = Target(server);
  // An entry that is not there counts as forgotten, so the call can be repeated.
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND) return true;
  if (error) *error = LastError();
  return false;
}

#elif defined(DRAVO_HAVE_LIBSECRET)

namespace {
// The schema name and the "server" attribute are part of what a lookup matches, so changing either
// would lose sight of kept passwords. The null name ends the attribute list.
const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.dravolink.RecordServer",
                                      SECRET_SCHEMA_NONE,
                                      {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// libsecret (and the GLib it brings) is loaded on first use, not at start: most benches
// never keep a server password, and its libraries would lengthen every start.
struct TSecret {
  using TStore = gboolean (*)(const SecretSchema*, const gchar*, const gchar*, const gchar*, GCancellable*, GError**, ...);
  using TLookup = gchar* (*)(const SecretSchema*, GCancellable*, GError**, ...);
  using TClear = gboolean (*)(const SecretSchema*, GCancellable*, GError**, ...);
  using TFree = void (*)(gchar*);
  using TErrorFree = void (*)(GError*);
  // Either all five pointers are set, or all are null and `missing` says why, so callers test just
  // the one they need.
  TStore store = nullptr;
  TLookup lookup = nullptr;
  TClear clear = nullptr;
  TFree free = nullptr;
  TErrorFree errorFree = nullptr;
  QString missing;  // why there is none
};

const TSecret& Secret() {
  // Runs once, on the first call; a failed load is remembered and not tried again until the
  // program restarts.
  static const TSecret s = [] {
    TSecret t;
    // The 0 is the library's major version. Destroying a QLibrary does not unload it, so the
    // pointers stay valid after these locals are gone.
    QLibrary secret(QStringLiteral("secret-1"), 0), glib(QStringLiteral("glib-2.0"), 0);
    if (!secret.load() || !glib.load()) {
      t.missing = QStringLiteral("нет библиотеки libsecret (%1)").arg(secret.errorString());
      return t;
    }
    t.store = reinterpret_cast<TSecret::TStore>(secret.resolve("secret_password_store_sync"));
    t.lookup = reinterpret_cast<TSecret::TLookup>(secret.resolve("secret_password_lookup_sync"));
    t.clear = reinterpret_cast<TSecret::TClear>(secret.resolve("secret_password_clear_sync"));
    t.free = reinterpret_cast<TSecret::TFree>(secret.resolve("secret_password_free"));
    t.errorFree = reinterpret_cast<TSecret::TErrorFree>(glib.resolve("g_error_free"));
    if (!t.store || !t.lookup || !t.clear || !t.free || !t.errorFree) {
      // Drops the pointers that did resolve, so that none is used from an incomplete set.
      t = TSecret();
      t.missing = QStringLiteral("библиотека libsecret без нужных функций");
    }
    return t;
  }();
  return s;
}

// Takes the message out of a GError and frees it.
QString Take(GError* e) {
  // A call can fail without giving a GError; the general text covers that.
  const QString text = e ? QString::fromUtf8(e->message) : QStringLiteral("хранилище ключей не ответило");
  if (e) Secret().errorFree(e);
  return text;
}
}  // namespace

bool Store(const QString& server, const QString& password, QString* error) {
  const TSecret& lib = Secret();
  if (!lib.store) {
    if (error) *error = lib.missing;
    return false;
  }
  GError* e = nullptr;
  const QByteArray s = server.toUtf8(), label = Label(server).toUtf8();
  QByteArray p = password.toUtf8();
  // The attributes are name and value pairs ended by a null pointer; without it the call would
  // read past its arguments.
  const gboolean ok = lib.store(Schema(), SECRET_COLLECTION_DEFAULT, label.constData(), p.constData(), nullptr, &e,
                                "server", s.constData(), nullptr);
  p.fill('\0');
  if (ok) return true;
  // Taken even when the caller wants no text, because Take also frees the GError.
  const QString why = Take(e);
  if (error) *error = why;
  return false;
}

std::optional<QString> Find(const QString& server, QString* error) {
  const TSecret& lib = Secret();
  if (!lib.lookup) {
    if (error) *error = lib.missing;
    return std::nullopt;
  }
  GError* e = nullptr;
  const QByteArray s = server.toUtf8();
  gchar* p = lib.lookup(Schema(), nullptr, &e, "server", s.constData(), nullptr);
  // A null password means either a failure or no entry; only the GError tells them apart.
  if (e) {
    const QString why = Take(e);
    if (error) *error = why;
    if (p) lib.free(p);
    return std::nullopt;
  }
  if (!p) return std::nullopt;
  const QString password = QString::fromUtf8(p);
  lib.free(p);  // wipes it
  return password;
}

bool Forget(const QString& server, QString* error) {
  const TSecret& lib = Secret();
  if (!lib.clear) return true;  // no key store: nothing kept there
  GError* e = nullptr;
  const QByteArray s = server.toUtf8();
  // The returned flag is not used: it is also false when nothing matched, which counts as
  // forgotten here.
  lib.clear(Schema(), nullptr, &e, "server", s.constData(), nullptr);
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
// Store never keeps anything in this build, so "no password" and "already forgotten" are true
// answers and need no error.
std::optional<QString> Find(const QString&, QString*) { return std::nullopt; }
bool Forget(const QString&, QString*) { return true; }

#endif

}  // namespace dravo::records::keys
