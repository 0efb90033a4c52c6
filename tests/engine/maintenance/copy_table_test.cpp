// CopyTable: its parameters and errors as a table of cases (another file or the same one,
// indexes or not, overwriting, a copy onto itself, a wrong password or a missing file for the
// destination, a progress handler that stops), the progress values, and the source's position.
#include <gtest/gtest.h>

#include "engine/base/native_errors.h"
#include "interface/copy_blob_fixture.h"
#include "maintenance/table_ops_fixture.h"

namespace vdb::test {
namespace {

// The 70 rows fix the progress values expected for a full copy; see the worked numbers below.
constexpr int kRows = 70;
const char kOther[] = "/notes/other.vik";
const std::vector<std::string> kFields = {"Idx", "Name", "Data", "Note"};

// One case of CopyTable: its inputs, then what the call must return, raise, log and leave behind.
struct TCopyCase {
  const char* Name;
  const char* DestFile;  // "" = the source's database
  bool DestExists;
  bool DestHasTable;  // a table of the new name with 3 rows
  const char* NewName;
  bool CopyIndexes;
  bool Overwrite;
  bool IgnoreErrors;
  const char* DestPassword;
  bool StopAtSecondReport;
  // Expected:
  bool Result;
  // -1 accepts any raised error, with or without a native number; see the catch blocks in the
  // test.
  int Error;        // native number raised; 0 none
  const char* Log;  // the log must start with it
  bool Copied;      // the destination table holds the source's rows
};

// 'onto itself' passes DATA for a table named data, so the self-copy check does not depend on
// letter case. With IgnoreErrors the same failures go to the log and nothing is raised. A wrong
// password with errors on leaves both the log and the result empty.
const TCopyCase kCases[] = {
    {"into another file with indexes", kOther, true, false, "copy", true, false, false, "", false,
     true, 0, "", true},
    {"into another file without indexes", kOther, true, false, "copy", false, false, false, "",
     false, true, 0, "", true},
    {"into the same file under another name", "", true, false, "copy", true, false, false, "",
     false, true, 0, "", true},
    {"over an existing table, overwriting", kOther, true, true, "data", true, true, false, "",
     false, true, 0, "", true},
    {"over an existing table, not overwriting", kOther, true, true, "data", true, false, false, "",
     false, false, errors::kCopyTableCreateError, "", false},
    {"over an existing table, not overwriting, errors logged", kOther, true, true, "data", true,
     false, true, "", false, false, 0, "Create table '/notes/other.vik.data' error: '", false},
    {"onto itself", "", true, false, "DATA", true, false, false, "", false, false,
     errors::kCopyTableIntoItself, "", false},
    {"onto itself, errors logged", "", true, false, "data", true, false, true, "", false, false, 0,
     "Cannot copy table 'book.data' into it self\r\n", false},
    {"destination with a wrong password", kOther, true, false, "copy", true, false, false, "nope",
     false, false, errors::kIncorrectPassword, "", false},
    {"destination with a wrong password, errors on: skipped", kOther, true, false, "copy", true,
     false, true, "nope", false, false, 0, "", false},
    {"destination file missing", "/notes/missing.vik", false, false, "copy", true, false, false, "",
     false, false, -1, "", false},
    {"stopped by the progress handler", kOther, true, false, "copy", true, false, false, "", true,
     false, 0, "Terminated by User.\r\n", false},
};

TEST(CopyTableTest, ParametersAndErrors) {
  for (const TCopyCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Each case starts on a fresh file system, so no table or file of an earlier case is seen.
    TFaultFileSystem fs;
    auto db = MaintDatabase(fs, "book");
    db->CreateDatabase();
    db->Open();
    CreateMaintTable(*db, "data", kRows);
    const std::vector<std::string> rows = MaintRows(*db, "data", kFields);
    std::vector<std::string> destRowsBefore;
    auto other = MaintDatabase(fs, "other", kOther);
    // The other database exists only for cases naming it. It gets the password 'other pw', which
    // cases with an empty DestPassword are given at the call.
    if (std::string(c.DestFile) == kOther && c.DestExists) {
      other->SetPassword("other pw");
      other->CreateDatabase();
      other->Open();
      if (c.DestHasTable) {
        CreateMaintTable(*other, c.NewName, 3, 500);
        destRowsBefore = MaintRows(*other, c.NewName, kFields);
      }
      other->Close();
    }

    auto t = MaintTable(*db, "data");
    std::vector<double> progress;
    // Records every reported percent. In the stopping case the second report clears go, and the
    // test then expects the caller's own go to be cleared as well.
    t->OnCopyProgress = [&](TVDBTable&, double percent, bool& go) {
      progress.push_back(percent);
      if (c.StopAtSecondReport && progress.size() == 2) go = false;
    };
    std::string log;
    bool go = true;
    bool result = false;
    int error = 0;
    try {
      // An empty DestPassword means the right password only for the other file; for the source's
      // own file the empty string is passed as given.
      const std::string password = std::string(c.DestFile) == kOther && c.DestPassword[0] == '\0'
                                       ? "other pw"
                                       : c.DestPassword;
      result = t->CopyTable(c.NewName, log, 50, 10, c.CopyIndexes, c.Overwrite, c.IgnoreErrors,
                            password, c.DestFile, go);
    } catch (const EVDBException& e) {
      // Errors without a native number are counted as -1, the same as exceptions outside the
      // engine.
      error = e.NativeError() != 0 ? e.NativeError() : -1;
    } catch (const std::exception&) {
      error = -1;
    }
    EXPECT_EQ(result, c.Result);
    if (c.Error == -1) {
      EXPECT_NE(error, 0);
    } else {
      EXPECT_EQ(error, c.Error);
    }
    // A log always starts with an empty Log string, so the next check requires an empty log for
    // those cases.
    EXPECT_EQ(log.rfind(c.Log, 0), 0u) << log;
    if (std::string(c.Log).empty()) {
      EXPECT_EQ(log, "");
    }
    EXPECT_EQ(go, !c.StopAtSecondReport);
    // The source was never opened by the test, so CopyTable must leave it closed.
    EXPECT_FALSE(t->Active()) << "a closed source is closed again";
    EXPECT_EQ(MaintRows(*db, "data", kFields), rows) << "the source changed";

    TVDBDatabase& dest = std::string(c.DestFile).empty() ? *db : *other;
    // Worked from the expected values: progress is 10 plus 40 times the records done before the
    // report, over 70. For records 1, 31 and 61 that gives 10, 27.1 and 44.3, reported as 10, 27
    // and 44.
    if (c.Copied) {
      EXPECT_EQ(MaintRows(dest, c.NewName, kFields), rows);
      auto copy = MaintTable(dest, c.NewName);
      copy->Open();
      EXPECT_EQ(copy->RestructureIndexDefs().Count(), c.CopyIndexes ? 1 : 0);
      EXPECT_EQ(copy->FieldByName("Data").BLOBCompressionAlgorithm(), 2);
      copy->Close();
      // Records 1, 31 and 61 of 70 between 10 and 50.
      EXPECT_EQ(progress, (std::vector<double>{10, 27, 44}));
    } else if (c.DestExists && c.Error != errors::kCopyTableIntoItself &&
               std::string(c.Log).rfind("Cannot copy", 0) != 0) {
      // Reached only when the destination exists and is not the source itself. A refused copy must
      // leave a table already there unchanged.
      if (c.DestHasTable) {
        EXPECT_EQ(MaintRows(dest, c.NewName, kFields), destRowsBefore);
      } else if (c.DestPassword[0] == '\0' && !c.StopAtSecondReport) {
        EXPECT_FALSE(dest.TableExists(c.NewName));
      }
    }
    // The destination is closed only when it is the other database, not the source's own db.
    if (&dest != db.get()) dest.Close();
  }
}

// FindKey on the Primary index puts the open source on Idx 17. After the copy it must still be
// open and on that record.
TEST(CopyTableTest, AnOpenSourceKeepsItsPosition) {
  TFaultFileSystem fs;
  auto db = MaintDatabase(fs, "book");
  db->CreateDatabase();
  db->Open();
  CreateMaintTable(*db, "data", 40);
  auto t = MaintTable(*db, "data");
  t->SetIndexName("Primary");
  t->Open();
  ASSERT_TRUE(t->FindKey({TVDBVariant::Integer(bftSignedInt32, 17)}));
  std::string log;
  bool go = true;
  ASSERT_TRUE(t->CopyTable("copy", log, 100, 0, true, false, false, "", "", go));
  EXPECT_TRUE(t->Active());
  EXPECT_EQ(t->FieldByName("Idx").AsInteger(), 17);
  EXPECT_EQ(MaintRows(*db, "copy", kFields).size(), 40u);
}

TEST(CopyTableTest, ADamagedValueIsLoggedAndCopiedAsNullOnlyWithIgnoreErrors) {
  for (const bool ignoreErrors : {true, false}) {
    SCOPED_TRACE(ignoreErrors ? "errors logged" : "errors raised");
    TFaultFileSystem fs;
    // Idx 14 is the damaged value; besides it, the check below expects Data to be null for every
    // Idx divisible by 3.
    CreateBlobSource(fs, 14);  // the 15th record in natural order
    auto db = MaintDatabase(fs, "source", kCopySourceName);
    db->SetPassword(kCopyPassword);
    db->Open();
    auto t = MaintTable(*db, "Sections");
    std::string log;
    bool go = true;
    bool result = false;
    bool raised = false;
    try {
      result = t->CopyTable("Copy", log, 100, 0, false, false, ignoreErrors, "", "", go);
    } catch (const EVDBException&) {
      raised = true;
    }
    if (!ignoreErrors) {
      EXPECT_TRUE(raised);
      EXPECT_FALSE(db->TableExists("Copy")) << "a failed copy leaves its table";
      continue;
    }
    EXPECT_TRUE(result);
    const std::string line =
        "Error copying table \"Sections\". Record #15, field 'Data' was copied with Null value "
        "due to error: ";
    EXPECT_EQ(log.rfind(line, 0), 0u) << log;
    // The only CRLF is the final one, so exactly one record was logged.
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line: " << log;
    auto copy = MaintTable(*db, "Copy");
    copy->Open();
    // The damaged record is copied, not dropped: the copy has all kBlobRows rows.
    EXPECT_EQ(copy->RecordCount(), kBlobRows);
    for (copy->First(); !copy->Eof(); copy->Next()) {
      const int row = copy->FieldByName("Idx").AsInteger();
      SCOPED_TRACE(row);
      if (row % 3 == 0 || row == 14) {
        EXPECT_TRUE(copy->FieldByName("Data").IsNull());
      } else {
        EXPECT_EQ(copy->FieldByName("Data").AsString(), BlobValue(row));
      }
    }
  }
}

// A record the destination refuses: its auto-increment value was cleared in the source, and the
// destination's next value passes the field's maximum after the larger values copied before it.
// With IgnoreErrors the record's line is logged and only it is missing; without, the copy fails
// and leaves no table.
TEST(CopyTableTest, ARecordTheDestinationRefusesIsLoggedAndOnlyItIsMissing) {
  for (const bool ignoreErrors : {true, false}) {
    SCOPED_TRACE(ignoreErrors ? "errors logged" : "errors raised");
    TFaultFileSystem fs;
    auto db = MaintDatabase(fs, "book");
    db->CreateDatabase();
    db->Open();
    auto t = MaintTable(*db, "data");
    // With a maximum of 4, any value the destination assigns after 4 has been copied exceeds the
    // field's limit.
    t->AdvFieldDefs().Add("ID", aftAutoInc).AutoincMaxValue = 4;
    t->AdvFieldDefs().Add("Name", aftString, 20);
    t->CreateTable();
    t->Open();
    for (const int id : {4, 1, 2, 3}) {
      t->Append();
      t->FieldByName("ID").SetAsInteger(id);
      t->FieldByName("Name").SetAsString("row " + std::to_string(id));
      t->Post();
    }
    // Clearing ID 1 leaves the second record in natural order without a value. Copied after 4, it
    // would need 5 from the destination, which exceeds 4, so the log names record #2.
    ASSERT_TRUE(t->Locate("ID", {TVDBVariant::Integer(bftSignedInt32, 1)}));
    t->Edit();
    t->FieldByName("ID").Clear();
    t->Post();
    t->Close();

    std::string log;
    bool go = true;
    if (!ignoreErrors) {
      EXPECT_THROW(t->CopyTable("copy", log, 100, 0, false, false, false, "", "", go),
                   EVDBException);
      // Without IgnoreErrors the refused record makes the whole copy fail, and no copy table may
      // remain.
      EXPECT_FALSE(db->TableExists("copy")) << "a failed copy leaves its table";
      continue;
    }
    ASSERT_TRUE(t->CopyTable("copy", log, 100, 0, false, false, true, "", "", go)) << log;
    EXPECT_EQ(log,
              "Error copying table \"data\". Record #2 was not imported due to error: Autoinc max "
              "value exceeded for field 'ID'\r\n");
    // Only the refused record is missing; the others keep their source values and order.
    EXPECT_EQ(MaintRows(*db, "copy", {"ID", "Name"}),
              (std::vector<std::string>{"4|row 4|", "2|row 2|", "3|row 3|"}));
  }
}

}  // namespace
}  // namespace vdb::test
