// TVDBTableListFile: the list of the database's tables, a transacted chain of page type 6 holding
// 272-byte entries in creation order: the table name (a length byte and up to 255 bytes in the
// system's 8-bit code page), the table's object id and the first pages of its metadata,
// change-counter and lock chains. Names compare without regard to case. Each change rewrites
// the whole list in the schema session; the caller commits it. Called with the database's
// in-process lock held.
//
// Entry layout:
//   0   256  TableName: length byte, then the name bytes (the rest undefined, written zero)
//   256   4  TableID
//   260   4  MetaDataFilePageNo
//   264   4  MostUpdatedFilePageNo
//   268   4  LocksFilePageNo
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/chain/transacted_access_file.h"

namespace vdb {

struct TVDBTableListItem {
  std::string TableName;  // 8-bit code page bytes
  int32_t TableID = 0;
  int32_t MetaDataFilePageNo = -1;
  int32_t MostUpdatedFilePageNo = -1;
  int32_t LocksFilePageNo = -1;
};

class TVDBTableListFile {
 public:
  static constexpr int kItemSize = format::kTableListItemSize;
  static constexpr int kMaxNameLength = format::kTableListMaxNameLength;

  explicit TVDBTableListFile(TVDBDiskPageManager* PageManager);

  // Creates an empty list in the schema session and returns its first page.
  int32_t CreateFile();
  // "Table list file already opened." when it is open.
  void OpenFile(int32_t aStartPageNo);
  void CloseFile();
  bool IsOpen() const { return FOpen; }
  void Load();
  void Save();

  void AddTable(int32_t TableID, const std::string& TableName, int32_t LocksFilePageNo,
                int32_t MostUpdatedFilePageNo, int32_t MetadataFilePageNo);
  TVDBTableListItem OpenTable(const std::string& TableName) const;
  void RemoveTable(const std::string& TableName);
  void RenameTable(const std::string& TableName, const std::string& NewTableName);
  bool TableExists(const std::string& TableName) const;
  // Reloads the list, then names the tables in stored order.
  std::vector<std::string> GetTablesList();
  const std::vector<TVDBTableListItem>& Items() const { return FItems; }

  // Upper-cases 8-bit code page text as the user's locale does (Windows-1251 or -1252).
  static std::string UpperName(const std::string& name);

 private:
  void CheckOpen() const;
  // Position of the named table, -1 when absent.
  int Find(const std::string& TableName) const;

  TVDBInternalDBTransactedAccessFile FFile;
  std::vector<TVDBTableListItem> FItems;
  bool FOpen = false;
};

}  // namespace vdb
