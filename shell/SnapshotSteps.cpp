/*
 * Lays out the picture run as an ordered list of steps that press the main window's own buttons,
 * wait for a window or its data, and write the pictures. The steps keep references to the runner
 * and the main window, so both must outlive the run.
 */
#include "SnapshotSteps.h"

#include <QLineEdit>
#include <QToolButton>

#include "FormMain.h"
#include "FormSettings.h"
#include "Snapshot.h"

namespace dravo {

void AddSnapshotSteps(TStepRunner& run, TForm_Main& m, const QString& dir, TKalibrSteps kalibrSteps) {
  run.Add({"connect", {}, [&m] { m.ToolButton_Port->click(); }, 0});
  run.Add({"first live readings", [&m] { return !m.LE_Rashod_M->text().isEmpty(); }, {}, 10000});
  run.Add({"settings window", {}, [&m] { m.ToolButton_Settings->click(); }, 0});
  run.Add({"device settings",
           [&m] {
             // A window that is not there yet makes the cast give null, which counts as not ready,
             // as does a density field still empty.
             auto* s = qobject_cast<TForm_Settings*>(m.SettingsWindow());
             return s && !s->LE_Plotnost->text().isEmpty();
           },
           {}, 5000});

  run.Add({"calibration window button", {}, [&m] { m.ToolButton_Kalibr->click(); }, 0});
  // The calibration steps get a function, not a pointer, so the window is looked up at each use.
  run.Add({"calibration window", [&m] { return m.KalibrWindow() != nullptr; },
           [&run, &m, dir, kalibrSteps] { kalibrSteps(run, [&m] { return m.KalibrWindow(); }, dir); }, 5000});

  // The traffic log with the last second's frames.
  run.Add({"traffic log", {}, [&m] { m.ToolButton_Log->click(); }, 0});
  run.AddPause(1000);
  run.Add({"write traffic log", [&m] { return m.LogWindow() != nullptr; },
           [&m, dir] { WriteSnapshotStep(m.LogWindow(), dir, WindowClassName(m.LogWindow())); }, 0});

  // The main and settings windows last, with the counters of the whole run.
  run.Add({"write", {}, [&m, dir] {
             WriteSnapshotStep(&m, dir, WindowClassName(&m));
             if (QWidget* s = m.SettingsWindow()) WriteSnapshotStep(s, dir, WindowClassName(s));
           }, 0});
}

}  // namespace dravo
