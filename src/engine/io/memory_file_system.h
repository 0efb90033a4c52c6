// TVDBMemoryFileSystem: a TVDBFileSystem whose files live in memory, for databases that must
// never touch the disk (the process's "MEMORY" database of in-memory tables). Every name is a
// file of its own (no folders); a file lives until it is deleted or the file system is
// destroyed. Byte-range locks belong to the handle that took them and conflict across handles;
// share modes are honoured among handles. Sync does nothing: nothing here survives the process.
// Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/io/file_system.h"

namespace vdb {

class TVDBMemoryFileSystem : public TVDBFileSystem {
 public:
  TVDBMemoryFileSystem();
  ~TVDBMemoryFileSystem() override;

  int OpenFile(const std::string& name, TVDBAccessMode access, TVDBShareMode share, bool create,
               std::unique_ptr<TVDBFile>* file) override;
  int DeleteFile(const std::string& name) override;
  int RenameFile(const std::string& oldName, const std::string& newName) override;
  bool FileExists(const std::string& name) override;
  bool IsReadOnlyFile(const std::string& name) override;
  int SyncDirectory(const std::string& name) override;
  int GetFileIdentity(const std::string& name, TVDBFileIdentity* identity) override;

  // Bytes held by all files (for tests and diagnostics).
  size_t TotalSize() const;

  struct TNode;

 private:
  class THandle;

  mutable std::mutex FLock;
  std::map<std::string, std::shared_ptr<TNode>> FNames;
  uint64_t FNextInode = 1;
};

}  // namespace vdb
