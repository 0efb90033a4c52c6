/*
 * The in-memory fault file system: each name in FNames leads to a shared TNode holding a file's
 * current bytes, its durable bytes and the writes and truncates made since its last Sync, while
 * FDurableNames is the name map as of the last SyncDirectory. Handles and process views point back
 * to the file system and take its recursive FLock, so Enter and EnterProcess run under that lock.
 * A counted handle call goes through Check, which turns away stale handles, counts the call for
 * its process and then globally, where crash, lost-handle and failure points are matched.
 * SimulateCrash rebuilds every node from its durable bytes and pending ops and bumps FGeneration,
 * so handles opened earlier stop working.
 */
#include "support/fault_file_system.h"

#include <algorithm>
#include <cerrno>
#include <set>

namespace vdb::test {

namespace {

// SimulateCrash cuts writes at multiples of this size counted from the start of the file, not from
// the start of the write.
constexpr uint64_t kSectorSize = 512;

struct TOp {
  bool Truncate = false;
  uint64_t Position = 0;  // write position, or the new size of a truncate
  std::vector<uint8_t> Bytes;
};

struct TRangeLock {
  const void* Owner;
  uint64_t Offset;
  uint64_t Count;
  int Process;  // of the owning handle; 0 for none
};

}  // namespace

// One file, shared by every name and handle leading to it; a deleted file's node lives on while a
// handle or FDurableNames still holds it. Pending lists the steps taken from Durable to reach
// Current.
struct TFaultFileSystem::TNode {
  std::vector<uint8_t> Current;
  std::vector<uint8_t> Durable;
  std::vector<TOp> Pending;
  std::vector<TRangeLock> Locks;
  bool ReadOnly = false;
};

class TFaultFileSystem::THandle : public TVDBFile {
 public:
  // The generation and epoch current at open are kept so that Usable and Check can refuse this
  // handle after a simulated crash or a loss of handles, while handles opened afterwards work.
  THandle(TFaultFileSystem* fs, std::shared_ptr<TNode> node, bool writable, int process)
      : FFs(fs),
        FNode(std::move(node)),
        FWritable(writable),
        FGeneration(fs->FGeneration),
        FEpoch(fs->FHandleEpoch),
        FProcess(process) {}

  // Removes only this handle's locks, even when the handle is stale; it uses FFs, so the file
  // system must outlive its handles.
  ~THandle() override {
    std::lock_guard guard(FFs->FLock);
    auto& locks = FNode->Locks;
    locks.erase(std::remove_if(locks.begin(), locks.end(),
                               [this](const TRangeLock& lock) { return lock.Owner == this; }),
                locks.end());
  }

