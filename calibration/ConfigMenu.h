// «Конфигурация прибора» in the calibration window: the meter's configuration saved to
// a file, loaded from one (with a preview of what changes, and a yes) and compared with
// one, through the same reads and checked writes as dravoctl.
#pragma once

#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <functional>

#include "ConfigFile.h"
#include "DM1.h"

class QMenu;

namespace dravo {

namespace records {
class TRecords;
}

class TConfigMenu : public QObject {
  Q_OBJECT
 public:
  TConfigMenu(TDM_1& dm, records::TRecords& records, QToolButton* button, QWidget* window);

  // The file to save to (`save`) or to read; empty: cancelled. Default: a file dialog.
  std::function<QString(bool save)> AskPath;

  void Save();
  void Load();
  void Compare();
  bool Busy() const { return FBusy; }
  QMenu* Menu() const { return FMenu; }

 signals:
  // A save, load or comparison ended; its words went to the operator.
  void Ended(bool ok, const QString& text);

 private:
  // The file chosen and parsed, or nothing (the operator was told why).
  std::optional<config::TConfig> ReadFile(QString* path);
  // The file the operator picks, then the meter's whole configuration: `then` gets both
  // (not called when either cannot be read; the operator is told why). A file `toWrite`
  // whose values may not go to a meter is refused before the meter is read.
  void WithMeterAndFile(
      std::function<void(const config::TConfig& meter, const config::TConfig& file, const QString& path)> then,
      bool toWrite = false);
  // The outcome to the operator; `lines` (a comparison) in a list under it.
  void Tell(bool ok, const QString& text, const QStringList& lines = {});
  bool Ready();
  void Write(const config::TConfig& file);

  TDM_1& FDm;
  records::TRecords& FRecords;
  QPointer<QWidget> FWindow;
  QMenu* FMenu;
  bool FBusy = false;
};

// The lines of a preview or comparison, all of them: "name (RWn): a → b".
QStringList DiffLines(const std::vector<config::TDiff>& d, const QString& arrow);

}  // namespace dravo
