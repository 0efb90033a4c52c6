/*
 * Writes bytes through QSaveFile, which stages them in a temporary file and renames it on commit.
 * A short write cancels the staging, so the old file stays as it was.
 */
#include "export/common/save_bytes.h"

#include <QSaveFile>

namespace qp {

QString SaveBytes(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    return QStringLiteral("Cannot write %1: %2").arg(path, error);
  }
  if (!file.commit()) return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
  return {};
}

}  // namespace qp
