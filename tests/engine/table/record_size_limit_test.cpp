// The record image has a largest size: stored metadata whose fields would lay out a record
// beyond it is damaged (a count of wide fields could overflow the int offsets of the layout
// and size a negative record buffer), and a table of such fields cannot be created.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/native_errors.h"
#include "engine/table/field_manager.h"
#include "engine/table/table_metadata.h"
#include "support/error_of.h"

namespace vdb {
namespace {

// `count` wide text fields of the largest size: 131,072 bytes each in a record.
TVDBFieldDefs WideFields(int count) {
  TVDBFieldDefs fields;
  for (int i = 0; i < count; ++i)
    fields.Add(TVDBFieldDef("F" + std::to_string(i), aftWideString, 65535));
  return fields;
}

TEST(RecordSizeLimit, StoredFieldsBeyondItAreDamagedMetadata) {
  // 16,400 such fields sum past 2^31 bytes; 513 already pass the limit.
  for (const int count : {16400, 513}) {
    TVDBTableMetadata meta;
    meta.Fields = WideFields(count);
    meta.RecordPageIndexRoot = 3;
    const std::string error =
        test::ErrorOf([&] { TVDBTableMetadata::Decode(meta.Encode(), "Big"); });
    EXPECT_NE(error.find("Table 'Big' metadata is damaged: its records would take more than "
                         "67108864 bytes"),
              std::string::npos)
        << count << ": " << error;
  }
}

TEST(RecordSizeLimit, TablesUpToItAreCreatedAndBeyondItRefused) {
  const TVDBBaseFieldManager largest(WideFields(511), "Big");
  EXPECT_LE(largest.RecordBufferSize(), kMaxRecordSize);
  EXPECT_GT(largest.RecordBufferSize(), kMaxRecordSize - 131072);
  test::ExpectError([] { TVDBBaseFieldManager fields(WideFields(513), "Big"); },
                    errors::kInvalidFieldValue,
                    "Records of table 'Big' would take 67240001 bytes, more than 67108864 - "
                    "Native error: 30689");
}

TEST(RecordSizeLimit, DuplicateStoredFieldNamesAreFoundWhateverTheirCase) {
  TVDBTableMetadata meta;
  meta.Fields.Add(TVDBFieldDef("Title", aftString, 10));
  meta.Fields.Add(TVDBFieldDef("Body", aftMemo));
  meta.Fields.Add(TVDBFieldDef("TITLE", aftInteger));
  meta.RecordPageIndexRoot = 3;
  EXPECT_NE(test::ErrorOf([&] {
              TVDBTableMetadata::Decode(meta.Encode(), "T");
            }).find("field 'TITLE' twice"),
            std::string::npos);
}

}  // namespace
}  // namespace vdb
