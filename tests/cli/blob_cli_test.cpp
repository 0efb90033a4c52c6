// quillpad-cli dump and check on a table holding BLOB values: plain sizes, base64 content, one
// value written to a file, and check reaching into the values.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "engine/base/byte_order.h"
#include "engine/format.h"
#include "engine/table/database_data.h"
#include "engine/table/local_blob_stream.h"

namespace qp::cli {
namespace {

using namespace vdb;

// Deterministic filler drawn from the 15-character phrase. The index mixes i*7 with i/13, so the
// bytes do not simply repeat every 15; e.g. i=1 picks index 7.
std::vector<uint8_t> Text(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>("quill and page "[(i * 7 + i / 13) % 15]);
  return v;
}

// Minimal decoder over the standard base64 alphabet. Each character adds six bits, a byte is
// emitted whenever eight are pending, and the first '=' or unknown character ends the input.
std::string Decode64(const std::string& s) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (const char c : s) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = std::strchr(digits, c);
    if (c == '=' || !p) break;
    acc = (acc << 6) | static_cast<uint32_t>(p - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

class BlobCli : public TCliFixture {
 protected:
  // Builds the file through the engine layers directly. It creates table Notes with integer N and
  // BLOB Doc (compression acaBZIP, mode 7), and three rows: N=1 holding Small, N=2 with no value,
  // and N=3 holding Large.
  void SetUp() override {
    TCliFixture::SetUp();
    FFile = (FDir / "notes.vik").string();
    TVDBDiskPageManager pm;
    pm.CreateAndOpenDatabase(FFile, {});
    TVDBDatabaseStructure structure(&pm);
    structure.Create(1);
    TVDBDiskDatabaseData data(pm, structure);
    TVDBFieldDefs fields;
    fields.Add(TVDBFieldDef("N", aftInteger));
    TVDBFieldDef doc("Doc", aftBlob);
    doc.BLOBCompressionAlgorithm = acaBZIP;
    doc.BLOBCompressionMode = 7;
    fields.Add(doc);
    TVDBTableCursor c;
    c.TableName = "Notes";
    data.CreateTable(c, fields);
    TVDBDiskTableData& t = data.OpenTable(c);
    for (int n = 1; n <= 3; ++n) {
      t.InitRecordForInsert(c);
      t.Fields().SetFieldValue(c.RecordBuffer.data(), 0, TVDBVariant::Integer(bftSignedInt32, n));
      // Row 2 gets no stream, so the dump tests expect an empty CSV cell and a JSON null for its
      // Doc.
      if (n != 2) {
        TVDBLocalBLOBStream s(t, c, 1, bomWrite);
        const std::vector<uint8_t>& v = n == 1 ? Small : Large;
        s.Write(v.data(), v.size());
        s.Close();
      }
      t.InsertRecord(c);
      // Read after InsertRecord; the check test uses this page to find the small value's stored
      // block.
      if (n == 1) SmallPage = t.Blobs().BlobID(c.RecordBuffer.data(), 1).PageNo;
    }
    data.CloseTable(c);
    pm.CloseDatabase();
  }
  // Member initializers run before SetUp, so the rows are written with these contents.
  const std::vector<uint8_t> Small = Text(500);
  const std::vector<uint8_t> Large = Text(350000);
  std::string FFile;
  int32_t SmallPage = -1;
};

TEST_F(BlobCli, DumpShowsSizesOrContent) {
  const TResult sizes = Run({"dump", FFile, "Notes"});
  EXPECT_EQ(sizes.Code, 0) << sizes.Err;
  // Without --blobs the dump shows each value's plain size, not its content.
  EXPECT_EQ(sizes.Out, "N,Doc\r\n1,500\r\n2,\r\n3,350000\r\n");
  const TResult json = Run({"dump", FFile, "Notes", "--format", "json", "--blobs", "base64"});
  EXPECT_EQ(json.Code, 0) << json.Err;
  const size_t at = json.Out.find("\"Doc\": \"");
  ASSERT_NE(at, std::string::npos) << json.Out.substr(0, 200);
  // Eight is the length of the matched prefix; the value runs to the next quote.
  const std::string first = json.Out.substr(at + 8, json.Out.find('"', at + 8) - at - 8);
  EXPECT_EQ(Decode64(first), std::string(Small.begin(), Small.end()));
  EXPECT_NE(json.Out.find("\"Doc\": null"), std::string::npos);
  // rfind reaches the last Doc string, which is row 3's.
  const size_t last = json.Out.rfind("\"Doc\": \"");
  const std::string third = json.Out.substr(last + 8, json.Out.find('"', last + 8) - last - 8);
  EXPECT_EQ(Decode64(third), std::string(Large.begin(), Large.end()));
}

TEST_F(BlobCli, DumpBlobWritesOneValuesPlainBytes) {
  const std::string out = (FDir / "value.bin").string();
  const TResult r = Run({"dump", FFile, "Notes", "--field", "Doc", "--row", "3", "--blob", out});
  EXPECT_EQ(r.Code, 0) << r.Err;
  std::ifstream f(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(Large.begin(), Large.end()));
  // A non-BLOB field and a missing --row are usage errors (code 2); a row that is not there is a
  // run failure (code 1).
  EXPECT_EQ(Run({"dump", FFile, "Notes", "--field", "N", "--row", "1", "--blob", out}).Code, 2);
  EXPECT_EQ(Run({"dump", FFile, "Notes", "--field", "Doc", "--row", "9", "--blob", out}).Code, 1);
  EXPECT_EQ(Run({"dump", FFile, "Notes", "--field", "Doc", "--blob", out}).Code, 2);
}

TEST_F(BlobCli, CheckReadsEveryValue) {
  const TResult good = Run({"check", FFile});
  EXPECT_EQ(good.Code, 0) << good.Out;
  // 350500 is 500 plus 350000; row 2 adds no value.
  EXPECT_NE(good.Out.find("Table 'Notes': 2 BLOB values, 350500 plain bytes"), std::string::npos)
      << good.Out;
  EXPECT_EQ(good.Out.find("NOTE"), std::string::npos) << good.Out;
  // The first block's CRC of the small value.
  {
    std::fstream f(FFile, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(380 + static_cast<std::streamoff>(SmallPage) * 4096 + format::kPageHeaderSize +
            format::kSbpFirstEntry + format::kBlobEntryHeaderSize + format::kBbhCrc32);
    // The changed byte breaks the stored CRC, so check must fail and name the table, the record
    // and the field.
    f.put('\x5a');
  }
  const TResult bad = Run({"check", FFile});
  EXPECT_EQ(bad.Code, 1);
  EXPECT_NE(bad.Out.find("FAULT: Table 'Notes', record ("), std::string::npos) << bad.Out;
  EXPECT_NE(bad.Out.find("field 'Doc'"), std::string::npos) << bad.Out;
}

}  // namespace
}  // namespace qp::cli
