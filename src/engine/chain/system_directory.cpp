/*
 * Keeps the list of the database's internal files in memory as (type, first page) pairs and moves
 * it to and from a chain whose first page is fixed. LoadDirectory decodes the whole chain into the
 * list, and SaveDirectory encodes the list back over the chain. Entries added with CreateFile
 * therefore reach the chain only at the next SaveDirectory. All chain access uses the schema
 * session.
 */
#include "engine/chain/system_directory.h"

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/cache/page_manager.h"

namespace vdb {

TVDBSystemDirectory::TVDBSystemDirectory(TVDBDiskPageManager* PageManager)
    : FFile(PageManager, format::ptFileSystemDirectory) {}

void TVDBSystemDirectory::CreateDirectory() {
  const int32_t pageNo = FFile.CreateFile(kSchemaSessionID);
  // The directory is later found only by its fixed page number, so it must be the page allocated
  // here.
  if (pageNo != kSystemDirectoryPageNo) {
    throw EVDBException(FormatText("Error Creating SystemDirectory. SystemDirectoryPageNo=%d. "
                                   "Real PageNo=%d.",
                                   pageNo, kSystemDirectoryPageNo),
                        errors::kErrSystemDirectoryPage);
  }
  FItems.clear();
}

void TVDBSystemDirectory::LoadDirectory() {
  FFile.OpenFile(kSystemDirectoryPageNo);
  const std::vector<uint8_t> content = FFile.ReadAll(kSchemaSessionID);
  // A size that is not a whole number of entries is refused as damaged. With 5-byte entries, 15
  // bytes give three entries at offsets 0, 5 and 10, while 16 bytes leave a partial one.
  if (content.size() % kItemSize != 0) {
    throw EVDBException(FormatText("System directory is damaged: its size %d is not a multiple "
                                   "of %d",
                                   static_cast<int>(content.size()), kItemSize),
                        errors::kErrSystemDirectoryDamaged);
  }
  FItems.clear();
  for (size_t at = 0; at < content.size(); at += kItemSize) {
    FItems.push_back({content[at], GetI32(content.data() + at + 1)});
  }
}

void TVDBSystemDirectory::SaveDirectory() {
  std::vector<uint8_t> content(FItems.size() * kItemSize);
  for (size_t i = 0; i < FItems.size(); ++i) {
    content[i * kItemSize] = FItems[i].FileID;
    PutI32(content.data() + i * kItemSize + 1, FItems[i].FirstPageNo);
  }
  FFile.OpenFile(kSystemDirectoryPageNo);
  FFile.WriteFile(kSchemaSessionID, content.data(), 0, acaNone,
                  static_cast<int32_t>(content.size()));
}

void TVDBSystemDirectory::CreateFile(TVDBDBFileType FileType, int32_t FirstPageNo) {
  FItems.push_back({static_cast<uint8_t>(FileType), FirstPageNo});
}

int32_t TVDBSystemDirectory::GetFileFirstPageNo(TVDBDBFileType FileType) const {
  for (const TVDBSystemDirectoryListItem& item : FItems) {
    // When the list holds more than one entry of the type, the first one wins.
    if (item.FileID == FileType) return item.FirstPageNo;
  }
  return -1;
}

}  // namespace vdb
