/*
 * Writes a configuration to the meter as a chain of asynchronous block writes. Start resets the
 * state and checks all values, then Next picks a block the file has values for and launches a
 * checked write, whose callback records the result and calls Next for the following group. Each
 * path finishes in End, which reports once through onDone; Record then turns the collected names,
 * old and new values and report lines into a history entry.
 */
#include "ConfigImport.h"

#include <QDateTime>

namespace dravo::config {

TConfigImport::TConfigImport(TDM_1& dm, QObject* parent) : QObject(parent), FDm(dm) {}

QString TConfigImport::BlockTitle(int group) {
  QStringList n;
  for (const auto& r : Registers())
    if (r.group == group) n << r.name;
  // The flow group has 27 names, so it is shortened to "Q_Max … Pribor_13"; groups of up to 4 are
  // listed in full.
  const QString names = n.size() > 4 ? n.first() + QStringLiteral(" … ") + n.last() : n.join(QStringLiteral(", "));
  // The file names registers; the window that shows them is named beside.
  static const char* const shown[kGroupCount] = {"Настройка прибора", "Термометр", "Калибровка 0 по температуре",
                                                 "Калибровка расхода"};
  return QStringLiteral("%1 (%2) — «%3»").arg(QString::fromLatin1(GroupBlock(group).name), names, QString::fromUtf8(shown[group]));
}

// Set onBlock and onDone beforehand: a refused file calls both before Start returns.
void TConfigImport::Start(const TConfig& file) {
  FFile = file;
  FNames.clear();
  FReport.clear();
  FOld.clear();
  FNew.clear();
  FBlocksWritten = 0;
  FRunning = true;
  FInterrupted = false;
  // Checked whole before the first block: a bad value late in the file writes nothing.
  if (const QString why = Refusal(file, FDm.DecimalSeparator()); !why.isEmpty()) {
    FReport << why;
    if (onBlock) onBlock(why, false);
    return End(false);
  }
  Next(0);
}

void TConfigImport::Next(int group) {
  const auto& regs = Registers();
  // Blocks the file names nothing of are left alone.
  for (; group < kGroupCount; ++group) {
    bool any = false;
    for (size_t i = 0; i < regs.size(); ++i) any = any || (regs[i].group == group && FFile.values[i]);
    if (any) break;
  }
  // Tested before the interruption, so an interrupt during the last block with values still ends
  // as a success.
  if (group >= kGroupCount) return End(true);
  const auto rest = [group] {
    QStringList r;
    for (int g = group; g < kGroupCount; ++g) r << QString::fromLatin1(GroupBlock(g).name);
    return r.join(QStringLiteral(", "));
  };
  if (FInterrupted) {
    FReport << QStringLiteral("прервано; не записаны: ") + rest();
    if (onBlock) onBlock(FReport.last(), false);
    return End(false);
  }
  // One slot for each register of the group, empty where the file has no value. names grows in
  // step, so both share the same positions.
  std::vector<std::optional<float>> wanted;
  QStringList names;
  for (size_t i = 0; i < regs.size(); ++i)
    if (regs[i].group == group) {
      wanted.push_back(FFile.values[i]);
      names << FieldName(int(i), FFile.values, FDm.DecimalSeparator());
    }
  auto* w = new TCheckedWrite(FDm, this);
  // Captures by value because the callback may run after Next has returned. w is released with
  // deleteLater since it may still be executing when it calls back.
  const auto done = [this, w, group, names, rest](const TCheckedWrite::TResult& r) {
    w->deleteLater();
    if (TCheckedSave::Wrote(r) != QLatin1String("none")) ++FBlocksWritten;
    QString line = BlockTitle(group) + QStringLiteral(": ") + r.text;
    // Without a complete set of old values nothing is added, which keeps FNames, FOld and FNew
    // equally long.
    if (r.old.size() == size_t(names.size())) {
      for (int i = 0; i < names.size(); ++i) {
        FNames << names[i];
        FOld.push_back(r.old[size_t(i)]);
        // A register beyond what was sent is recorded as unchanged.
        FNew.push_back(size_t(i) < r.sent.size() ? r.sent[size_t(i)] : r.old[size_t(i)]);
      }
    }
    if (!r.ok && group + 1 < kGroupCount) {
      QStringList later;
      for (int g = group + 1; g < kGroupCount; ++g) later << QString::fromLatin1(GroupBlock(g).name);
      line += QStringLiteral("; не записаны: ") + later.join(QStringLiteral(", "));
    }
    FReport << line;
    if (onBlock) onBlock(line, r.ok);
    if (!r.ok) return End(false);
    Next(group + 1);
  };
  // Here rest() includes the current block, whereas a failure inside done lists those from group +
  // 1.
  if (!w->Start(group, wanted, done)) {
    w->deleteLater();
    FReport << BlockTitle(group) + QStringLiteral(": связь с прибором потеряна; не записаны: ") + rest();
    if (onBlock) onBlock(FReport.last(), false);
    End(false);
  }
}

// FRunning is cleared before onDone, so the handler already sees Running() as false.
void TConfigImport::End(bool ok) {
  if (!FRunning) return;
  FRunning = false;
  if (onDone) onDone(ok);
}

// Call after the end, with the ok that onDone delivered; the time is that of this call.
history::TRecord TConfigImport::Record(const QString& meter, bool ok) const {
  history::TRecord r;
  r.time = QDateTime::currentDateTime();
  r.meter = meter;
  r.kind = QLatin1String(history::kConfig);
  r.names = FNames;
  r.oldValues = FOld;
  r.newValues = FNew;
  r.ok = ok;
  r.outcome = FReport.join(u'\n');
  // Blocks before a failed one were written whole; the failed one may be in part.
  r.wrote = ok ? QStringLiteral("all")
            : FBlocksWritten == 0 ? QStringLiteral("none")
                                  : QStringLiteral("part");
  if (!ok) r.outcome = (FBlocksWritten == 0 ? QStringLiteral("не записано, прибор не изменен")
                                            : QStringLiteral("записано частично: блоков %1").arg(FBlocksWritten)) +
                       QStringLiteral("\n") + r.outcome;
  return r;
}

}  // namespace dravo::config
