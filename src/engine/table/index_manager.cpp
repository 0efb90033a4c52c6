/*
 * Keeps a table's index definitions and the open tree of each in two lists, FDefs and FIndexes,
 * that are read at the same position i by Def, Index, Drop and Forget. PrepareDefinition
 * normalises and checks a new definition, and must run before Add. ColumnsOf turns the
 * definition's column names into the field positions, memory offsets, types and sizes that a tree
 * builds its keys from. Add chooses the page store: the table's cached store for persistent
 * indexes, or a memory or temporary-file store for temporary ones. Every record change is passed
 * on to each open tree in list order.
 */
#include "engine/table/index_manager.h"

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/btree/index_errors.h"
#include "engine/file/disk_page_manager.h"
#include "engine/format.h"
#include "engine/table/field_manager.h"

namespace vdb {

namespace {

// Entries an index page must hold at least, so that splits always leave two pages with
// entries and the tree stays balanced.
constexpr int kMinEntriesPerPage = 3;

}  // namespace

// The persistent store uses the page manager's page data size. Both temporary stores are later
// built with that same size, so KeyFitsPage judges every store alike.
TVDBBaseIndexManager::TVDBBaseIndexManager(TVDBDiskPageManager& pageManager,
                                           TVDBBaseFieldManager& fields, TVDBRecordReader& reader)
    : FPageManager(pageManager),
      FFields(fields),
      FReader(reader),
      FStore(pageManager, pageManager.PageDataSize()) {}

TVDBBaseIndexManager::~TVDBBaseIndexManager() = default;

// Columns are resolved against the current field list, in the definition's order. A stored
// definition that names an unknown field is reported as damaged metadata. PrepareDefinition
// reports the same case in a new definition as kInvalidFieldValue.
std::vector<TVDBIndexColumnInfo> TVDBBaseIndexManager::ColumnsOf(const TVDBIndexDef& def) const {
  std::vector<TVDBIndexColumnInfo> columns;
  for (const TVDBIndexColumn& c : def.Columns) {
    const int fieldNo = FFields.FieldNo(c.FieldName);
    if (fieldNo < 0)
      throw EVDBException(
          FormatText("Index '%s' of table '%s' names no field '%s'", def.Name.c_str(),
                     FFields.TableName().c_str(), c.FieldName.c_str()),
          errors::kDamagedTableMetadata);
    const TVDBFieldDef& f = FFields.Fields()[fieldNo];
    TVDBIndexColumnInfo info;
    info.FieldName = f.Name;
    info.FieldNo = fieldNo;
    // This is the offset in the memory record image, not the disk image, so keys are taken from
    // records as the field manager lays them out in memory.
    info.OffsetInRecordBuffer = f.MemoryOffset;
    info.DataType = f.BaseFieldType;
    info.FieldSize = f.FieldSize;
    info.Descending = c.Descending;
    info.CaseInsensitive = c.CaseInsensitive;
    info.MaxIndexedSize = c.MaxIndexedSize;
    columns.push_back(info);
  }
  return columns;
}

// Changes def in place. A column of a non-sized type, or one with a MaxIndexedSize of zero or
// less, gets kDefaultMaxIndexedSize. For example, a text column with 0 gets the default while one
// with 40 keeps 40.
void TVDBBaseIndexManager::PrepareDefinition(TVDBIndexDef& def) const {
  // The length is counted in bytes of the name string.
  if (def.Name.size() > format::kMaxObjectNameLength)
    throw EVDBException(
        FormatText("Index name '%s' is longer than 255 characters", def.Name.c_str()),
        errors::kNameTooLong);
  if (def.Columns.empty())
    throw EVDBException(FormatText("Index '%s' has no columns", def.Name.c_str()),
                        errors::kInvalidFieldValue);
  for (TVDBIndexColumn& c : def.Columns) {
    const int fieldNo = FFields.FieldNo(c.FieldName);
    if (fieldNo < 0)
      throw EVDBException(
          FormatText("Index '%s' names no field '%s'", def.Name.c_str(), c.FieldName.c_str()),
          errors::kInvalidFieldValue);
    const TVDBBaseFieldType type = FFields.Fields()[fieldNo].BaseFieldType;
    if (!IsSizedFieldType(type) || c.MaxIndexedSize <= 0)
      c.MaxIndexedSize = format::kDefaultMaxIndexedSize;
  }
  // Builds the key description: BLOB columns and unknown types raise here.
  const TVDBRecordKeyRef keyRef(ColumnsOf(def));
  // Checked here so an oversized key is refused before any page is written; Add repeats the check
  // only for definitions that already have a root.
  if (!KeyFitsPage(keyRef.ShortKeySize()))
    throw EVDBException(
        FormatText("Cannot create index '%s'. Its key of %d bytes is too wide: an index page "
                   "must hold at least %d entries. Lower the MaxIndexedSize of its text columns",
                   def.Name.c_str(), keyRef.ShortKeySize(), kMinEntriesPerPage),
        errors::kIndexKeyTooWide);
}

// Example with made-up sizes: a 100-byte short key plus an 8-byte reference makes a 108-byte
// entry. Three entries and a 16-byte header need 340 bytes, so a page data size of 340 passes and
// 339 fails.
bool TVDBBaseIndexManager::KeyFitsPage(int shortKeySize) const {
  const int leafEntry = shortKeySize + format::kRecordReferenceSize;
  return kMinEntriesPerPage * leafEntry + format::kTreePageHeaderSize <=
         FPageManager.PageDataSize();
}

TVDBBTreeRecordIndex& TVDBBaseIndexManager::Add(const TVDBIndexDef& def, int32_t sessionID,
                                                const std::string& temporaryFolder) {
  TVDBIndexPageStore* store = &FStore;
  // With encryption on, a temporary index stays in memory even when a folder is given.
  if (def.Temporary && !temporaryFolder.empty() && !FPageManager.GetEncrypted()) {
    // Each temporary store is created on first use and then shared by every later temporary index
    // of the table that goes to the same kind of store.
    if (!FTemporaryFileStore)
      FTemporaryFileStore = std::make_unique<TVDBTemporaryFileIndexPageStore>(
          FPageManager.PageDataSize(), temporaryFolder);
    store = FTemporaryFileStore.get();
  } else if (def.Temporary) {
    if (!FTemporaryStore)
      FTemporaryStore = std::make_unique<TVDBMemoryIndexPageStore>(FPageManager.PageDataSize());
    store = FTemporaryStore.get();
  }
  // Primary and unique definitions both produce a unique tree.
  auto index = std::make_unique<TVDBBTreeRecordIndex>(*store, ColumnsOf(def),
                                                      def.Unique || def.Primary, &FReader);
  // A stored definition was checked when the index was created; one whose key no longer fits
  // a page comes from damaged metadata, and the tree would write past its pages.
  if (def.RootPageNo >= 0 && !KeyFitsPage(index->KeyRef().ShortKeySize()))
    throw EVDBException(
        FormatText("Table '%s' metadata is damaged: index '%s' has a key of %d bytes, too wide "
                   "for its pages",
                   FFields.TableName().c_str(), def.Name.c_str(), index->KeyRef().ShortKeySize()),
        errors::kDamagedTableMetadata);
  // The definition is stored first, so a new root page number lands in the stored copy and not in
  // the caller's def.
  TVDBIndexDef& stored = FDefs.Add(def);
  if (stored.RootPageNo < 0)
    stored.RootPageNo = index->CreateIndex(sessionID);
  else
    index->OpenIndex(stored.RootPageNo);
  // This append pairs the tree with the definition just added, since both lists are read at the
  // same position.
  FIndexes.push_back(std::move(index));
  return *FIndexes.back();
}

// DropIndex runs before Forget, so if it raises, the index stays listed.
void TVDBBaseIndexManager::Drop(int i, int32_t sessionID) {
  FIndexes[static_cast<size_t>(i)]->DropIndex(sessionID);
  Forget(i);
}

// Removes position i from both lists without touching pages; every later index moves down by one,
// so positions callers kept become stale.
void TVDBBaseIndexManager::Forget(int i) {
  FIndexes.erase(FIndexes.begin() + i);
  FDefs.Delete(i);
}

void TVDBBaseIndexManager::InsertRecord(int32_t sessionID, const uint8_t* record,
                                        const TVDBPageItemID& id) {
  // If one tree raises, the loop stops: earlier trees are already changed and later ones are not.
  for (auto& index : FIndexes) index->InsertRecord(sessionID, record, id);
}

void TVDBBaseIndexManager::DeleteRecord(int32_t sessionID, const uint8_t* record,
                                        const TVDBPageItemID& id) {
  for (auto& index : FIndexes) index->DeleteRecord(sessionID, record, id);
}

void TVDBBaseIndexManager::UpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                                        const uint8_t* newRecord, const TVDBPageItemID& id,
                                        bool beforeNewRecordIsStored) {
  for (auto& index : FIndexes)
    index->UpdateRecord(sessionID, oldRecord, newRecord, id, beforeNewRecordIsStored);
}

