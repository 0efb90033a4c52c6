/*
 * Keeps each notebook table's fields in constant arrays, in their declared order, and wraps them
 * in table specs that the accessors return by reference. FindField looks up a declared field by
 * name, ignoring case. AddFieldDef turns one field spec into an engine field definition, and
 * Declare rebuilds a table component's name, fields and optional primary index from a spec.
 */
#include "store/schema.h"

#include <strings.h>

#include "engine/compress/compression.h"
#include "engine/table/schema.h"

namespace qp::schema {

namespace {

using namespace vdb;

// "data": the section record.
constexpr TFieldSpec kDataFields[] = {
    {"Idx", aftInteger},          {"Level", aftInteger},    {"Pic", aftInteger},
    {"Name", aftWideString, 200}, {"Exp", aftBoolean},      {"Type", aftByte},
    {"Time", aftDateTime},        {"Data", aftBlob, 0, 7},  {"CP", aftInteger},
    {"SP", aftInteger},           {"FName", aftString, 50}, {"FSize", aftInteger},
    {"FStyle", aftByte},          {"FColor", aftInteger},   {"BColor", aftInteger},
    {"Tag", aftInteger},          {"Att", aftBoolean},      {"Pwd", aftBoolean},
};

// "config": one row, no index.
constexpr TFieldSpec kConfigFields[] = {
    {"RecNo", aftInteger},    {"Splitter", aftInteger}, {"Modified", aftDateTime},
    {"ReadOnly", aftBoolean}, {"Version", aftDouble},   {"CryptData", aftString, 255},
};

// "attach": one row per attached file.
constexpr TFieldSpec kAttachFields[] = {
    {"Idx", aftInteger},      {"Owner", aftInteger},        {"FName", aftWideString, 250},
    {"Size", aftLargeint},    {"Attrib", aftString, 4},     {"Date", aftDateTime},
    {"DateAdd", aftDateTime}, {"Note", aftWideString, 250}, {"Data", aftBlob, 0, 9},
};

// "icons": the notebook's own icons (BMP images).
constexpr TFieldSpec kIconsFields[] = {
    {"Idx", aftInteger},
    {"Img", aftBlob, 0, 9},
};

// The third value is PrimaryOnIdx: data, attach and icons get index "Primary" on `Idx`; config
// gets no index.
const TTableSpec kData{kDataTable, kDataFields, true};
const TTableSpec kConfig{kConfigTable, kConfigFields, false};
const TTableSpec kAttach{kAttachTable, kAttachFields, true};
const TTableSpec kIcons{kIconsTable, kIconsFields, true};
// AllTables hands out this array as it stands, so its order is the order callers iterate.
const TTableSpec* const kAll[] = {&kData, &kConfig, &kAttach, &kIcons};

}  // namespace

const TTableSpec& DataTable() { return kData; }
const TTableSpec& ConfigTable() { return kConfig; }
const TTableSpec& AttachTable() { return kAttach; }
const TTableSpec& IconsTable() { return kIcons; }
std::span<const TTableSpec* const> AllTables() { return kAll; }

const TFieldSpec* FindField(const TTableSpec& table, const char* name) {
  // Linear scan that returns the first match; strcasecmp makes "name" find "Name".
  for (const TFieldSpec& field : table.Fields)
    if (strcasecmp(field.Name, name) == 0) return &field;
  return nullptr;
}

vdb::TVDBAdvFieldDef& AddFieldDef(vdb::TVDBAdvFieldDefs& defs, const TFieldSpec& field) {
  // BzipMode 0 means a non-BLOB field, so it gets a plain definition with the spec's size; `Data`
  // of "data", with mode 7, takes the next line instead.
  if (field.BzipMode == 0) return defs.Add(field.Name, field.Type, field.Size);
  return defs.Add(field.Name, field.Type, field.Size, false, vdb::acaBZIP, field.BzipMode);
}

void Declare(const TTableSpec& table, vdb::TVDBTable& component) {
  component.SetTableName(table.Name);
  // Both lists are cleared first, so calling Declare again on the same component does not
  // duplicate fields or the index.
  component.AdvFieldDefs().Clear();
  component.AdvIndexDefs().Clear();
  for (const TFieldSpec& field : table.Fields) AddFieldDef(component.AdvFieldDefs(), field);
  if (table.PrimaryOnIdx) component.AdvIndexDefs().Add(kPrimaryIndex, "Idx", vdb::ixPrimary);
}

}  // namespace qp::schema
