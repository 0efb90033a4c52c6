// TVDBSystemDirectory: the directory of the database's internal files, a transacted chain of
// page type 4 whose first page is always page 2. Each entry is 5 bytes: the file type (one
// byte, TVDBDBFileType) and the file's first page (signed 32-bit), in creation order. Read and
// written in the schema session; called with the database's in-process lock held.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/chain/chain_format.h"
#include "engine/chain/transacted_access_file.h"

namespace vdb {

struct TVDBSystemDirectoryListItem {
  uint8_t FileID = 0;
  int32_t FirstPageNo = -1;
};

class TVDBSystemDirectory {
 public:
  // The page every database keeps its system directory at.
  static constexpr int32_t kSystemDirectoryPageNo = format::kSystemDirectoryPageNo;
  static constexpr int kItemSize = format::kSystemDirectoryItemSize;

  explicit TVDBSystemDirectory(TVDBDiskPageManager* PageManager);

  // Creates the empty directory chain; raises when its first page is not page 2.
  void CreateDirectory();
  void LoadDirectory();
  void SaveDirectory();
  // Adds an entry (kept in memory until SaveDirectory).
  void CreateFile(TVDBDBFileType FileType, int32_t FirstPageNo);
  // First page of the file of that type, -1 when the directory has none.
  int32_t GetFileFirstPageNo(TVDBDBFileType FileType) const;
  const std::vector<TVDBSystemDirectoryListItem>& Items() const { return FItems; }

 private:
  TVDBInternalDBTransactedAccessFile FFile;
  std::vector<TVDBSystemDirectoryListItem> FItems;
};

}  // namespace vdb
