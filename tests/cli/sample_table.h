// A table for the copy-table tests: an integer key "Idx" (index "Primary"), a 30-character
// "Name" and a compressed BLOB "Data", filled with `rows` rows whose name and value the caller
// gives for each key. The file is created when it does not exist.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "engine/interface/database.h"
#include "engine/interface/table.h"

namespace qp::cli {

inline void AddSampleTable(const std::string& file, const std::string& password,
                           const std::string& table, int rows,
                           const std::function<std::string(int)>& nameOf,
                           const std::function<std::string(int)>& valueOf) {
  using namespace vdb;
  TVDBDatabase db;
  db.SetDatabaseName("fixture");
  db.SetDatabaseFileName(file);
  db.SetPassword(password);
  db.SetSilentMode(true);
  if (!std::filesystem::exists(file)) db.CreateDatabase();
  db.Open();
  TVDBTable t;
  t.SetDatabase(&db);
  t.SetTableName(table);
  t.AdvFieldDefs().Add("Idx", aftInteger);
  t.AdvFieldDefs().Add("Name", aftString, 30);
  t.AdvFieldDefs().Add("Data", aftBlob, 0, false, 2, 7);
  t.AdvIndexDefs().Add("Primary", "Idx", ixPrimary);
  t.CreateTable();
  t.Open();
  for (int i = 1; i <= rows; ++i) {
    t.Append();
    t.FieldByName("Idx").SetAsInteger(i);
    t.FieldByName("Name").SetAsString(nameOf(i));
    auto s = t.CreateBlobStream(t.FieldByName("Data"), bomWrite);
    const std::string value = valueOf(i);
    s->Write(value.data(), value.size());
    s->Close();
    t.Post();
  }
}

}  // namespace qp::cli