  // Reads Current, so unsynced writes are visible. A read at or past the end succeeds with *done
  // 0, and one crossing the end is short: on a 100-byte file, position 90 and count 20 copy 10
  // bytes.
  int ReadAt(uint64_t position, void* buffer, size_t count, size_t* done) override {
    std::lock_guard guard(FFs->FLock);
    *done = 0;
    if (const int error = Check(TFaultKind::Read)) return error;
    // FWatchedReadSize starts at SIZE_MAX, so reads are counted here only after
    // WatchReadsOfAtLeast, and only those that passed the fault check.
    if (count >= FFs->FWatchedReadSize) ++FFs->FWatchedReads;
    const std::vector<uint8_t>& data = FNode->Current;
    if (position >= data.size()) return 0;
    const size_t available = std::min<uint64_t>(count, data.size() - position);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), available,
                static_cast<uint8_t*>(buffer));
    *done = available;
    return 0;
  }

  int WriteAt(uint64_t position, const void* buffer, size_t count) override {
    std::lock_guard guard(FFs->FLock);
    // The fault check comes before the access check, so a write through a read-only handle still
    // counts as a write call and can meet a fault point.
    if (const int error = Check(TFaultKind::Write)) return error;
    if (!FWritable) return EBADF;
    std::vector<uint8_t>& data = FNode->Current;
    // A write past the end pads the gap with zeros: 4 bytes at 10 on a 6-byte file give 14 bytes,
    // with 6..9 zero.
    if (data.size() < position + count) data.resize(position + count, 0);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    std::copy_n(bytes, count, data.begin() + static_cast<std::ptrdiff_t>(position));
    FNode->Pending.push_back({false, position, std::vector<uint8_t>(bytes, bytes + count)});
    return 0;
  }

  // Makes only this node durable; names it was created or renamed under still need SyncDirectory.
  int Sync() override {
    std::lock_guard guard(FFs->FLock);
    if (const int error = Check(TFaultKind::Sync)) {
      // Linux reports a writeback error once and forgets the pages it could not write: they
      // never reach the disk, and a later sync has nothing left to report.
      if (error == EIO && !FFs->FCrashed) {
        // An EIO while not crashed rolls the node back to its durable bytes for every handle;
        // after a crash the node is left for SimulateCrash to decide.
        FNode->Current = FNode->Durable;
        FNode->Pending.clear();
      }
      return error;
    }
    FNode->Durable = FNode->Current;
    FNode->Pending.clear();
    return 0;
  }

  // Not counted and never meets a fault point; it fails only through Usable.
  int GetSize(uint64_t* size) override {
    std::lock_guard guard(FFs->FLock);
    if (const int error = Usable()) return error;
    *size = FNode->Current.size();
    return 0;
  }

  // Counted as a write call. The op keeps only the new size, which SimulateCrash applies or skips
  // as a whole.
  int Truncate(uint64_t size) override {
    std::lock_guard guard(FFs->FLock);
    if (const int error = Check(TFaultKind::Write)) return error;
    if (!FWritable) return EBADF;
    FNode->Current.resize(size, 0);
    FNode->Pending.push_back({true, size, {}});
    return 0;
  }

  // Ranges are half-open and tested against every lock on the node, this handle's own included, so
  // relocking an overlapping range also returns EAGAIN at once: a lock at 10 of 5 bytes covers
  // 10..14 and leaves 15 free. Lock calls are not counted.
  int LockRange(uint64_t offset, uint64_t count) override {
    std::lock_guard guard(FFs->FLock);
    if (const int error = Usable()) return error;
    for (const TRangeLock& lock : FNode->Locks) {
      if (offset < lock.Offset + lock.Count && lock.Offset < offset + count) return EAGAIN;
    }
    FNode->Locks.push_back({this, offset, count, FProcess});
    return 0;
  }

  // Only an exact match of owner, offset and count is released; part of a range, or another
  // handle's range, gives ENOLCK.
  int UnlockRange(uint64_t offset, uint64_t count) override {
    std::lock_guard guard(FFs->FLock);
    if (const int error = Usable()) return error;
    auto& locks = FNode->Locks;
    const auto it = std::find_if(locks.begin(), locks.end(), [&](const TRangeLock& lock) {
      return lock.Owner == this && lock.Offset == offset && lock.Count == count;
    });
    if (it == locks.end()) return ENOLCK;
    locks.erase(it);
    return 0;
  }

 private:
  // EIO once the file system crashed or a crash invalidated this handle, EBADF once the handle
  // was lost.
  int Usable() const {
    if (FFs->FCrashed || FGeneration != FFs->FGeneration) return EIO;
    if (FProcess != 0 && FFs->FProcesses[FProcess - 1].Dead) return EIO;
    return FEpoch != FFs->FHandleEpoch ? EBADF : 0;
  }

  // Stale handles return before anything is counted. A live call is counted for its process first,
  // and a process that is dead or dies here returns before the global count moves.
  int Check(TFaultKind kind) {
    if (FGeneration != FFs->FGeneration) return EIO;
    if (FEpoch != FFs->FHandleEpoch) return EBADF;
    if (const int error = FFs->EnterProcess(FProcess, kind)) return error;
    return FFs->Enter(kind);
  }

  TFaultFileSystem* FFs;
  std::shared_ptr<TNode> FNode;
  bool FWritable;
  uint64_t FGeneration;
  uint64_t FEpoch;
  int FProcess;
};

// The file system as one process sees it: the files it opens are its handles.
class TFaultFileSystem::TProcessView : public TVDBFileSystem {
 public:
  TProcessView(TFaultFileSystem* fs, int process) : FFs(fs), FProcess(process) {}

