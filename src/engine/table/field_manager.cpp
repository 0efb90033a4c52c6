/*
 * Lays out a table's fields in record buffers, moves records between their memory and disk images,
 * reads and writes field values, parses default expressions and hands out autoinc values. The
 * constructor validates the definitions, computes offsets with LayOutFields and resets the
 * counters, and every other method relies on that layout. A memory record is a null bitmap
 * followed by each field at its MemoryOffset. The disk image differs only in field widths, and
 * only BLOB fields have different widths. Autoinc keeps one counter per field for the whole table,
 * plus each session's last value for GetLastAutoinc.
 */
#include "engine/table/field_manager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/format.h"
#include "engine/types/record_image.h"

namespace vdb {

// ---- Default values ----------------------------------------------------------------------------

namespace {

// Strips leading and trailing whitespace; text made only of spaces becomes empty.
std::string Trimmed(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Parses a default expression; false when it is not one of the accepted forms.
bool ParseDefault(const std::string& text, TVDBBaseFieldType target, TVDBVariant* out) {
  // Keywords are matched case-insensitively on the upper-cased copy, while quoted text and numbers
  // are read from the trimmed original.
  const std::string t = Trimmed(text);
  const std::string u = Upper(t);
  if (u == "NULL") {
    *out = TVDBVariant::Null(target);
    return true;
  }
  if (u == "TRUE" || u == "FALSE") {
    *out = TVDBVariant::Boolean(u == "TRUE");
    return true;
  }
  if (u == "CURRENT_DATE" || u == "CURRENT_TIME" || u == "CURRENT_TIMESTAMP" || u == "NOW" ||
      u == "NOW()") {
    // The integer part is taken as the date and the fraction as the time of day: from 45000.75,
    // CURRENT_DATE keeps 45000.0 and CURRENT_TIME keeps 0.75.
    double now = CurrentDateTime();
    if (u == "CURRENT_DATE") now = static_cast<double>(static_cast<int64_t>(now));
    if (u == "CURRENT_TIME") now -= static_cast<double>(static_cast<int64_t>(now));
    *out = TVDBVariant::DateTime(bftDateTime, now);
    return true;
  }
  // Inside the quotes a doubled quote stands for one, so 'it''s' yields it's; a lone quote inside,
  // as in 'a'b', rejects the whole text.
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
    std::string value;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      if (t[i] == '\'') {
        // The i + 2 test keeps the closing quote from being taken as the second half of a doubled
        // one, so 'a'' is rejected.
        if (i + 2 < t.size() && t[i + 1] == '\'') {
          value.push_back('\'');
          ++i;
          continue;
        }
        return false;
      }
      value.push_back(t[i]);
    }
    *out = TVDBVariant::Ansi(value, bftVarchar);
    return true;
  }
  // Whitespace-only text is rejected here rather than being read as a number.
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // An integer is tried first and must consume the whole text without overflow: "42" becomes an
  // int64, while "4.5", "1e3" or an integer too large for int64 fall through to strtod and become
  // doubles.
  const long long i = std::strtoll(t.c_str(), &end, 10);
  if (errno == 0 && end && *end == '\0') {
    *out = TVDBVariant::Integer(bftSignedInt64, i);
    return true;
  }
  const double d = std::strtod(t.c_str(), &end);
  if (end && *end == '\0') {
    *out = TVDBVariant::Float(bftDouble, d);
    return true;
  }
  return false;
}

[[noreturn]] void RaiseBadDefault(const TVDBFieldDef& field, const std::string& why) {
  throw EVDBException(
      FormatText("Unsupported default value for field '%s': %s", field.Name.c_str(), why.c_str()),
      errors::kUnsupportedDefault);
}

}  // namespace

// Validates a default when the field is defined: no default passes, a BLOB field takes none, text
// must parse, and the resulting value must fit the field's storage.
void CheckDefaultValue(const TVDBFieldDef& field) {
  const TVDBVariant& d = field.DefaultValue;
  if (d.IsNull()) return;
  if (field.IsBlob()) RaiseBadDefault(field, "BLOB fields take no default");
  TVDBVariant value = d;
  if (IsTextFieldType(d.DataType()) && !ParseDefault(d.AsAnsi(), field.BaseFieldType, &value))
    RaiseBadDefault(field, "only constants and the current date and time are supported");
  // A NULL keyword passes without the fit test.
  if (value.IsNull()) return;
  // The probe buffer is scratch space of the field's memory width; it is only used to test whether
  // the value can be stored, then discarded.
  std::vector<uint8_t> probe(
      static_cast<size_t>(MemoryFieldWidth(field.BaseFieldType, field.FieldSize)));
  if (!value.StoreInField(field.BaseFieldType, static_cast<int>(probe.size()), probe.data()))
    RaiseBadDefault(field, "the value does not fit the field");
}

