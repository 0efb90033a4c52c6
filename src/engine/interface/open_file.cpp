#include "engine/interface/open_file.h"

#include <algorithm>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/table/schema.h"

namespace vdb {

namespace {

bool SameSessionName(const std::string& a, const std::string& b) {
  return UpperObjectName(a) == UpperObjectName(b);
}

}  // namespace

TVDBOpenFile::TVDBOpenFile(const TVDBConnectParams& params, TVDBFileIdentity identity,
                           bool hasIdentity)
    : FFileSystem(params.FileSystem),
      FFileName(params.FileName),
      FSessionName(params.SessionName),
      FIdentity(identity),
      FHasIdentity(hasIdentity) {}

TVDBOpenFile::~TVDBOpenFile() { Close(); }

void TVDBOpenFile::Close() {
  FData.reset();
  if (FStructure) FStructure->Close();
  FStructure.reset();
  if (FPageManager) FPageManager->CloseDatabase();
}

void TVDBOpenFile::Open(const TVDBConnectParams& params) {
  FMultiUserMode = params.MultiUser;
  bool readOnly = params.ReadOnly;
  for (int attempt = 0; attempt < 2; ++attempt) {
    FPageManager = std::make_unique<TVDBDiskPageManager>(FFileSystem);
    if (params.LockRetryCount >= 0 && params.LockRetryDelayMs >= 0)
      FPageManager->SetLockRetry(params.LockRetryCount, params.LockRetryDelayMs);
    if (params.ReopenDelayMs >= 0) FPageManager->File().SetReopenDelayMs(params.ReopenDelayMs);
    bool multiUser = params.MultiUser;
    FPageManager->OpenDatabase(FFileName, params.Password, readOnly, FRepairNeeded,
                               params.Exclusive, multiUser);
    FStructure = std::make_unique<TVDBDatabaseStructure>(FPageManager.get());
    FStructure->Open(params.MaxConnections);
    FData = std::make_unique<TVDBDiskDatabaseData>(*FPageManager, *FStructure);
    if (FPageManager->ReadOnly() || FPageManager->MultiUser() || FData->SingleUserConnect()) return;
    // Another process has the file open: a single-user process then only reads it.
    FData.reset();
    FStructure->Close();
    FStructure.reset();
    FPageManager->CloseDatabase();
    FPageManager.reset();
    readOnly = true;
  }
}

int32_t TVDBOpenFile::ConnectSession() {
  std::lock_guard guard(FLock);
  const int32_t sessionID = FNextSessionID++;
  FData->ConnectSession(sessionID);
  ++FSessions;
  return sessionID;
}

void TVDBOpenFile::DisconnectSession(int32_t sessionID) {
  std::lock_guard guard(FLock);
  --FSessions;  // the connection is gone even when releasing its slot fails
  FData->DisconnectSession(sessionID);
}

bool TVDBOpenFile::SoleConnection() {
  std::lock_guard guard(FLock);
  if (FSessions != 1) return false;
  return !FPageManager->MultiUser() || FData->GetDBFileConnectionsCount() == 1;
}

int TVDBOpenFile::ConnectionsCount() {
  std::lock_guard guard(FLock);
  return FData->GetDBFileConnectionsCount();
}

void TVDBLocalSession::Connect() {
  if (FFile) return;
  std::shared_ptr<TVDBOpenFile> file = TVDBOpenFileList::Instance().Connect(FParams);
  try {
    FSessionID = file->ConnectSession();
  } catch (...) {
    TVDBOpenFileList::Instance().Disconnect(file);
    throw;
  }
  FFile = std::move(file);
}

void TVDBLocalSession::Disconnect() {
  if (!FFile) return;
  std::shared_ptr<TVDBOpenFile> file = std::move(FFile);
  FFile.reset();
  try {
    file->DisconnectSession(FSessionID);
  } catch (const EVDBException&) {
    // The slot could not be released; it goes with the file's handle when the last
    // connection closes it.
  }
  TVDBOpenFileList::Instance().Disconnect(file);
  FSessionID = 0;
}

TVDBOpenFileList& TVDBOpenFileList::Instance() {
  static TVDBOpenFileList list;
  return list;
}

TVDBOpenFileList::TKey TVDBOpenFileList::KeyOf(TVDBFileSystem* fileSystem,
                                               const std::string& fileName) {
  TKey key{fileSystem, false, {}, fileName};
  key.HasIdentity = fileSystem->GetFileIdentity(fileName, &key.Identity) == 0;
  return key;
}

bool TVDBOpenFileList::TKey::SameFile(const TKey& other) const {
  if (FileSystem != other.FileSystem) return false;
  if (HasIdentity && other.HasIdentity) return Identity == other.Identity;
  return Name == other.Name;
}

std::shared_ptr<TVDBOpenFile> TVDBOpenFileList::Connect(const TVDBConnectParams& params) {
  std::lock_guard guard(FLock);
  const TKey key = KeyOf(params.FileSystem, params.FileName);
  for (const auto& file : FFiles) {
    const TKey other{file->FFileSystem, file->FHasIdentity, file->FIdentity, file->FFileName};
    if (!key.SameFile(other) || !SameSessionName(file->FSessionName, params.SessionName)) continue;
    if (file->FMultiUserMode != params.MultiUser)
      throw EVDBException(
          "Cannot open database in multi-user and signle-user mode at the same time",
          errors::kMixedConnectionModes);
    if (file->FPageManager->GetEncrypted() &&
        file->FPageManager->GetPassword().Password != params.Password.Password)
      throw EVDBException("Database password is invalid.", errors::kPasswordInvalid);
    std::lock_guard fileGuard(file->FLock);
    ++file->FConnections;
    return file;
  }
  auto file = std::make_shared<TVDBOpenFile>(params, key.Identity, key.HasIdentity);
  file->Open(params);
  file->FConnections = 1;
  FFiles.push_back(file);
  return file;
}

void TVDBOpenFileList::Disconnect(const std::shared_ptr<TVDBOpenFile>& file) {
  std::lock_guard guard(FLock);
  std::shared_ptr<TVDBOpenFile> last;
  {
    std::lock_guard fileGuard(file->FLock);
    if (--file->FConnections > 0) return;
    // A single-user owner gives up the slots while the list is locked: a connection of this
    // process that opens the file again right after must not find them held by the object
    // that is closing (it would open the file read-only).
    try {
      if (file->FData) file->FData->ActiveSessions().CloseFile();
    } catch (const EVDBException&) {
      // They go with the file's handle when it closes below.
    }
    const auto it = std::find(FFiles.begin(), FFiles.end(), file);
    if (it != FFiles.end()) {
      last = *it;
      FFiles.erase(it);
    }
  }
  // The handle is closed while the list is still locked: a connection that opens the file
  // again right after must not find it open here (its check whether it may write would fail
  // and open the file read-only).
  if (last) {
    std::lock_guard fileGuard(last->FLock);
    try {
      last->Close();
    } catch (...) {
      // Closing never reports: the connection is gone either way.
    }
  }
}

bool TVDBOpenFileList::IsOpen(TVDBFileSystem* fileSystem, const std::string& fileName) {
  std::lock_guard guard(FLock);
  const TKey key = KeyOf(fileSystem, fileName);
  for (const auto& file : FFiles) {
    const TKey other{file->FFileSystem, file->FHasIdentity, file->FIdentity, file->FFileName};
    if (key.SameFile(other)) return true;
  }
  return false;
}

int TVDBOpenFileList::Count() {
  std::lock_guard guard(FLock);
  return static_cast<int>(FFiles.size());
}

}  // namespace vdb
