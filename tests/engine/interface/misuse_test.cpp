// Component misuse and refused operations as one table: each case runs a call in a given state
// and names the message and native number it must raise (0 for the host framework's plain
// database errors and for cursor errors, which carry their own code).
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/native_errors.h"
#include "engine/interface/session.h"
#include "interface/interface_fixture.h"

namespace vdb::test {
namespace {

// Fixture for the misuse table. Each SetUp makes a fresh open database on m.vik and creates table
// "t" through a short-lived component. T is then a second component on the same table with index
// Primary and is left closed, so each case chooses whether to open it.
class MisuseTest : public TInterfaceTest {
 public:
  void SetUp() override {
    Db = MakeDatabase("misuse", File("m.vik"));
    Db->Open();
    auto t = MakeTable(*Db, "t");
    // Idx is the only field added with the fourth argument true. The "Post without a required
    // value" case relies on this: it posts a row with no Idx and expects an engine error.
    t->AdvFieldDefs().Add("Idx", aftInteger, 0, true);
    t->AdvFieldDefs().Add("Name", aftString, 20);
    // The last argument 7 lies inside the 1..9 range; the "BLOB mode" case shows a 0 there is
    // refused.
    t->AdvFieldDefs().Add("Doc", aftBlob, 0, false, 2, 7);
    t->AdvIndexDefs().Add("Primary", "Idx", ixPrimary);
    t->CreateTable();
    T = MakeTable(*Db, "t");
    T->SetIndexName("Primary");
  }
  // T goes first because it holds a raw pointer to *Db from SetDatabase, so the database must
  // outlive the table component.
  void TearDown() override {
    T.reset();
    Db.reset();
  }
  // Leaves T open in browse mode on one row whose Idx is 1 and whose other fields are unset. Cases
  // that need a non-empty dataset or a row to edit start here.
  void OpenWithOne() {
    T->Open();
    T->Insert();
    T->FieldByName("Idx").SetAsInteger(1);
    T->Post();
  }

