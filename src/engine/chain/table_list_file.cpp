/*
 * Keeps the table list as an in-memory vector of entries that mirrors a chain of fixed-size
 * records, and rewrites the whole chain after each add, remove or rename. OpenFile or CreateFile
 * must come first; every list operation checks the open flag and raises otherwise. Lookups go
 * through Find, which truncates and upper-cases the wanted name and compares it with each stored
 * name upper-cased the same way. Names that differ only in case therefore count as the same table.
 * Load replaces the vector from the chain, and GetTablesList reloads before listing.
 */
#include "engine/chain/table_list_file.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/code_page.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/cache/page_manager.h"

namespace vdb {

namespace {

constexpr int kNameField = format::kTlName;
constexpr int kTableIDField = format::kTlTableID;
constexpr int kMetaDataField = format::kTlMetaDataFilePageNo;
constexpr int kMostUpdatedField = format::kTlMostUpdatedFilePageNo;
constexpr int kLocksField = format::kTlLocksFilePageNo;

// Upper-cases one byte for Windows-1252. ASCII letters and the high range shift down by 32, a few
// single bytes map through the switch, and every other byte is returned unchanged.
unsigned char Upper1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

// Upper-cases one byte for Windows-1251 in the same way, with its own range and its own
// single-byte mappings.
unsigned char Upper1251(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x83:
      return 0x81;
    case 0x90:
      return 0x80;
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9D:
      return 0x8D;
    case 0x9E:
      return 0x8E;
    case 0x9F:
      return 0x8F;
    case 0xA2:
      return 0xA1;
    case 0xB3:
      return 0xB2;
    case 0xB4:
      return 0xA5;
    case 0xB8:
      return 0xA8;
    case 0xBA:
      return 0xAA;
    case 0xBC:
      return 0xA3;
    case 0xBE:
      return 0xBD;
    case 0xBF:
      return 0xAF;
    default:
      return c;
  }
}

// Names are cut to the stored maximum in bytes, so storing, finding and renaming all see the same
// form. With a 255-byte maximum, a 300-byte name keeps its first 255 bytes.
std::string Truncated(const std::string& name) {
  return name.size() > TVDBTableListFile::kMaxNameLength
             ? name.substr(0, TVDBTableListFile::kMaxNameLength)
             : name;
}

}  // namespace

std::string TVDBTableListFile::UpperName(const std::string& name) {
  std::string upper = name;
  // Both code pages upper-case ASCII alike; only other bytes need the system's code page.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return upper;
  }
  // Any code page other than 1251 is upper-cased by the 1252 rules.
  const bool cyrillic = SystemCodePage() == 1251;
  for (char& c : upper) {
    const unsigned char byte = static_cast<unsigned char>(c);
    c = static_cast<char>(cyrillic ? Upper1251(byte) : Upper1252(byte));
  }
  return upper;
}

TVDBTableListFile::TVDBTableListFile(TVDBDiskPageManager* PageManager)
    : FFile(PageManager, format::ptTableList) {}

void TVDBTableListFile::CheckOpen() const {
  if (!FOpen) throw EVDBException("Table list file is not opened.", errors::kErrTableListNotOpen);
}

int32_t TVDBTableListFile::CreateFile() {
  const int32_t pageNo = FFile.CreateFile(kSchemaSessionID);
  FItems.clear();
  FOpen = true;
  return pageNo;
}

void TVDBTableListFile::OpenFile(int32_t aStartPageNo) {
  if (FOpen) throw EVDBException("Table list file already opened.", errors::kErrTableListOpened);
  FFile.OpenFile(aStartPageNo);
  FItems.clear();
  FOpen = true;
}

void TVDBTableListFile::CloseFile() {
  FOpen = false;
  FItems.clear();
}

void TVDBTableListFile::Load() {
  CheckOpen();
  const std::vector<uint8_t> content = FFile.ReadAll(kSchemaSessionID, true);
  if (content.size() % kItemSize != 0) {
    throw EVDBException(FormatText("Table list is damaged: its size %d is not a multiple of %d",
                                   static_cast<int>(content.size()), kItemSize),
                        errors::kErrTableListDamaged);
  }
  // Entries decode into a local vector that replaces FItems only after every entry has been read,
  // so a damaged chain leaves the loaded list as it was.
  std::vector<TVDBTableListItem> items;
  for (size_t at = 0; at < content.size(); at += kItemSize) {
    const uint8_t* entry = content.data() + at;
    TVDBTableListItem item;
    // The length byte at the start of the name field says how many of the following bytes belong
    // to the name; for example, 6 followed by the six bytes of "Orders".
    item.TableName.assign(reinterpret_cast<const char*>(entry + kNameField + 1), entry[kNameField]);
    item.TableID = GetI32(entry + kTableIDField);
    item.MetaDataFilePageNo = GetI32(entry + kMetaDataField);
    item.MostUpdatedFilePageNo = GetI32(entry + kMostUpdatedField);
    item.LocksFilePageNo = GetI32(entry + kLocksField);
    items.push_back(std::move(item));
  }
  FItems = std::move(items);
}

