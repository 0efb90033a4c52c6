// Repairing a database file: a rebuild (rebuild.h) from the damaged file read in repair mode
// (recovery_rebuild_source.h). Every table the damaged file still shows is created in a new
// file with the same settings (page size, extent, connection slots, cipher and password) and
// every record whose pages can be read is copied into it; what could not be read is listed in
// the log, one line per loss, CR LF after each.
//
// As in every rebuild the new file is written as target + ".tmp", synced, and renamed over the
// target in one rename: at every moment the target name holds the complete old file or the
// complete new one. The source is only read, and stays open (exclusively) until the rename; the
// rename is refused while a commit journal lies beside the target. An in-place repair that lost
// anything first keeps a copy of the damaged file as
// "<file>.damaged" (synced; named in the log). On an error or a cancel the ".tmp" file is
// removed and the target is untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/io/file_system.h"

namespace vdb {

struct TVDBRepairRequest {
  TVDBFileSystem* FileSystem = TVDBFileSystem::Default();
  std::string FileName;
  // 8-bit text in the system code page; empty for a file that is not encrypted.
  std::string Password;
  // Where the repaired file goes; empty: in place of FileName.
  std::string TargetFileName;
  // Progress in percent (0..100); answering false cancels.
  std::function<bool(double percent)> Progress;
  // Records per committed batch in the new file.
  int64_t BatchRows = 1000;
};

// Name of the copy an in-place repair keeps of a damaged file.
inline std::string DamagedCopyName(const std::string& fileName) { return fileName + ".damaged"; }

// Returns false when cancelled ("Terminated by User." is logged). Raises the file layer's
// errors (wrong password, a foreign or unreadable file, a full disk) with nothing changed.
bool RepairDatabaseFile(const TVDBRepairRequest& request, std::string& log);

}  // namespace vdb
