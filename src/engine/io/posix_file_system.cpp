/*
 * Implements the engine's file system on POSIX calls. A TVDBPosixFile wraps one descriptor. Its
 * reads and writes loop over pread and pwrite, and it keeps its own list of the byte ranges it has
 * locked. OpenFile applies the share mode through shared locks on four marker bytes at kShareBase
 * before it hands the handle out, so an open that conflicts with another handle never reaches the
 * caller. The path functions each make one system call, and the base-class defaults return
 * ENOTSUP.
 */
#include "engine/io/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace vdb {

namespace {

// Marker bytes of the share-mode emulation. Every handle holds a shared lock on the markers of
// what it does (read, write) and of what it denies others (read, write); an open fails when a
// marker it conflicts with is held by another handle.
constexpr off_t kShareBase = 0x7FFFFFFF00000000LL;
// Each marker is one byte. LockRange refuses any range that reaches kShareBase, so data locks
// never overlap the markers.
constexpr off_t kOpenRead = kShareBase + 0;
constexpr off_t kOpenWrite = kShareBase + 1;
constexpr off_t kDenyRead = kShareBase + 2;
constexpr off_t kDenyWrite = kShareBase + 3;

int SetLock(int fd, short type, off_t start, off_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  // F_OFD_SETLK never waits: a conflicting lock makes it fail at once, and its errno is returned.
  return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// Whether another handle holds any lock overlapping the range. Works on read-only handles.
int HeldByOthers(int fd, off_t start, off_t length, bool* held) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  // Asking with F_WRLCK reports any lock at all held by another open file description. Locks of
  // this same description are never reported.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno;
  *held = fl.l_type != F_UNLCK;
  return 0;
}

// fcntl reports a lock conflict with either of these two errno values.
bool IsConflict(int error) { return error == EAGAIN || error == EACCES; }

class TVDBPosixFile : public TVDBFile {
 public:
  TVDBPosixFile(int fd, bool writable) : FFd(fd), FWritable(writable) {}
  ~TVDBPosixFile() override { ::close(FFd); }

