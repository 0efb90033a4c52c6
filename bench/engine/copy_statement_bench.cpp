// The copy statement beside copying the file: the section table of a notebook (the fields the
// tree reads, a 200-character name, index "Primary" on Idx; no document BLOBs), 10,000 rows,
// copied whole into a freshly created file by the copy statement, against copying the whole
// source file with the kernel's file copy (what `cp` does), without and with a sync. Both write
// to the same folder; the copy statement's time includes creating the target file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/chain/database_structure.h"
#include "engine/file/disk_page_manager.h"
#include "engine/interface/query.h"
#include "engine/table/database_data.h"
#include "engine/types/text_convert.h"

namespace {

using namespace vdb;

constexpr int kRows = 10000;

std::string CopyScratchDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qp-copy-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The source notebook, written once per run.
struct TSourceNotebook {
  TSourceNotebook() : Dir(CopyScratchDir()), Name(Dir + "/notes.vik") {
    TVDBDiskPageManager pm;
    pm.CreateAndOpenDatabase(Name, TVDBPassword{"pw", craRijndael_128});
    TVDBDatabaseStructure structure(&pm);
    structure.Create(1);
    TVDBDiskDatabaseData data(pm, structure);
    TVDBFieldDefs fields;
    for (const char* name : {"Idx", "Level", "Pic", "Owner", "CP", "SP", "Tag"})
      fields.Add(TVDBFieldDef(name, aftInteger));
    fields.Add(TVDBFieldDef("Name", aftWideString, 200));
    fields.Add(TVDBFieldDef("Time", aftDateTime));
    fields.Add(TVDBFieldDef("FName", aftString, 40));
    fields.Add(TVDBFieldDef("Exp", aftBoolean));
    TVDBIndexDefs indexes;
    indexes.Add(TVDBIndexDef::FromHostOptions("Primary", "Idx", ixPrimary));
    TVDBTableCursor c;
    c.TableName = "Sections";
    data.CreateTable(c, fields, indexes);
    TVDBDiskTableData& t = data.OpenTable(c);
    c.BatchUpdate = true;
    const TVDBBaseFieldManager& f = t.Fields();
    for (int i = 1; i <= kRows; ++i) {
      t.InitRecordForInsert(c);
      uint8_t* r = c.RecordBuffer.data();
      for (int k = 0; k < 7; ++k)
        f.SetFieldValue(r, k,
                        TVDBVariant::Integer(bftSignedInt32, k == 0 ? i : (i * 31 + k) % 977));
      f.SetFieldValue(r, 7,
                      TVDBVariant::Wide(Utf8ToUtf16("Section " + std::to_string(i) + " notes")));
      f.SetFieldValue(r, 8, TVDBVariant::DateTime(bftDateTime, 45000.0 + i / 100.0));
      f.SetFieldValue(r, 9, TVDBVariant::Ansi("Tahoma"));
      f.SetFieldValue(r, 10, TVDBVariant::Boolean(i % 2 == 0));
      t.InsertRecord(c);
    }
    t.ApplyChanges(1, false);
    data.CloseTable(c);
    pm.FlushDatabase();
  }
  ~TSourceNotebook() { std::filesystem::remove_all(Dir); }
  std::string Dir;
  std::string Name;
};

TSourceNotebook& Source() {
  static TSourceNotebook source;
  return source;
}

void BM_CopyStatement(benchmark::State& state) {
  TSourceNotebook& source = Source();
  const std::string target = source.Dir + "/backup.vik";
  int64_t rows = 0;
  for (auto _ : state) {
    std::filesystem::remove(target);
    TVDBDiskPageManager pm;
    CreateDatabaseFile(pm, target, TVDBPassword{"pw", craRijndael_128},
                       format::kDefaultPageCountInExtent, format::kDefaultPageSize, 1);
    bool readOnly = false, repair = false, multiUser = false;
    pm.OpenDatabase(target, TVDBPassword{"pw", craRijndael_128}, readOnly, repair, false,
                    multiUser);
    TVDBDatabaseStructure structure(&pm);
    structure.Open();
    TVDBDiskDatabaseData data(pm, structure);
    TVDBQuery query([&](const std::string&) { return TVDBCopyTarget{&data, 1}; });
    TVDBCopyStatement statement;
    statement.TargetTable = "Sections";
    statement.SourceFileName = source.Name;
    statement.SourcePassword = "pw";
    statement.SourceTable = "Sections";
    query.ExecCopy(statement);
    rows = query.RowsAffected();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(source.Name)) / (1 << 20);
}
BENCHMARK(BM_CopyStatement)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 1: the copy is synced as the copy statement's last commit is; 0: plain `cp`.
void BM_CopyFile(benchmark::State& state) {
  TSourceNotebook& source = Source();
  const std::string target = source.Dir + "/copy.vik";
  for (auto _ : state) {
    std::filesystem::copy_file(source.Name, target,
                               std::filesystem::copy_options::overwrite_existing);
    if (state.range(0) != 0) {
      const int fd = open(target.c_str(), O_RDONLY);
      if (fd < 0 || fsync(fd) != 0) throw std::runtime_error("fsync failed");
      close(fd);
    }
  }
}
BENCHMARK(BM_CopyFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