void TVDBTableListFile::Save() {
  CheckOpen();
  // Zero-filled so that the unused tail of each name field is written as zeros. With 272-byte
  // entries, three tables make 816 bytes.
  std::vector<uint8_t> content(FItems.size() * kItemSize, 0);
  for (size_t i = 0; i < FItems.size(); ++i) {
    uint8_t* entry = content.data() + i * kItemSize;
    const std::string name = Truncated(FItems[i].TableName);
    entry[kNameField] = static_cast<uint8_t>(name.size());
    std::memcpy(entry + kNameField + 1, name.data(), name.size());
    PutI32(entry + kTableIDField, FItems[i].TableID);
    PutI32(entry + kMetaDataField, FItems[i].MetaDataFilePageNo);
    PutI32(entry + kMostUpdatedField, FItems[i].MostUpdatedFilePageNo);
    PutI32(entry + kLocksField, FItems[i].LocksFilePageNo);
  }
  // Stored uncompressed (acaNone), replacing the whole previous content.
  FFile.WriteFile(kSchemaSessionID, content.data(), 0, acaNone,
                  static_cast<int32_t>(content.size()));
}

int TVDBTableListFile::Find(const std::string& TableName) const {
  // Truncating first lets a name longer than the maximum find the entry stored under its cut form.
  const std::string wanted = UpperName(Truncated(TableName));
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (UpperName(FItems[i].TableName) == wanted) return static_cast<int>(i);
  }
  return -1;
}

void TVDBTableListFile::AddTable(int32_t TableID, const std::string& TableName,
                                 int32_t LocksFilePageNo, int32_t MostUpdatedFilePageNo,
                                 int32_t MetadataFilePageNo) {
  CheckOpen();
  if (Find(TableName) >= 0) {
    throw EVDBException(
        FormatText("Cannot create table. Table '%s' already exists", TableName.c_str()),
        errors::kErrTableExists);
  }
  // The stored name is the truncated one. The list is saved at once, but committing the schema
  // session is left to the caller.
  FItems.push_back(
      {Truncated(TableName), TableID, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo});
  Save();
}

TVDBTableListItem TVDBTableListFile::OpenTable(const std::string& TableName) const {
  CheckOpen();
  const int index = Find(TableName);
  if (index < 0) {
    throw EVDBException(FormatText("Table '%s' not exists.", TableName.c_str()),
                        errors::kErrTableNotExists);
  }
  // Returns a copy, so later changes to the list do not alter it.
  return FItems[static_cast<size_t>(index)];
}

void TVDBTableListFile::RemoveTable(const std::string& TableName) {
  CheckOpen();
  const int index = Find(TableName);
  if (index < 0) {
    throw EVDBException(FormatText("Table '%s' not exists.", TableName.c_str()),
                        errors::kErrTableNotExists);
  }
  FItems.erase(FItems.begin() + index);
  Save();
}

void TVDBTableListFile::RenameTable(const std::string& TableName, const std::string& NewTableName) {
  CheckOpen();
  const int index = Find(TableName);
  if (index < 0) {
    throw EVDBException(FormatText("Table '%s' not exists.", TableName.c_str()),
                        errors::kErrTableNotExists);
  }
  const int clash = Find(NewTableName);
  // A clash with the renamed entry itself is allowed, so a table can be renamed to a different
  // case of its own name. Renaming "orders" to "ORDERS" finds the same index for both and goes
  // ahead.
  if (clash >= 0 && clash != index) {
    throw EVDBException(
        FormatText("Cannot create table. Table '%s' already exists", NewTableName.c_str()),
        errors::kErrTableExists);
  }
  FItems[static_cast<size_t>(index)].TableName = Truncated(NewTableName);
  Save();
}

bool TVDBTableListFile::TableExists(const std::string& TableName) const {
  CheckOpen();
  return Find(TableName) >= 0;
}

std::vector<std::string> TVDBTableListFile::GetTablesList() {
  // Reloading loses no changes, since every change method above saves the list before returning.
  Load();
  std::vector<std::string> names;
  for (const TVDBTableListItem& item : FItems) names.push_back(item.TableName);
  return names;
}

}  // namespace vdb