  std::unique_ptr<TVDBDatabase> Db;
  std::unique_ptr<TVDBTable> T;
};

// One row of the misuse table. Call labels the failure trace, and Run receives the fixture after
// it has been rebuilt for that case.
struct TMisuseCase {
  const char* Call;
  std::function<void(MisuseTest&)> Run;
  const char* Message;  // the text the error's message contains
  int NativeError;      // EVDBException's number; 0: another error kind
  int EngineCode;       // EVDBEngineError's code; 0: not a cursor error
};

// Each case counts as passing only if it throws one of the three caught kinds. The message must
// contain Message, and the native number and engine code must both match, with 0 meaning that kind
// was not thrown.
TEST_F(MisuseTest, EachMisuseRaisesItsMessageAndNumber) {
  const std::vector<TMisuseCase> cases = {
      {"Open without DatabaseName",
       [](MisuseTest&) {
         // A bare component with no name set. Open must refuse before any file is involved.
         TVDBDatabase db;
         db.Open();
       },
       "Database name missing", 0, 0},
      {"Open of a file that does not exist",
       [](MisuseTest& t) {
         // create is false, so no file exists at that path.
         auto db = t.MakeDatabase("x", t.File("none.vik"), "", false);
         db->Open();
       },
       "does not exist", 0, 0},
      {"PageSize while open", [](MisuseTest& t) { t.Db->SetPageSize(8192); },
       "Cannot perform this operation on an open database", 0, 0},
      {"StartTransaction while closed",
       [](MisuseTest& t) {
         // SetUp leaves Db open, so it is closed here first.
         t.Db->Close();
         t.Db->StartTransaction();
       },
       "Cannot perform this operation on a closed database", 0, 0},
      {"StartTransaction twice",
       [](MisuseTest& t) {
         // The first transaction stays open; the loop rolls it back after the checks.
         t.Db->StartTransaction();
         t.Db->StartTransaction();
       },
       "Database is already within a transaction", 0, 0},
      {"Commit outside a transaction", [](MisuseTest& t) { t.Db->Commit(); },
       "Database is not within a transaction. Cannot perform operation", errors::kNotInTransaction,
       0},
      {"Rollback outside a transaction", [](MisuseTest& t) { t.Db->Rollback(); },
       "Database is not within a transaction", errors::kNotInTransaction, 0},
      {"CreateDatabase on a file this process has open",
       [](MisuseTest& t) { t.MakeDatabase("y", t.File("m.vik"), "", false)->CreateDatabase(); },
       "Cannot create database. Database is already open", errors::kCannotCreateOpenDatabase, 0},
      {"second database of the same name in the session",
       [](MisuseTest& t) { t.MakeDatabase("MISUSE", t.File("other.vik"))->Open(); },
       "Duplicate database name 'MISUSE'", 0, 0},
      {"second session of the same name",
       [](MisuseTest&) {
         // "worker" and "Worker" collide, so session names compare without case, as do "MISUSE"
         // and "misuse" in the database case. The message quotes the second name.
         TVDBSession a("worker");
         TVDBSession b("Worker");
       },
       "Duplicate session name 'Worker'", 0, 0},
      {"table of another session on this database",
       [](MisuseTest& t) {
         // This component points at Db but names another session; opening must be refused because
         // Db's handle belongs to its own session.
         TVDBTable other;
         other.SetDatabase(t.Db.get());
         other.SetSessionName("elsewhere");
         other.SetTableName("t");
         other.Open();
       },
       "Database handle owned by a different session", 0, 0},
      {"Open of a table that does not exist",
       [](MisuseTest& t) {
         auto x = t.MakeTable(*t.Db, "nothing");
         x->Open();
       },
       "Table 'nothing' not found", errors::kTableNotFoundOpen, 0},
      {"CreateTable of an existing table",
       [](MisuseTest& t) {
         // "T" collides with the existing "t", so table names also compare without case.
         auto x = t.MakeTable(*t.Db, "T");
         x->AdvFieldDefs().Add("A", aftInteger);
         x->CreateTable();
       },
       "Cannot create table. Table 'T' already exists", errors::kCannotCreateTableExists, 0},
      {"CreateTable with a field without a name",
       [](MisuseTest& t) {
         auto x = t.MakeTable(*t.Db, "n");
         x->AdvFieldDefs().Add("A", aftInteger);
         // AddFieldDef yields a def with only DataType set and no name. FieldNo counts from 1, so
         // this second field reports FieldNo=2.
         x->AdvFieldDefs().AddFieldDef().DataType = aftInteger;
         x->CreateTable();
       },
       "Missing field name. FieldNo=2, table 'n'", errors::kMissingFieldName, 0},
      {"CreateTable with a string of size 0",
       [](MisuseTest& t) {
         auto x = t.MakeTable(*t.Db, "s");
         x->AdvFieldDefs().Add("Title", aftString, 0);
         x->CreateTable();
       },
       "Cannot create table 's' with field: Title STRING(0)", errors::kInvalidFieldSize, 0},
      {"CreateTable with a BLOB mode outside 1..9",
       [](MisuseTest& t) {
         auto x = t.MakeTable(*t.Db, "b");
         // The message is empty, so any text matches (find of "" returns 0); only the native
         // number is checked.
         x->AdvFieldDefs().Add("Data", aftBlob, 0, false, 1, 0);
         x->CreateTable();
       },
       "", errors::kInvalidBlobCompressionMode, 0},
      {"CreateTable inside a transaction",
       [](MisuseTest& t) {
         // The transaction opened here is rolled back by the loop.
         t.Db->StartTransaction();
         auto x = t.MakeTable(*t.Db, "tx");
         x->AdvFieldDefs().Add("A", aftInteger);
         x->CreateTable();
       },
       "Cannot perform 'CreateTable' operation on a database in transaction",
       errors::kOperationInTransaction, 0},
      {"DeleteTable inside a transaction",
       [](MisuseTest& t) {
         t.Db->StartTransaction();
         t.T->DeleteTable();
       },
       "Cannot perform 'DeleteTable' operation on a database in transaction",
       errors::kOperationInTransaction, 0},
      {"RenameField inside a transaction",
       [](MisuseTest& t) {
         t.Db->StartTransaction();
         t.T->RenameField("Name", "Title");
       },
       "Cannot perform 'RenameField' operation", errors::kOperationInTransaction, 0},
      {"DeleteTable of an open dataset",
       [](MisuseTest& t) {
         t.T->Open();
         t.T->DeleteTable();
       },
       "Cannot perform this operation on an open dataset", 0, 0},
      {"AddIndex without a name", [](MisuseTest& t) { t.T->AddIndex("", "Name"); },
       "Invalid index name ''", errors::kInvalidIndexName, 0},
      {"AddIndex without fields", [](MisuseTest& t) { t.T->AddIndex("ByName", ""); },
       "Cannot find index field ''", errors::kIndexFieldNotFound, 0},
      {"AddIndex on an unknown field", [](MisuseTest& t) { t.T->AddIndex("ByX", "X"); },
       "Cannot find index field 'X'", errors::kIndexFieldNotFound, 0},
      {"AddIndex inside a transaction",
       [](MisuseTest& t) {
         // AddIndex in a transaction has its own number, not the shared kOperationInTransaction.
         t.Db->StartTransaction();
         t.T->AddIndex("ByName", "Name");
       },
       "Cannot perform 'AddIndex' operation", errors::kAddIndexInTransaction, 0},
      {"navigation on a closed dataset", [](MisuseTest& t) { t.T->Next(); },
       "Cannot perform this operation on a closed dataset", 0, 0},
      {"writing a field in browse mode",
       [](MisuseTest& t) {
         // After OpenWithOne's Post the dataset is back in browse mode.
         t.OpenWithOne();
         t.T->FieldByName("Name").SetAsString("x");
       },
       "Dataset not in edit or insert mode", 0, 0},
      {"an unknown field",
       [](MisuseTest& t) {
         t.T->Open();
         // An unknown name throws rather than handing back an empty field.
         t.T->FieldByName("Nope");
       },
       "Field 'Nope' not found", 0, 0},
      {"Edit of an empty dataset",
       [](MisuseTest& t) {
         t.T->Open();
         t.T->Edit();
       },
       "Cannot perform this operation on an empty dataset", 0, 0},
      {"Edit of a read-only dataset",
       [](MisuseTest& t) {
         t.OpenWithOne();
         // SetReadOnly is applied to an already open dataset and still blocks Edit.
         t.T->SetReadOnly(true);
         t.T->Edit();
       },
       "Cannot modify a read-only dataset", 0, 0},
      {"Post of a duplicate primary key",
       [](MisuseTest& t) {
         // A second row with Idx 1 breaks the unique primary index. It surfaces as EVDBEngineError
         // with eecUnderlying and native number 0.
         t.OpenWithOne();
         t.T->Insert();
         t.T->FieldByName("Idx").SetAsInteger(1);
         t.T->Post();
       },
       "Vesk Engine Error # -8 Primary Key constraint", 0, eecUnderlying},
      {"Post without a required value",
       [](MisuseTest& t) {
         // Idx is never set; only the "-8 " prefix is pinned, not the underlying text.
         t.T->Open();
         t.T->Insert();
         t.T->Post();
       },
       "Vesk Engine Error # -8 ", 0, eecUnderlying},
      {"CreateBlobStream for writing while browsing",
       [](MisuseTest& t) {
         t.OpenWithOne();
         // Write and read-write streams need edit or insert mode; read mode is allowed while
         // editing, as the case below shows.
         t.T->CreateBlobStream(t.T->FieldByName("Doc"), bomWrite);
       },
       "Dataset not in edit or insert mode", 0, 0},
      {"CreateBlobStream read-write while browsing",
       [](MisuseTest& t) {
         t.OpenWithOne();
         t.T->CreateBlobStream(t.T->FieldByName("Doc"), bomReadWrite);
       },
       "Dataset not in edit or insert mode", 0, 0},
      {"CreateBlobStream on a field that is not a BLOB",
       [](MisuseTest& t) {
         t.OpenWithOne();
         // Edit puts the dataset in edit mode, so only the field's type can cause the refusal.
         t.T->Edit();
         t.T->CreateBlobStream(t.T->FieldByName("Name"), bomWrite);
       },
       "Field 'Name' is not a BLOB field", errors::kInvalidBlobFieldID, 0},
      {"Write to a stream opened for reading",
       [](MisuseTest& t) {
         t.OpenWithOne();
         t.T->Edit();
         t.T->CreateBlobStream(t.T->FieldByName("Doc"), bomRead)->Write("x", 1);
       },
       "open for reading only", errors::kBlobStreamMode, 0},
      {"Write to a stream after its record moved on",
       [](MisuseTest& t) {
         t.OpenWithOne();
         t.T->Edit();
         // The stream is kept past Post, which ends the edit of its record.
         auto s = t.T->CreateBlobStream(t.T->FieldByName("Doc"), bomWrite);
         t.T->Post();
         s->Write("x", 1);
       },
       "the BLOB stream is closed or its record has changed", errors::kBlobStreamMode, 0},
      {"CompactDatabase while open", [](MisuseTest& t) { t.Db->CompactDatabase(); },
       "Cannot perform this operation on an open database", 0, 0},
      {"GotoBookmark of a deleted record",
       [](MisuseTest& t) {
         t.OpenWithOne();
         // The bookmark is taken while the row exists; after Delete it points at nothing.
         const TVDBBookmark mark = t.T->GetBookmark();
         t.T->Delete();
         t.T->GotoBookmark(mark);
       },
       "Record not found", errors::kRecordNotFound, 0},
  };
  for (const TMisuseCase& c : cases) {
    SCOPED_TRACE(c.Call);
    // Rebuilding the fixture and deleting m.vik between cases stops tables, transactions or open
    // states from one case reaching the next. The first pass also replaces the state from the
    // test's own SetUp.
    TearDown();
    std::filesystem::remove(File("m.vik"));
    SetUp();
    std::string message;
    int native = 0, code = 0;
    bool raised = false;
    // Each catch fills only its own number, so matching both numbers also proves which kind was
    // thrown. Any other exception type escapes and fails the test.
    try {
      c.Run(*this);
    } catch (const EVDBException& e) {
      raised = true;
      message = e.what();
      native = e.NativeError();
    } catch (const EVDBEngineError& e) {
      raised = true;
      message = e.what();
      code = e.ErrorCode();
    } catch (const EVDBDatabaseError& e) {
      raised = true;
      message = e.what();
    }
    ASSERT_TRUE(raised);
    EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    EXPECT_EQ(native, c.NativeError) << message;
    EXPECT_EQ(code, c.EngineCode) << message;
    // Connected is checked first because some cases close Db. This also keeps a transaction from
    // being open during the check after the loop.
    if (Db->Connected() && Db->InTransaction()) Db->Rollback();
  }
  // The rolled-back or refused operations left the table as it was.
  T->Open();
  // The last case inserted Idx 1 and then deleted it, so 0 is expected here.
  EXPECT_EQ(T->RecordCount(), 0);
}

// Checks the engine error table and the message formatters. The table has 13 entries whose codes
// run -1..-13 in order, and what() renders "Vesk Engine Error # <code> <text>".
TEST(EngineErrors, CodeTableAndMessageFormatting) {
  const auto& table = EngineErrorTable();
  ASSERT_EQ(table.size(), 13u);
  // For example, i=0 gives -1 and i=12 gives -13.
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].Code, -static_cast<int>(i + 1));
  EXPECT_STREQ(EVDBEngineError(eecAddRecord).what(), "Vesk Engine Error # -1 Error adding record");
  EXPECT_STREQ(EVDBEngineError(eecTableLocked).what(), "Vesk Engine Error # -13 Table is locked");
  // Explicit text replaces the table's text, and the third argument 30319 does not appear in the
  // message.
  EXPECT_STREQ(EVDBEngineError(eecUnderlying, "boom", 30319).what(), "Vesk Engine Error # -8 boom");

  // Arguments fill %s and %d in order, each by its own type.
  EXPECT_EQ(FormatMessage("Table '%s' has %d rows", {std::string("t"), 3LL}),
            "Table 't' has 3 rows");
  // %% yields a single literal %.
  EXPECT_EQ(FormatMessage("100%% of '%s'", {std::string("t")}), "100% of 't'");
  const char* bad = "Table '%s' has %d rows";
  // Too few arguments, the right types in the wrong order, and too many arguments all return the
  // pattern unchanged plus " Arguments are invalid!".
  for (const std::vector<TVDBFormatArg>& args : {std::vector<TVDBFormatArg>{std::string("t")},
                                                 {3LL, std::string("t")},
                                                 {std::string("t"), 3LL, 4LL}}) {
    EXPECT_EQ(FormatMessage(bad, args), std::string(bad) + " Arguments are invalid!");
  }
  // MakeException formats the message and then appends " - Native error: " and the number.
  const EVDBException e = MakeException(20132, "Table '%s' not found", {std::string("x")});
  EXPECT_STREQ(e.what(), "Table 'x' not found - Native error: 20132");
}

}  // namespace
}  // namespace vdb::test
