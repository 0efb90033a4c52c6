// A small notebook-like table for the table maintenance tests, made through the components on
// the in-memory fault-injecting file system: "data" with an integer key, text, a BLOB field
// (bzip2) and a note, and its rows read back as text (BLOB values as their bytes).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "support/fault_file_system.h"

namespace vdb::test {

inline const char kMaintBook[] = "/notes/book.vik";

inline std::unique_ptr<TVDBDatabase> MaintDatabase(TVDBFileSystem& fs, const std::string& name,
                                                   const std::string& file = kMaintBook) {
  auto db = std::make_unique<TVDBDatabase>();
  db->SetFileSystem(&fs);
  db->SetDatabaseName(name);
  db->SetDatabaseFileName(file);
  db->SetSilentMode(true);
  db->SetFileWaits(2, 0, 0);
  return db;
}

inline std::unique_ptr<TVDBTable> MaintTable(TVDBDatabase& db, const std::string& name) {
  auto t = std::make_unique<TVDBTable>();
  t->SetDatabase(&db);
  t->SetTableName(name);
  return t;
}

// The BLOB value of row `i`: a few hundred bytes, repetitive enough to compress.
inline std::string MaintBlob(int i) {
  std::string value;
  for (int k = 0; k < 20 + i % 7; ++k) value += "line " + std::to_string(i * 31 + k) + " of text\n";
  return value;
}

// Creates "data" (Idx primary, Name, Data BLOB, Note) with `rows` rows; Note is NULL every
// fourth row, Data NULL every fifth.
inline void CreateMaintTable(TVDBDatabase& db, const std::string& table, int rows,
                             int firstIdx = 1) {
  auto t = MaintTable(db, table);
  t->AdvFieldDefs().Add("Idx", aftInteger, 0, true);
  t->AdvFieldDefs().Add("Name", aftWideString, 40);
  t->AdvFieldDefs().Add("Data", aftBlob, 0, false, 2, 7);
  t->AdvFieldDefs().Add("Note", aftString, 20);
  t->AdvIndexDefs().Add("Primary", "Idx", ixPrimary);
  t->CreateTable();
  t->Open();
  db.StartTransaction();
  for (int i = 0; i < rows; ++i) {
    const int idx = firstIdx + i;
    t->Append();
    t->FieldByName("Idx").SetAsInteger(idx);
    t->FieldByName("Name").SetAsWideString(u"Section \u00e9 " +
                                           std::u16string(1, static_cast<char16_t>('A' + i % 26)));
    if (idx % 5 != 0) {
      auto s = t->CreateBlobStream(t->FieldByName("Data"), bomWrite);
      const std::string v = MaintBlob(idx);
      s->Write(v.data(), v.size());
    }
    if (idx % 4 != 0) t->FieldByName("Note").SetAsString("note " + std::to_string(idx));
    t->Post();
  }
  db.Commit();
  t->Close();
}

// Every row of the open-able table as text, in its natural order: the named fields
// ("NULL" for NULL), BLOB fields as their bytes.
inline std::vector<std::string> MaintRows(TVDBDatabase& db, const std::string& table,
                                          const std::vector<std::string>& fields) {
  auto t = MaintTable(db, table);
  t->Open();
  std::vector<std::string> rows;
  for (t->First(); !t->Eof(); t->Next()) {
    std::string row;
    for (const std::string& name : fields) {
      TVDBField& f = t->FieldByName(name);
      if (f.IsNull()) {
        row += "NULL|";
      } else if (f.DataType() == ftBlob || f.DataType() == ftMemo) {
        row += f.AsString() + "|";
      } else {
        row += f.Value().ToText() + "|";
      }
    }
    rows.push_back(row);
  }
  t->Close();
  return rows;
}

// The field names of a table, in order.
inline std::vector<std::string> MaintFieldNames(TVDBDatabase& db, const std::string& table) {
  auto t = MaintTable(db, table);
  t->Open();
  std::vector<std::string> names;
  for (int i = 0; i < t->FieldCount(); ++i) names.push_back(t->Fields(i).FieldName());
  t->Close();
  return names;
}

}  // namespace vdb::test
