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

TVDBOpenFile::~TVDBOpenFile() {
  FData.reset();
  if (FStructure) {
    ReleaseSlots();
    FStructure->Close();
  }
  FStructure.reset();
  if (FPageManager) FPageManager->CloseDatabase();
}

void TVDBOpenFile::Open(const TVDBConnectParams& params) {
  bool readOnly = params.ReadOnly;
  for (int attempt = 0; attempt < 2; ++attempt) {
    FPageManager = std::make_unique<TVDBDiskPageManager>(FFileSystem);
    if (params.LockRetryCount >= 0 && params.LockRetryDelayMs >= 0)
      FPageManager->SetLockRetry(params.LockRetryCount, params.LockRetryDelayMs);
    if (params.ReopenDelayMs >= 0) FPageManager->File().SetReopenDelayMs(params.ReopenDelayMs);
    bool multiUser = false;
    FPageManager->OpenDatabase(FFileName, params.Password, readOnly, FRepairNeeded,
                               params.Exclusive, multiUser);
    FStructure = std::make_unique<TVDBDatabaseStructure>(FPageManager.get());
    FStructure->Open(params.MaxConnections);
    if (FPageManager->ReadOnly()) break;
    // Another process holds the slots: open again read-only.
    const int32_t slots = FStructure->MaxSessionCount();
    if (slots <= 0 || !FStructure->ConnectionSlots().IsRegionLocked(0, slots)) {
      TakeSlots();
      break;
    }
    FStructure->Close();
    FStructure.reset();
    FPageManager->CloseDatabase();
    FPageManager.reset();
    readOnly = true;
  }
  FData = std::make_unique<TVDBDiskDatabaseData>(*FPageManager, *FStructure);
}

void TVDBOpenFile::TakeSlots() {
  FHoldsSlots = FStructure->ConnectionSlots().LockRegion(0, FStructure->MaxSessionCount());
}

void TVDBOpenFile::ReleaseSlots() {
  if (!FHoldsSlots) return;
  FStructure->ConnectionSlots().UnlockRegion(0, FStructure->MaxSessionCount());
  FHoldsSlots = false;
}

int32_t TVDBOpenFile::NewSessionID() {
  std::lock_guard guard(FLock);
  return FNextSessionID++;
}

int TVDBOpenFile::ConnectionsCount() {
  std::lock_guard guard(FLock);
  if (FHoldsSlots) return FConnections;
  const int32_t slots = FStructure->MaxSessionCount();
  const bool others = slots > 0 && FStructure->ConnectionSlots().IsRegionLocked(0, slots);
  return FConnections + (others ? 1 : 0);
}

void TVDBLocalSession::Connect() {
  if (FFile) return;
  FFile = TVDBOpenFileList::Instance().Connect(FParams);
  FSessionID = FFile->NewSessionID();
}

void TVDBLocalSession::Disconnect() {
  if (!FFile) return;
  std::shared_ptr<TVDBOpenFile> file = std::move(FFile);
  FFile.reset();
  {
    std::lock_guard guard(file->Lock());
    if (file->PageManager().InTransaction(FSessionID)) {
      try {
        file->Data().Rollback(FSessionID);
      } catch (...) {
        // The file keeps its last committed state; the journal covers a torn rollback.
      }
    }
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
  std::shared_ptr<TVDBOpenFile> last;
  {
    std::lock_guard guard(FLock);
    std::lock_guard fileGuard(file->FLock);
    if (--file->FConnections > 0) return;
    const auto it = std::find(FFiles.begin(), FFiles.end(), file);
    if (it != FFiles.end()) {
      last = *it;
      FFiles.erase(it);
    }
  }
  // The file closes when the last reference goes, outside the list's lock.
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
