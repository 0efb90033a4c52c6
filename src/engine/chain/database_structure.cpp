/*
 * Builds the system files of a new database and finds them again in an existing one, all through
 * the disk page manager. Create allocates the system directory, the connection slots chain and the
 * table list in the schema session, records the two files in the directory and commits. Open reads
 * the directory back and opens both files from the first page numbers stored there. Both methods
 * close the structure and rethrow when any step throws. CreateDatabaseFile wraps Create with
 * creating, flushing and closing the database, and deletes the file and its journal when any of
 * those steps throws.
 */
#include "engine/chain/database_structure.h"

#include <algorithm>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/cache/page_manager.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

TVDBDatabaseStructure::TVDBDatabaseStructure(TVDBDiskPageManager* PageManager)
    : FPageManager(PageManager),
      FDirectory(PageManager),
      FConnectionSlots(PageManager, format::ptActiveSessionList),
      FTableList(PageManager) {}

void TVDBDatabaseStructure::Create(int32_t MaxConnections) {
  try {
    FDirectory.CreateDirectory();
    const int32_t slots = FConnectionSlots.CreateFile(MaxConnections);
    // The slots file is created first because its directory entry stores the first page number
    // that CreateFile returns.
    FDirectory.CreateFile(dbftActiveSessionsList, slots);
    const int32_t tables = FTableList.CreateFile();
    FDirectory.CreateFile(dbftTablesList, tables);
    FDirectory.SaveDirectory();
    FPageManager->ApplyChanges(kSchemaSessionID);
  } catch (...) {
    // Give back what the schema session allocated; the partly built file stays on disk.
    try {
      // A failure while cancelling is swallowed so that the caller sees the exception that stopped
      // Create, not this one.
      FPageManager->CancelChanges(kSchemaSessionID);
    } catch (...) {
    }
    Close();
    throw;
  }
  // This is set only after the commit succeeded, so a failed Create leaves it at 0 through Close.
  FMaxSessionCount = MaxConnections;
}

void TVDBDatabaseStructure::Open(int32_t MaxConnections) {
  try {
    FDirectory.LoadDirectory();
    const int32_t slots = FDirectory.GetFileFirstPageNo(dbftActiveSessionsList);
    const int32_t tables = FDirectory.GetFileFirstPageNo(dbftTablesList);
    // A negative first page number means the directory holds no entry for that file. When both
    // entries are missing, the message names the connection slots.
    if (slots < 0 || tables < 0) {
      throw EVDBException(FormatText("System directory is damaged: it names no %s file",
                                     slots < 0 ? "connection slots" : "table list"),
                          errors::kErrSystemDirectoryDamaged);
    }
    FConnectionSlots.OpenFile(slots);
    // For example, a request for 600 with a 500-byte slots file gives 500, and a request of 0 also
    // gives 500.
    FMaxSessionCount = MaxConnections > 0 ? std::min(MaxConnections, FConnectionSlots.GetSize())
                                          : FConnectionSlots.GetSize();
    FTableList.OpenFile(tables);
    FTableList.Load();
  } catch (...) {
    Close();
    throw;
  }
}

void CreateDatabaseFile(TVDBDiskPageManager& PageManager, const std::string& FileName,
                        const TVDBPassword& Password, uint16_t ExtentPageCount, uint16_t PageSize,
                        int32_t MaxConnections) {
  try {
    PageManager.CreateAndOpenDatabase(FileName, Password, ExtentPageCount, PageSize);
    TVDBDatabaseStructure structure(&PageManager);
    structure.Create(MaxConnections);
    PageManager.FlushDatabase();
    PageManager.CloseDatabase();
  } catch (...) {
    // The database is closed before its file and journal are deleted, and the directory is synced
    // after both deletions.
    PageManager.CloseDatabase();
    TVDBFileSystem* fs = PageManager.File().FileSystem();
    fs->DeleteFile(TVDBCommitJournal::JournalName(FileName));
    fs->DeleteFile(FileName);
    fs->SyncDirectory(FileName);
    throw;
  }
}

void TVDBDatabaseStructure::Close() {
  FTableList.CloseFile();
  FMaxSessionCount = 0;
}

}  // namespace vdb
