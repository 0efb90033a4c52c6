// RunAsAdmin: runs a program with a parameter string and waits for it while the user interface
// keeps being served. The file association is per user on this system, so no elevation is
// needed; the name stays because the preferences dialog calls it for that job. UI thread only.
#pragma once

#include <QString>

class QWidget;

namespace qp {

// Starts `programFile` with `parameters` (split like a command line; none when empty), then
// processes UI events and sleeps 50 ms at a time until it ends. Returns whether it started.
bool RunAsAdmin(QWidget* owner, const QString& programFile, const QString& parameters);

}  // namespace qp
