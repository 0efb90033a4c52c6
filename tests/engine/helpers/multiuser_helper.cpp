// A separate program the multi-user tests start as "another process": it opens a database file
// through the engine's components and obeys one command per input line, answering one line
// each ("ok ..." or "error <native error> <message>"). Usage: multiuser_helper [delay-percent]
//
//   open FILE multi|single [SESSION]   connect; answers "ok <slot> <read-only 0/1>"
//   count                              GetDBFileConnectionsCount
//   lock TABLE TYPE TRIES              a table lock of type TYPE (0..6); "ok 1" when granted
//   unlock TABLE TYPE
//   record TABLE PAGE ITEM TRIES       a record lock on record id (PAGE, ITEM); "ok 1" granted
//   unrecord TABLE
//   work N NAME                        N times: add 1 to the "Id" of the first record of table
//                                      "u" (retrying while it is locked or changed by another
//                                      process), then insert a record (Id i, Name NAME); answers
//                                      "ok <retries>"
//   soak H G REPORT SECONDS            for SECONDS, in turn: add 1 to the "Id" of the first
//                                      record of "u"; set the "Name" of its own record of "t"
//                                      (Id H) to "hH S"; insert into "t" a record (Id 1000 + H,
//                                      Name "hH S"), where S = G * 1000000 + the step number.
//                                      After each change's commit returned it appends a line
//                                      "inc", "own S" or "ins S" to the file REPORT; answers
//                                      "ok <changes> <retries>"
//   tables PREFIX N                    creates N tables PREFIX0 .. PREFIX<N-1> (an integer
//                                      "Id" each); answers "ok <N>"
//   close
// End of input ends the program.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/base/exception.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/session.h"
#include "engine/interface/table.h"
#include "engine/lock/lock_waits.h"

using namespace vdb;

namespace {

std::unique_ptr<TVDBSession> gSession;
std::unique_ptr<TVDBDatabase> gDatabase;

int32_t LocksPageOf(const std::string& table) {
  auto& list = gDatabase->Data().Structure().TableList();
  list.Load();
  return list.OpenTable(table).LocksFilePageNo;
}

int32_t Slot() { return gDatabase->Data().SlotOf(gDatabase->SessionID()); }

std::string Work(int count, const std::string& name) {
  TVDBTable t;
  t.SetSessionName(gDatabase->SessionName());
  t.SetDatabase(gDatabase.get());
  t.SetTableName("u");
  t.Open();
  int retries = 0;
  for (int i = 0; i < count; ++i) {
    for (;;) {
      try {
        t.First();
        t.Edit();
        t.FieldByName("Id").SetAsInteger(t.FieldByName("Id").AsInteger() + 1);
        t.Post();
        break;
      } catch (const EVDBEngineError& e) {
        if (e.ErrorCode() != eecRecordLocked && e.ErrorCode() != eecUpdateModified &&
            e.ErrorCode() != eecTableLocked)
          throw;
        if (t.State() == dsEdit) t.Cancel();
        ++retries;
      }
    }
    t.Insert();
    t.FieldByName("Id").SetAsInteger(i);
    t.FieldByName("Name").SetAsString(name);
    t.Post();
  }
  t.Close();
  return std::to_string(retries);
}

// A soak that cannot go on (not a conflict with another process).
struct TSoakFailure : std::logic_error {
  using std::logic_error::logic_error;
};

// Appends a line to the report; written before the next change starts, so that a process
// killed at any moment has reported only what it committed.
void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw TSoakFailure("cannot write the report");
}

