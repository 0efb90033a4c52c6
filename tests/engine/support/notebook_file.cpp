/*
 * Builds a deterministic notebook-shaped database for tests and reads it back as text and page
 * maps. CreateNotebookFile creates the file with a page manager scoped to a block, so that manager
 * is gone before TOpenFile reopens the file for writing. It then creates four tables and fills
 * each in its own transaction, drawing every value from one mt19937 seeded by shape.Seed, so equal
 * shapes give equal contents. ReadNotebookRows, NotebookPages and NotebookTables each open the
 * file read-only through TOpenFile and report rows, page headers and the table list.
 */
#include "support/notebook_file.h"

#include <memory>
#include <random>

#include "engine/base/crc32.h"
#include "engine/chain/database_structure.h"
#include "engine/compress/compression.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/database_data.h"
#include "engine/table/local_blob_stream.h"

namespace vdb::test {
namespace {

// Adds a bzip2-compressed BLOB field with the given compression mode and block size, and returns
// the stored definition so a caller could adjust it further.
TVDBFieldDef& AddBlob(TVDBFieldDefs& fields, const char* name, int mode, int32_t block) {
  TVDBFieldDef& f = fields.Add(TVDBFieldDef(name, aftBlob));
  f.BLOBCompressionAlgorithm = acaBZIP;
  f.BLOBCompressionMode = static_cast<uint8_t>(mode);
  f.BLOBBlockSize = block;
  return f;
}

// The field order fixes the indexes that the "data" fill uses: Idx 0, Level 1, Pic 2, Name 3, Exp
// 4, Type 5, Time 6, the Data BLOB 7, CP 8, and so on up to Pwd 17.
TVDBFieldDefs DataFields(int32_t block) {
  TVDBFieldDefs f;
  f.Add(TVDBFieldDef("Idx", aftInteger));
  f.Add(TVDBFieldDef("Level", aftInteger));
  f.Add(TVDBFieldDef("Pic", aftInteger));
  f.Add(TVDBFieldDef("Name", aftWideString, 200));
  f.Add(TVDBFieldDef("Exp", aftBoolean));
  f.Add(TVDBFieldDef("Type", aftByte));
  f.Add(TVDBFieldDef("Time", aftDateTime));
  AddBlob(f, "Data", 7, block);
  f.Add(TVDBFieldDef("CP", aftInteger));
  f.Add(TVDBFieldDef("SP", aftInteger));
  f.Add(TVDBFieldDef("FName", aftString, 50));
  f.Add(TVDBFieldDef("FSize", aftInteger));
  f.Add(TVDBFieldDef("FStyle", aftByte));
  f.Add(TVDBFieldDef("FColor", aftInteger));
  f.Add(TVDBFieldDef("BColor", aftInteger));
  f.Add(TVDBFieldDef("Tag", aftInteger));
  f.Add(TVDBFieldDef("Att", aftBoolean));
  f.Add(TVDBFieldDef("Pwd", aftBoolean));
  return f;
}

// No Idx field, so create is called with primary false for this table.
TVDBFieldDefs ConfigFields() {
  TVDBFieldDefs f;
  f.Add(TVDBFieldDef("RecNo", aftInteger));
  f.Add(TVDBFieldDef("Splitter", aftInteger));
  f.Add(TVDBFieldDef("Modified", aftDateTime));
  f.Add(TVDBFieldDef("ReadOnly", aftBoolean));
  f.Add(TVDBFieldDef("Version", aftDouble));
  f.Add(TVDBFieldDef("CryptData", aftString, 255));
  return f;
}

// Field order gives the indexes used by the "attach" fill, with the Data BLOB at index 8.
TVDBFieldDefs AttachFields(int32_t block) {
  TVDBFieldDefs f;
  f.Add(TVDBFieldDef("Idx", aftInteger));
  f.Add(TVDBFieldDef("Owner", aftInteger));
  f.Add(TVDBFieldDef("FName", aftWideString, 250));
  f.Add(TVDBFieldDef("Size", aftLargeint));
  f.Add(TVDBFieldDef("Attrib", aftString, 4));
  f.Add(TVDBFieldDef("Date", aftDateTime));
  f.Add(TVDBFieldDef("DateAdd", aftDateTime));
  f.Add(TVDBFieldDef("Note", aftWideString, 250));
  AddBlob(f, "Data", 9, block);
  return f;
}

// Idx at index 0 and the Img BLOB at index 1, as the "icons" fill expects.
TVDBFieldDefs IconFields(int32_t block) {
  TVDBFieldDefs f;
  f.Add(TVDBFieldDef("Idx", aftInteger));
  AddBlob(f, "Img", 9, block);
  return f;
}

// Each char becomes one char16_t of the same value, so the ASCII names built here map one to one.
std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

// Text that compresses like prose: words from a small list.
std::vector<uint8_t> Document(std::mt19937& random, int maxSize) {
  // random() % 10 picks one of these ten words, so each word costs one draw from the shared
  // generator.
  static const char* const kWords[] = {"note ",  "section ", "quill ",   "pad ",  "the ",
                                       "entry ", "window ",  "history ", "tree ", "42 "};
  // The length is uniform in 1..maxSize inclusive, so maxSize must be at least 1.
  const int size = std::uniform_int_distribution<int>(1, maxSize)(random);
  std::vector<uint8_t> bytes;
  // Whole words are appended until the text reaches at least size bytes, and the resize then cuts
  // the last word. For example, size 7 with "note " then "pad " gives 9 bytes, trimmed to "note
  // pa".
  while (static_cast<int>(bytes.size()) < size) {
    const char* w = kWords[random() % 10];
    bytes.insert(bytes.end(), w, w + std::char_traits<char>::length(w));
  }
  bytes.resize(static_cast<size_t>(size));
  return bytes;
}

// Returns exactly size bytes, one generator draw per byte, so a call advances the shared generator
// by size.
std::vector<uint8_t> Noise(std::mt19937& random, int size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 7);  // some repetition
  return bytes;
}

// Streams value into the BLOB field of the record now in the cursor's buffer. The fill loop calls
// it after InitRecordForInsert and before InsertRecord, and Close finishes the value before the
// insert.
void WriteBlob(TVDBDiskTableData& t, TVDBTableCursor& c, int field,
               const std::vector<uint8_t>& value) {
  TVDBLocalBLOBStream s(t, c, field, bomWrite);
  s.Write(value.data(), value.size());
  s.Close();
}

// Opens an existing file single-user without repair. Pm is declared first, so it is built first
// and destroyed last. The destructor resets Data before Structure because Data is built on both Pm
// and Structure.
struct TOpenFile {
  TOpenFile(TVDBFileSystem* fs, const std::string& name, const std::string& password, bool readOnly)
      : Pm(fs) {
    Pm.File().SetReopenDelayMs(0);
    TVDBPassword key;
    key.Password = password;
    // Kept as variables and passed to OpenDatabase; TTestDatabase::Open reads repair back after
    // the same call, but here whatever OpenDatabase leaves in them is ignored.
    bool ro = readOnly;
    bool repair = false;
    bool multiUser = false;
    Pm.OpenDatabase(name, key, ro, repair, false, multiUser);
    Structure = std::make_unique<TVDBDatabaseStructure>(&Pm);
    Structure->Open();
    Data = std::make_unique<TVDBDiskDatabaseData>(Pm, *Structure);
  }
  ~TOpenFile() {
    Data.reset();
    Structure.reset();
  }
  TVDBDiskPageManager Pm;
  std::unique_ptr<TVDBDatabaseStructure> Structure;
  std::unique_ptr<TVDBDiskDatabaseData> Data;
};

}  // namespace

