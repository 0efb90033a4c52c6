// A notebook-shaped database file for the repair tests and the repair fuzzer: the four tables
// "data" (sections with bzip2-compressed documents), "config" (one row), "attach" (files) and
// "icons" (bitmaps), with the notebook's fields and "Primary" indexes, filled from a fixed seed.
// And every row of such a file read back as text, with the record page each row lies on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/crypto/page_crypt.h"
#include "engine/format.h"
#include "engine/io/file_system.h"

namespace vdb::test {

struct TNotebookShape {
  int Sections = 200;
  int Attachments = 24;
  int Icons = 12;
  uint32_t Seed = 1;
  TVDBPassword Password{};
  uint16_t PageSize = format::kDefaultPageSize;
  // Small blocks, so that a value spans several and damage can cut it.
  int32_t BlobBlockSize = 2048;
  // Bytes of the largest section document.
  int MaxDocumentSize = 6000;
};

// Creates `name` on `fs` (replacing it), committed and closed.
void CreateNotebookFile(TVDBFileSystem* fs, const std::string& name, const TNotebookShape& shape);

struct TNotebookRow {
  std::string Plain;  // every field that is not a BLOB, as text
  std::string Blobs;  // every BLOB value as size and CRC
  int32_t RecordPage = -1;
  std::string Text() const { return Plain + "#" + Blobs; }
};

// Every row of every table (table name as stored -> rows in natural order). Opens the file
// read-only; raises what opening raises.
std::map<std::string, std::vector<TNotebookRow>> ReadNotebookRows(TVDBFileSystem* fs,
                                                                  const std::string& name,
                                                                  const std::string& password);

// Page number -> page type and owner (header ObjectID) of every readable page of the file.
struct TPageInfo {
  uint16_t Type = 0;
  int32_t Owner = -1;
};
std::map<int32_t, TPageInfo> NotebookPages(TVDBFileSystem* fs, const std::string& name,
                                           const std::string& password);
// Table name -> table id and first metadata page, from the table list.
std::map<std::string, std::pair<int32_t, int32_t>> NotebookTables(TVDBFileSystem* fs,
                                                                  const std::string& name,
                                                                  const std::string& password);

}  // namespace vdb::test
