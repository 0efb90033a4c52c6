// Fuzzes the stored forms of a table's schema and change counters: the input is decoded as
// metadata chain content and as change-counter content. Whatever decodes must lay out as a
// record image and survive encoding and decoding again unchanged (booleans read as any non-zero
// byte, so the first encoding may differ from the input; the second must equal the first). Any
// outcome but success or EVDBException is a fault.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/base/exception.h"
#include "engine/table/field_manager.h"
#include "engine/table/table_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> content(data, data + size);
  try {
    const vdb::TVDBTableMetadata meta = vdb::TVDBTableMetadata::Decode(content, "F");
    const std::vector<uint8_t> once = meta.Encode();
    if (vdb::TVDBTableMetadata::Decode(once, "F").Encode() != once) std::abort();
    vdb::TVDBBaseFieldManager fields(meta.Fields, "F");
    std::vector<uint8_t> record(static_cast<size_t>(fields.RecordBufferSize()));
    fields.InitRecordBuffer(record.data());
    fields.ApplyDefaultValuesToRecordBuffer(record.data());
    for (int i = 0; i < fields.FieldCount(); ++i) (void)fields.GetFieldValue(record.data(), i);
  } catch (const vdb::EVDBException&) {
  }
  try {
    const int fieldCount = size > 0 ? data[0] % 8 : 0;
    const vdb::TVDBTableCounters counters =
        vdb::TVDBTableCounters::Decode(content, fieldCount, "F");
    if (counters.Encode() != content) std::abort();
  } catch (const vdb::EVDBException&) {
  }
  return 0;
}
