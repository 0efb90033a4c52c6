// Values stored in a table and read back: every algorithm and mode over the sizes around the
// block size, small and large, written at once and in other ways that must store the same
// bytes; size 0 stores nothing.
#include <gtest/gtest.h>

#include "blob/blob_fixture.h"
#include "engine/format.h"
#include "engine/table/table_check.h"

namespace vdb::test {
namespace {

constexpr int32_t kBlock = 1000;

struct TCodec {
  uint8_t Algorithm;
  int Mode;
};

std::vector<TCodec> Codecs() {
  std::vector<TCodec> codecs = {{acaNone, 0}};
  for (int m = 1; m <= 9; ++m) codecs.push_back({acaZLIB, m});
  for (int m = 1; m <= 9; ++m) codecs.push_back({acaBZIP, m});
  return codecs;
}

class BlobRoundTrip : public TTableFixture, public ::testing::WithParamInterface<TCodec> {
 protected:
  TVDBDiskTableData& Make(TVDBTableCursor& c) {
    c = CursorOn("T");
    Data->CreateTable(c, BlobFields(GetParam().Algorithm, GetParam().Mode, kBlock));
    return Data->OpenTable(c);
  }
};

TEST_P(BlobRoundTrip, SizesAroundTheBlockSmallAndLarge) {
  std::vector<std::vector<uint8_t>> values;
  for (const size_t n : {size_t{0}, size_t{1}, size_t{kBlock - 1}, size_t{kBlock},
                         size_t{kBlock + 1}, size_t{7 * kBlock + 123}}) {
    values.push_back(TextBytes(n, static_cast<uint32_t>(n)));
    values.push_back(RandomBytes(n, static_cast<uint32_t>(n + 1)));  // stays large when stored
  }
  values.push_back(TextBytes(40 * kBlock + 5, 7));
  TVDBTableCursor c;
  Make(c);
  for (size_t i = 0; i < values.size(); ++i) InsertWithValue(c, static_cast<int>(i), values[i]);
  Data->CloseTable(c);
  Reopen();
  TVDBDiskTableData& t2 = Data->OpenTable(c);
  bool sawSmall = false;
  bool sawLarge = false;
  const int d = Db.Pm->PageDataSize();
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "value " << i << " of " << values[i].size() << " bytes");
    ASSERT_TRUE(t2.SetRecNo(c, static_cast<int64_t>(i + 1)));
    ASSERT_EQ(GetInt(c, "N"), static_cast<int64_t>(i));
    EXPECT_EQ(ReadValue(c), values[i]);
    const TVDBPageItemID id = BlobIDOf(c);
    if (values[i].empty()) {
      EXPECT_EQ(ClassifyBlobId(id), TVDBBlobIdKind::None) << "size 0 stores nothing";
      EXPECT_TRUE(t2.Fields().IsNull(c.RecordBuffer.data(), kBlobField));
      continue;
    }
    const int64_t stored = static_cast<int64_t>(StoredBytes(c).size());
    const bool small = stored + format::kBlobSmallValueOverhead < d;
    EXPECT_EQ(ClassifyBlobId(id), small ? TVDBBlobIdKind::Small : TVDBBlobIdKind::Large);
    (small ? sawSmall : sawLarge) = true;
  }
  EXPECT_TRUE(sawSmall && sawLarge);
  Data->CloseTable(c);
  ExpectCheckClean(*Db.Pm);
}

// Pieces across block ends, appending to a stored value (read-write) and growing with SetSize
// store exactly the bytes of one write.
TEST_P(BlobRoundTrip, OtherWaysOfWritingStoreTheSameBytes) {
  const std::vector<uint8_t> value = TextBytes(5 * kBlock + 321, 3);
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c);
  InsertWithValue(c, 1, value);
  InsertWithValue(c, 2, value, 333);
  // Appending: the first half stored, the rest appended through a read-write stream.
  InsertWithValue(c, 3, std::vector<uint8_t>(value.begin(), value.begin() + 2 * kBlock + 17));
  WriteValue(c, std::vector<uint8_t>(value.begin() + 2 * kBlock + 17, value.end()), 777,
             bomReadWrite);
  t.UpdateRecord(c);
  // SetSize: zeros written at once equal a stream grown from empty.
  const std::vector<uint8_t> zeros(3 * kBlock + 5, 0);
  InsertWithValue(c, 4, zeros);
  t.InitRecordForInsert(c);
  {
    TVDBLocalBLOBStream s(t, c, kBlobField, bomWrite);
    s.SetSize(static_cast<int64_t>(zeros.size()));
    s.Close();
  }
  t.InsertRecord(c);
  Reopen();
  TVDBDiskTableData& t2 = Data->OpenTable(c);
  std::vector<std::vector<uint8_t>> stored;
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(t2.SetRecNo(c, i));
    stored.push_back(StoredBytes(c));
    EXPECT_EQ(ReadValue(c), i <= 3 ? value : zeros) << "record " << i;
  }
  EXPECT_EQ(stored[1], stored[0]) << "pieces";
  EXPECT_EQ(stored[2], stored[0]) << "appended";
  EXPECT_EQ(stored[4], stored[3]) << "SetSize";
}

std::string CodecName(const ::testing::TestParamInfo<TCodec>& info) {
  static const char* const kNames[] = {"None", "Zlib", "Bzip"};
  return std::string(kNames[info.param.Algorithm]) + std::to_string(info.param.Mode);
}

INSTANTIATE_TEST_SUITE_P(Codecs, BlobRoundTrip, ::testing::ValuesIn(Codecs()), CodecName);

}  // namespace
}  // namespace vdb::test