// Non-text defaults are returned unchanged, while text is parsed on every call, so the date and
// time keywords give the moment each record takes its default.
TVDBVariant EvaluateDefaultValue(const TVDBFieldDef& field) {
  const TVDBVariant& d = field.DefaultValue;
  if (d.IsNull() || !IsTextFieldType(d.DataType())) return d;
  TVDBVariant value;
  if (!ParseDefault(d.AsAnsi(), field.BaseFieldType, &value))
    RaiseBadDefault(field, "only constants and the current date and time are supported");
  return value;
}

// ---- Field manager -----------------------------------------------------------------------------

TVDBBaseFieldManager::TVDBBaseFieldManager(const TVDBFieldDefs& fields, std::string tableName)
    : FFields(fields), FTableName(std::move(tableName)) {
  // Checks run in this order: no fields, then for each field a duplicate name (compared
  // upper-cased), an unusable type and a size outside 1..65535, and last the total record size.
  if (FFields.Count() == 0)
    throw EVDBException("Error creating table - no fields were specified",
                        errors::kNoFieldsSpecifiedInit);
  std::set<std::string> names;
  for (int i = 0; i < FFields.Count(); ++i) {
    const TVDBFieldDef& f = FFields[i];
    if (!names.insert(UpperObjectName(f.Name)).second)
      throw EVDBException(FormatText("Duplicate field name %s", f.Name.c_str()),
                          errors::kDuplicateFieldName);
    if (f.BaseFieldType == bftUnknown || f.BaseFieldType == bftBFile ||
        !IsStorableFieldType(f.BaseFieldType))
      throw EVDBException(FormatText("Unknown DataType: '%s'", f.Name.c_str()),
                          errors::kUnknownDataType);
    if (IsSizedFieldType(f.BaseFieldType) && (f.FieldSize <= 0 || f.FieldSize > 65535))
      throw EVDBException(FormatText("Invalid size %d of field '%s'", f.FieldSize, f.Name.c_str()),
                          errors::kInvalidFieldValue);
  }
  if (const int64_t size = MemoryRecordSize(FFields); size > kMaxRecordSize)
    throw EVDBException(FormatText("Records of table '%s' would take %lld bytes, more than %lld",
                                   FTableName.c_str(), static_cast<long long>(size),
                                   static_cast<long long>(kMaxRecordSize)),
                        errors::kInvalidFieldValue);
  // The layout must come after validation, and the counters after the layout, because both walk
  // FFields.
  Layout();
  ResetCounters();
}

void TVDBBaseFieldManager::Layout() { LayOutFields(FFields, &FMemorySize, &FDiskSize); }

void TVDBBaseFieldManager::ResetCounters() {
  FCounters = {};
  // There is one slot per field, with 0 for fields without autoinc, and an autoinc field starts at
  // its initial value, so its first generated value is the initial value plus the step.
  for (int i = 0; i < FFields.Count(); ++i)
    FCounters.LastAutoinc.push_back(FFields[i].IsAutoInc() ? FFields[i].AutoincInitialValue : 0);
}

void TVDBBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const uint8_t* memory,
                                                             uint8_t* disk) const {
  // Without BLOB fields (the only fields of different widths) both images are the same bytes.
  if (FMemorySize == FDiskSize) {
    std::memcpy(disk, memory, static_cast<size_t>(FDiskSize));
    return;
  }
  // The null bitmap leads both images and is copied as is, then each field's DiskDataSize bytes
  // move from its memory offset to its disk offset.
  const int bitmap = NullBitmapSize(FFields.Count());
  std::memcpy(disk, memory, static_cast<size_t>(bitmap));
  for (int i = 0; i < FFields.Count(); ++i) {
    const TVDBFieldDef& f = FFields[i];
    std::memcpy(disk + f.DiskOffset, memory + f.MemoryOffset, static_cast<size_t>(f.DiskDataSize));
  }
}

void TVDBBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const uint8_t* disk,
                                                             uint8_t* memory) const {
  if (FMemorySize == FDiskSize) {
    std::memcpy(memory, disk, static_cast<size_t>(FDiskSize));
    return;
  }
  const int bitmap = NullBitmapSize(FFields.Count());
  std::memcpy(memory, disk, static_cast<size_t>(bitmap));
  for (int i = 0; i < FFields.Count(); ++i) {
    const TVDBFieldDef& f = FFields[i];
    // The memory slot is cleared first because the disk part can be shorter, so the rest of a
    // wider slot reads as zeros.
    std::memset(memory + f.MemoryOffset, 0, static_cast<size_t>(f.MemoryDataSize));
    std::memcpy(memory + f.MemoryOffset, disk + f.DiskOffset, static_cast<size_t>(f.DiskDataSize));
  }
}

