/*
 * Finds the scratch folder under the system temp folder, and deletes files and folder trees after
 * overwriting each regular file's bytes in place with random data. ShredFolder walks a tree
 * depth-first and hands every entry that is not a real folder, links included, to ShredFile.
 */
#include "shell/scratch_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace qp {

QString ScratchFolderPath() { return QDir(QDir::tempPath()).filePath(kScratchFolderName); }

bool ShredFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.isSymLink() && info.isFile()) {
    QFile file(path);
    if (file.open(QIODevice::ReadWrite)) {
      qint64 left = file.size();
      // A 64 KiB buffer gets fresh random words on each pass; a 102400-byte file is written as
      // 65536 and then 36864 bytes.
      QByteArray chunk(64 * 1024, '\0');
      while (left > 0) {
        const qint64 n = qMin<qint64>(left, chunk.size());
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                              chunk.size() / 4);
        if (file.write(chunk.constData(), n) != n) break;
        left -= n;
      }
      file.flush();
      file.close();
    }
  }
  // Runs even when overwriting failed or was skipped, so links and unwritable files are still
  // removed.
  QFile::remove(path);
  // exists() follows links, so only isSymLink() catches a dangling link that was left behind.
  return !QFileInfo(path).exists() && !QFileInfo(path).isSymLink();
}

bool ShredFolder(const QString& path) {
  const QFileInfo root(path);
  if (!root.exists() && !root.isSymLink()) return true;
  if (root.isSymLink() || !root.isDir()) return ShredFile(path);
  bool ok = true;
  QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QString entry = it.next();
    const QFileInfo info(entry);
    if (info.isDir() && !info.isSymLink()) {
      // The call comes before && ok, so a failed entry never stops the rest from being shredded.
      ok = ShredFolder(entry) && ok;
    } else {
      ok = ShredFile(entry) && ok;
    }
  }
  return QDir().rmdir(path) && ok;
}

}  // namespace qp
