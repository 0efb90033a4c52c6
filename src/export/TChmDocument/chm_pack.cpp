/*
 * Lists the folder's files recursively, hidden ones included, and sorts their relative names. It
 * checks the named special pages against that list, and only then creates the document, adds every
 * file and sets the window properties. A raise after creation leaves the unfinished document to
 * its destructor.
 */
#include "export/TChmDocument/chm_pack.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "export/TChmDocument/chm_document.h"

namespace qp {

int PackFolderToChm(const QString& folder, const QString& target, const TChmPackOptions& options) {
  const QFileInfo root(folder);
  if (!root.isDir()) chm::Fail("Pack \"" + folder + "\"", "The folder does not exist");
  const QDir base(root.absoluteFilePath());
  const QString targetPath = QFileInfo(target).absoluteFilePath();
  QStringList names;
  QDirIterator it(base.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The target itself (and a leftover temporary file of it) is never packed.
    const QFileInfo info(path);
    // The target path is skipped, and so is any name starting with "." + target name + ".", so
    // packing into the folder itself never takes in its own output or leftovers.
    if (info.absoluteFilePath() == targetPath ||
        info.fileName().startsWith("." + QFileInfo(target).fileName() + ".")) {
      continue;
    }
    names.append(base.relativeFilePath(path));
  }
  // Sorting fixes the add order, so the same folder gives the same stream order on every run.
  std::sort(names.begin(), names.end());
  const QSet<QString> present(names.begin(), names.end());
  const struct {
    const char* option;
    const QString& name;
  } named[] = {{"--default-page", options.DefaultPage},
               {"--contents", options.Contents},
               {"--index", options.Index}};
  for (const auto& n : named) {
    // Backslashes become "/" so "html\a.htm" matches the listed "html/a.htm". The check runs
    // before the target is created, so a missing name leaves no file behind.
    if (!n.name.isEmpty() && !present.contains(QString(n.name).replace('\\', '/'))) {
      chm::Fail(QString(n.option) + " \"" + n.name + "\"",
                "The object with the specified name does not exist");
    }
  }

  TChmDocument chm(target, omCreateReadWrite);
  for (const QString& name : names) chm.AddFile(name, base.filePath(name));
  chm.SetCompiler("Vesk Quillpad");
  chm.SetTitle(options.Title);
  chm.SetDefaultFile(options.DefaultPage);
  chm.SetTocFile(options.Contents);
  chm.SetIndexFile(options.Index);
  chm.SetPaneTocTab(!options.Contents.isEmpty());
  chm.SetPaneIndexTab(!options.Index.isEmpty());
  chm.SetPaneFavTab(true);
  chm.SetBorder(true);
  chm.SetToolbar(true);
  chm.SetToolbarCaptions(true);
  chm.SetRemember(true);
  chm.SetButtons({cbExpand, cbBack, cbForward, cbHome, cbPrint, cbOptions});
  chm.SetLeft(50);
  chm.SetTop(50);
  chm.SetWidth(800);
  chm.SetHeight(600);
  chm.SetPaneWidth(250);
  chm.Write();
  chm.Close();
  // The count covers only the files added, not the skipped target names.
  return static_cast<int>(names.size());
}

}  // namespace qp