void TVDBBaseFieldManager::InitRecordBuffer(uint8_t* record) const {
  // A fresh record has every byte zero and every field marked null.
  std::memset(record, 0, static_cast<size_t>(FMemorySize));
  for (int i = 0; i < FFields.Count(); ++i) SetFieldNull(record, i, true);
}

void TVDBBaseFieldManager::ApplyDefaultValuesToRecordBuffer(uint8_t* record) const {
  for (int i = 0; i < FFields.Count(); ++i) {
    const TVDBFieldDef& f = FFields[i];
    // BLOB fields and fields without a default are skipped, and a default that evaluates to NULL
    // leaves the field null.
    if (f.IsBlob() || f.DefaultValue.IsNull()) continue;
    const TVDBVariant value = EvaluateDefaultValue(f);
    if (!value.IsNull()) SetFieldValue(record, i, value);
  }
}

void TVDBBaseFieldManager::CheckFieldNo(int fieldNo, int nativeError) const {
  // The caller picks the error code, so the same range check can raise kFieldNotFound or
  // kFieldNotFoundLast.
  if (fieldNo < 0 || fieldNo >= FFields.Count())
    throw EVDBException(FormatText("Field #%d not found", fieldNo), nativeError);
}

bool TVDBBaseFieldManager::IsNull(const uint8_t* record, int fieldNo) const {
  CheckFieldNo(fieldNo, errors::kFieldNotFound);
  return IsFieldNull(record, fieldNo);
}

TVDBVariant TVDBBaseFieldManager::GetFieldValue(const uint8_t* record, int fieldNo) const {
  CheckFieldNo(fieldNo, errors::kFieldNotFound);
  const TVDBFieldDef& f = FFields[fieldNo];
  // BLOB contents are never read from the record buffer; they come back as a typed Null.
  if (IsFieldNull(record, fieldNo) || f.IsBlob()) return TVDBVariant::Null(f.BaseFieldType);
  return TVDBVariant::FromField(f.BaseFieldType, f.MemoryDataSize, record + f.MemoryOffset);
}

void TVDBBaseFieldManager::SetFieldValue(uint8_t* record, int fieldNo,
                                         const TVDBVariant& value) const {
  CheckFieldNo(fieldNo, errors::kFieldNotFound);
  const TVDBFieldDef& f = FFields[fieldNo];
  uint8_t* field = record + f.MemoryOffset;
  // Empty text is stored as NULL, and setting a BLOB field only clears its slot and marks it null.
  const bool emptyText = IsTextFieldType(f.BaseFieldType) && value.HasEmptyText();
  if (value.IsNull() || emptyText || f.IsBlob()) {
    std::memset(field, 0, static_cast<size_t>(f.MemoryDataSize));
    SetFieldNull(record, fieldNo, true);
    return;
  }
  if (!value.StoreInField(f.BaseFieldType, f.MemoryDataSize, field)) {
    // On a value that does not fit, the slot is cleared and marked null before raising, so no
    // partial value is left behind.
    std::memset(field, 0, static_cast<size_t>(f.MemoryDataSize));
    SetFieldNull(record, fieldNo, true);
    throw EVDBException(FormatText("Value %s does not fit field '%s' of table '%s'",
                                   value.ToText().c_str(), f.Name.c_str(), FTableName.c_str()),
                        errors::kInvalidFieldValue);
  }
  SetFieldNull(record, fieldNo, false);
}

