// Packs every file under a folder into a compiled help file through TChmDocument, with the
// relative paths ("/"-separated) as stream names, and writes the header streams. Used by
// `quillpad-cli chm-pack`. One thread.
#pragma once

#include <QString>

namespace qp {

struct TChmPackOptions {
  QString Title;
  QString DefaultPage;  // stream name; empty: none
  QString Contents;     // stream name of the .hhc file; empty: no contents tab
  QString Index;        // stream name of the .hhk file; empty: no index tab
};

// Returns the number of files packed. Raises EChmError: a folder that cannot be listed, a
// named page/contents/index that is not among the packed files, or any writer failure.
int PackFolderToChm(const QString& folder, const QString& target, const TChmPackOptions& options);

}  // namespace qp