// The block-scoped page manager creates the file and closes it. Only then does TOpenFile open it
// again, writable, with the password text from shape.
void CreateNotebookFile(TVDBFileSystem* fs, const std::string& name, const TNotebookShape& shape) {
  {
    TVDBDiskPageManager pm(fs);
    CreateDatabaseFile(pm, name, shape.Password, format::kDefaultPageCountInExtent, shape.PageSize,
                       4);
  }
  TOpenFile file(fs, name, shape.Password.Password, false);
  TVDBDiskDatabaseData& data = *file.Data;
  // One generator serves every table, and the fills run in the order data, config, attach, icons.
  // Reordering the fills or the draws inside a row changes every value after that point.
  std::mt19937 random(shape.Seed);
  // Tables with a primary flag get an index named "Primary" on Idx.
  const auto create = [&](const char* table, const TVDBFieldDefs& fields, bool primary) {
    TVDBTableCursor c;
    c.TableName = table;
    TVDBIndexDefs indexes;
    if (primary) indexes.Add(TVDBIndexDef::FromHostOptions("Primary", "Idx", ixPrimary));
    data.CreateTable(c, fields, indexes);
  };
  create("data", DataFields(shape.BlobBlockSize), true);
  create("config", ConfigFields(), false);
  create("attach", AttachFields(shape.BlobBlockSize), true);
  create("icons", IconFields(shape.BlobBlockSize), true);

  // Inserts rows numbered 1..rows in one transaction per table, then commits and closes the table.
  // With zero rows the transaction commits without inserts.
  const auto fill = [&](const char* table, int rows,
                        const std::function<void(TVDBDiskTableData&, TVDBTableCursor&, int)>& row) {
    TVDBTableCursor c;
    c.TableName = table;
    TVDBDiskTableData& t = data.OpenTable(c);
    data.StartTransaction(c.SessionID);
    for (int i = 1; i <= rows; ++i) {
      t.InitRecordForInsert(c);
      row(t, c, i);
      t.InsertRecord(c);
    }
    data.Commit(c.SessionID, true);
    data.CloseTable(c);
  };
  // Within each section the draws come in a fixed order: the CP value first, then the document
  // length, then its words, because WriteBlob runs last.
  fill("data", shape.Sections, [&](TVDBDiskTableData& t, TVDBTableCursor& c, int i) {
    const TVDBBaseFieldManager& f = t.Fields();
    uint8_t* r = c.RecordBuffer.data();
    f.SetFieldValue(r, 0, TVDBVariant::Integer(bftSignedInt32, i));
    // Level cycles through 2, 3, 4, 1 for i = 1, 2, 3, 4.
    f.SetFieldValue(r, 1, TVDBVariant::Integer(bftSignedInt32, 1 + i % 4));
    f.SetFieldValue(r, 2, TVDBVariant::Integer(bftSignedInt32, i % 30));
    f.SetFieldValue(r, 3, TVDBVariant::Wide(Wide("Section " + std::to_string(i))));
    f.SetFieldValue(r, 4, TVDBVariant::Boolean(i % 2 == 0));
    f.SetFieldValue(r, 5, TVDBVariant::Integer(bftUnsignedInt8, 1));
    f.SetFieldValue(r, 6, TVDBVariant::DateTime(bftDateTime, 46000.5 + i));
    f.SetFieldValue(r, 8, TVDBVariant::Integer(bftSignedInt32, static_cast<int>(random() % 5000)));
    f.SetFieldValue(r, 9, TVDBVariant::Integer(bftSignedInt32, 0));
    f.SetFieldValue(r, 10, TVDBVariant::Ansi("Tahoma"));
    f.SetFieldValue(r, 11, TVDBVariant::Integer(bftSignedInt32, 8));
    f.SetFieldValue(r, 12, TVDBVariant::Integer(bftUnsignedInt8, i % 16));
    f.SetFieldValue(r, 13, TVDBVariant::Integer(bftSignedInt32, 0));
    f.SetFieldValue(r, 14, TVDBVariant::Integer(bftSignedInt32, 0x1FFFFFFF));
    f.SetFieldValue(r, 15, TVDBVariant::Integer(bftSignedInt32, 1000 + i));
    // Att is true for sections 1..shape.Attachments, the same count of rows the "attach" fill
    // inserts; with the default of 24, that is sections 1 to 24.
    f.SetFieldValue(r, 16, TVDBVariant::Boolean(i <= shape.Attachments));
    f.SetFieldValue(r, 17, TVDBVariant::Boolean(false));
    WriteBlob(t, c, 7, Document(random, shape.MaxDocumentSize));
  });
  fill("config", 1, [&](TVDBDiskTableData& t, TVDBTableCursor& c, int) {
    const TVDBBaseFieldManager& f = t.Fields();
    uint8_t* r = c.RecordBuffer.data();
    f.SetFieldValue(r, 0, TVDBVariant::Integer(bftSignedInt32, 3));
    f.SetFieldValue(r, 1, TVDBVariant::Integer(bftSignedInt32, 220));
    f.SetFieldValue(r, 2, TVDBVariant::DateTime(bftDateTime, 46100.25));
    f.SetFieldValue(r, 3, TVDBVariant::Boolean(false));
    f.SetFieldValue(r, 4, TVDBVariant::Float(bftDouble, 2.5));
    f.SetFieldValue(r, 5, TVDBVariant::Ansi(""));
  });
  fill("attach", shape.Attachments, [&](TVDBDiskTableData& t, TVDBTableCursor& c, int i) {
    const TVDBBaseFieldManager& f = t.Fields();
    uint8_t* r = c.RecordBuffer.data();
    // The length (100..9000) is drawn before its noise bytes, and both are drawn before any field
    // is set.
    const std::vector<uint8_t> bytes =
        Noise(random, std::uniform_int_distribution<int>(100, 9000)(random));
    f.SetFieldValue(r, 0, TVDBVariant::Integer(bftSignedInt32, i));
    // Owner 1000 + i equals the Tag of data row i, tying attachment i to section i.
    f.SetFieldValue(r, 1, TVDBVariant::Integer(bftSignedInt32, 1000 + i));
    f.SetFieldValue(r, 2, TVDBVariant::Wide(Wide("file" + std::to_string(i) + ".bin")));
    // Size stores the exact byte count of the BLOB written below.
    f.SetFieldValue(r, 3, TVDBVariant::Integer(bftSignedInt64, static_cast<int64_t>(bytes.size())));
    f.SetFieldValue(r, 4, TVDBVariant::Ansi("A---"));
    f.SetFieldValue(r, 5, TVDBVariant::DateTime(bftDateTime, 45000.0 + i));
    f.SetFieldValue(r, 6, TVDBVariant::DateTime(bftDateTime, 46000.0 + i));
    f.SetFieldValue(r, 7, TVDBVariant::Wide(Wide("/home/ann/file" + std::to_string(i))));
    WriteBlob(t, c, 8, bytes);
  });
  fill("icons", shape.Icons, [&](TVDBDiskTableData& t, TVDBTableCursor& c, int i) {
    t.Fields().SetFieldValue(c.RecordBuffer.data(), 0, TVDBVariant::Integer(bftSignedInt32, i));
    // Every icon is the same fixed number of noise bytes, so each icon row advances the generator
    // by the same amount.
    WriteBlob(t, c, 1, Noise(random, 1078));
  });
  // Flushes after the last commit; TOpenFile's destructor then closes the file.
  file.Pm.FlushDatabase();
}