void TVDBBaseIndexManager::EmptyAll(int32_t sessionID) {
  for (auto& index : FIndexes) index->EmptyIndex(sessionID);
}

// Walks backward so Forget's shifting never moves an index not yet visited. Temporary indexes are
// only forgotten; their pages are left in the temporary store.
void TVDBBaseIndexManager::DropAll(int32_t sessionID) {
  for (int i = Count() - 1; i >= 0; --i) {
    if (!FDefs[i].Temporary) FIndexes[static_cast<size_t>(i)]->DropIndex(sessionID);
    Forget(i);
  }
}

// Only temporary trees get -1 as their built-at state; persistent trees keep theirs.
void TVDBBaseIndexManager::MarkTemporaryIndexesStale() {
  for (int i = 0; i < Count(); ++i)
    if (FDefs[i].Temporary) FIndexes[static_cast<size_t>(i)]->SetBuiltAtTableState(-1);
}

void TVDBBaseIndexManager::SetTemporaryIndexesBuiltAt(int32_t tableState) {
  for (int i = 0; i < Count(); ++i)
    if (FDefs[i].Temporary) FIndexes[static_cast<size_t>(i)]->SetBuiltAtTableState(tableState);
}

bool TVDBBaseIndexManager::HasTemporaryIndexes() const {
  for (int i = 0; i < FDefs.Count(); ++i)
    if (FDefs[i].Temporary) return true;
  return false;
}

// Both names are compared after UpperObjectName, so a column spelt 'price' follows a rename of
// 'PRICE'; the new name is stored as given. Only the definitions change; open trees keep the
// columns ColumnsOf gave them when they were added.
void TVDBBaseIndexManager::RenameField(const std::string& oldName, const std::string& newName) {
  const std::string upper = UpperObjectName(oldName);
  for (int i = 0; i < FDefs.Count(); ++i)
    for (TVDBIndexColumn& c : FDefs[i].Columns)
      if (UpperObjectName(c.FieldName) == upper) c.FieldName = newName;
}

}  // namespace vdb
