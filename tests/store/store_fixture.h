// Helpers of the store tests: a notebook object on the fault file system with its events
// recorded, and a reader of a notebook's tables through a database object of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/compress/compression.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "engine/table/schema.h"
#include "store/notebook.h"
#include "store/schema.h"
#include "support/fault_file_system.h"

namespace qp::test {

// The events a notebook raised, in order.
struct TRecordedEvents {
  std::vector<int> Shown;
  std::vector<int> Hidden;
  int BusyOn = 0, BusyOff = 0;
  int ProgressStarts = 0, ProgressEnds = 0;
  bool ReadOnlyMarker = false;
  bool HasShown(int number) const {
    for (int n : Shown)
      if (n == number) return true;
    return false;
  }
};

inline void Record(TNotebook& notebook, TRecordedEvents& events) {
  TNotebookEvents& e = notebook.Events();
  e.ShowMessage = [&events](int n) { events.Shown.push_back(n); };
  e.HideMessage = [&events](int n) { events.Hidden.push_back(n); };
  e.SetBusy = [&events](bool on) { ++(on ? events.BusyOn : events.BusyOff); };
  e.ProgressStart = [&events](TProgressCaption) { ++events.ProgressStarts; };
  e.ProgressEnd = [&events] { ++events.ProgressEnds; };
  e.ReadOnlyChanged = [&events](bool on) { events.ReadOnlyMarker = on; };
}

// A notebook object on a fault file system with its events recorded.
struct TNotebookFixture {
  explicit TNotebookFixture(vdb::TVDBFileSystem* fs) : Notebook(fs) {
    Record(Notebook, Events);
    // No waiting for locks or lost handles: a test's file system answers at once.
    Notebook.Database1().SetFileWaits(2, 0, 0);
  }
  TNotebook Notebook;
  TRecordedEvents Events;
};

// A database object of its own on `file`, opened read-only or not, for looking at a notebook.
inline std::unique_ptr<vdb::TVDBDatabase> OpenDatabase(vdb::TVDBFileSystem& fs,
                                                       const std::string& file,
                                                       bool readOnly = false) {
  static int counter = 0;
  auto db = std::make_unique<vdb::TVDBDatabase>();
  db->SetDatabaseName("StoreTestDb" + std::to_string(++counter));
  db->SetFileSystem(&fs);
  db->SetDatabaseFileName(file);
  db->SetSilentMode(true);
  db->SetReadOnly(readOnly);
  db->SetFileWaits(2, 0, 0);
  db->Open();
  return db;
}

inline std::unique_ptr<vdb::TVDBTable> OpenTable(vdb::TVDBDatabase& db, const std::string& name,
                                                 const std::string& index = "") {
  auto t = std::make_unique<vdb::TVDBTable>();
  t->SetDatabase(&db);
  t->SetTableName(name);
  t->SetIndexName(index);
  t->Open();
  return t;
}

// Every table of `db` against its declaration: fields in order with type, size and BLOB
// settings, the index "Primary" where declared and no other index or constraint.
inline void ExpectDeclaredSchema(vdb::TVDBDatabase& db) {
  std::vector<std::string> names;
  db.GetTablesList(names);
  EXPECT_EQ(names.size(), 4u);
  for (const schema::TTableSpec* spec : schema::AllTables()) {
    SCOPED_TRACE(spec->Name);
    ASSERT_TRUE(db.TableExists(spec->Name));
    vdb::TVDBTable table;
    table.SetDatabase(&db);
    table.SetTableName(spec->Name);
    const vdb::TVDBAdvFieldDefs fields = table.RestructureFieldDefs();
    ASSERT_EQ(fields.Count(), static_cast<int>(spec->Fields.size()));
    for (int i = 0; i < fields.Count(); ++i) {
      const schema::TFieldSpec& want = spec->Fields[static_cast<size_t>(i)];
      SCOPED_TRACE(want.Name);
      EXPECT_EQ(fields[i].Name, want.Name);
      EXPECT_EQ(fields[i].DataType, want.Type);
      if (want.Size) {
        EXPECT_EQ(fields[i].Size, want.Size);
      }
      EXPECT_FALSE(fields[i].Required);
      if (want.BzipMode) {
        EXPECT_EQ(fields[i].BLOBCompressionAlgorithm, vdb::acaBZIP);
        EXPECT_EQ(fields[i].BLOBCompressionMode, want.BzipMode);
      }
    }
    const vdb::TVDBAdvIndexDefs indexes = table.RestructureIndexDefs();
    if (spec->PrimaryOnIdx) {
      ASSERT_EQ(indexes.Count(), 1);
      EXPECT_EQ(indexes[0].Name, "Primary");
      EXPECT_EQ(indexes[0].Fields, "Idx");
      EXPECT_TRUE(indexes[0].Options & vdb::ixPrimary);
    } else {
      EXPECT_EQ(indexes.Count(), 0);
    }
  }
}

}  // namespace qp::test
