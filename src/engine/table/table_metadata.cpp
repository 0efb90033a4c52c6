/*
 * Turns a table's schema (fields, persistent indexes, constraints and two page-index roots) into
 * bytes and back, and does the same for its change counters (one last auto-increment value per
 * field, the table state and the record count). Decode reads in exactly the order Encode writes,
 * so a change to one side must be made on the other. Every count is bounded by the bytes left, and
 * every type, size and name is checked as it is read, so damaged content fails with a message
 * naming the table. Counters are decoded against a field count taken from decoded metadata.
 * LayOutFields then assigns each field its memory and disk offsets.
 */
#include "engine/table/table_metadata.h"

#include <set>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/format.h"
#include "engine/types/record_image.h"

namespace vdb {

namespace {

// Largest declared size of a text or byte field: a record must fit on a page anyway.
constexpr int32_t kMaxFieldSize = 65535;

// Names inside constraints carry their own length byte after a count: L = length + 1, then the
// length byte and the characters.
template <typename Count>
void WriteCountedName(TVDBByteWriter& out, const std::string& name, Count writeCount) {
  // L counts the length byte and the characters, so "ABC" is written as L = 4, then length byte 3
  // and three characters.
  writeCount(static_cast<int32_t>(name.size() + 1));
  out.ShortString(name);
}

std::string ReadCountedName(TVDBByteReader& in, int32_t count) {
  // 1 is an empty name and 256 a 255-character name, the most one length byte can describe.
  if (count < 1 || count > 256) in.Fail(FormatText("name count %d", count));
  const size_t start = in.Position();
  std::string name = in.ShortString();
  // The bytes ShortString consumed must equal the count: count 4 with length byte 3 passes, while
  // count 5 with length byte 3 fails.
  if (in.Position() - start != static_cast<size_t>(count))
    in.Fail(FormatText("name count %d disagrees with its length byte", count));
  return name;
}

// Writes in the order ReadField reads. The three compression values appear only for blob types, so
// both sides must test the same base type.
void WriteField(TVDBByteWriter& out, const TVDBFieldDef& f) {
  out.ShortString(f.Name);
  out.I32(f.ObjectID);
  out.U8(f.BaseFieldType);
  out.U8(f.AdvancedFieldType);
  out.I32(f.FieldSize);
  if (IsBlobFieldType(f.BaseFieldType)) {
    out.U8(f.BLOBCompressionAlgorithm);
    out.U8(f.BLOBCompressionMode);
    out.I32(f.BLOBBlockSize);
  }
  out.I64(f.AutoincIncrement);
  out.I64(f.AutoincInitialValue);
  out.I64(f.AutoincMinValue);
  out.I64(f.AutoincMaxValue);
  out.U8(f.AutoincCycled ? 1 : 0);
  f.DefaultValue.WriteTo(out);
}

TVDBFieldDef ReadField(TVDBByteReader& in) {
  TVDBFieldDef f;
  f.Name = in.ShortString();
  f.ObjectID = in.I32();
  // Both type bytes are checked before the casts below, so no out-of-range enum value is stored.
  const uint8_t base = in.U8();
  const uint8_t advanced = in.U8();
  if (!IsStorableFieldType(base))
    in.Fail(FormatText("field '%s' has unknown type %d", f.Name.c_str(), base));
  if (advanced > kLastAdvancedFieldType)
    in.Fail(FormatText("field '%s' has unknown declared type %d", f.Name.c_str(), advanced));
  f.BaseFieldType = static_cast<TVDBBaseFieldType>(base);
  f.AdvancedFieldType = static_cast<TVDBAdvancedFieldType>(advanced);
  f.FieldSize = in.I32();
  // Sizes run from 0 to 65535, and sized types need at least 1.
  if (f.FieldSize < 0 || f.FieldSize > kMaxFieldSize ||
      (IsSizedFieldType(f.BaseFieldType) && f.FieldSize == 0))
    in.Fail(FormatText("field '%s' has size %d", f.Name.c_str(), f.FieldSize));
  // Tested on the base type just read, matching the writer's condition, so the stream stays
  // aligned.
  if (IsBlobFieldType(f.BaseFieldType)) {
    f.BLOBCompressionAlgorithm = in.U8();
    f.BLOBCompressionMode = in.U8();
    f.BLOBBlockSize = in.I32();
  }
  f.AutoincIncrement = in.I64();
  f.AutoincInitialValue = in.I64();
  f.AutoincMinValue = in.I64();
  f.AutoincMaxValue = in.I64();
  f.AutoincCycled = in.U8() != 0;
  f.DefaultValue = TVDBVariant::ReadFrom(in);
  return f;
}

// The column count comes before the root page and the columns, the order ReadIndex expects.
void WriteIndex(TVDBByteWriter& out, const TVDBIndexDef& index) {
  out.ShortString(index.Name);
  out.I32(index.ObjectID);
  out.U8(index.IndexType);
  out.U8(index.Unique ? 1 : 0);
  out.U8(index.Primary ? 1 : 0);
  out.I32(static_cast<int32_t>(index.Columns.size()));
  out.I32(index.RootPageNo);
  for (const TVDBIndexColumn& c : index.Columns) {
    out.ShortString(c.FieldName);
    out.U8(c.Descending ? 1 : 0);
    out.U8(c.CaseInsensitive ? 1 : 0);
    out.I32(c.MaxIndexedSize);
  }
}

TVDBIndexDef ReadIndex(TVDBByteReader& in) {
  TVDBIndexDef index;
  index.Name = in.ShortString();
  index.ObjectID = in.I32();
  const uint8_t type = in.U8();
  // Only B-tree indexes are accepted.
  if (type != itBTree)
    in.Fail(FormatText("index '%s' has unknown type %d", index.Name.c_str(), type));
  index.Unique = in.U8() != 0;
  index.Primary = in.U8() != 0;
  const int32_t columns = in.I32();
  index.RootPageNo = in.I32();
  // Each column takes at least 7 bytes.
  if (columns < 1 || static_cast<size_t>(columns) > in.Remaining() / 7)
    in.Fail(FormatText("index '%s' has %d columns", index.Name.c_str(), columns));
  // A negative root page is rejected before any column is read.
  if (index.RootPageNo < 0)
    in.Fail(FormatText("index '%s' has root page %d", index.Name.c_str(), index.RootPageNo));
  for (int32_t i = 0; i < columns; ++i) {
    TVDBIndexColumn c;
    c.FieldName = in.ShortString();
    c.Descending = in.U8() != 0;
    c.CaseInsensitive = in.U8() != 0;
    c.MaxIndexedSize = in.I32();
    // The limit is 65535 * 2 + 2 = 131072.
    if (c.MaxIndexedSize < 1 || c.MaxIndexedSize > kMaxFieldSize * 2 + 2)
      in.Fail(FormatText("index '%s' has MaxIndexedSize %d", index.Name.c_str(), c.MaxIndexedSize));
    index.Columns.push_back(c);
  }
  return index;
}

// Type byte, name and id come first. Column constraints (not null, check) then use one-byte name
// counts, and index constraints (primary key, unique) use four-byte counts. ReadConstraint chooses
// the count width from the type byte.
void WriteConstraint(TVDBByteWriter& out, const TVDBConstraintDef& c) {
  out.U8(c.ConstraintType());
  out.ShortString(c.Name);
  out.I32(c.ObjectID);
  if (const auto* col = dynamic_cast<const TVDBColumnConstraintDef*>(&c)) {
    const auto byteCount = [&](int32_t n) { out.U8(static_cast<uint8_t>(n)); };
    out.I32(c.SchemaID);
    out.I32(c.TableID);
    out.I32(col->ColumnID);
    WriteCountedName(out, c.SchemaName, byteCount);
    WriteCountedName(out, c.TableName, byteCount);
    WriteCountedName(out, col->ColumnName, byteCount);
    // Only check constraints carry the minimum and maximum values.
    if (const auto* check = dynamic_cast<const TVDBConstraintDefCheck*>(&c)) {
      check->MinValue.WriteTo(out);
      check->MaxValue.WriteTo(out);
    }
  } else if (const auto* idx = dynamic_cast<const TVDBIndexConstraintDef*>(&c)) {
    const auto intCount = [&](int32_t n) { out.I32(n); };
    out.I32(c.SchemaID);
    out.I32(c.TableID);
    out.I32(idx->IndexID);
    WriteCountedName(out, c.SchemaName, intCount);
    WriteCountedName(out, c.TableName, intCount);
    WriteCountedName(out, idx->IndexName, intCount);
    // The column count comes before the columns, and each column is an id followed by its counted
    // name.
    out.I32(static_cast<int32_t>(idx->Columns.size()));
    for (const TVDBConstraintColumn& column : idx->Columns) {
      out.I32(column.ObjectID);
      WriteCountedName(out, column.Name, intCount);
    }
  }
}

// The type byte selects the concrete class and how wide the name counts are. Shared fields are
// read in the order WriteConstraint wrote them.
std::unique_ptr<TVDBConstraintDef> ReadConstraint(TVDBByteReader& in) {
  const uint8_t type = in.U8();
  std::unique_ptr<TVDBConstraintDef> result;
  switch (type) {
    case ctNotNull:
    case ctCheck: {
      std::unique_ptr<TVDBColumnConstraintDef> c;
      if (type == ctNotNull)
        c = std::make_unique<TVDBConstraintDefNotNull>();
      else
        c = std::make_unique<TVDBConstraintDefCheck>();
      c->Name = in.ShortString();
      c->ObjectID = in.I32();
      c->SchemaID = in.I32();
      c->TableID = in.I32();
      c->ColumnID = in.I32();
      // The count byte is read before ReadCountedName runs, because arguments are evaluated first.
      c->SchemaName = ReadCountedName(in, in.U8());
      c->TableName = ReadCountedName(in, in.U8());
      c->ColumnName = ReadCountedName(in, in.U8());
      // Only the check subclass reads two more values, matching the writer.
      if (auto* check = dynamic_cast<TVDBConstraintDefCheck*>(c.get())) {
        check->MinValue = TVDBVariant::ReadFrom(in);
        check->MaxValue = TVDBVariant::ReadFrom(in);
      }
      result = std::move(c);
      break;
    }
    case ctPK:
    case ctUnique: {
      std::unique_ptr<TVDBIndexConstraintDef> c;
      if (type == ctPK)
        c = std::make_unique<TVDBConstraintDefPrimary>();
      else
        c = std::make_unique<TVDBConstraintDefUnique>();
      c->Name = in.ShortString();
      c->ObjectID = in.I32();
      c->SchemaID = in.I32();
      c->TableID = in.I32();
      c->IndexID = in.I32();
      c->SchemaName = ReadCountedName(in, in.I32());
      c->TableName = ReadCountedName(in, in.I32());
      c->IndexName = ReadCountedName(in, in.I32());
      const int32_t columns = in.I32();
      // Each column takes at least 9 bytes.
      if (columns < 0 || static_cast<size_t>(columns) > in.Remaining() / 9)
        in.Fail(FormatText("constraint '%s' has %d columns", c->Name.c_str(), columns));
      // The count was bounded by the remaining bytes just above, so a damaged count cannot start a
      // loop far past the content.
      for (int32_t i = 0; i < columns; ++i) {
        TVDBConstraintColumn column;
        column.ObjectID = in.I32();
        column.Name = ReadCountedName(in, in.I32());
        c->Columns.push_back(column);
      }
      result = std::move(c);
      break;
    }
    // Any type byte other than the four handled ones is reported as unknown.
    default:
      in.Fail(FormatText("unknown constraint type %d", type));
  }
  return result;
}

}  // namespace

// Layout: field count and fields, persistent index count and indexes, constraint count and
// constraints, then the record and blob page-index roots.
std::vector<uint8_t> TVDBTableMetadata::Encode() const {
  TVDBByteWriter out;
  out.I32(Fields.Count());
  for (int i = 0; i < Fields.Count(); ++i) WriteField(out, Fields[i]);
  int32_t persistent = 0;
  // Temporary indexes are counted out first, so the written count equals the number of indexes
  // that follow.
  for (int i = 0; i < Indexes.Count(); ++i) persistent += Indexes[i].Temporary ? 0 : 1;
  out.I32(persistent);
  for (int i = 0; i < Indexes.Count(); ++i)
    if (!Indexes[i].Temporary) WriteIndex(out, Indexes[i]);
  out.I32(Constraints.Count());
  for (int i = 0; i < Constraints.Count(); ++i) WriteConstraint(out, Constraints[i]);
  out.I32(RecordPageIndexRoot);
  out.I32(BlobPageIndexRoot);
  return std::move(out.Data());
}

TVDBTableMetadata TVDBTableMetadata::Decode(const std::vector<uint8_t>& content,
                                            const std::string& tableName) {
  // The label and kDamagedTableMetadata make every Fail below report this table's name.
  TVDBByteReader in(content.data(), content.size(),
                    FormatText("Table '%s' metadata", tableName.c_str()),
                    errors::kDamagedTableMetadata);
  TVDBTableMetadata m;
  const int32_t fields = in.I32();
  // A field takes at least 49 bytes.
  if (fields < 1 || static_cast<size_t>(fields) > in.Remaining() / 49)
    in.Fail(FormatText("field count %d", fields));
  // Names are compared through a set and record sizes summed as fields come: a damaged count
  // must neither take quadratic time nor overflow the record layout.
  std::set<std::string> names;
  // The running int64 sum is checked after each field, so it stops at kMaxRecordSize (64 MiB) long
  // before it could overflow.
  int64_t recordSize = NullBitmapSize(fields);
  for (int32_t i = 0; i < fields; ++i) {
    TVDBFieldDef f = ReadField(in);
    // Names are compared upper-cased, so "Id" and "ID" count as the same field.
    if (!names.insert(UpperObjectName(f.Name)).second)
      in.Fail(FormatText("field '%s' twice", f.Name.c_str()));
    recordSize += MemoryFieldWidth(f.BaseFieldType, f.FieldSize);
    if (recordSize > kMaxRecordSize)
      in.Fail(FormatText("its records would take more than %lld bytes",
                         static_cast<long long>(kMaxRecordSize)));
    m.Fields.Add(f);
  }
  const int32_t indexes = in.I32();
  if (indexes < 0 || static_cast<size_t>(indexes) > in.Remaining() / 12)
    in.Fail(FormatText("index count %d", indexes));
  for (int32_t i = 0; i < indexes; ++i) {
    TVDBIndexDef index = ReadIndex(in);
    // Each index column must name a field already decoded, which is why fields are decoded before
    // indexes.
    for (const TVDBIndexColumn& c : index.Columns)
      if (m.Fields.IndexOf(c.FieldName) < 0)
        in.Fail(
            FormatText("index '%s' names no field '%s'", index.Name.c_str(), c.FieldName.c_str()));
    m.Indexes.Add(index);
  }
  const int32_t constraints = in.I32();
  if (constraints < 0 || static_cast<size_t>(constraints) > in.Remaining() / 10)
    in.Fail(FormatText("constraint count %d", constraints));
  for (int32_t i = 0; i < constraints; ++i) m.Constraints.Add(ReadConstraint(in));
  m.RecordPageIndexRoot = in.I32();
  m.BlobPageIndexRoot = in.I32();
  // Only the record root is checked, so a blob root of -1, the default, passes.
  if (m.RecordPageIndexRoot < 0)
    in.Fail(FormatText("record page index root %d", m.RecordPageIndexRoot));
  // Trailing bytes mean the content does not match this layout.
  if (in.Remaining() != 0) in.Fail(FormatText("%zu bytes after the end", in.Remaining()));
  return m;
}

// out must hold EncodedSize() bytes. For example, three fields take 4 + 3 * 8 + 8 = 36 bytes:
// count, values, TableState, RecordCount.
void TVDBTableCounters::EncodeTo(uint8_t* out) const {
  PutI32(out, static_cast<int32_t>(LastAutoinc.size()));
  out += 4;
  for (const int64_t v : LastAutoinc) {
    // Stored through the unsigned cast, so negative values keep their bit pattern.
    PutU64(out, static_cast<uint64_t>(v));
    out += 8;
  }
  PutI32(out, TableState);
  PutI32(out + 4, RecordCount);
}

std::vector<uint8_t> TVDBTableCounters::Encode() const {
  std::vector<uint8_t> out(EncodedSize());
  EncodeTo(out.data());
  return out;
}

// Checks the minimum size before reading the count, then checks the exact size against the field
// count, before reading any value.
TVDBTableCounters TVDBTableCounters::Decode(const std::vector<uint8_t>& content, int fieldCount,
                                            const std::string& tableName) {
  const auto invalid = [&](const char* why) {
    return EVDBException(
        FormatText("Invalid table header data. Table '%s': %s", tableName.c_str(), why),
        errors::kInvalidTableHeader);
  };
  if (content.size() < static_cast<size_t>(format::kCounterHeaderSize))
    throw invalid("change counters too short");
  TVDBByteReader in(content.data(), content.size(), "Change counters", errors::kInvalidTableHeader);
  const int32_t n = in.I32();
  // fieldCount comes from the caller, so the counters are only accepted when they match the
  // metadata's field count.
  if (n != fieldCount) throw invalid("field count differs from the metadata");
  const size_t expected = static_cast<size_t>(format::kCounterHeaderSize) +
                          static_cast<size_t>(n) * format::kCounterValueSize +
                          format::kCounterTrailerSize;
  if (content.size() != expected) throw invalid("change counters have the wrong size");
  TVDBTableCounters c;
  for (int32_t i = 0; i < n; ++i) c.LastAutoinc.push_back(in.I64());
  c.TableState = in.I32();
  c.RecordCount = in.I32();
  if (c.RecordCount < 0) throw invalid("negative record count");
  return c;
}

// Uses the same sum as the check in Decode, but in int64, so oversized field sets can be measured
// without overflow.
int64_t MemoryRecordSize(const TVDBFieldDefs& fields) {
  int64_t size = NullBitmapSize(fields.Count());
  for (int i = 0; i < fields.Count(); ++i)
    size += MemoryFieldWidth(fields[i].BaseFieldType, fields[i].FieldSize);
  return size;
}

// Places fields one after another after the null bitmap, with separate memory and disk widths. For
// example, with a bitmap of B bytes and memory widths 4 and 8, the memory offsets are B and B + 4
// and the size is B + 12. Uses int, which relies on the kMaxRecordSize bound.
void LayOutFields(TVDBFieldDefs& fields, int* memoryRecordSize, int* diskRecordSize) {
  int mem = NullBitmapSize(fields.Count());
  int disk = mem;
  for (int i = 0; i < fields.Count(); ++i) {
    TVDBFieldDef& f = fields[i];
    f.MemoryDataSize = MemoryFieldWidth(f.BaseFieldType, f.FieldSize);
    f.DiskDataSize = DiskFieldWidth(f.BaseFieldType, f.FieldSize);
    f.MemoryOffset = mem;
    f.DiskOffset = disk;
    mem += f.MemoryDataSize;
    disk += f.DiskDataSize;
  }
  *memoryRecordSize = mem;
  *diskRecordSize = disk;
}

}  // namespace vdb
