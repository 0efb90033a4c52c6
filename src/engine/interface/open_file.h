// The process's open database files. One TVDBOpenFile per file identity (device and inode, so
// that a symbolic link and its target share it while "A.vik" and "a.vik" stay apart) and
// session name: it owns the page manager, the system files and the table layer's
// TVDBDiskDatabaseData, and lives while at least one connection uses it. The list of them is
// thread-safe; each open file has its own lock for the operations made through it.
//
// Connection slots: the object's mode (multi-user or single-user) is fixed by its first
// connection; a connection asking for the other mode is refused (20235). Multi-user connections
// each take a slot of the file (TVDBDiskDatabaseData::ConnectSession); a single-user process
// takes every slot when it opens the file, or opens it read-only when another process holds
// any.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/chain/database_structure.h"
#include "engine/crypto/page_crypt.h"
#include "engine/file/disk_page_manager.h"
#include "engine/io/file_system.h"
#include "engine/table/database_data.h"

namespace vdb {

// What a connection asks for when it opens a file.
struct TVDBConnectParams {
  TVDBFileSystem* FileSystem = nullptr;
  std::string FileName;
  std::string SessionName;
  TVDBPassword Password;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool MultiUser = false;
  int32_t MaxConnections = 0;
  // Waits of the file layer: lock retries, and the pause before a lost handle is reopened
  // (negative: the file layer's defaults). Tests shorten them.
  int LockRetryCount = -1;
  int LockRetryDelayMs = -1;
  int ReopenDelayMs = -1;
};

class TVDBOpenFile {
 public:
  TVDBOpenFile(const TVDBConnectParams& params, TVDBFileIdentity identity, bool hasIdentity);
  ~TVDBOpenFile();
  TVDBOpenFile(const TVDBOpenFile&) = delete;
  TVDBOpenFile& operator=(const TVDBOpenFile&) = delete;

  TVDBDiskPageManager& PageManager() { return *FPageManager; }
  TVDBDatabaseStructure& Structure() { return *FStructure; }
  TVDBDiskDatabaseData& Data() { return *FData; }
  TVDBFileSystem* FileSystem() const { return FFileSystem; }
  const std::string& FileName() const { return FFileName; }
  const std::string& SessionName() const { return FSessionName; }
  bool ReadOnly() const { return FPageManager->ReadOnly(); }
  bool RepairNeeded() const { return FRepairNeeded; }
  // Whether this process holds every connection slot of the file (single-user owner).
  bool HoldsSlots() { return FData && FData->ActiveSessions().OwnsAllSlots(); }
  // The mode the first connection asked for.
  bool MultiUserMode() const { return FMultiUserMode; }
  std::recursive_mutex& Lock() { return FLock; }
  // A page-cache session for a new connection (1, 2, ...), registered with the table layer
  // (which takes its slot in multi-user mode).
  int32_t ConnectSession();
  // Rolls back the connection's transaction and releases its locks and its slot.
  void DisconnectSession(int32_t sessionID);
  // Slots of the file locked by any process, this one included (a single-user owner counts
  // all of them).
  int ConnectionsCount();
  // Whether exactly one connection uses the file: one of this object's, and (multi-user) no
  // other process's slot.
  bool SoleConnection();

 private:
  friend class TVDBOpenFileList;
  void Open(const TVDBConnectParams& params);
  // Closes the file's layers (the destructor's work, done early by the list).
  void Close();

  TVDBFileSystem* FFileSystem;
  std::string FFileName;
  std::string FSessionName;
  int FSessions = 0;  // connected sessions of this object
  TVDBFileIdentity FIdentity;
  bool FHasIdentity;
  std::unique_ptr<TVDBDiskPageManager> FPageManager;
  std::unique_ptr<TVDBDatabaseStructure> FStructure;
  std::unique_ptr<TVDBDiskDatabaseData> FData;
  std::recursive_mutex FLock;
  int FConnections = 0;
  int32_t FNextSessionID = 1;
  bool FRepairNeeded = false;
  bool FMultiUserMode = false;
};

// TVDBLocalSession: one database component's connection - copies of the settings it was made
// with, the open-file object it shares with the other connections of the process to that file
// and session name, and a page-cache session of its own.
class TVDBLocalSession {
 public:
  explicit TVDBLocalSession(TVDBConnectParams params) : FParams(std::move(params)) {}
  ~TVDBLocalSession() { Disconnect(); }
  TVDBLocalSession(const TVDBLocalSession&) = delete;
  TVDBLocalSession& operator=(const TVDBLocalSession&) = delete;

  // Finds or opens the open-file object (see TVDBOpenFileList::Connect for the errors).
  void Connect();
  void Disconnect();
  bool Connected() const { return FFile != nullptr; }
  TVDBOpenFile& File() { return *FFile; }
  int32_t SessionID() const { return FSessionID; }
  const TVDBConnectParams& Params() const { return FParams; }

 private:
  TVDBConnectParams FParams;
  std::shared_ptr<TVDBOpenFile> FFile;
  int32_t FSessionID = 0;
};

class TVDBOpenFileList {
 public:
  static TVDBOpenFileList& Instance();

  // The open file for this file and session name, opened when there is none. Raises
  // "Database password is invalid." (20298) when the file is open and encrypted with another
  // password; opening errors pass through (30445 for a wrong password).
  std::shared_ptr<TVDBOpenFile> Connect(const TVDBConnectParams& params);
  // Drops one connection; the last one closes the file.
  void Disconnect(const std::shared_ptr<TVDBOpenFile>& file);
  // Whether any session of this process has the file open.
  bool IsOpen(TVDBFileSystem* fileSystem, const std::string& fileName);
  int Count();

 private:
  struct TKey {
    TVDBFileSystem* FileSystem;
    bool HasIdentity;
    TVDBFileIdentity Identity;
    std::string Name;  // the file name when the file system cannot tell identities
    bool SameFile(const TKey& other) const;
  };
  static TKey KeyOf(TVDBFileSystem* fileSystem, const std::string& fileName);

  std::mutex FLock;
  std::vector<std::shared_ptr<TVDBOpenFile>> FFiles;
};

}  // namespace vdb
