/*
 * Keeps files in memory for tests: a name map points to shared nodes holding bytes, range locks
 * and share-mode counters, all guarded by one mutex. Handles hold their node through a shared
 * pointer, so a file deleted or renamed while open stays readable and writable through its
 * handles. OpenFile checks the share-mode counters and raises them, and each handle's destructor
 * lowers them and drops its range locks. Handles keep a reference to the file system's mutex, so
 * every handle must be destroyed before the file system; Sync and SyncDirectory do nothing.
 */
#include "engine/io/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vdb {

namespace {

// Owner is the handle that took the lock, used to drop its locks and to match unlocks.
struct TRangeLock {
  const void* Owner;
  uint64_t Offset;
  uint64_t Count;
};

// Ranges are half-open: [0, 10) and [10, 15) do not overlap since 10 < 10 fails.
bool Overlaps(uint64_t aOffset, uint64_t aCount, uint64_t bOffset, uint64_t bCount) {
  return aOffset < bOffset + bCount && bOffset < aOffset + aCount;
}

}  // namespace

struct TVDBMemoryFileSystem::TNode {
  std::vector<uint8_t> Bytes;
  std::vector<TRangeLock> Locks;
  uint64_t Inode = 0;
  // Open handles: how many, how many write, and how many deny others writing or everything.
  int Handles = 0;
  int Writers = 0;
  int DenyWrite = 0;
  int DenyAll = 0;
};

class TVDBMemoryFileSystem::THandle : public TVDBFile {
 public:
  THandle(std::mutex& lock, std::shared_ptr<TNode> node, bool writable, TVDBShareMode share)
      : FLock(lock), FNode(std::move(node)), FWritable(writable), FShare(share) {}
  // Runs under the shared mutex so that the counters and locks change together with any concurrent
  // OpenFile.
  ~THandle() override {
    std::lock_guard guard(FLock);
    auto& locks = FNode->Locks;
    locks.erase(std::remove_if(locks.begin(), locks.end(),
                               [this](const TRangeLock& l) { return l.Owner == this; }),
                locks.end());
    --FNode->Handles;
    if (FWritable) --FNode->Writers;
    if (FShare == smShareDenyWrite) --FNode->DenyWrite;
    if (FShare == smExclusive) --FNode->DenyAll;
  }

  int ReadAt(uint64_t position, void* buffer, size_t count, size_t* done) override {
    std::lock_guard guard(FLock);
    const auto& bytes = FNode->Bytes;
    // Reading at or past the end gives zero bytes and no error.
    const size_t n = position >= bytes.size()
                         ? 0
                         : std::min<size_t>(count, bytes.size() - static_cast<size_t>(position));
    if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
    *done = n;
    return 0;
  }
  int WriteAt(uint64_t position, const void* buffer, size_t count) override {
    // A handle opened read-only is refused before the mutex is taken.
    if (!FWritable) return EBADF;
    std::lock_guard guard(FLock);
    auto& bytes = FNode->Bytes;
    // Writing past the end grows the file, and resize fills any gap with zeros.
    if (position + count > bytes.size()) bytes.resize(static_cast<size_t>(position + count));
    if (count > 0) std::memcpy(bytes.data() + position, buffer, count);
    return 0;
  }
  int Sync() override { return 0; }
  int GetSize(uint64_t* size) override {
    std::lock_guard guard(FLock);
    *size = FNode->Bytes.size();
    return 0;
  }
  int Truncate(uint64_t size) override {
    if (!FWritable) return EBADF;
    std::lock_guard guard(FLock);
    FNode->Bytes.resize(static_cast<size_t>(size));
    return 0;
  }
  int LockRange(uint64_t offset, uint64_t count) override {
    std::lock_guard guard(FLock);
    // The check covers this handle's own locks as well, so an overlapping request by the same
    // handle is refused too.
    for (const TRangeLock& l : FNode->Locks)
      if (Overlaps(l.Offset, l.Count, offset, count)) return EAGAIN;
    FNode->Locks.push_back({this, offset, count});
    return 0;
  }
  int UnlockRange(uint64_t offset, uint64_t count) override {
    std::lock_guard guard(FLock);
    auto& locks = FNode->Locks;
    for (auto it = locks.begin(); it != locks.end(); ++it) {
      // Only an exact match of owner, offset and count is released; a lock that merely covers the
      // range is not.
      if (it->Owner == this && it->Offset == offset && it->Count == count) {
        locks.erase(it);
        return 0;
      }
    }
    return ENOLCK;
  }

