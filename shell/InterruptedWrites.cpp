/*
 * Works through the writes that were cut off, one at a time, and builds one line of text for each.
 * For every write the connected meter is checked, the block is looked up by name and read, and the
 * values held are compared with those before and after the write. A write that cannot be compared
 * still gets its line, so the chain reaches the end, where the joined text is stored, signalled
 * and shown.
 */
#include "InterruptedWrites.h"

#include <QWidget>

#include "ConfigFile.h"
#include "DM1.h"
#include "MeterIo.h"
#include "SaveCheck.h"
#include "UiKit.h"

namespace dravo {

QString CompareHeld(const QStringList& names, const std::vector<float>& before, const std::vector<float>& values,
                    const std::vector<float>& held, const QString& dec) {
  // An empty list from HeldValues also ends here when values were written, so the loop below can
  // index all three lists alike.
  if (held.size() != values.size() || before.size() != values.size()) return QStringLiteral("не сравнить: прибор ответил не тем блоком");
  int fresh = 0, old = 0;
  QStringList neither;
  for (size_t i = 0; i < values.size(); ++i) {
    // The new value is tested first, so one that the write left unchanged counts as new. With
    // before {1, 2}, values {1, 3} and held {1, 2}, fresh is 1 and old is 1, which gives the mixed
    // text below.
    if (SameBits(held[i], values[i])) ++fresh;
    else if (SameBits(held[i], before[i])) ++old;
    else
      neither << QStringLiteral("%1 = %2").arg(i < size_t(names.size()) ? names[int(i)] : QString::number(i + 1),
                                               QString::number(double(held[i]), 'g', 9).replace(u'.', dec));
  }
  const int n = int(values.size());
  if (fresh == n) return QStringLiteral("прибор хранит новые значения (%1 из %1)").arg(n);
  if (old == n) return QStringLiteral("прибор хранит прежние значения (%1 из %1): запись не дошла").arg(n);
  QString text = QStringLiteral("прибор хранит новые значения: %1 из %2, прежние: %3").arg(fresh).arg(n).arg(old);
  if (!neither.isEmpty()) text += QStringLiteral(", ни те ни другие: ") + neither.join(QStringLiteral("; "));
  return text;
}

// Finds the group whose block name matches and takes its values from the record. A density or flag
// write carries a single value, so the settings group is cut down to that one element; otherwise
// the sizes would differ in CompareHeld.
std::vector<float> HeldValues(const QString& kind, const QString& block, const TDecoded& record) {
  for (int g = 0; g < config::kGroupCount; ++g) {
    if (block != QLatin1String(config::GroupBlock(g).name)) continue;
    const auto v = config::GroupValues(g, record);
    if (!v) return {};
    // The settings window writes the density or the flag alone.
    if (g == config::GSettings && kind == QLatin1String(history::kDensity)) return {(*v)[0]};
    if (g == config::GSettings && kind == QLatin1String(history::kFlag)) return {(*v)[1]};
    return *v;
  }
  return {};
}

TInterruptedWrites::TInterruptedWrites(TDM_1& dm, QList<records::TRecords::TInterrupted> writes, QObject* parent)
    : QObject(parent), FDm(dm), FWrites(std::move(writes)) {}

void TInterruptedWrites::Tell(QWidget* parent) {
  QStringList texts;
  for (const auto& w : FWrites) texts << w.text;
  // The answer may come after this object is gone; the guarded pointer then turns it into nothing.
  QPointer<TInterruptedWrites> self(this);
  ui::AskNo(parent,
            texts.join(u'\n') + QStringLiteral("\nЗапись внесена в историю калибровок и в открытый сеанс этого прибора. "
                                               "Подключите прибор. Прочитать прибор и сравнить?"),
            [self, parent] {
              if (self) self->Compare(parent);
            });
}

void TInterruptedWrites::Compare(QWidget* parent) { Next(parent, 0, {}); }

// Handles write i and calls itself for i + 1, from the read's callback when a read was started.
// The lines travel by value because the call that started the read has returned by then.
void TInterruptedWrites::Next(QWidget* parent, int i, QStringList lines) {
  if (i >= FWrites.size()) {
    FResult = lines.join(u'\n');
    emit Compared(FResult);
    ui::ShowMessage(parent, FResult);
    return;
  }
  const records::TIntentRow& w = FWrites[i].intent;
  const QString head = QStringLiteral("«%1» (%2): ").arg(history::KindTitle(w.kind.isEmpty() ? w.block : w.kind), w.meter);
  // Values from another meter would say nothing about this write, so the meter must be the one it
  // was meant for.
  if (!FDm.EnsurePort() || FDm.Connection().meter != w.meter) {
    lines << head + QStringLiteral("прибор не подключен, не сравнено");
    return Next(parent, i + 1, lines);
  }
  const TBlock* block = nullptr;
  for (int g = 0; g < config::kGroupCount; ++g)
    if (w.block == QLatin1String(config::GroupBlock(g).name)) block = &config::GroupBlock(g);
  if (!block) {
    lines << head + QStringLiteral("этот блок не сравнивается");
    return Next(parent, i + 1, lines);
  }
  auto* read = new config::TBlockRead(FDm, this);
  QPointer<TInterruptedWrites> self(this);
  const bool started = read->Start({*block}, [self, read, parent, i, lines, head](const std::vector<TDecoded>& recs,
                                                                                   const QString& error) mutable {
    // Deleted later, not at once, since the reader may still be running this callback.
    read->deleteLater();
    if (!self) return;
    const records::TIntentRow& w = self->FWrites[i].intent;
    if (!error.isEmpty() || recs.empty()) {
      lines << head + QStringLiteral("прибор не ответил на чтение (%1)").arg(error);
    } else {
      lines << head + CompareHeld(w.names, w.before, w.values, HeldValues(w.kind, w.block, recs.front()),
                                  self->FDm.DecimalSeparator());
    }
    self->Next(parent, i + 1, lines);
  });
  // With no read under way, the chain is carried on from here.
  if (!started) {
    read->deleteLater();
    lines << head + QStringLiteral("прибор не подключен, не сравнено");
    Next(parent, i + 1, lines);
  }
}

}  // namespace dravo