std::string Soak(int helper, int generation, const std::string& report, int seconds) {
  const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) throw TSoakFailure("cannot open the report " + report);
  const auto table = [](const char* name) {
    auto t = std::make_unique<TVDBTable>();
    t->SetSessionName(gDatabase->SessionName());
    t->SetDatabase(gDatabase.get());
    t->SetTableName(name);
    t->Open();
    return t;
  };
  auto t = table("t");
  auto u = table("u");
  const std::string me = "h" + std::to_string(helper);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int changes = 0;
  int retries = 0;
  int failedInARow = 0;
  for (int step = 1; std::chrono::steady_clock::now() < end;) {
    const std::string seq = std::to_string(generation * 1000000 + step);
    try {
      switch (step % 3) {
        case 0:
          u->First();
          u->Edit();
          u->FieldByName("Id").SetAsInteger(u->FieldByName("Id").AsInteger() + 1);
          u->Post();
          Report(fd, "inc");
          break;
        case 1:
          if (!t->Locate("Id", {TVDBVariant::Integer(bftSignedInt32, helper)}, 0))
            throw TSoakFailure("own record missing");
          t->Edit();
          t->FieldByName("Name").SetAsString(me + " " + seq);
          t->Post();
          Report(fd, "own " + seq);
          break;
        default:
          t->Insert();
          t->FieldByName("Id").SetAsInteger(1000 + helper);
          t->FieldByName("Name").SetAsString(me + " " + seq);
          t->Post();
          Report(fd, "ins " + seq);
          break;
      }
      ++step;
      ++changes;
      failedInARow = 0;
    } catch (const TSoakFailure&) {
      ::close(fd);
      throw;
    } catch (const std::exception& e) {
      // Another process is in the way (locked or changed under us): try the step again.
      for (TVDBTable* x : {t.get(), u.get()})
        if (x->State() != dsBrowse) x->Cancel();
      ++retries;
      if (++failedInARow > 200) throw TSoakFailure(std::string("stuck: ") + e.what());
    }
  }
  ::close(fd);
  return std::to_string(changes) + " " + std::to_string(retries);
}

std::string Run(std::istringstream& in, const std::string& command) {
  if (command == "open") {
    std::string file, mode, session = "Default";
    in >> file >> mode >> session;
    if (session != "Default" && !gSession) gSession = std::make_unique<TVDBSession>(session);
    gDatabase = std::make_unique<TVDBDatabase>();
    gDatabase->SetDatabaseName("helper");
    gDatabase->SetSessionName(session);
    gDatabase->SetDatabaseFileName(file);
    gDatabase->SetMultiUser(mode == "multi");
    gDatabase->SetSilentMode(true);
    gDatabase->Open();
    return std::to_string(Slot()) + " " + (gDatabase->ReadOnly() ? "1" : "0");
  }
  if (command == "work") {
    int count = 0;
    std::string name;
    in >> count >> name;
    return Work(count, name);
  }
  if (command == "soak") {
    int helper = 0, generation = 0, seconds = 0;
    std::string report;
    in >> helper >> generation >> report >> seconds;
    return Soak(helper, generation, report, seconds);
  }
  if (command == "tables") {
    std::string prefix;
    int count = 0;
    in >> prefix >> count;
    for (int i = 0; i < count; ++i) {
      TVDBTable t;
      t.SetSessionName(gDatabase->SessionName());
      t.SetDatabase(gDatabase.get());
      t.SetTableName(prefix + std::to_string(i));
      t.AdvFieldDefs().Add("Id", aftInteger);
      t.CreateTable();
    }
    return std::to_string(count);
  }
  if (command == "count") return std::to_string(gDatabase->GetDBFileConnectionsCount());
  if (command == "close") {
    gDatabase->Close();
    gDatabase.reset();
    return "";
  }
  std::lock_guard guard(gDatabase->OpenFile().Lock());
  TVDBDatabaseTableLockManager& locks = gDatabase->Data().LockManager();
  std::string table;
  in >> table;
  if (command == "lock") {
    int type = 0, tries = 1;
    in >> type >> tries;
    return locks.LockTable(Slot(), static_cast<TVDBLockType>(type), false, {tries, 20},
                           LocksPageOf(table))
               ? "1"
               : "0";
  }
  if (command == "unlock") {
    int type = 0;
    in >> type;
    locks.UnlockTable(Slot(), static_cast<TVDBLockType>(type), LocksPageOf(table));
    return "";
  }
  if (command == "record") {
    int page = 0, item = 0, tries = 1;
    in >> page >> item >> tries;
    const TVDBPageItemID id{page, static_cast<uint16_t>(item)};
    return locks.LockRecord(Slot(), LocksPageOf(table), {tries, 20}, id) ? "1" : "0";
  }
  if (command == "unrecord") {
    locks.UnlockRecord(Slot(), LocksPageOf(table));
    return "";
  }
  throw std::runtime_error("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) SetLockDelayPercent(std::atoi(argv[1]));
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer;
    try {
      answer = "ok " + Run(in, command);
    } catch (const EVDBException& e) {
      answer = "error " + std::to_string(e.NativeError()) + " " + e.what();
    } catch (const EVDBEngineError& e) {
      answer = "error " + std::to_string(e.ErrorCode()) + " " + e.what();
    } catch (const std::exception& e) {
      answer = "error 0 " + std::string(e.what());
    }
    std::cout << answer << std::endl;
  }
  // Before the process's open-file list goes with the static objects.
  if (gDatabase) gDatabase->Close();
  gDatabase.reset();
  gSession.reset();
  return 0;
}