 private:
  std::mutex& FLock;
  std::shared_ptr<TNode> FNode;
  bool FWritable;
  TVDBShareMode FShare;
};

TVDBMemoryFileSystem::TVDBMemoryFileSystem() = default;
TVDBMemoryFileSystem::~TVDBMemoryFileSystem() = default;

int TVDBMemoryFileSystem::OpenFile(const std::string& name, TVDBAccessMode access,
                                   TVDBShareMode share, bool create,
                                   std::unique_ptr<TVDBFile>* file) {
  std::lock_guard guard(FLock);
  auto it = FNames.find(name);
  if (it == FNames.end()) {
    if (!create) return ENOENT;
    auto node = std::make_shared<TNode>();
    node->Inode = FNextInode++;
    it = FNames.emplace(name, std::move(node)).first;
  }
  TNode& node = *it->second;
  const bool writable = access == amReadWrite;
  // Any open exclusive handle blocks every open, a deny-write handle blocks writers, an exclusive
  // request needs no other handle open, and a deny-write request needs no writer open.
  if (node.DenyAll > 0 || (writable && node.DenyWrite > 0) ||
      (share == smExclusive && node.Handles > 0) || (share == smShareDenyWrite && node.Writers > 0))
    return EBUSY;
  ++node.Handles;
  if (writable) ++node.Writers;
  if (share == smShareDenyWrite) ++node.DenyWrite;
  if (share == smExclusive) ++node.DenyAll;
  *file = std::make_unique<THandle>(FLock, it->second, writable, share);
  return 0;
}

int TVDBMemoryFileSystem::DeleteFile(const std::string& name) {
  std::lock_guard guard(FLock);
  // Only the name goes; open handles keep the node.
  return FNames.erase(name) == 1 ? 0 : ENOENT;
}

int TVDBMemoryFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  std::lock_guard guard(FLock);
  const auto it = FNames.find(oldName);
  if (it == FNames.end()) return ENOENT;
  auto node = it->second;
  FNames.erase(it);
  // An existing target name is replaced, and the node keeps its inode across the rename.
  FNames[newName] = std::move(node);
  return 0;
}

bool TVDBMemoryFileSystem::FileExists(const std::string& name) {
  std::lock_guard guard(FLock);
  return FNames.count(name) == 1;
}

bool TVDBMemoryFileSystem::IsReadOnlyFile(const std::string& /*name*/) { return false; }

int TVDBMemoryFileSystem::SyncDirectory(const std::string& /*name*/) { return 0; }

int TVDBMemoryFileSystem::GetFileIdentity(const std::string& name, TVDBFileIdentity* identity) {
  std::lock_guard guard(FLock);
  const auto it = FNames.find(name);
  if (it == FNames.end()) return ENOENT;
  // Device is always 0, and each created file gets a new inode, so two names compare equal only
  // when they lead to the same node.
  identity->Device = 0;
  identity->Inode = it->second->Inode;
  return 0;
}

size_t TVDBMemoryFileSystem::TotalSize() const {
  std::lock_guard guard(FLock);
  size_t total = 0;
  // Counts only files reachable by name; deleted files still held open are left out.
  for (const auto& [name, node] : FNames) total += node->Bytes.size();
  return total;
}

}  // namespace vdb