  // Opening, deleting and renaming are not counted as calls; a dead process is refused them with
  // EIO.
  int OpenFile(const std::string& name, TVDBAccessMode access, TVDBShareMode /*share*/, bool create,
               std::unique_ptr<TVDBFile>* file) override {
    return FFs->OpenFileAs(FProcess, name, access, create, file);
  }
  int DeleteFile(const std::string& name) override { return Dead() ? EIO : FFs->DeleteFile(name); }
  int RenameFile(const std::string& oldName, const std::string& newName) override {
    return Dead() ? EIO : FFs->RenameFile(oldName, newName);
  }
  bool FileExists(const std::string& name) override { return FFs->FileExists(name); }
  bool IsReadOnlyFile(const std::string& name) override { return FFs->IsReadOnlyFile(name); }
  // Counted for this process here and globally inside SyncDirectory; a process that dies here
  // never reaches the global count.
  int SyncDirectory(const std::string& name) override {
    {
      std::lock_guard guard(FFs->FLock);
      if (const int error = FFs->EnterProcess(FProcess, TFaultKind::Sync)) return error;
    }
    return FFs->SyncDirectory(name);
  }
  int GetFileIdentity(const std::string& name, TVDBFileIdentity* identity) override {
    return FFs->GetFileIdentity(name, identity);
  }
  int GetFreeSpace(const std::string& name, uint64_t* bytes) override {
    return FFs->GetFreeSpace(name, bytes);
  }

 private:
  bool Dead() const {
    std::lock_guard guard(FFs->FLock);
    return FFs->FProcesses[FProcess - 1].Dead;
  }

  TFaultFileSystem* FFs;
  int FProcess;
};

TFaultFileSystem::TFaultFileSystem() = default;
TFaultFileSystem::~TFaultFileSystem() = default;

// Once crashed, calls return EIO without being counted or running the hook. When several points
// name one number, a crash wins over lost handles, which win over a failure; a sticky failure also
// fails every later number.
int TFaultFileSystem::Enter(TFaultKind kind) {
  const int index = static_cast<int>(kind);
  if (FCrashed) return EIO;
  const uint64_t number = ++FCounts[index];
  int result = 0;
  if (FCrashAt[index] != 0 && number == FCrashAt[index]) {
    FCrashed = true;
    result = EIO;
  } else if (FLoseAt[index] != 0 && number == FLoseAt[index]) {
    LoseHandles();
    result = EBADF;
  } else if (FFailAt[index] != 0 &&
             (number == FFailAt[index] || (FFailSticky[index] && number > FFailAt[index]))) {
    result = EIO;
  }
  if (result != 0) ++FFaultsRaised;
  // The hook runs with FLock held, which is recursive so it can call back in. FInHook stops calls
  // made by the hook from running it again, though they are still counted; a call that just
  // crashed runs no hook.
  if (FCallHook && !FInHook && !FCrashed) {
    FInHook = true;
    FCallHook(kind, number);
    FInHook = false;
  }
  return result;
}

void TFaultFileSystem::LoseHandles() {
  ++FHandleEpoch;
  // Locks are cleared on every node either name map reaches, since their owners can no longer
  // unlock them.
  for (auto* names : {&FNames, &FDurableNames}) {
    for (auto& [name, node] : *names) node->Locks.clear();
  }
}

void TFaultFileSystem::LoseHandlesAt(TFaultKind kind, uint64_t n) {
  std::lock_guard guard(FLock);
  const int index = static_cast<int>(kind);
  // Points are relative to the calls made so far: with 5 calls of this kind done, n = 2 targets
  // call 7; n = 0 disables the point.
  FLoseAt[index] = n == 0 ? 0 : FCounts[index] + n;
}

uint64_t TFaultFileSystem::FaultsRaised() const {
  std::lock_guard guard(FLock);
  return FFaultsRaised;
}

void TFaultFileSystem::SetCallHook(std::function<void(TFaultKind, uint64_t)> hook) {
  std::lock_guard guard(FLock);
  FCallHook = std::move(hook);
}

int TFaultFileSystem::OpenFile(const std::string& name, TVDBAccessMode access,
                               TVDBShareMode /*share*/, bool create,
                               std::unique_ptr<TVDBFile>* file) {
  // Process 0 is the file system itself, with no per-process count or death.
  return OpenFileAs(0, name, access, create, file);
}

