// The notebook's side tables: config, attach and icons - creating them empty, opening them at
// OpenBase, and the config row as the tree loading reads it.
#include <exception>

#include "engine/types/date_time.h"
#include "store/notebook.h"
#include "store/quietly.h"
#include "store/schema.h"

namespace qp {

namespace {

// Compares each index definition's name with `name` exactly; a table with no definitions gives
// false.
bool HasIndex(vdb::TVDBTable& table, const char* name) {
  const vdb::TVDBAdvIndexDefs defs = table.RestructureIndexDefs();
  for (int i = 0; i < defs.Count(); ++i)
    if (defs[i].Name == name) return true;
  return false;
}

}  // namespace

// Drops and recreates config with its single row: record number and splitter 0, the current time,
// not read-only, the current layout version. A failure part-way is swallowed and can leave the
// table without its row, which OpenSideTables puts back at the next opening.
void TNotebook::CreateConfigTable() {
  if (!FDatabase->Connected() || FReadOnlyMode) return;
  Quietly([&] {
    RecreateTable(*FConfig, schema::ConfigTable());
    FConfig->Append();
    FConfig->FieldByName("RecNo").SetAsInteger(0);
    FConfig->FieldByName("Splitter").SetAsInteger(0);
    FConfig->FieldByName("Modified").SetAsDateTime(vdb::CurrentDateTime());
    FConfig->FieldByName("ReadOnly").SetAsBoolean(false);
    FConfig->FieldByName("Version").SetAsFloat(schema::kLayoutVersion);
    FConfig->FieldByName("CryptData").SetAsString("");
    FConfig->Post();
  });
}

// Raises on any failing step, so callers wrap it in Quietly. The table is opened on the primary
// index only when `spec` asks for it, else in natural order.
void TNotebook::RecreateTable(vdb::TVDBTable& table, const schema::TTableSpec& spec) {
  table.Close();
  if (table.Exists()) table.DeleteTable();
  schema::Declare(spec, table);
  table.CreateTable();
  table.SetIndexName(spec.PrimaryOnIdx ? schema::kPrimaryIndex : "");
  table.Open();
}

void TNotebook::CreateAttachTable() {
  if (!FDatabase->Connected() || FReadOnlyMode) return;
  Quietly([&] { RecreateTable(*FAttach, schema::AttachTable()); });
}

void TNotebook::CreateIconsTable() {
  if (!FDatabase->Connected() || FReadOnlyMode) return;
  Quietly([&] { RecreateTable(*FIcons, schema::IconsTable()); });
}

// Config is opened without an index and rebuilt when it will not open. The attach upgrade runs
// only after both indexed tables are open or recreated.
void TNotebook::OpenSideTables() {
  const bool opened = Quietly([&] {
    FConfig->SetIndexName("");
    FConfig->Open();
  });
  if (!opened) {
    CreateConfigTable();
  } else {
    UpgradeConfigTable();
    // A config table without its row (a creation cut short) gets the row back.
    int64_t rows = 1;
    Quietly([&] { rows = FConfig->RecordCount(); });
    if (rows == 0) CreateConfigTable();
  }
  OpenIndexedSideTable(*FAttach, &TNotebook::CreateAttachTable);
  OpenIndexedSideTable(*FIcons, &TNotebook::CreateIconsTable);
  UpgradeAttachTable();
}

// A missing table is created. A missing index is added only outside read-only mode and checked
// again, so a failed add opens the table in natural order. An open failure recreates the table,
// which the create methods skip while read-only.
void TNotebook::OpenIndexedSideTable(vdb::TVDBTable& table, void (TNotebook::*create)()) {
  Quietly([&] { table.Close(); });
  bool exists = false;
  Quietly([&] { exists = table.Exists(); });
  if (!exists) {
    (this->*create)();
    return;
  }
  bool indexed = false;
  Quietly([&] { indexed = HasIndex(table, schema::kPrimaryIndex); });
  if (!indexed && !FReadOnlyMode) {
    Quietly([&] { table.AddIndex(schema::kPrimaryIndex, "Idx", "", "", vdb::ixPrimary); });
    Quietly([&] { indexed = HasIndex(table, schema::kPrimaryIndex); });
  }
  const bool opened = Quietly([&] {
    table.SetIndexName(indexed ? schema::kPrimaryIndex : "");
    table.Open();
  });
  if (!opened) (this->*create)();
}

TConfigState TNotebook::ReadConfig() {
  TConfigState state;
  // Reads only the first row; missing or null fields keep their defaults. Present stays false for
  // an inactive or empty table or any read that raises.
  Quietly([&] {
    if (!FConfig->Active()) return;
    FConfig->First();
    if (FConfig->Eof()) return;
    auto integer = [&](const char* name) {
      vdb::TVDBField* f = FConfig->FindField(name);
      return f && !f->IsNull() ? f->AsInteger() : 0;
    };
    state.RecNo = integer("RecNo");
    state.Splitter = integer("Splitter");
    if (vdb::TVDBField* f = FConfig->FindField("Modified"); f && !f->IsNull()) {
      state.HasModified = true;
      state.Modified = f->AsDateTime();
    }
    if (vdb::TVDBField* f = FConfig->FindField("ReadOnly"); f && !f->IsNull())
      state.ReadOnly = f->AsBoolean();
    if (vdb::TVDBField* f = FConfig->FindField("Version"); f && !f->IsNull())
      state.Version = f->AsFloat();
    state.Present = true;
  });
  return state;
}

TConfigState TNotebook::ApplyStoredConfig() {
  const TConfigState state = ReadConfig();
  // Only ever enters read-only mode, never leaves it.
  if (state.Present && state.ReadOnly && !FReadOnlyMode) EnterReadOnlyMode(false);
  return state;
}

}  // namespace qp
