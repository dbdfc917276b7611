// Where a value on the screen came from: the connection whose record filled it. Meters
// of one batch can hold equal tables, so a value of one meter could pass every check
// of another; it goes only over the connection it came from, or a later one to the
// same meter known by its USB serial. Typing into a field keeps its origin: what the
// operator changed is still the rest of that meter's table.
#pragma once

#include <QString>
#include <vector>

#include "DM1.h"

class QWidget;

namespace dravo::origin {

// `w` shows a value that came over `from` (no longer greyed).
void Set(QWidget* w, const TConnection& from);
// `w` was emptied for a read: its contents come from no meter.
void Clear(QWidget* w);
// Where the contents of `w` came from; gen 0: from no meter.
TConnection Of(const QWidget* w);

// Why values that came over `from` are not written over `now`; empty when they may
// be. `lead` names them before the meter ("поля заполнены значениями"), `advice`
// says what to do. A value from no meter (gen 0) may go anywhere.
QString Refusal(const TConnection& from, const TConnection& now, const QString& lead, const QString& advice);
// The first refusal among `from`.
QString Refusal(const std::vector<TConnection>& from, const TConnection& now, const QString& lead,
                const QString& advice);

// Greys what `window` shows of another meter than the one on `now`, and ungreys the
// rest: a field greyed is one whose save would be refused.
void MarkAll(QWidget* window, const TConnection& now);

}  // namespace dravo::origin
