// The one file interface through which the engine touches the disk: a file system that opens,
// deletes and renames files, and the open files it hands out (positional read and write, sync,
// size, truncate, non-blocking byte-range locks). Tests substitute implementations that fail
// chosen calls or lose unsynced writes. Calls return 0 or an errno value and never throw.
// A TVDBFileSystem may be shared between threads; one TVDBFile is used by one thread at a time.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vdb {

// What makes two names the same file: the device and the inode number of what they lead to
// (after symbolic links). Names that differ only in case are different files on Linux.
struct TVDBFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  friend auto operator<=>(const TVDBFileIdentity&, const TVDBFileIdentity&) = default;
};

enum TVDBAccessMode { amReadOnly = 0, amReadWrite = 1 };

// What other openers of the same file may do while this handle is open.
enum TVDBShareMode { smExclusive = 0, smShareDenyNone = 1, smShareDenyWrite = 2 };

class TVDBFile {
 public:
  TVDBFile() = default;
  TVDBFile(const TVDBFile&) = delete;
  TVDBFile& operator=(const TVDBFile&) = delete;
  virtual ~TVDBFile() = default;

  // Reads up to `count` bytes at `position`; `*done` receives the number read (short at the
  // end of the file).
  virtual int ReadAt(uint64_t position, void* buffer, size_t count, size_t* done) = 0;
  // Writes all `count` bytes at `position`, extending the file when needed.
  virtual int WriteAt(uint64_t position, const void* buffer, size_t count) = 0;
  // Makes every completed write durable.
  virtual int Sync() = 0;
  virtual int GetSize(uint64_t* size) = 0;
  // Sets the file size, cutting or zero-extending.
  virtual int Truncate(uint64_t size) = 0;
  // Takes an exclusive advisory lock on [offset, offset + count) without waiting. A range that
  // overlaps a lock held through this same handle, or any lock of another handle or process,
  // is refused with EAGAIN.
  virtual int LockRange(uint64_t offset, uint64_t count) = 0;
  // Releases a lock taken through this handle with exactly the same offset and count; other
  // ranges are refused with ENOLCK.
  virtual int UnlockRange(uint64_t offset, uint64_t count) = 0;
};

class TVDBFileSystem {
 public:
  TVDBFileSystem() = default;
  TVDBFileSystem(const TVDBFileSystem&) = delete;
  TVDBFileSystem& operator=(const TVDBFileSystem&) = delete;
  virtual ~TVDBFileSystem() = default;

  // Opens `name`. With `create` the file is created when missing (never truncated). The share
  // mode is honoured among all handles that go through this interface, in this and in other
  // processes: an open that conflicts with another handle's access or share mode fails with
  // EBUSY.
  virtual int OpenFile(const std::string& name, TVDBAccessMode access, TVDBShareMode share,
                       bool create, std::unique_ptr<TVDBFile>* file) = 0;
  virtual int DeleteFile(const std::string& name) = 0;
  virtual int RenameFile(const std::string& oldName, const std::string& newName) = 0;
  virtual bool FileExists(const std::string& name) = 0;
  // True when the file carries the read-only attribute (no write permission for anybody),
  // regardless of the privileges of the calling process.
  virtual bool IsReadOnlyFile(const std::string& name) = 0;
  // Makes the creation, deletion or renaming of `name` durable by syncing the folder that
  // holds it.
  virtual int SyncDirectory(const std::string& name) = 0;
  // The identity of the file `name` leads to; ENOENT when there is none. File systems that
  // cannot tell answer ENOTSUP (the default), and callers then compare names exactly.
  virtual int GetFileIdentity(const std::string& name, TVDBFileIdentity* identity);
  // The bytes the user may still write on the file system that holds (or would hold) `name`.
  // File systems that cannot tell answer ENOTSUP (the default); callers then skip their check.
  virtual int GetFreeSpace(const std::string& name, uint64_t* bytes);
  // The system text of an errno value returned by the calls above.
  virtual std::string ErrorText(int error);

  // The POSIX file system, shared by the whole process.
  static TVDBFileSystem* Default();
};

}  // namespace vdb
