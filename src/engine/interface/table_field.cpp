// TVDBField: one field of a dataset's current record, read and written through the table
// layer's field manager. Values can be written only in edit or insert mode.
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
  if (IsNull()) return TVDBVariant::Null(DefOf(FTable.TableData(), FFieldNo).BaseFieldType);
  return FTable.TableData().Fields().GetFieldValue(FTable.Record(), FFieldNo);
}

void TVDBField::SetValue(const TVDBVariant& value) {
  FTable.CheckActive();
  if (FTable.FState != dsEdit && FTable.FState != dsInsert)
    RaiseDatabaseError(host_messages::kNotEditing);
  FTable.TableData().Fields().SetFieldValue(FTable.Record(), FFieldNo, value);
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
