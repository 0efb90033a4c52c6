// The POSIX implementation of TVDBFileSystem. Byte-range locks are Linux open-file-description
// locks (F_OFD_SETLK): they belong to one open handle, so closing another descriptor of the same
// file never drops them, and they are released when the handle closes or the process ends.
// Share modes are emulated with shared locks on marker bytes far beyond any file size.
#pragma once

#include "engine/io/file_system.h"

namespace vdb {

class TVDBPosixFileSystem : public TVDBFileSystem {
 public:
  int OpenFile(const std::string& name, TVDBAccessMode access, TVDBShareMode share, bool create,
               std::unique_ptr<TVDBFile>* file) override;
  int DeleteFile(const std::string& name) override;
  int RenameFile(const std::string& oldName, const std::string& newName) override;
  bool FileExists(const std::string& name) override;
  bool IsReadOnlyFile(const std::string& name) override;
  int SyncDirectory(const std::string& name) override;
  int GetFileIdentity(const std::string& name, TVDBFileIdentity* identity) override;
  int GetFreeSpace(const std::string& name, uint64_t* bytes) override;
};

}  // namespace vdb
