// TVDBBaseIndexManager: a table's index definitions and the open B+-tree of each. Persistent
// indexes live on the table's pages in the page cache; temporary ones in a temporary page store
// of the table: in memory, or in a temporary file when the cursor asked for temporary files and
// the database is not encrypted (encrypted pages never reach a temporary file in the clear). Keeps
// every index in step with the records and checks definitions before anything is written: the
// columns name fields, BLOB fields are refused, string columns keep their MaxIndexedSize (default
// 20), other columns are forced to 20, and the key must be narrow enough for three entries per
// index page. Runs under the owning table's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/btree/cached_page_store.h"
#include "engine/btree/record_index.h"
#include "engine/table/memory_page_store.h"
#include "engine/table/schema.h"
#include "engine/table/temporary_file_page_store.h"

namespace vdb {

class TVDBBaseFieldManager;
class TVDBDiskPageManager;

class TVDBBaseIndexManager {
 public:
  TVDBBaseIndexManager(TVDBDiskPageManager& pageManager, TVDBBaseFieldManager& fields,
                       TVDBRecordReader& reader);
  ~TVDBBaseIndexManager();

  // Normalises the columns' MaxIndexedSize and checks the definition; raises when the index
  // cannot be built. `existing` is searched for a duplicate name.
  void PrepareDefinition(TVDBIndexDef& def) const;

  int Count() const { return FDefs.Count(); }
  TVDBIndexDef& Def(int i) { return FDefs[i]; }
  const TVDBIndexDefs& Defs() const { return FDefs; }
  TVDBBTreeRecordIndex& Index(int i) { return *FIndexes[static_cast<size_t>(i)]; }
  // Position of the index with this object id, -1 when none.
  int IndexOfID(int32_t indexID) const { return FDefs.IndexOfID(indexID); }

  // Adds a definition (already prepared) and opens its tree; a new tree is created when the
  // definition has no root yet (persistent: in `sessionID`; temporary: in memory, or in a
  // temporary file in `temporaryFolder` when that is not empty and the database is not
  // encrypted).
  TVDBBTreeRecordIndex& Add(const TVDBIndexDef& def, int32_t sessionID,
                            const std::string& temporaryFolder = {});
  // Frees the index's pages (persistent: at the session's commit) and forgets it.
  void Drop(int i, int32_t sessionID);
  void Forget(int i);

  void InsertRecord(int32_t sessionID, const uint8_t* record, const TVDBPageItemID& id);
  void DeleteRecord(int32_t sessionID, const uint8_t* record, const TVDBPageItemID& id);
  void UpdateRecord(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord,
                    const TVDBPageItemID& id, bool beforeNewRecordIsStored);
  void EmptyAll(int32_t sessionID);
  void DropAll(int32_t sessionID);
  // Temporary indexes changed outside any transaction; after a rollback they are rebuilt.
  void MarkTemporaryIndexesStale();
  void SetTemporaryIndexesBuiltAt(int32_t tableState);
  bool HasTemporaryIndexes() const;
  // The temporary file store, null until a temporary index was put in a file.
  const TVDBTemporaryFileIndexPageStore* TemporaryFileStore() const {
    return FTemporaryFileStore.get();
  }
  // Field renamed: index columns follow.
  void RenameField(const std::string& oldName, const std::string& newName);

 private:
  std::vector<TVDBIndexColumnInfo> ColumnsOf(const TVDBIndexDef& def) const;
  // True when an index page holds at least kMinEntriesPerPage leaf entries of this key.
  bool KeyFitsPage(int shortKeySize) const;

  TVDBDiskPageManager& FPageManager;
  TVDBBaseFieldManager& FFields;
  TVDBRecordReader& FReader;
  TVDBCachedIndexPageStore FStore;
  std::unique_ptr<TVDBMemoryIndexPageStore> FTemporaryStore;
  std::unique_ptr<TVDBTemporaryFileIndexPageStore> FTemporaryFileStore;
  TVDBIndexDefs FDefs;
  std::vector<std::unique_ptr<TVDBBTreeRecordIndex>> FIndexes;
};

}  // namespace vdb
