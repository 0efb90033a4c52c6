// Opening notebooks of older layouts: one opening gives the declared layout and keeps every
// section (order, level, name, document) with the values the upgrades give; a second opening
// changes nothing; the repair-start flag leaves data and config alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "document/document_facts.h"
#include "old_layouts.h"
#include "store_fixture.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;

const std::string kFile = "/notes/old.vik";

// The Russian code page for 8-bit names while a test runs.
class RussianCodePage {
 public:
  RussianCodePage() {
    const char* old = std::getenv("LC_ALL");
    FHad = old != nullptr;
    if (FHad) FOld = old;
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
  }
  ~RussianCodePage() {
    if (FHad)
      setenv("LC_ALL", FOld.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

 private:
  bool FHad = false;
  std::string FOld;
};

// Reads the whole Data BLOB; an empty BLOB gives an empty array and skips the Read.
QByteArray ReadDocument(vdb::TVDBTable& data) {
  auto stream = data.CreateBlobStream(data.FieldByName("Data"), vdb::bomRead);
  QByteArray bytes(static_cast<qsizetype>(stream->GetSize()), '\0');
  if (!bytes.isEmpty()) stream->Read(bytes.data(), static_cast<size_t>(bytes.size()));
  return bytes;
}

void ExpectUpgraded(vdb::TVDBDatabase& db, const TOldLayout& layout) {
  ExpectDeclaredSchema(db);
  // Tag is field 0 of the upgrade's fields, so it is added only when nothing from Tag on was
  // present. Without it the old tags, 100 plus the position, must survive.
  const bool tagAdded = layout.MissingFrom == 0;
  auto data = OpenTable(db, "data", "Primary");
  ASSERT_EQ(data->RecordCount(), static_cast<int64_t>(OldSections().size()));
  int32_t idx = 0;
  for (data->First(); !data->Eof(); data->Next()) {
    const TOldSection& s = OldSections()[static_cast<size_t>(idx)];
    ++idx;
    SCOPED_TRACE(idx);
    EXPECT_EQ(data->FieldByName("Idx").AsInteger(), idx);
    EXPECT_EQ(data->FieldByName("Level").AsInteger(), s.Level);
    EXPECT_EQ(data->FieldByName("Name").AsWideString(), s.Name);
    EXPECT_EQ(data->FieldByName("Type").AsInteger(), 1);
    const QByteArray stored = ReadDocument(*data);
    QTextDocument document;
    ASSERT_TRUE(TDocumentStream::Load(stored, document));
    EXPECT_EQ(PlainText(document), s.Text);
    // Fields that were there keep their values; added ones get the upgrade's.
    auto present = [&](int i) { return i < layout.MissingFrom; };
    EXPECT_EQ(data->FieldByName("Tag").AsInteger(), tagAdded ? idx : 100 + idx);
    EXPECT_EQ(data->FieldByName("BColor").AsInteger(), present(1) ? 0x00FFEEDD : schema::kNoColor);
    EXPECT_FALSE(data->FieldByName("Att").AsBoolean());
    EXPECT_FALSE(data->FieldByName("Pwd").IsNull());
    EXPECT_FALSE(data->FieldByName("Pwd").AsBoolean());
    if (present(4)) {
      // The old Time of 40000.5 is kept; an added Time gets a value above 45000.0 from the
      // upgrade.
      EXPECT_EQ(data->FieldByName("Time").AsDateTime(), 40000.5);
    } else {
      EXPECT_GT(data->FieldByName("Time").AsDateTime(), 45000.0);
    }
    // Documents are saved again only when the section had no number or reserved flag.
    if (layout.MissingFrom > 3) {
      // This applies only at MissingFrom 4, where just Time is added: the stored bytes must be the
      // old document byte for byte. Lower values check only the plain text.
      EXPECT_EQ(stored, OldDocument(s.Text));
    }
  }
  auto config = OpenTable(db, "config");
  ASSERT_EQ(config->RecordCount(), 1);
  config->First();
  EXPECT_EQ(config->FieldByName("Version").AsFloat(), 2.5);
  // RecNo 3 and Splitter 321 come through from the old config; a config without Splitter ends with
  // 0.
  EXPECT_EQ(config->FieldByName("RecNo").AsInteger(), 3);
  EXPECT_EQ(config->FieldByName("Splitter").AsInteger(),
            layout.Config == TOldConfig::NoSplitter ? 0 : 321);
  EXPECT_FALSE(config->FieldByName("ReadOnly").AsBoolean());
  EXPECT_EQ(OpenTable(db, "attach", "Primary")->RecordCount(), 0);
  EXPECT_EQ(OpenTable(db, "icons", "Primary")->RecordCount(), 0);
  // After the upgrade, the inspection must find nothing left to change; the joined list is printed
  // to show what remains.
  EXPECT_TRUE(InspectLayout(db).Changes().isEmpty())
      << InspectLayout(db).Changes().join("; ").toStdString();
}

// Every table's fields and rows, BLOBs by size, as text: what a second opening must not change.
std::string Dump(vdb::TVDBDatabase& db) {
  // Tables absent from the file are skipped. BLOBs show only as "|blob", so only their presence is
  // compared, and wide strings go through QString to print as UTF-8.
  std::string out;
  for (const schema::TTableSpec* spec : schema::AllTables()) {
    if (!db.TableExists(spec->Name)) continue;
    auto t = OpenTable(db, spec->Name);
    out += std::string(spec->Name) + ":";
    for (int i = 0; i < t->FieldCount(); ++i) out += " " + t->Fields(i).FieldName();
    out += "\n";
    for (t->First(); !t->Eof(); t->Next()) {
      for (int i = 0; i < t->FieldCount(); ++i) {
        vdb::TVDBField& f = t->Fields(i);
        if (f.IsNull()) {
          out += "|null";
        } else if (f.AdvancedDataType() == vdb::aftBlob) {
          out += "|blob";
        } else if (f.AdvancedDataType() == vdb::aftWideString) {
          out += "|" + QString::fromStdU16String(f.AsWideString()).toStdString();
        } else {
          out += "|" + f.AsString();
        }
      }
      out += "\n";
    }
  }
  return out;
}

// Each instance runs one old layout from kLayouts.
class Upgrade : public ::testing::TestWithParam<TOldLayout> {};

TEST_P(Upgrade, OneOpeningGivesTheCurrentLayoutAndASecondChangesNothing) {
  const TOldLayout& layout = GetParam();
  // The Russian locale stays set from writing the old notebook through both openings, so 8-bit
  // names are read under the same code page they were written with.
  RussianCodePage russian;
  TFaultFileSystem fs;
  WriteOldNotebook(fs, kFile, layout);
  {
    auto db = OpenDatabase(fs, kFile, true);
    // Before any opening the inspection must find changes, so each layout really is old.
    EXPECT_FALSE(InspectLayout(*db).Changes().isEmpty());
  }
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
    EXPECT_FALSE(f.Notebook.ReadOnlyMode());
    // Busy calls balance, and progress either starts and ends or does neither.
    EXPECT_EQ(f.Events.BusyOn, f.Events.BusyOff);
    EXPECT_EQ(f.Events.ProgressStarts >= 1, f.Events.ProgressEnds >= 1);
    f.Notebook.CloseNotebook();
  }
  std::string first;
  {
    auto db = OpenDatabase(fs, kFile);
    ExpectUpgraded(*db, layout);
    first = Dump(*db);
  }
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
    // The second opening must not start progress, because there is nothing left to upgrade.
    EXPECT_EQ(f.Events.ProgressStarts, 0);
    f.Notebook.CloseNotebook();
  }
  auto db = OpenDatabase(fs, kFile);
  EXPECT_EQ(Dump(*db), first);
}

