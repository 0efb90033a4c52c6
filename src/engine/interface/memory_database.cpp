// The process's "MEMORY" database: an engine database on an in-memory file system, created on
// first use. It never touches the disk; its tables vanish with the components that made them,
// and everything with the process.
#include <memory>

#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "engine/io/memory_file_system.h"

namespace vdb {

namespace {

struct TMemoryDatabase {
  TMemoryDatabase() {
    Database.SetFileSystem(&FileSystem);
    Database.SetDatabaseName("MEMORY");
    Database.SetDatabaseFileName("MEMORY");
    Database.SetMaxConnections(1);
    Database.SetSilentMode(true);
    Database.CreateDatabase();
    Database.Open();
  }

  TVDBMemoryFileSystem FileSystem;
  TVDBDatabase Database;
};

}  // namespace

TVDBDatabase& MemoryDatabase() {
  static TMemoryDatabase memory;
  return memory.Database;
}

}  // namespace vdb
