/*
 * Returns the SVG icon `name` from the "icons" folder under `programDir`, or a null QIcon when the
 * file is absent.
 */
#include "shell/program_icons.h"

#include <QDir>
#include <QFileInfo>

namespace qp {

QIcon ProgramIcon(const QString& programDir, const QString& name) {
  const QString path = QDir(programDir).filePath("icons/" + name + ".svg");
  return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace qp