class UpgradeAtRepairStart : public ::testing::TestWithParam<TOldLayout> {};

TEST_P(UpgradeAtRepairStart, LeavesDataAndConfigAsTheyWere) {
  const TOldLayout& layout = GetParam();
  RussianCodePage russian;
  TFaultFileSystem fs;
  WriteOldNotebook(fs, kFile, layout);
  {
    TNotebookFixture f(&fs);
    // With repair start set, the opening must still succeed but leave the layout untouched; the
    // report afterwards must show what the old file had.
    f.Notebook.SetRepairStart(true);
    ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
    f.Notebook.CloseNotebook();
  }
  auto db = OpenDatabase(fs, kFile);
  const TLayoutReport report = InspectLayout(*db);
  // A name needs upgrading when it is 8-bit or shorter than 200.
  EXPECT_EQ(report.NameUpgrade, layout.AnsiName || layout.NameSize < 200);
  // Data is missing fields exactly when MissingFrom is below the upgrade's field count.
  EXPECT_EQ(report.AnyMissing(), layout.MissingFrom < kDataUpgradeFieldCount);
  EXPECT_EQ(report.ConfigVersionMissing, layout.Config != TOldConfig::Current);
}

// The order matters: the first ten entries change data or config, the rest only attach and icons.
// A new data or config layout goes before them, or the slice below must change.
const TOldLayout kLayouts[] = {
    {.Name = "AnsiNameWithoutType", .AnsiName = true, .NameSize = 100, .HasType = false},
    {.Name = "ShortWideName", .NameSize = 100},
    {.Name = "MissingFromTag", .MissingFrom = 0},
    {.Name = "MissingFromBColor", .MissingFrom = 1},
    {.Name = "MissingFromAtt", .MissingFrom = 2},
    {.Name = "MissingFromPwd", .MissingFrom = 3},
    {.Name = "MissingTimeOnly", .MissingFrom = 4},
    {.Name = "AnsiNameAndNoTag", .AnsiName = true, .NameSize = 200, .MissingFrom = 0},
    {.Name = "ConfigWithoutSplitter", .Config = TOldConfig::NoSplitter},
    {.Name = "ConfigWithoutVersion", .Config = TOldConfig::NoVersion},
    {.Name = "AttachWithoutNote", .Attach = TOldSide::NoNote},
    {.Name = "AttachMissing", .Attach = TOldSide::Missing},
    {.Name = "IconsMissing", .Icons = TOldSide::Missing},
    {.Name = "AttachWithoutPrimary", .Attach = TOldSide::NoPrimary},
    {.Name = "IconsWithoutPrimary", .Icons = TOldSide::NoPrimary},
};

// The layout's Name becomes the test name as it is, so it must hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Store, Upgrade, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.Name); });
// The layouts with something to upgrade in data or config (the first ten).
INSTANTIATE_TEST_SUITE_P(Store, UpgradeAtRepairStart,
                         ::testing::ValuesIn(std::begin(kLayouts), std::begin(kLayouts) + 10),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qp::test