int TVDBBaseFieldManager::CompareRecordBuffers(const uint8_t* a, const uint8_t* b) const {
  for (int i = 0; i < FFields.Count(); ++i) {
    const TVDBFieldDef& f = FFields[i];
    const bool na = IsFieldNull(a, i);
    const bool nb = IsFieldNull(b, i);
    // A null field sorts before a non-null one, two nulls count as equal, and otherwise raw memory
    // bytes decide; the first field that differs sets the result.
    if (na != nb) return na ? -1 : 1;
    if (na) continue;
    const int r =
        std::memcmp(a + f.MemoryOffset, b + f.MemoryOffset, static_cast<size_t>(f.MemoryDataSize));
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return 0;
}

bool TVDBBaseFieldManager::BlobFieldsPresent() const {
  for (int i = 0; i < FFields.Count(); ++i)
    if (FFields[i].IsBlob()) return true;
  return false;
}

namespace {

// The values a field's base type can hold.
void TypeRange(TVDBBaseFieldType type, int64_t* lo, int64_t* hi) {
  // The small integer types get their own limits, and every other type gets the full int64 range.
  switch (type) {
    case bftSignedInt8:
      *lo = INT8_MIN, *hi = INT8_MAX;
      break;
    case bftSignedInt16:
      *lo = INT16_MIN, *hi = INT16_MAX;
      break;
    case bftSignedInt32:
      *lo = INT32_MIN, *hi = INT32_MAX;
      break;
    case bftUnsignedInt8:
      *lo = 0, *hi = UINT8_MAX;
      break;
    case bftUnsignedInt16:
      *lo = 0, *hi = UINT16_MAX;
      break;
    case bftUnsignedInt32:
      *lo = 0, *hi = UINT32_MAX;
      break;
    default:
      *lo = INT64_MIN, *hi = INT64_MAX;
  }
}

}  // namespace

int64_t TVDBBaseFieldManager::GetNextAutoinc(int32_t sessionID, int fieldNo) {
  CheckFieldNo(fieldNo, errors::kFieldNotFound);
  const TVDBFieldDef& f = FFields[fieldNo];
  int64_t lo = 0;
  int64_t hi = 0;
  TypeRange(f.BaseFieldType, &lo, &hi);
  // An AutoincMaxValue of 0 means no limit of its own, and a maximum above the type's limit is
  // ignored.
  if (f.AutoincMaxValue != 0 && f.AutoincMaxValue < hi) hi = f.AutoincMaxValue;
  // An increment of 0 counts as 1.
  const int64_t step = f.AutoincIncrement == 0 ? 1 : f.AutoincIncrement;
  const int64_t last = FCounters.LastAutoinc[static_cast<size_t>(fieldNo)];
  int64_t next = 0;
  // For example, a SignedInt8 field with last 120 and step 10 would reach 130 > 127, so it raises
  // unless cycled; cycled with AutoincMinValue 1 it restarts at 1, and a minimum outside the range
  // restarts at lo (-128).
  if (__builtin_add_overflow(last, step, &next) || next > hi || next < lo) {
    if (!f.AutoincCycled)
      throw EVDBException(FormatText("Autoinc max value exceeded for field '%s'", f.Name.c_str()),
                          errors::kAutoincMaxExceeded);
    next = f.AutoincMinValue < lo ? lo : (f.AutoincMinValue > hi ? lo : f.AutoincMinValue);
  }
  // Both the table-wide counter and this session's last value move, so GetLastAutoinc returns the
  // value this session drew.
  FCounters.LastAutoinc[static_cast<size_t>(fieldNo)] = next;
  FSessionLastAutoinc[sessionID][fieldNo] = next;
  return next;
}

int64_t TVDBBaseFieldManager::GetLastAutoinc(int32_t sessionID, int fieldNo, bool multiUser) const {
  CheckFieldNo(fieldNo, errors::kFieldNotFoundLast);
  const auto s = FSessionLastAutoinc.find(sessionID);
  if (s != FSessionLastAutoinc.end()) {
    const auto v = s->second.find(fieldNo);
    if (v != s->second.end()) return v->second;
  }
  // In multi-user mode only this session's own draws count; otherwise the table counter stands in
  // for them.
  if (multiUser)
    throw EVDBException(FormatText("No SequenceLastValue in session for sequence '%s'. Call "
                                   "GetNextVal first",
                                   FFields[fieldNo].Name.c_str()),
                        errors::kNoSequenceLastValue);
  return FCounters.LastAutoinc[static_cast<size_t>(fieldNo)];
}

void TVDBBaseFieldManager::UpdateLastAutoinc(int fieldNo, int64_t value) {
  CheckFieldNo(fieldNo, errors::kFieldNotFound);
  int64_t& last = FCounters.LastAutoinc[static_cast<size_t>(fieldNo)];
  // The counter only ever rises: an explicit value below it leaves it unchanged.
  if (value > last) last = value;
}

void TVDBBaseFieldManager::ApplyAutoincsToRecordBuffer(int32_t sessionID, uint8_t* record) {
  for (int i = 0; i < FFields.Count(); ++i) {
    const TVDBFieldDef& f = FFields[i];
    if (!f.IsAutoInc()) continue;
    // A null autoinc field draws the next value, while an explicit one pushes the counter up: with
    // last 5 and step 1, inserting 20 makes the next generated value 21.
    if (IsFieldNull(record, i)) {
      SetFieldValue(record, i, TVDBVariant::Integer(bftSignedInt64, GetNextAutoinc(sessionID, i)));
    } else {
      UpdateLastAutoinc(i, GetFieldValue(record, i).AsInt64());
    }
  }
}

void TVDBBaseFieldManager::RenameField(int fieldNo, const std::string& newName) {
  CheckFieldNo(fieldNo, errors::kFieldNotFound);
  // Only the name changes; offsets and counters stay as they were.
  FFields[fieldNo].Name = newName;
}

}  // namespace vdb
