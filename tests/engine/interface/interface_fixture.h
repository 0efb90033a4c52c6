// Databases and tables made through the engine's components only, in a temporary folder, and
// the notebook's four tables, for the component tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/table.h"
#include "support/temp_dir.h"

namespace vdb::test {

// The whole value of a BLOB stream, read from its start.
inline std::string ReadBlobStream(TVDBBlobStream& s) {
  std::string out(static_cast<size_t>(s.GetSize()), '\0');
  s.Seek(0, soBeginning);
  size_t at = 0;
  while (at < out.size()) {
    const size_t n = s.Read(out.data() + at, out.size() - at);
    if (n == 0) break;
    at += n;
  }
  out.resize(at);
  return out;
}

class TInterfaceTest : public TempDirTest {
 public:
  using TempDirTest::File;

  // A database component on `file` (created first when `create`), not yet open.
  std::unique_ptr<TVDBDatabase> MakeDatabase(const std::string& name, const std::string& file,
                                             const std::string& password = "", bool create = true) {
    auto db = std::make_unique<TVDBDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    db->SetPassword(password);
    db->SetSilentMode(true);
    if (create) db->CreateDatabase();
    return db;
  }

  std::unique_ptr<TVDBTable> MakeTable(TVDBDatabase& db, const std::string& tableName) {
    auto t = std::make_unique<TVDBTable>();
    t->SetDatabase(&db);
    t->SetTableName(tableName);
    return t;
  }

  // The notebook's tables "data", "config", "attach" and "icons", BLOB fields included.
  void CreateNotebookTables(TVDBDatabase& db) {
    {
      auto t = MakeTable(db, "data");
      TVDBAdvFieldDefs& f = t->AdvFieldDefs();
      f.Add("Idx", aftInteger);
      f.Add("Level", aftInteger);
      f.Add("Pic", aftInteger);
      f.Add("Name", aftWideString, 200);
      f.Add("Exp", aftBoolean);
      f.Add("Type", aftByte);
      f.Add("Time", aftDateTime);
      f.Add("Data", aftBlob, 0, false, 2, 7);
      f.Add("CP", aftInteger);
      f.Add("SP", aftInteger);
      f.Add("FName", aftString, 50);
      f.Add("FSize", aftInteger);
      f.Add("FStyle", aftByte);
      f.Add("FColor", aftInteger);
      f.Add("BColor", aftInteger);
      f.Add("Tag", aftInteger);
      f.Add("Att", aftBoolean);
      f.Add("Pwd", aftBoolean);
      t->AdvIndexDefs().Add("Primary", "Idx", ixPrimary);
      t->CreateTable();
    }
    {
      auto t = MakeTable(db, "config");
      TVDBAdvFieldDefs& f = t->AdvFieldDefs();
      f.Add("RecNo", aftInteger);
      f.Add("Splitter", aftInteger);
      f.Add("Modified", aftDateTime);
      f.Add("ReadOnly", aftBoolean);
      f.Add("Version", aftDouble);
      f.Add("CryptData", aftString, 255);
      t->CreateTable();
    }
    {
      auto t = MakeTable(db, "attach");
      TVDBAdvFieldDefs& f = t->AdvFieldDefs();
      f.Add("Idx", aftInteger);
      f.Add("Owner", aftInteger);
      f.Add("FName", aftWideString, 250);
      f.Add("Size", aftLargeint);
      f.Add("Attrib", aftString, 4);
      f.Add("Date", aftDateTime);
      f.Add("DateAdd", aftDateTime);
      f.Add("Note", aftWideString, 250);
      f.Add("Data", aftBlob, 0, false, 2, 9);
      t->AdvIndexDefs().Add("Primary", "Idx", ixPrimary);
      t->CreateTable();
    }
    {
      auto t = MakeTable(db, "icons");
      t->AdvFieldDefs().Add("Idx", aftInteger);
      t->AdvFieldDefs().Add("Img", aftBlob, 0, false, 2, 9);
      t->AdvIndexDefs().Add("Primary", "Idx", ixPrimary);
      t->CreateTable();
    }
  }
};

// The native number of an EVDBException thrown by `call`, -1 for another error, 0 for none.
template <typename F>
int NativeErrorOf(F&& call) {
  try {
    call();
  } catch (const EVDBException& e) {
    return e.NativeError();
  } catch (...) {
    return -1;
  }
  return 0;
}

// The message of whatever `call` throws; "" when it throws nothing.
template <typename F>
std::string MessageOf(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace vdb::test
