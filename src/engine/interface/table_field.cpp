// TVDBField: one field of a dataset's current record, read and written through the table
// layer's field manager. Values can be written only in edit or insert mode.
#include "engine/interface/blob_stream.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/table.h"
#include "engine/table/table_data.h"

namespace vdb {

namespace {

const TVDBFieldDef& DefOf(TVDBDiskTableData& table, int fieldNo) {
  return table.Fields().Fields()[fieldNo];
}

}  // namespace

const std::string& TVDBField::FieldName() const { return DefOf(FTable.TableData(), FFieldNo).Name; }

TVDBAdvancedFieldType TVDBField::AdvancedDataType() const {
  return DefOf(FTable.TableData(), FFieldNo).AdvancedFieldType;
}

TVDBHostFieldType TVDBField::DataType() const { return HostFieldTypeOf(AdvancedDataType()); }

int32_t TVDBField::Size() const { return DefOf(FTable.TableData(), FFieldNo).FieldSize; }

uint8_t TVDBField::BLOBCompressionAlgorithm() const {
  return DefOf(FTable.TableData(), FFieldNo).BLOBCompressionAlgorithm;
}

uint8_t TVDBField::BLOBCompressionMode() const {
  return DefOf(FTable.TableData(), FFieldNo).BLOBCompressionMode;
}

int32_t TVDBField::BLOBBlockSize() const {
  return DefOf(FTable.TableData(), FFieldNo).BLOBBlockSize;
}

bool TVDBField::IsNull() const {
  FTable.CheckActive();
  if (FTable.FState == dsBrowse && !FTable.OnRecord()) return true;
  return FTable.TableData().Fields().IsNull(FTable.Record(), FFieldNo);
}

TVDBVariant TVDBField::Value() const {
  const TVDBBaseFieldType type = DefOf(FTable.TableData(), FFieldNo).BaseFieldType;
  if (IsNull()) return TVDBVariant::Null(type);
  if (IsBlobFieldType(type)) return BlobValue(type);
  return FTable.TableData().Fields().GetFieldValue(FTable.Record(), FFieldNo);
}

void TVDBField::SetValue(const TVDBVariant& value) {
  FTable.CheckActive();
  if (FTable.FState != dsEdit && FTable.FState != dsInsert)
    RaiseDatabaseError(host_messages::kNotEditing);
  const TVDBBaseFieldType type = DefOf(FTable.TableData(), FFieldNo).BaseFieldType;
  if (IsBlobFieldType(type)) {
    SetBlobValue(type, value);
    return;
  }
  FTable.TableData().Fields().SetFieldValue(FTable.Record(), FFieldNo, value);
}

// A BLOB field's value read whole through a read stream: the bytes as 8-bit text, or UTF-16LE
// units for a wide memo.
TVDBVariant TVDBField::BlobValue(TVDBBaseFieldType type) const {
  const std::unique_ptr<TVDBBlobStream> stream =
      FTable.CreateBlobStream(const_cast<TVDBField&>(*this), bomRead);
  std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
  bytes.resize(stream->Read(bytes.data(), bytes.size()));
  if (type != bftWideClob) return TVDBVariant::Ansi(bytes, type);
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return TVDBVariant::Wide(text, type);
}

// Setting a BLOB field writes the value through a write stream (stored when the record is
// posted); NULL replaces the stored value with an empty one, so the update frees it. Writing
// the field's bytes to zero instead would lose the value's id while its pages stay in use.
void TVDBField::SetBlobValue(TVDBBaseFieldType type, const TVDBVariant& value) {
  std::string bytes;
  if (!value.IsNull() && type == bftWideClob) {
    for (const char16_t unit : value.AsWide()) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
  } else if (!value.IsNull()) {
    bytes = value.AsAnsi();
  }
  const std::unique_ptr<TVDBBlobStream> stream = FTable.CreateBlobStream(*this, bomWrite);
  if (stream->Write(bytes.data(), bytes.size()) != bytes.size())
    throw MakeException(errors::kBlobStreamMode, "Field '%s': the value could not be written",
                        {FieldName()});
  stream->Close();
}

void TVDBField::Clear() {
  SetValue(TVDBVariant::Null(DefOf(FTable.TableData(), FFieldNo).BaseFieldType));
}

int32_t TVDBField::AsInteger() const { return static_cast<int32_t>(Value().AsInt64()); }
void TVDBField::SetAsInteger(int32_t value) {
  SetValue(TVDBVariant::Integer(bftSignedInt32, value));
}
int64_t TVDBField::AsLargeInt() const { return Value().AsInt64(); }
void TVDBField::SetAsLargeInt(int64_t value) {
  SetValue(TVDBVariant::Integer(bftSignedInt64, value));
}
bool TVDBField::AsBoolean() const { return Value().AsInt64() != 0; }
void TVDBField::SetAsBoolean(bool value) { SetValue(TVDBVariant::Boolean(value)); }
double TVDBField::AsFloat() const { return Value().AsDouble(); }
void TVDBField::SetAsFloat(double value) { SetValue(TVDBVariant::Float(bftDouble, value)); }
double TVDBField::AsDateTime() const { return Value().AsDouble(); }
void TVDBField::SetAsDateTime(double value) { SetValue(TVDBVariant::DateTime(bftDateTime, value)); }
std::string TVDBField::AsString() const { return Value().AsAnsi(); }
void TVDBField::SetAsString(const std::string& value) { SetValue(TVDBVariant::Ansi(value)); }
std::u16string TVDBField::AsWideString() const { return Value().AsWide(); }
void TVDBField::SetAsWideString(const std::u16string& value) { SetValue(TVDBVariant::Wide(value)); }

}  // namespace vdb