// Each row becomes Plain as "value|" per non-BLOB field ("NULL|" for nulls) and Blobs as
// "size:crc|" per BLOB. Rows come in grmNext order on a fresh cursor. For example, a 5-byte BLOB
// shows as "5:" followed by its CRC and "|".
std::map<std::string, std::vector<TNotebookRow>> ReadNotebookRows(TVDBFileSystem* fs,
                                                                  const std::string& name,
                                                                  const std::string& password) {
  TOpenFile file(fs, name, password, true);
  std::map<std::string, std::vector<TNotebookRow>> tables;
  for (const std::string& table : file.Data->TableNames()) {
    TVDBTableCursor c;
    c.TableName = table;
    TVDBDiskTableData& t = file.Data->OpenTable(c);
    // operator[] creates the entry before any fetch, so a table with no rows still appears, with
    // an empty vector.
    std::vector<TNotebookRow>& rows = tables[table];
    while (t.GetRecordBuffer(c, grmNext) == grrOK) {
      TNotebookRow row;
      row.RecordPage = c.CurrentRecordID.PageNo;
      for (int i = 0; i < t.Fields().FieldCount(); ++i) {
        const uint8_t* r = c.RecordBuffer.data();
        if (!t.Fields().Fields()[i].IsBlob()) {
          const TVDBVariant v = t.Fields().GetFieldValue(r, i);
          row.Plain += (v.IsNull() ? std::string("NULL") : v.ToText()) + "|";
          continue;
        }
        // A NULL BLOB is recorded without opening a stream.
        if (t.Fields().IsNull(r, i)) {
          row.Blobs += "NULL|";
          continue;
        }
        TVDBLocalBLOBStream s(t, c, i, bomRead);
        // The buffer is sized from the stream's reported size, but the entry records n, the count
        // Read returned, and the CRC covers only those n bytes. A short read therefore shows as a
        // smaller size.
        std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
        const size_t n = bytes.empty() ? 0 : s.Read(bytes.data(), bytes.size());
        row.Blobs += std::to_string(n) + ":" + std::to_string(EngineCrc32(bytes.data(), n)) + "|";
      }
      rows.push_back(row);
    }
    file.Data->CloseTable(c);
  }
  return tables;
}

