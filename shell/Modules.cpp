#include "Modules.h"

#ifdef DRAVO_LATE_MODULES
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#endif

namespace dravo {

#ifdef DRAVO_LATE_MODULES

namespace {

// The entry point `symbol` of the library `file`: beside the program in the build tree,
// in the program's library folder once installed. The library stays loaded.
QFunctionPointer Resolve(const char* file, const char* symbol, QString* error) {
  const QString exeDir = QCoreApplication::applicationDirPath();
  QString path = exeDir + QLatin1Char('/') + QLatin1String(file);
  if (!QFileInfo::exists(path))
    path = QDir::cleanPath(exeDir + QStringLiteral("/" DRAVO_MODULE_DIR "/") + QLatin1String(file));
  QLibrary lib(path);
  // Every symbol now: a library that does not fit this program fails here, not later.
  lib.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  const QFunctionPointer fn = lib.resolve(symbol);
  if (!fn && error) *error = lib.errorString();
  return fn;
}

}  // namespace

// The table a library's entry point gives, loaded once; null until it loads.
template <typename TEntry>
const TEntry* Entry(const char* file, const char* symbol, QString* error) {
  static const TEntry* entry = nullptr;
  if (!entry)
    if (auto fn = reinterpret_cast<const TEntry* (*)()>(Resolve(file, symbol, error))) entry = fn();
  return entry;
}

const TKalibrEntry* LoadKalibr(QString* error) {
  return Entry<TKalibrEntry>(DRAVO_KALIBR_MODULE, "dravo_kalibr_entry", error);
}

const TInstanceChannel* LoadInstanceChannel(QString* error) {
  return Entry<TInstanceChannel>(DRAVO_INSTANCE_MODULE, "dravo_instance_entry", error);
}

#else

const TKalibrEntry* LoadKalibr(QString*) { return &LinkedKalibr(); }
const TInstanceChannel* LoadInstanceChannel(QString*) { return &LinkedInstanceChannel(); }

#endif

}  // namespace dravo