TVDBFileSystem* TFaultFileSystem::OpenProcess() {
  std::lock_guard guard(FLock);
  FProcesses.emplace_back();
  // Ids start at 1 and match positions in FViews: the view at index i is process i + 1, which
  // ProcessOf relies on.
  FViews.push_back(std::make_unique<TProcessView>(this, static_cast<int>(FProcesses.size())));
  return FViews.back().get();
}

int TFaultFileSystem::ProcessOf(TVDBFileSystem* view) const {
  for (size_t i = 0; i < FViews.size(); ++i) {
    if (FViews[i].get() == view) return static_cast<int>(i) + 1;
  }
  // A view this file system did not make, itself included, gives 0, which callers treat as
  // unknown.
  return 0;
}

void TFaultFileSystem::KillProcessAt(TVDBFileSystem* process, TFaultKind kind, uint64_t n) {
  std::lock_guard guard(FLock);
  const int id = ProcessOf(process);
  if (id == 0) return;
  TProcess& p = FProcesses[static_cast<size_t>(id) - 1];
  const int index = static_cast<int>(kind);
  // n counts from this process's own calls so far, not from the global count.
  p.KillAt[index] = n == 0 ? 0 : p.Counts[index] + n;
}

bool TFaultFileSystem::ProcessDead(TVDBFileSystem* process) const {
  std::lock_guard guard(FLock);
  const int id = ProcessOf(process);
  return id != 0 && FProcesses[static_cast<size_t>(id) - 1].Dead;
}

// A dead process's calls fail uncounted. At the kill call its locks are removed from every node
// either name map reaches, while Current is untouched, so its writes stay.
int TFaultFileSystem::EnterProcess(int process, TFaultKind kind) {
  if (process == 0) return 0;
  TProcess& p = FProcesses[static_cast<size_t>(process) - 1];
  if (p.Dead) return EIO;
  const int index = static_cast<int>(kind);
  const uint64_t number = ++p.Counts[index];
  if (p.KillAt[index] == 0 || number != p.KillAt[index]) return 0;
  // The process dies before this call: the kernel drops its locks and keeps its writes.
  p.Dead = true;
  ++FFaultsRaised;
  for (auto* names : {&FNames, &FDurableNames}) {
    for (auto& [name, node] : *names) {
      auto& locks = node->Locks;
      locks.erase(std::remove_if(locks.begin(), locks.end(),
                                 [&](const TRangeLock& lock) { return lock.Process == process; }),
                  locks.end());
    }
  }
  return EIO;
}

int TFaultFileSystem::OpenFileAs(int process, const std::string& name, TVDBAccessMode access,
                                 bool create, std::unique_ptr<TVDBFile>* file) {
  std::lock_guard guard(FLock);
  if (FCrashed) return EIO;
  if (process != 0 && FProcesses[static_cast<size_t>(process) - 1].Dead) return EIO;
  auto it = FNames.find(name);
  if (it == FNames.end()) {
    if (!create) return ENOENT;
    // A new file is an empty node in FNames only; it survives a crash only if a SyncDirectory
    // follows or, in the torn modes, the coin keeps name changes.
    it = FNames.emplace(name, std::make_shared<TNode>()).first;
  }
  if (access == amReadWrite && it->second->ReadOnly) return EACCES;
  *file = std::make_unique<THandle>(this, it->second, access == amReadWrite, process);
  return 0;
}

int TFaultFileSystem::DeleteFile(const std::string& name) {
  std::lock_guard guard(FLock);
  if (FCrashed) return EIO;
  // Removes the name only: open handles keep using the node, and FDurableNames keeps it until the
  // next SyncDirectory, so a crash can bring it back.
  return FNames.erase(name) == 1 ? 0 : ENOENT;
}

int TFaultFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  std::lock_guard guard(FLock);
  if (FCrashed) return EIO;
  const auto it = FNames.find(oldName);
  if (it == FNames.end()) return ENOENT;
  // The node is taken out before the erase so it survives when oldName held its only reference; an
  // existing newName is replaced, and handles and identity follow the node.
  std::shared_ptr<TNode> node = it->second;
  FNames.erase(it);
  FNames[newName] = std::move(node);
  return 0;
}

