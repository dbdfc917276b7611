// Passwords of the lab's server, kept by the operating system: the Secret Service on
// Linux (GNOME Keyring, KWallet), the Credential Manager on Windows. Qt has no such
// store, and the program keeps no password itself. Each call may wait on the system's
// store (a D-Bus round trip, an unlock prompt), so call them off the window's thread.
#pragma once

#include <QString>
#include <optional>

namespace dravo::records::keys {

// Keeps `password` for `server` (an address as shown, without a password), replacing
// an earlier one. False with `error` when there is no key store or it refused.
bool Store(const QString& server, const QString& password, QString* error);
// The password kept for `server`; nothing when none is kept or the store cannot be
// asked (then `error` says why, and the caller falls back to ~/.pgpass).
std::optional<QString> Find(const QString& server, QString* error = nullptr);
// Forgets the password of `server`; true when none is kept afterwards.
bool Forget(const QString& server, QString* error);

}  // namespace dravo::records::keys
