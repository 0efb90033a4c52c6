// TVDBCopySource: the database file a copy statement reads from, open for reading with the
// statement's password for as long as the copy runs. The query obtains it through a
// TVDBCopySourceOpener so that the process-wide list of open files can hand out the file this
// process has open already; OpenCopySourceFile is the opener that opens the file itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/file/disk_page_manager.h"
#include "engine/io/file_system.h"
#include "engine/table/database_data.h"

namespace vdb {

class TVDBCopySource {
 public:
  virtual ~TVDBCopySource() = default;
  virtual TVDBDiskDatabaseData& Data() = 0;
  // The session the copy reads in.
  virtual int32_t SessionID() const { return 1; }
};

// Opens `fileName` with `password` (8-bit text; empty for a file that is not encrypted) or
// raises: "Cannot open database - incorrect password" (30445) for a wrong password, the file
// layer's errors otherwise.
using TVDBCopySourceOpener = std::function<std::unique_ptr<TVDBCopySource>(
    const std::string& fileName, const std::string& password)>;

// Opens the file on `fileSystem` read-only, in single-user mode, without taking a connection
// slot and without writing to it. A file that was not closed correctly is refused (30725): its
// tables may be half written until a repair. `prepare` may set the page manager's retry delays
// before the file is opened.
std::unique_ptr<TVDBCopySource> OpenCopySourceFile(
    TVDBFileSystem* fileSystem, const std::string& fileName, const std::string& password,
    const std::function<void(TVDBDiskPageManager&)>& prepare = {});

}  // namespace vdb
