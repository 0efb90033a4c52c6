// Repair of damaged notebook files: a table of damage cases on one notebook-shaped file. For
// each, the repair must finish, the repaired file must pass the structure and table check,
// every row whose pages were not touched must come back exactly, and every row that did not
// come back must be listed in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "engine/chain/database_check.h"
#include "engine/chain/journal_check.h"
#include "engine/file/disk_page_manager.h"
#include "engine/maintenance/repair_database.h"
#include "engine/table/table_check.h"
#include "support/fault_file_system.h"
#include "support/notebook_file.h"

namespace vdb::test {
namespace {

const std::string kName = "/nb/notes.vik";
const std::string kPassword = "secret";

struct TDamage {
  std::vector<uint8_t>& Bytes;
  std::map<int32_t, TPageInfo> Pages;
  std::map<std::string, std::pair<int32_t, int32_t>> Tables;  // name -> id, metadata page
  int32_t PageSize = 0;
  std::function<int64_t(int32_t)> Address;
  std::mt19937 Random;
  std::set<int32_t> Damaged;  // pages whose rows may be lost

  // Pages of `type` owned by the table (any owner when `table` is empty).
  std::vector<int32_t> PagesOf(uint16_t type, const std::string& table = "") const {
    std::vector<int32_t> found;
    for (const auto& [p, info] : Pages)
      if (info.Type == type && (table.empty() || info.Owner == Tables.at(table).first))
        found.push_back(p);
    return found;
  }
  void Fill(int32_t page, const std::function<uint8_t()>& byte) {
    const int64_t at = Address(page);
    for (int i = 0; i < PageSize && at + i < static_cast<int64_t>(Bytes.size()); ++i)
      Bytes[static_cast<size_t>(at + i)] = byte();
    Damaged.insert(page);
  }
  void Zero(int32_t page) {
    Fill(page, [] { return uint8_t{0}; });
  }
  void Scramble(int32_t page) {
    Fill(page, [this] { return static_cast<uint8_t>(Random()); });
  }
  // A few bytes inside the data area, so the header still reads.
  void Flip(int32_t page) {
    const int64_t at = Address(page) + 200;
    for (int i = 0; i < 16; ++i) Bytes[static_cast<size_t>(at + i * 7)] ^= 0x5A;
    Damaged.insert(page);
  }
  int32_t Pick(const std::vector<int32_t>& pages) { return pages.at(Random() % pages.size()); }
};

struct TDamageCase {
  const char* Name;
  bool Encrypted;
  std::function<void(TDamage&)> Apply;
  // The table the damage loses as a whole ("" for none).
  const char* LostTable = "";
  // Whether the log must hold one "corrupted and skipped" line per row of the damaged pages.
  bool CountsSkippedRows = false;
};

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RepairDamageTest : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(RepairDamageTest, RecoversIntactRowsAndListsLosses) {
  const TDamageCase& c = GetParam();
  TFaultFileSystem fs;
  TNotebookShape shape;
  const std::string password = c.Encrypted ? kPassword : "";
  if (c.Encrypted) shape.Password = TVDBPassword{kPassword, craRijndael_128};
  CreateNotebookFile(&fs, kName, shape);
  const auto original = ReadNotebookRows(&fs, kName, password);

  std::vector<uint8_t> bytes = fs.Contents(kName);
  TVDBDiskPageManager probe(&fs);
  {
    bool ro = true, repair = false, mu = false;
    probe.OpenDatabase(kName, TVDBPassword{password, craRijndael_128}, ro, repair, false, mu);
  }
  TDamage damage{bytes,
                 NotebookPages(&fs, kName, password),
                 NotebookTables(&fs, kName, password),
                 probe.PageSize(),
                 [&](int32_t p) { return probe.PageAddress(p); },
                 std::mt19937(20261214),
                 {}};
  c.Apply(damage);
  probe.CloseDatabase();
  fs.SetContents(kName, bytes);

  TVDBRepairRequest request;
  request.FileSystem = &fs;
  request.FileName = kName;
  request.Password = password;
  std::string log;
  ASSERT_TRUE(RepairDatabaseFile(request, log));
  SCOPED_TRACE(log);
  EXPECT_FALSE(fs.FileExists(kName + ".tmp"));

  {
    TVDBDiskPageManager pm(&fs);
    bool ro = true, repair = false, mu = false;
    pm.OpenDatabase(kName, TVDBPassword{password, craRijndael_128}, ro, repair, false, mu);
    EXPECT_FALSE(repair);
    TVDBCheckReport report = CheckDatabaseStructure(pm);
    CheckTables(pm, report);
    CheckCommitJournal(pm, report);
    for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
  }

  const auto repaired = ReadNotebookRows(&fs, kName, password);
  // Tables found by scanning may carry other names: rows are looked for in every table.
  std::multiset<std::string> texts, plains;
  size_t repairedRows = 0;
  for (const auto& [table, rows] : repaired)
    for (const TNotebookRow& row : rows) {
      texts.insert(row.Text());
      plains.insert(row.Plain);
      ++repairedRows;
    }
  bool blobPageDamaged = false;
  for (int32_t p : damage.Damaged)
    blobPageDamaged |= damage.Pages.count(p) && damage.Pages.at(p).Type == format::ptTableBlob;
  size_t originalRows = 0;
  int rowsOnDamagedPages = 0;
  for (const auto& [table, rows] : original) {
    const bool tableLost = table == c.LostTable;
    if (tableLost) {
      EXPECT_NE(log.find("Table \"" + table + "\" is lost"), std::string::npos);
    }
    for (const TNotebookRow& row : rows) {
      ++originalRows;
      const bool pageDamaged = damage.Damaged.count(row.RecordPage) != 0;
      rowsOnDamagedPages += pageDamaged;
      if (pageDamaged || tableLost) continue;
      if (blobPageDamaged) {
        EXPECT_TRUE(plains.count(row.Plain)) << table << ": " << row.Plain;
      } else {
        EXPECT_TRUE(texts.count(row.Text())) << table << ": " << row.Text();
      }
    }
  }
  EXPECT_LE(repairedRows, originalRows);
  if (repairedRows < originalRows || blobPageDamaged) {
    EXPECT_FALSE(log.empty());
  }
  if (c.CountsSkippedRows) {
    EXPECT_GT(rowsOnDamagedPages, 0);
    EXPECT_EQ(CountOf(log, " corrupted and skipped.\r\n"), rowsOnDamagedPages);
    EXPECT_EQ(repairedRows + static_cast<size_t>(rowsOnDamagedPages), originalRows);
  }
  if (!log.empty()) {
    EXPECT_TRUE(fs.FileExists(DamagedCopyName(kName)));
    EXPECT_EQ(fs.Contents(DamagedCopyName(kName)), bytes);
  }
}

const TDamageCase kCases[] = {
    {"RandomBytesInRandomPages", false,
     [](TDamage& d) {
       for (int i = 0; i < 4; ++i)
         d.Scramble(1 + static_cast<int32_t>(d.Random() % (d.Pages.rbegin()->first)));
     }},
    {"ZeroedPages", false,
     [](TDamage& d) {
       for (int i = 0; i < 3; ++i)
         d.Zero(1 + static_cast<int32_t>(d.Random() % (d.Pages.rbegin()->first)));
     }},
    {"TableList", false, [](TDamage& d) { d.Zero(d.Pick(d.PagesOf(format::ptTableList))); }},
    {"Metadata", false, [](TDamage& d) { d.Zero(d.Tables.at("attach").second); }, "attach"},
    {"RecordPage", false,
     [](TDamage& d) { d.Zero(d.Pick(d.PagesOf(format::ptTableRecord, "data"))); }, "", true},
    {"BlobPage", false, [](TDamage& d) { d.Flip(d.Pick(d.PagesOf(format::ptTableBlob, "data"))); }},
    {"IndexPage", false, [](TDamage& d) { d.Zero(d.Pick(d.PagesOf(format::ptTableIndex))); }},
    {"CutOffFile", false,
     [](TDamage& d) {
       const auto last = d.Pages.rbegin()->first;
       const int32_t keep = last * 3 / 4;
       for (int32_t p = keep; p <= last; ++p) d.Damaged.insert(p);
       d.Bytes.resize(static_cast<size_t>(d.Address(keep)));
     }},
    {"UndecryptableRecordPage", true,
     [](TDamage& d) { d.Flip(d.Pick(d.PagesOf(format::ptTableRecord, "data"))); }, "", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RepairDamageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A file nothing is wrong with repairs to the same rows and an empty log, and no copy is kept.
TEST(RepairTest, SoundFileRepairsToTheSameRowsWithAnEmptyLog) {
  TFaultFileSystem fs;
  TNotebookShape shape;
  shape.Sections = 40;
  CreateNotebookFile(&fs, kName, shape);
  const auto original = ReadNotebookRows(&fs, kName, "");
  TVDBRepairRequest request;
  request.FileSystem = &fs;
  request.FileName = kName;
  std::string log;
  ASSERT_TRUE(RepairDatabaseFile(request, log));
  EXPECT_EQ(log, "");
  EXPECT_FALSE(fs.FileExists(DamagedCopyName(kName)));
  const auto repaired = ReadNotebookRows(&fs, kName, "");
  ASSERT_EQ(repaired.size(), original.size());
  for (const auto& [table, rows] : original) {
    ASSERT_TRUE(repaired.count(table)) << table;
    std::vector<std::string> a, b;
    for (const auto& r : rows) a.push_back(r.Text());
    for (const auto& r : repaired.at(table)) b.push_back(r.Text());
    EXPECT_EQ(a, b) << table;
  }
}

// A header whose page count runs far past the end of the file: the repair reads the pages the
// file has, not every page the count names (found by the repair fuzzer, where such a count made
// each table's page listing walk millions of unreadable pages).
TEST(RepairTest, APageCountPastTheEndOfTheFileReadsOnlyTheFilesPages) {
  TFaultFileSystem fs;
  TNotebookShape shape;
  shape.Sections = 20;
  CreateNotebookFile(&fs, kName, shape);
  const auto original = ReadNotebookRows(&fs, kName, "");
  std::vector<uint8_t> bytes = fs.Contents(kName);
  const uint32_t pages = 400000;
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<size_t>(format::kHdrTotalPageCount + i)] =
        static_cast<uint8_t>(pages >> (8 * i));
  fs.SetContents(kName, bytes);
  fs.ResetCounts();
  TVDBRepairRequest request;
  request.FileSystem = &fs;
  request.FileName = kName;
  std::string log;
  ASSERT_TRUE(RepairDatabaseFile(request, log));
  // Each of the four tables lists the file's pages once, and the copy reads some of them again.
  EXPECT_LT(fs.Count(TFaultKind::Read), 40 * bytes.size() / 4096) << log;
  const auto repaired = ReadNotebookRows(&fs, kName, "");
  for (const auto& [table, rows] : original) {
    ASSERT_TRUE(repaired.count(table)) << table;
    EXPECT_EQ(repaired.at(table).size(), rows.size()) << table;
  }
}

}  // namespace
}  // namespace vdb::test
