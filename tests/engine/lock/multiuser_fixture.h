// Fixture of the multi-user tests: a database file with a chosen number of connection slots
// and two tables ("t", "u"), connections to it with session names of their own (each its own
// open-file object, handle and locks - as another process would have), and helper programs as
// real other processes. Every lock loop is shortened to a tenth.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/interface/database.h"
#include "engine/interface/session.h"
#include "engine/interface/table.h"
#include "engine/lock/lock_waits.h"
#include "interface/interface_fixture.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace vdb::test {

inline constexpr int kTestDelayPercent = 10;

// One connection in this process under a session name of its own.
class TConnection {
 public:
  TConnection(const std::string& file, const std::string& sessionName, bool multiUser,
              TVDBFileSystem* fileSystem = nullptr) {
    FSession = std::make_unique<TVDBSession>(sessionName);
    FDatabase = std::make_unique<TVDBDatabase>();
    if (fileSystem != nullptr) FDatabase->SetFileSystem(fileSystem);
    FDatabase->SetDatabaseName("db_" + sessionName);
    FDatabase->SetSessionName(sessionName);
    FDatabase->SetDatabaseFileName(file);
    FDatabase->SetMultiUser(multiUser);
    FDatabase->SetSilentMode(true);
  }
  ~TConnection() {
    if (FDatabase) FDatabase->Close();
  }
  void Open() { FDatabase->Open(); }
  void Close() { FDatabase->Close(); }
  TVDBDatabase& Db() { return *FDatabase; }
  // A table component of this connection (not opened).
  std::unique_ptr<TVDBTable> Table(const std::string& name) {
    auto t = std::make_unique<TVDBTable>();
    t->SetSessionName(FDatabase->SessionName());
    t->SetDatabase(FDatabase.get());
    t->SetTableName(name);
    return t;
  }
  int32_t Slot() { return FDatabase->Data().SlotOf(FDatabase->SessionID()); }
  TVDBDatabaseTableLockManager& Locks() { return FDatabase->Data().LockManager(); }
  int32_t LocksPage(const std::string& table) {
    auto& list = FDatabase->Data().Structure().TableList();
    list.Load();
    return list.OpenTable(table).LocksFilePageNo;
  }
  bool Lock(const std::string& table, TVDBLockType type, int tries = 1, bool allowXIRW = false) {
    return Locks().LockTable(Slot(), type, allowXIRW, {tries, 20}, LocksPage(table));
  }
  void Unlock(const std::string& table, TVDBLockType type) {
    Locks().UnlockTable(Slot(), type, LocksPage(table));
  }
  bool LockRecord(const std::string& table, TVDBPageItemID id, int tries = 1) {
    return Locks().LockRecord(Slot(), LocksPage(table), {tries, 20}, id);
  }
  void UnlockRecord(const std::string& table) { Locks().UnlockRecord(Slot(), LocksPage(table)); }
  bool IsRecordLocked(const std::string& table, TVDBPageItemID id) {
    return Locks().IsRecordLocked(Slot(), LocksPage(table), id);
  }

 private:
  std::unique_ptr<TVDBSession> FSession;
  std::unique_ptr<TVDBDatabase> FDatabase;
};

// Creates `file` with `slots` connection slots and the tables "t" and "u" (an integer "Id" and
// a string "Name" each); `fill(table)` may add records to each while the file is open.
inline void MakeTestFile(const std::string& file, int slots, TVDBFileSystem* fileSystem = nullptr,
                         const std::function<void(TVDBTable&)>& fill = {}) {
  TVDBDatabase db;
  if (fileSystem != nullptr) db.SetFileSystem(fileSystem);
  db.SetDatabaseName("maker");
  db.SetDatabaseFileName(file);
  db.SetMaxConnections(slots);
  db.SetSilentMode(true);
  db.CreateDatabase();
  db.Open();
  for (const char* table : {"t", "u"}) {
    TVDBTable t;
    t.SetDatabase(&db);
    t.SetTableName(table);
    t.AdvFieldDefs().Add("Id", aftInteger);
    t.AdvFieldDefs().Add("Name", aftString, 40);
    t.CreateTable();
    if (fill) {
      t.Open();
      fill(t);
    }
  }
  db.Close();
}

class MultiUserTest : public TempDirTest {
 protected:
  void SetUp() override { SetLockDelayPercent(kTestDelayPercent); }
  void TearDown() override { SetLockDelayPercent(100); }

  // Creates the file with `slots` connection slots and the tables "t" and "u" (an integer
  // "Id" and a string "Name" each).
  std::string MakeFile(int slots, const std::string& name = "multi.vik") {
    const std::string file = File(name);
    MakeTestFile(file, slots);
    return file;
  }

  // Adds the shared counter record (Id 0, Name "counter") as the first record of "u".
  void AddCounter(const std::string& file) {
    auto maker = Connect(file, "maker");
    auto u = maker->Table("u");
    u->Open();
    u->Insert();
    u->FieldByName("Id").SetAsInteger(0);
    u->FieldByName("Name").SetAsString("counter");
    u->Post();
  }

  std::unique_ptr<TConnection> Connect(const std::string& file, const std::string& sessionName,
                                       bool multiUser = true) {
    auto connection = std::make_unique<TConnection>(file, sessionName, multiUser);
    connection->Open();
    return connection;
  }

  std::unique_ptr<THelperProcess> Helper() {
    return std::make_unique<THelperProcess>(
        std::vector<std::string>{std::to_string(kTestDelayPercent)});
  }
};

}  // namespace vdb::test
