/*
 * Opens a database file for a copy in a page manager of its own, read-only and single-user, and
 * builds the database structure and data objects over it. The copy then reads the file through
 * Data.
 */
#include "engine/interface/copy_source.h"

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_structure.h"

namespace vdb {
namespace {

class TVDBCopySourceFile : public TVDBCopySource {
 public:
  TVDBCopySourceFile(TVDBFileSystem* fileSystem, const std::string& fileName,
                     const std::string& password,
                     const std::function<void(TVDBDiskPageManager&)>& prepare)
      : FPageManager(fileSystem) {
    // Runs before OpenDatabase, so what it sets on the page manager applies to the opening itself.
    if (prepare) prepare(FPageManager);
    TVDBPassword key;
    key.Password = password;
    bool readOnly = true;
    bool repairNeeded = false;
    bool multiUser = false;
    FPageManager.OpenDatabase(fileName, key, readOnly, repairNeeded, false, multiUser);
    // OpenDatabase reports through repairNeeded whether the file needs a repair. The file is
    // closed again before raising, so nothing stays open.
    if (repairNeeded) {
      FPageManager.CloseDatabase();
      throw EVDBException(
          "The source database file was not closed correctly; repair it before copying its "
          "tables",
          errors::kCopySourceNeedsRepair);
    }
    FStructure = std::make_unique<TVDBDatabaseStructure>(&FPageManager);
    FStructure->Open();
    // The data object is built over both the page manager and the opened structure, so it comes
    // last.
    FData = std::make_unique<TVDBDiskDatabaseData>(FPageManager, *FStructure);
  }

  // The data object is released before the structure, and both before the page manager member they
  // were built over.
  ~TVDBCopySourceFile() override {
    FData.reset();
    FStructure.reset();
  }

  TVDBDiskDatabaseData& Data() override { return *FData; }

 private:
  TVDBDiskPageManager FPageManager;
  std::unique_ptr<TVDBDatabaseStructure> FStructure;
  std::unique_ptr<TVDBDiskDatabaseData> FData;
};

}  // namespace

std::unique_ptr<TVDBCopySource> OpenCopySourceFile(
    TVDBFileSystem* fileSystem, const std::string& fileName, const std::string& password,
    const std::function<void(TVDBDiskPageManager&)>& prepare) {
  return std::make_unique<TVDBCopySourceFile>(fileSystem, fileName, password, prepare);
}

}  // namespace vdb
