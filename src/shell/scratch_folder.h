// The scratch folder "$VIKTMP$" in the system temp folder (extracted attachments wait there)
// and shredding: files are overwritten with random bytes before they are deleted. UI thread.
#pragma once

#include <QString>

namespace qp {

inline constexpr char kScratchFolderName[] = "$VIKTMP$";

QString ScratchFolderPath();

// Overwrites a regular file with random bytes, flushes it to disk and deletes it. A symbolic
// link is removed without touching its target. True when the file is gone afterwards.
bool ShredFile(const QString& path);

// Shreds every file below `path` and removes the folders, `path` included. Missing is fine.
bool ShredFolder(const QString& path);

}  // namespace qp
