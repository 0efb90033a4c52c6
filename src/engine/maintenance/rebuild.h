// Rebuilding a database into a fresh file: the one machinery behind compaction, repair and the
// changes of settings, cipher and password. A fresh file is made with the wanted settings,
// every table of the source is copied into it record by record, and the fresh file takes the
// target's name.
//
// Steps (RebuildDatabase):
//   1. The log is cleared. A stale "<target>.tmp" and its commit journal, left by a crash of
//      an earlier rebuild, are deleted (they never were a database: see step 7).
//   2. Free space: the space the file system grants the user on the target's folder must be
//      at least the size of the source file, else 20303.
//   3. "<target>.tmp" is created with the new settings and opened exclusively, with the commit
//      journal off: until it is renamed it is no database anybody reads, so its commits write
//      pages in place, in batches, and the file is synced once, at the end.
//   4. For table i of n, in the source's table-list order: the source opens it (a repair-mode
//      source reads what it can and logs the rest, or logs the table as lost and yields
//      nothing); the target creates it with the same
//      definitions (indexes and constraints too) and receives every record the source yields,
//      in natural order. Progress runs over i * 100 / n .. (i + 1) * 100 / n (integer
//      division); a progress callback that answers false cancels: the result is failure.
//      Errors either raise (IgnoreErrors off) or become log lines (on).
//      A record the target refuses before changing anything (a constraint) is left out; a
//      refusal that rolls back the target's batch (a write failed, the disk is full) fails the
//      rebuild whatever IgnoreErrors says.
//   5. The source logs what it lost outside its tables; progress 100; the target's unused
//      pages at its end are cut; the file is synced.
//   6. Result: success when IgnoreErrors is set or the log is empty. On failure or error the
//      ".tmp" file is deleted and the target name is left as it was.
//   7. On success the caller's BeforeReplace runs (a repair keeps the damaged file), then
//      "<target>.tmp" is renamed over the target in one rename and the folder is synced; nothing is
//      deleted first, so a crash leaves under the target's name either the complete old file or the
//      complete new one. The rename is refused (30740) while a commit journal lies beside the
//      target: that journal belongs to the old file.
// The caller keeps the source open (exclusively) until RebuildDatabase returns, so nobody can
// change it between the copy and the rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/crypto/page_crypt.h"
#include "engine/io/file_system.h"
#include "engine/table/schema.h"
#include "engine/table/table_cursor.h"

namespace vdb {

// The log of a maintenance operation: lines that each end with CR LF, accumulated in the
// caller's string.
class TVDBRebuildLog {
 public:
  explicit TVDBRebuildLog(std::string& text) : FText(text) {}
  void Clear() { FText.clear(); }
  // Appends `line` and CR LF.
  void Add(const std::string& line) { FText += line + "\r\n"; }
  // Adds each CR LF ended line of `text` (a last line without CR LF gets one).
  void AddLines(const std::string& text);
  bool Empty() const { return FText.empty(); }
  size_t Size() const { return FText.size(); }
  // Drops what was added after the log held `size` characters.
  void Truncate(size_t size) { FText.resize(size); }
  const std::string& Text() const { return FText; }

 private:
  std::string& FText;
};

enum class TVDBRebuildRead {
  Record,   // the current record is readable (RecordImage, CopyBlob)
  Skipped,  // a record could not be read; the source logged it and moved past it
  End,      // no record follows
};

// One table of the source as the rebuild reads it.
class TVDBRebuildTable {
 public:
  virtual ~TVDBRebuildTable() = default;
  // The definitions the target table is created with (object ids are assigned anew).
  virtual const TVDBFieldDefs& FieldDefs() = 0;
  virtual const TVDBIndexDefs& IndexDefs() = 0;
  virtual const TVDBConstraintDefs& ConstraintDefs() = 0;
  // The number of records, for progress (an estimate is enough).
  virtual int64_t RecordCount() = 0;
  // Moves to the next record in natural order.
  virtual TVDBRebuildRead Next() = 0;
  // The current record's memory image in the layout that FieldDefs() gives. Its BLOB fields
  // are read through CopyBlob only (their bytes in the image refer to the source's storage).
  virtual const uint8_t* RecordImage() = 0;
  // Whether BLOB field `field` of the current record holds no value.
  virtual bool BlobIsNull(int field) = 0;
  // Copies BLOB field `field` of the current record into field `targetField` of the record
  // `target` is inserting (it becomes that record's pending value). Stored blocks are taken
  // as they are when both fields' settings agree. Raises when the value cannot be read.
  virtual void CopyBlob(int field, TVDBTableCursor& target, int targetField) = 0;
};

// The database a rebuild reads: its tables in table-list order.
class TVDBRebuildSource {
 public:
  virtual ~TVDBRebuildSource() = default;
  // A source in repair mode logs how it found them when the table list is damaged.
  virtual std::vector<std::string> TableNames(TVDBRebuildLog& log) = 0;
  // Opens a table for reading; raises when it cannot be opened at all. A source in repair
  // mode may log what it lost, and answers nullptr for a table it logged as lost.
  virtual std::unique_ptr<TVDBRebuildTable> OpenTable(const std::string& name,
                                                      TVDBRebuildLog& log) = 0;
  // Called after the last table was copied: a source in repair mode logs the losses no table
  // accounted for.
  virtual void Finish(TVDBRebuildLog& /*log*/) {}
  // The size of the source file in bytes (the free-space check).
  virtual uint64_t FileSize() = 0;
};

struct TVDBRebuildOptions {
  TVDBFileSystem* FileSystem = nullptr;
  // The name the rebuilt file receives (the source's own name for an in-place rebuild).
  std::string TargetFileName;
  // The new settings.
  TVDBPassword Password;
  int32_t PageSize = 4096;
  int32_t PageCountInExtent = 8;
  int32_t MaxConnections = 500;
  bool IgnoreErrors = false;
  // Progress in percent; answers false to cancel.
  std::function<bool(double)> Progress;
  // Told the name of each table as its copy starts.
  std::function<void(const std::string& tableName)> TableStarted;
  // May change a table's field definitions before the target table is created (e.g. new BLOB
  // compression settings: values are then recompressed).
  std::function<void(const std::string& tableName, TVDBFieldDefs& fields)> AdjustFields;
  // Records per committed batch of the target (tests make it small).
  int64_t BatchRecords = 2000;
  // Runs when the new file is complete and synced, just before it is renamed over the target;
  // may add to the log. Raising stops the rebuild with the target untouched.
  std::function<void()> BeforeReplace;
};

// The name of the file a rebuild writes before renaming it over `targetFileName`.
std::string RebuildTemporaryName(const std::string& targetFileName);

// Runs steps 1-7. Returns true on success (the target name now holds the new file), false
// when the result rule failed or the user cancelled (the target name untouched, no ".tmp").
// Raises on errors with IgnoreErrors off, after deleting the ".tmp" file.
bool RebuildDatabase(TVDBRebuildSource& source, const TVDBRebuildOptions& options,
                     TVDBRebuildLog& log);

}  // namespace vdb
