// TFaultFileSystem: an in-memory TVDBFileSystem for tests that fails chosen calls and simulates
// a crash. Every file keeps its durable bytes (as of its last Sync) beside its current bytes
// and the writes made since; names (create, delete, rename) become durable when a folder sync
// (SyncDirectory) runs. Calls of each kind (read, write, sync) are numbered from 1 across all
// files; the N-th call of a kind can be made to fail with EIO, or to "crash": the call does not
// happen and every later call fails, as if the process had died there. SimulateCrash then
// decides what of the unsynced state survived - nothing, or each 512-byte sector of each write
// independently (overwritten sectors whole or not at all; sectors appended beyond the durable
// end of the file possibly as garbage) - and makes that the new content of every file.
// Byte-range locks are kept per handle and conflict across handles; share modes are not
// enforced. Several processes can share the files: each opens them through a view of its own
// (OpenProcess), and one of them can die alone (KillProcessAt) - its handles stop working and
// their locks vanish, while everything it wrote stays, as the kernel keeps a dead process's
// writes. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/io/file_system.h"

namespace vdb::test {

enum class TFaultKind { Read, Write, Sync };

enum class TCrashMode {
  DropUnsynced,   // every write, size change and name change since the last sync is lost
  TornSectors,    // each sector of each unsynced write lands or not; name changes all or none
  GarbleSectors,  // like TornSectors, but an appended sector may also land as random bytes
};

class TFaultFileSystem : public TVDBFileSystem {
 public:
  TFaultFileSystem();
  ~TFaultFileSystem() override;

  int OpenFile(const std::string& name, TVDBAccessMode access, TVDBShareMode share, bool create,
               std::unique_ptr<TVDBFile>* file) override;
  int DeleteFile(const std::string& name) override;
  int RenameFile(const std::string& oldName, const std::string& newName) override;
  bool FileExists(const std::string& name) override;
  bool IsReadOnlyFile(const std::string& name) override;
  int SyncDirectory(const std::string& name) override;
  // The identity is the file's node: names share it while they lead to the same file.
  int GetFileIdentity(const std::string& name, TVDBFileIdentity* identity) override;
  // The free space set by SetFreeSpace; ENOTSUP until one is set.
  int GetFreeSpace(const std::string& name, uint64_t* bytes) override;
  // What GetFreeSpace reports from now on (a negative value: ENOTSUP).
  void SetFreeSpace(int64_t bytes);

  // The `n`-th call of `kind` from now on (1 = the next one) returns EIO; with `sticky`, every
  // later call of that kind fails too. n = 0 clears the fault.
  void FailAt(TFaultKind kind, uint64_t n, bool sticky = false);
  // The `n`-th call of `kind` from now on does not happen and marks the file system crashed:
  // that call and every later call of any kind return EIO.
  void CrashAt(TFaultKind kind, uint64_t n);
  // The `n`-th call of `kind` from now on fails with EBADF and loses every open handle (their
  // locks are released); handles opened afterwards work.
  void LoseHandlesAt(TFaultKind kind, uint64_t n);
  // A new process on these files: the file system it opens files through (owned by this one,
  // valid while it lives). Its calls count here as well as for the process.
  TVDBFileSystem* OpenProcess();
  // The `n`-th call of `kind` that `process` makes from now on (1 = the next one) does not
  // happen, and the process is dead from then on: every call of its handles fails with EIO and
  // its locks are gone; its writes stay. n = 0 clears it.
  void KillProcessAt(TVDBFileSystem* process, TFaultKind kind, uint64_t n);
  bool ProcessDead(TVDBFileSystem* process) const;
  // Faults (failures, crashes, lost handles, killed processes) that calls actually ran into since
  // the counts were last reset: a fault loop proves with it that its fault was reached.
  uint64_t FaultsRaised() const;
  // Called after every counted call (with its kind and number), on the calling thread; it may
  // open files and take locks through this file system, e.g. to act as a second process.
  void SetCallHook(std::function<void(TFaultKind, uint64_t)> hook);
  bool Crashed() const;
  // Calls of each kind made so far (including failed ones).
  uint64_t Count(TFaultKind kind) const;
  void ResetCounts();
  // Counts from now on the reads of at least `size` bytes (e.g. whole pages).
  void WatchReadsOfAtLeast(size_t size);
  uint64_t WatchedReads() const;

  // Decides what survives of the unsynced state (see TCrashMode; `seed` drives the random
  // choices), makes it the durable and current content of every file, invalidates every open
  // handle and lets calls succeed again.
  void SimulateCrash(TCrashMode mode, uint32_t seed);

  // Makes the files of this file system - durable bytes, current bytes and the writes made
  // since - copies of those of `other`, so that several crash modes can be tried on one
  // moment. Handles and locks are not copied.
  void CopyFilesFrom(const TFaultFileSystem& other);

  // Test access to whole files.
  std::vector<uint8_t> Contents(const std::string& name) const;
  void SetContents(const std::string& name, const std::vector<uint8_t>& bytes);
  void SetReadOnly(const std::string& name, bool readOnly);

  struct TNode;

 private:
  class THandle;
  class TProcessView;
  friend class THandle;
  friend class TProcessView;

  struct TProcess {
    uint64_t Counts[3] = {0, 0, 0};
    uint64_t KillAt[3] = {0, 0, 0};
    bool Dead = false;
  };
  int OpenFileAs(int process, const std::string& name, TVDBAccessMode access, bool create,
                 std::unique_ptr<TVDBFile>* file);
  // Counts a call of `kind` by `process` (0: none) and tells whether it must fail because the
  // process is dead or dies at this call.
  int EnterProcess(int process, TFaultKind kind);
  int ProcessOf(TVDBFileSystem* view) const;

  // Counts a call of `kind` and tells whether it must fail (EIO, or EBADF for lost handles) -
  // also when crashed. Runs the call hook.
  int Enter(TFaultKind kind);
  void LoseHandles();

  mutable std::recursive_mutex FLock;
  std::map<std::string, std::shared_ptr<TNode>> FNames;
  std::map<std::string, std::shared_ptr<TNode>> FDurableNames;
  uint64_t FCounts[3] = {0, 0, 0};
  size_t FWatchedReadSize = SIZE_MAX;
  uint64_t FWatchedReads = 0;
  uint64_t FFailAt[3] = {0, 0, 0};
  bool FFailSticky[3] = {false, false, false};
  uint64_t FCrashAt[3] = {0, 0, 0};
  uint64_t FLoseAt[3] = {0, 0, 0};
  uint64_t FFaultsRaised = 0;
  uint64_t FHandleEpoch = 0;  // bumped when handles are lost; older handles fail with EBADF
  std::function<void(TFaultKind, uint64_t)> FCallHook;
  bool FInHook = false;
  bool FCrashed = false;
  int64_t FFreeSpace = -1;
  uint64_t FGeneration = 0;          // bumped by every simulated crash; older handles stop working
  std::vector<TProcess> FProcesses;  // process i + 1
  std::vector<std::unique_ptr<TVDBFileSystem>> FViews;
};

}  // namespace vdb::test
