// TSizeLimitedFileSystem: passes every call to another file system but refuses, with EFBIG,
// to make any file longer than a limit, as a file system with a small largest file size
// would. The engine harnesses put it over the in-memory file system so that an input that asks
// for a file of terabytes meets the error a disk gives, not the fuzzer's memory limit.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/io/file_system.h"

namespace vdb::fuzz {

class TSizeLimitedFileSystem : public TVDBFileSystem {
 public:
  TSizeLimitedFileSystem(TVDBFileSystem* inner, uint64_t limit) : FInner(inner), FLimit(limit) {}

  int OpenFile(const std::string& name, TVDBAccessMode access, TVDBShareMode share, bool create,
               std::unique_ptr<TVDBFile>* file) override {
    std::unique_ptr<TVDBFile> inner;
    const int error = FInner->OpenFile(name, access, share, create, &inner);
    if (error == 0) *file = std::make_unique<TLimitedFile>(std::move(inner), FLimit);
    return error;
  }
  int DeleteFile(const std::string& name) override { return FInner->DeleteFile(name); }
  int RenameFile(const std::string& oldName, const std::string& newName) override {
    return FInner->RenameFile(oldName, newName);
  }
  bool FileExists(const std::string& name) override { return FInner->FileExists(name); }
  bool IsReadOnlyFile(const std::string& name) override { return FInner->IsReadOnlyFile(name); }
  int SyncDirectory(const std::string& name) override { return FInner->SyncDirectory(name); }

 private:
  class TLimitedFile : public TVDBFile {
   public:
    TLimitedFile(std::unique_ptr<TVDBFile> inner, uint64_t limit)
        : FFile(std::move(inner)), FLimit(limit) {}
    int ReadAt(uint64_t position, void* buffer, size_t count, size_t* done) override {
      return FFile->ReadAt(position, buffer, count, done);
    }
    int WriteAt(uint64_t position, const void* buffer, size_t count) override {
      if (position > FLimit || count > FLimit - position) return EFBIG;
      return FFile->WriteAt(position, buffer, count);
    }
    int Sync() override { return FFile->Sync(); }
    int GetSize(uint64_t* size) override { return FFile->GetSize(size); }
    int Truncate(uint64_t size) override { return size > FLimit ? EFBIG : FFile->Truncate(size); }
    int LockRange(uint64_t offset, uint64_t count) override {
      return FFile->LockRange(offset, count);
    }
    int UnlockRange(uint64_t offset, uint64_t count) override {
      return FFile->UnlockRange(offset, count);
    }

   private:
    std::unique_ptr<TVDBFile> FFile;
    uint64_t FLimit;
  };

  TVDBFileSystem* FInner;
  uint64_t FLimit;
};

// The largest file the harnesses' file system holds.
inline constexpr uint64_t kFuzzFileSizeLimit = 64u << 20;

}  // namespace vdb::fuzz
