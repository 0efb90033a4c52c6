// The repair operations of TVDBDatabase: the component's side (state checks, events, the
// "Unknown error" of a failed in-place repair, the repair an open asks for) over
// RepairDatabaseFile.
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/maintenance/repair_database.h"

namespace vdb {

bool TVDBDatabase::RunRepair(const std::string& targetFileName, std::string& log) {
  CheckClosed();
  log.clear();
  if (FDatabaseFileName.empty() || !FFileSystem->FileExists(FDatabaseFileName))
    RaiseDatabaseError(host_messages::kDatabaseFileNotFound, {FDatabaseFileName});
  TVDBRepairRequest request;
  request.FileSystem = FFileSystem;
  request.FileName = FDatabaseFileName;
  request.Password = FPassword;
  request.TargetFileName = targetFileName;
  request.Progress = [this](double percent) {
    bool continueWork = true;
    if (OnRepairProgress) OnRepairProgress(*this, percent, continueWork);
    return continueWork;
  };
  if (BeforeRepair) BeforeRepair(*this);
  bool done = false;
  try {
    done = RepairDatabaseFile(request, log);
  } catch (...) {
    if (AfterRepair) AfterRepair(*this);
    throw;
  }
  if (AfterRepair) AfterRepair(*this);
  return done;
}

bool TVDBDatabase::RepairDatabase(std::string& log) {
  const bool done = RunRepair("", log);
  if (!done && log.empty()) log = "Unknown error";
  return done;
}

bool TVDBDatabase::RepairDatabase(const std::string& newDatabaseFileName, std::string& log) {
  return RunRepair(newDatabaseFileName, log);
}

void TVDBDatabase::RepairForOpen() {
  FLastRepairLog.clear();
  // No further repair questions while this one runs: the repair opens the file itself.
  const TNeedRepairEvent ask = std::move(OnNeedRepair);
  OnNeedRepair = nullptr;
  bool done = false;
  try {
    done = RepairDatabase(FLastRepairLog);
  } catch (const std::exception& e) {
    FLastRepairLog += std::string(e.what()) + "\r\n";
  }
  OnNeedRepair = ask;
  if (!done) {
    throw MakeException(errors::kCannotConvertDatabase,
                        "Cannot convert database to the new format. Please contact %s with this "
                        "issue",
                        {std::string(kEngineSupportAddress)});
  }
}

}  // namespace vdb
