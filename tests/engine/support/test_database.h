// TTestDatabase: a database with its system files on any file system (usually the in-memory
// TFaultFileSystem), created or opened in one call, for the cache, chain and commit tests.
#pragma once

#include <memory>
#include <string>

#include "engine/chain/database_structure.h"
#include "engine/crypto/page_crypt.h"
#include "engine/file/disk_page_manager.h"

namespace vdb::test {

class TTestDatabase {
 public:
  TTestDatabase(TVDBFileSystem* fs, std::string name) : FFs(fs), FName(std::move(name)) {}
  TTestDatabase(const TTestDatabase&) = delete;
  TTestDatabase& operator=(const TTestDatabase&) = delete;
  ~TTestDatabase() { Close(); }

  // Creates the file with its system files (committed) and keeps it open.
  void Create(const TVDBPassword& password = {}, int32_t maxConnections = 1,
              uint16_t pageSize = format::kDefaultPageSize,
              uint16_t extent = format::kDefaultPageCountInExtent) {
    Close();
    Pm = std::make_unique<TVDBDiskPageManager>(FFs);
    Pm->File().SetReopenDelayMs(0);
    // No other process competes for the locks; a failing lock call fails fast.
    Pm->SetLockRetry(2, 0);
    Pm->CreateAndOpenDatabase(FName, password, extent, pageSize);
    Structure = std::make_unique<TVDBDatabaseStructure>(Pm.get());
    Structure->Create(maxConnections);
  }

  // Opens the file and its system files; returns whether the file needs repair.
  bool Open(const TVDBPassword& password = {}, bool readOnly = false) {
    Close();
    Pm = std::make_unique<TVDBDiskPageManager>(FFs);
    Pm->File().SetReopenDelayMs(0);
    // No other process competes for the locks; a failing lock call fails fast.
    Pm->SetLockRetry(2, 0);
    bool repair = false;
    bool multiUser = false;
    Pm->OpenDatabase(FName, password, readOnly, repair, false, multiUser);
    Structure = std::make_unique<TVDBDatabaseStructure>(Pm.get());
    Structure->Open();
    return repair;
  }

  void Close() {
    Structure.reset();
    Pm.reset();
  }

  const std::string& Name() const { return FName; }

  std::unique_ptr<TVDBDiskPageManager> Pm;
  std::unique_ptr<TVDBDatabaseStructure> Structure;

 private:
  TVDBFileSystem* FFs;
  std::string FName;
};

}  // namespace vdb::test