// Page 0 is skipped because p starts at 1. A page whose load raises EVDBException is left out, so
// a damaged page appears as a missing key.
std::map<int32_t, TPageInfo> NotebookPages(TVDBFileSystem* fs, const std::string& name,
                                           const std::string& password) {
  TOpenFile file(fs, name, password, true);
  std::map<int32_t, TPageInfo> pages;
  const int32_t count = file.Pm.GetPageCount();
  for (int32_t p = 1; p < count; ++p) {
    try {
      TVDBPageRef page(&file.Pm, file.Pm.GetPage(1, p, false, format::kAnyPageType));
      pages[p] = {page->PageType(), page->ObjectID()};
    } catch (const EVDBException&) {
    }
  }
  return pages;
}

// Load re-reads the table list before iterating it. If two items share a name, the later one
// overwrites the earlier in the map.
std::map<std::string, std::pair<int32_t, int32_t>> NotebookTables(TVDBFileSystem* fs,
                                                                  const std::string& name,
                                                                  const std::string& password) {
  TOpenFile file(fs, name, password, true);
  std::map<std::string, std::pair<int32_t, int32_t>> tables;
  TVDBTableListFile& list = file.Structure->TableList();
  list.Load();
  for (const TVDBTableListItem& item : list.Items())
    tables[item.TableName] = {item.TableID, item.MetaDataFilePageNo};
  return tables;
}

}  // namespace vdb::test
