// Crash safety of the copy statement: the process "dies" at every write and every sync of a
// copy in turn, the unsynced writes are dropped, torn or garbled, and both files are looked at
// again. The source must be byte for byte as before (it is only read); the target must open
// without repair, pass the structure and table checks, and hold no table or the table with
// every row - the batches committed before a crash stay in a scratch table that never takes
// the target's name - and every row once the statement returned.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/interface/table_copier.h"
#include "engine/table/table_check.h"
#include "interface/copy_fixture.h"
#include "support/crash_points.h"

namespace vdb::test {
namespace {

constexpr int kRows = 120;
constexpr int kBatch = 25;

void RunCopy(TCopyTarget& target) {
  TVDBQuery query = target.Query();
  query.SetBatchLimits(kBatch, 1u << 20);
  query.SetSQL("SELECT * INTO Copied FROM " + QuotedCopyText(kCopySourceName) +
               ".Sections PASSWORD " + QuotedCopyText(kCopyPassword) +
               " WHERE Idx>=-1000 AND Idx<=1000");
  query.ExecSQL();
}

TEST(TableCopyCrash, EveryWriteAndSync) {
  std::vector<uint8_t> source;
  std::vector<uint8_t> emptyTarget;
  std::vector<std::string> copied;
  {
    TFaultFileSystem fs;
    CreateCopySource(fs, kRows);
    TCopyTarget target(fs);
    target.Create();
    target.Db.Close();
    source = fs.Contents(kCopySourceName);
    emptyTarget = fs.Contents(kCopyTargetName);
    target.Open();
    RunCopy(target);
    target.Open();
    copied = CopyRowsOf(*target.Data, "Copied");
    ASSERT_EQ(copied.size(), static_cast<size_t>(kRows));
  }
  const int crashes = ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
    TFaultFileSystem fs;
    fs.SetContents(kCopySourceName, source);
    fs.SetContents(kCopyTargetName, emptyTarget);
    auto running = std::make_unique<TCopyTarget>(fs);
    running->Open();
    fs.ResetCounts();
    fs.CrashAt(kind, n);
    try {
      RunCopy(*running);
    } catch (const EVDBException&) {
    }
    const bool completed = !fs.Crashed();
    // Past the copy's last call: power fails right after the statement returned, with the
    // target still open; the statement must have made every row durable.
    fs.SimulateCrash(mode, CrashSeed(n, mode));
    running.reset();
    EXPECT_EQ(fs.Contents(kCopySourceName), source) << "the source changed";
    TCopyTarget target(fs);
    try {
      EXPECT_FALSE(target.Open()) << "the target needs repair";
      TVDBCheckReport report = CheckDatabaseStructure(*target.Db.Pm);
      CheckTables(*target.Db.Pm, report);
      for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
      std::vector<std::string> tables;
      for (const std::string& name : target.Data->TableNames())
        if (!IsCopyScratchName(name)) tables.push_back(name);
      if (completed) {
        EXPECT_EQ(tables, std::vector<std::string>{"Copied"});
        EXPECT_EQ(CopyRowsOf(*target.Data, "Copied"), copied);
      } else if (!tables.empty()) {
        EXPECT_EQ(tables, std::vector<std::string>{"Copied"});
        EXPECT_EQ(CopyRowsOf(*target.Data, "Copied"), copied) << "a partial copy took the name";
      }
    } catch (const EVDBException& e) {
      ADD_FAILURE() << e.what();
    }
    return completed ? TCrashAttempt::Completed : TCrashAttempt::Crashed;
  });
  EXPECT_GT(crashes, 30);
}

}  // namespace
}  // namespace vdb::test