  int ReadAt(uint64_t position, void* buffer, size_t count, size_t* done) override {
    *done = 0;
    auto* out = static_cast<char*>(buffer);
    // pread may return fewer bytes than asked, and an EINTR is retried, so the call loops until
    // the buffer is full.
    while (*done < count) {
      const ssize_t n =
          ::pread(FFd, out + *done, count - *done, static_cast<off_t>(position + *done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // End of file ends the read without an error. For example, reading 16 bytes at position 4 of
      // a 10-byte file returns 0 with done 6.
      if (n == 0) break;
      *done += static_cast<size_t>(n);
    }
    return 0;
  }

  int WriteAt(uint64_t position, const void* buffer, size_t count) override {
    const auto* in = static_cast<const char*>(buffer);
    size_t written = 0;
    // Short writes continue from where they stopped until all count bytes are written.
    while (written < count) {
      const ssize_t n =
          ::pwrite(FFd, in + written, count - written, static_cast<off_t>(position + written));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += static_cast<size_t>(n);
    }
    return 0;
  }

  int Sync() override { return ::fdatasync(FFd) == 0 ? 0 : errno; }

  int GetSize(uint64_t* size) override {
    struct stat st;
    if (::fstat(FFd, &st) != 0) return errno;
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
  }

  int Truncate(uint64_t size) override {
    return ::ftruncate(FFd, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }

  int LockRange(uint64_t offset, uint64_t count) override {
    // An empty range is refused. A range must end at or before kShareBase; offset kShareBase-1
    // with count 2 gives EINVAL.
    if (count == 0 || offset + count > static_cast<uint64_t>(kShareBase)) return EINVAL;
    // Locks of one description never conflict with each other: a new lock just replaces the
    // overlapped part. Overlaps with this handle's own ranges are refused here. For example, own
    // (10,5) and request (14,3) overlap because 14<15 and 10<17.
    for (const auto& own : FLocks) {
      if (offset < own.first + own.second && own.first < offset + count) return EAGAIN;
    }
    const auto start = static_cast<off_t>(offset);
    const auto length = static_cast<off_t>(count);
    int error;
    if (FWritable) {
      error = SetLock(FFd, F_WRLCK, start, length);
    } else {
      // A read-only handle cannot take an exclusive lock; it refuses ranges held by anybody
      // and then takes a shared lock, which still keeps writers and testers out.
      bool held = false;
      error = HeldByOthers(FFd, start, length, &held);
      if (error == 0 && held) error = EAGAIN;
      if (error == 0) error = SetLock(FFd, F_RDLCK, start, length);
    }
    // Lock conflicts become EAGAIN, and other errors pass through unchanged.
    if (error != 0) return IsConflict(error) ? EAGAIN : error;
    FLocks.emplace_back(offset, count);
    return 0;
  }

  int UnlockRange(uint64_t offset, uint64_t count) override {
    // Only an exact (offset, count) pair that was locked before can be unlocked; anything else
    // gives ENOLCK.
    for (size_t i = 0; i < FLocks.size(); ++i) {
      if (FLocks[i].first == offset && FLocks[i].second == count) {
        const int error =
            SetLock(FFd, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(count));
        if (error != 0) return error;
        // The entry is erased only after the operating system released the range, so the list
        // keeps matching what is held.
        FLocks.erase(FLocks.begin() + static_cast<std::ptrdiff_t>(i));
        return 0;
      }
    }
    return ENOLCK;
  }

  // Takes the share-mode markers, then checks for conflicting handles. Taking before checking
  // means two racing openers can never both miss each other.
  int ApplyShareMode(TVDBAccessMode access, TVDBShareMode share) {
    // Every handle can read, so every handle takes the read marker.
    std::vector<off_t> take{kOpenRead};
    if (access == amReadWrite) take.push_back(kOpenWrite);
    if (share == smExclusive) take.push_back(kDenyRead);
    if (share != smShareDenyNone) take.push_back(kDenyWrite);
    for (const off_t marker : take) {
      const int error = SetLock(FFd, F_RDLCK, marker, 1);
      if (error != 0) return IsConflict(error) ? EBUSY : error;
    }
    // For example, handle A opened read-write with a deny-write share (not exclusive) holds
    // OpenRead, OpenWrite and DenyWrite. A second read-write opener then finds DenyWrite held by A
    // and gets EBUSY.
    std::vector<off_t> conflicts{kDenyRead};
    if (access == amReadWrite) conflicts.push_back(kDenyWrite);
    if (share == smExclusive) conflicts.push_back(kOpenRead);
    if (share != smShareDenyNone) conflicts.push_back(kOpenWrite);
    for (const off_t marker : conflicts) {
      bool held = false;
      const int error = HeldByOthers(FFd, marker, 1, &held);
      if (error != 0) return error;
      // On failure the caller drops the handle, whose destructor closes the descriptor and so
      // releases the markers it already took.
      if (held) return EBUSY;
    }
    return 0;
  }

 private:
  int FFd;
  bool FWritable;
  std::vector<std::pair<uint64_t, uint64_t>> FLocks;  // (offset, count) held by this handle
};

}  // namespace

int TVDBPosixFileSystem::OpenFile(const std::string& name, TVDBAccessMode access,
                                  TVDBShareMode share, bool create,
                                  std::unique_ptr<TVDBFile>* file) {
  int flags = O_CLOEXEC | (access == amReadWrite ? O_RDWR : O_RDONLY);
  if (create) flags |= O_CREAT;
  // Without O_EXCL, create also opens a file that already exists. The mode 0666 is further reduced
  // by the process umask.
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return errno;
  auto result = std::make_unique<TVDBPosixFile>(fd, access == amReadWrite);
  const int error = result->ApplyShareMode(access, share);
  // The unique_ptr closes the descriptor on this early return.
  if (error != 0) return error;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  *file = std::move(result);
  return 0;
}

int TVDBPosixFileSystem::DeleteFile(const std::string& name) {
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

int TVDBPosixFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  return std::rename(oldName.c_str(), newName.c_str()) == 0 ? 0 : errno;
}

bool TVDBPosixFileSystem::FileExists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

bool TVDBPosixFileSystem::IsReadOnlyFile(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  // A file is read-only when no write bit is set for anybody. A missing file reports false.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int TVDBPosixFileSystem::SyncDirectory(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  // For example, "db/x.vdb" gives "db", "/x" gives "/", and "x" gives ".".
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : name.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Syncing the folder makes creations, renames and deletions of its entries durable.
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

int TVDBPosixFileSystem::GetFileIdentity(const std::string& name, TVDBFileIdentity* identity) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno;
  identity->Device = static_cast<uint64_t>(st.st_dev);
  identity->Inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int TVDBPosixFileSystem::GetFreeSpace(const std::string& name, uint64_t* bytes) {
  const size_t slash = name.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : name.substr(0, slash));
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return errno;
  // f_bavail: the blocks an unprivileged user may still take (root's reserve left out).
  *bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return 0;
}

// A file system without a way to tell free space reports ENOTSUP.
int TVDBFileSystem::GetFreeSpace(const std::string& /*name*/, uint64_t* /*bytes*/) {
  return ENOTSUP;
}

int TVDBFileSystem::GetFileIdentity(const std::string& /*name*/, TVDBFileIdentity* /*identity*/) {
  return ENOTSUP;
}

std::string TVDBFileSystem::ErrorText(int error) { return std::strerror(error); }

TVDBFileSystem* TVDBFileSystem::Default() {
  // C++ builds a function-local static once, on the first call, even when threads race for it.
  static TVDBPosixFileSystem fileSystem;
  return &fileSystem;
}

}  // namespace vdb
