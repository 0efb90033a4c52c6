// The program's own icons: SVG files in the "icons" folder beside the program.
#pragma once

#include <QIcon>
#include <QString>

namespace qp {

// The icon "icons/<name>.svg" of `programDir`; a null icon when the file is missing.
QIcon ProgramIcon(const QString& programDir, const QString& name);

}  // namespace qp