bool TFaultFileSystem::FileExists(const std::string& name) {
  std::lock_guard guard(FLock);
  return FNames.count(name) == 1;
}

bool TFaultFileSystem::IsReadOnlyFile(const std::string& name) {
  std::lock_guard guard(FLock);
  const auto it = FNames.find(name);
  return it != FNames.end() && it->second->ReadOnly;
}

int TFaultFileSystem::GetFreeSpace(const std::string& /*name*/, uint64_t* bytes) {
  std::lock_guard guard(FLock);
  if (FFreeSpace < 0) return ENOTSUP;
  *bytes = static_cast<uint64_t>(FFreeSpace);
  return 0;
}

void TFaultFileSystem::SetFreeSpace(int64_t bytes) {
  std::lock_guard guard(FLock);
  FFreeSpace = bytes;
}

int TFaultFileSystem::GetFileIdentity(const std::string& name, TVDBFileIdentity* identity) {
  std::lock_guard guard(FLock);
  const auto it = FNames.find(name);
  if (it == FNames.end()) return ENOENT;
  identity->Device = 1;
  // The node's address serves as the inode: names sharing a node compare equal, while copies made
  // by CopyFilesFrom get new identities.
  identity->Inode = reinterpret_cast<uintptr_t>(it->second.get());
  return 0;
}

int TFaultFileSystem::SyncDirectory(const std::string& /*name*/) {
  std::lock_guard guard(FLock);
  // Counted as a sync call, so sync fault points apply. The whole name map becomes durable
  // whatever the name, and both maps share nodes, not copies.
  if (const int error = Enter(TFaultKind::Sync)) return error;
  FDurableNames = FNames;
  return 0;
}

void TFaultFileSystem::FailAt(TFaultKind kind, uint64_t n, bool sticky) {
  std::lock_guard guard(FLock);
  const int index = static_cast<int>(kind);
  FFailAt[index] = n == 0 ? 0 : FCounts[index] + n;
  FFailSticky[index] = sticky;
}

void TFaultFileSystem::CrashAt(TFaultKind kind, uint64_t n) {
  std::lock_guard guard(FLock);
  const int index = static_cast<int>(kind);
  FCrashAt[index] = n == 0 ? 0 : FCounts[index] + n;
}

bool TFaultFileSystem::Crashed() const {
  std::lock_guard guard(FLock);
  return FCrashed;
}

uint64_t TFaultFileSystem::Count(TFaultKind kind) const {
  std::lock_guard guard(FLock);
  return FCounts[static_cast<int>(kind)];
}

void TFaultFileSystem::WatchReadsOfAtLeast(size_t size) {
  std::lock_guard guard(FLock);
  FWatchedReadSize = size;
  FWatchedReads = 0;
}

uint64_t TFaultFileSystem::WatchedReads() const {
  std::lock_guard guard(FLock);
  return FWatchedReads;
}

// Clears the global counts and every failure, crash and lost-handle point, but not the sticky
// flags, the crashed state, the epoch, the watched reads or any process's counts and kill points.
void TFaultFileSystem::ResetCounts() {
  std::lock_guard guard(FLock);
  for (int i = 0; i < 3; ++i) {
    FCounts[i] = 0;
    FFailAt[i] = 0;
    FCrashAt[i] = 0;
    FLoseAt[i] = 0;
  }
  FFaultsRaised = 0;
}

void TFaultFileSystem::CopyFilesFrom(const TFaultFileSystem& other) {
  // Both mutexes are locked together to avoid a lock-order deadlock.
  std::scoped_lock guard(FLock, other.FLock);
  std::map<const TNode*, std::shared_ptr<TNode>> copies;
  // One copy per source node, so names sharing a node in other, including one file in both maps,
  // share one copy here too. Counts, points and generation stay this object's own.
  const auto copyOf = [&](const std::shared_ptr<TNode>& node) {
    std::shared_ptr<TNode>& copy = copies[node.get()];
    if (!copy) {
      copy = std::make_shared<TNode>(*node);
      copy->Locks.clear();
    }
    return copy;
  };
  FNames.clear();
  FDurableNames.clear();
  for (const auto& [name, node] : other.FNames) FNames[name] = copyOf(node);
  for (const auto& [name, node] : other.FDurableNames) FDurableNames[name] = copyOf(node);
  FCrashed = other.FCrashed;
}

