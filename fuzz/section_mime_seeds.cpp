// Writes valid section drag data into the folder given as the only argument, as a starting
// corpus for the section drag data fuzzer.
#include <QFile>

#include "store/section_mime.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const auto write = [&](const QString& name, const qp::TSectionDragData& drag) {
    QFile file(folder + "/" + name);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(qp::EncodeSectionDrag(drag)) >= 0;
  };
  const bool ok = write("plain", {"/home/user/notes.vik", 7}) &&
                  write("unicode", {QString::fromUtf8("/home/п/заметки ✓.vik"), 2147483647}) &&
                  write("negative", {"n.vik", -1});
  return ok ? 0 : 1;
}