void TFaultFileSystem::SimulateCrash(TCrashMode mode, uint32_t seed) {
  std::lock_guard guard(FLock);
  std::mt19937 random(seed);
  const auto coin = [&random] { return (random() & 1) != 0; };

  // Each node reachable from either map is visited once, in name order with current names first,
  // so one seed gives one outcome for one state; files deleted since the last SyncDirectory are
  // rebuilt too, since the names may revert.
  std::set<TNode*> seen;
  std::vector<std::shared_ptr<TNode>> nodes;
  for (const auto* names : {&FNames, &FDurableNames}) {
    for (const auto& [name, node] : *names) {
      if (seen.insert(node.get()).second) nodes.push_back(node);
    }
  }
  for (const std::shared_ptr<TNode>& node : nodes) {
    std::vector<uint8_t> result = node->Durable;
    // Pending ops replay in order on a copy of the durable bytes; a truncate lands or not on one
    // coin flip and can grow the file with zeros.
    if (mode != TCrashMode::DropUnsynced) {
      for (const TOp& op : node->Pending) {
        if (op.Truncate) {
          if (coin()) result.resize(op.Position, 0);
          continue;
        }
        const uint64_t end = op.Position + op.Bytes.size();
        uint64_t at = op.Position;
        while (at < end) {
          // 100 bytes written at 1000 give the pieces 1000..1024 and 1024..1100, each decided on
          // its own.
          const uint64_t sectorEnd = std::min(end, (at / kSectorSize + 1) * kSectorSize);
          // Overwritten sectors land whole or not at all; appended ones may hold garbage.
          const bool appended = at >= node->Durable.size();
          const uint32_t choice =
              random() % (mode == TCrashMode::GarbleSectors && appended ? 3 : 2);
          // Choice 0 drops the piece, 1 writes the op's bytes and 2 writes random ones; a piece
          // landing past the end pads any gap with zeros.
          if (choice != 0) {
            if (result.size() < sectorEnd) result.resize(sectorEnd, 0);
            for (uint64_t i = at; i < sectorEnd; ++i) {
              result[i] = choice == 1 ? op.Bytes[i - op.Position] : static_cast<uint8_t>(random());
            }
          }
          at = sectorEnd;
        }
      }
    }
    // The outcome is both current and durable, so a later crash starts from it; every lock goes,
    // as no earlier handle survives.
    node->Current = result;
    node->Durable = std::move(result);
    node->Pending.clear();
    node->Locks.clear();
  }
  // The name decision is drawn after every file decision: DropUnsynced reverts to the durable
  // names, otherwise one coin keeps every name change since the last SyncDirectory or none.
  if (mode == TCrashMode::DropUnsynced || coin()) {
    FNames = FDurableNames;
  } else {
    FDurableNames = FNames;
  }
  FCrashed = false;
  // Earlier handles now fail with EIO; fault points are cleared, while call counts, the hook and
  // process deaths stay.
  ++FGeneration;
  for (int i = 0; i < 3; ++i) {
    FFailAt[i] = 0;
    FCrashAt[i] = 0;
    FLoseAt[i] = 0;
  }
}

std::vector<uint8_t> TFaultFileSystem::Contents(const std::string& name) const {
  std::lock_guard guard(FLock);
  const auto it = FNames.find(name);
  // A missing file and an empty one both give an empty vector.
  return it == FNames.end() ? std::vector<uint8_t>{} : it->second->Current;
}

void TFaultFileSystem::SetContents(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::lock_guard guard(FLock);
  // The bytes become current and durable and the name durable at once; no call is counted and
  // existing locks stay.
  auto& node = FNames[name];
  if (!node) node = std::make_shared<TNode>();
  node->Current = bytes;
  node->Durable = bytes;
  node->Pending.clear();
  FDurableNames[name] = node;
}

void TFaultFileSystem::SetReadOnly(const std::string& name, bool readOnly) {
  std::lock_guard guard(FLock);
  const auto it = FNames.find(name);
  // A missing name is ignored; the flag is checked only at open, so handles already writable keep
  // writing.
  if (it != FNames.end()) it->second->ReadOnly = readOnly;
}

}  // namespace vdb::test
