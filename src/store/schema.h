// The notebook's four tables, declared once field by field: "data" (one row per section, read
// through its index "Primary" on `Idx`), "config" (one row of notebook-wide state), "attach"
// (attached files) and "icons" (the notebook's own section icons). Creation, the checks of the
// tests and the upgrades all read these declarations. Plain values; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "engine/interface/table.h"
#include "engine/types/field_catalogue.h"

namespace qp::schema {

inline constexpr char kDataTable[] = "data";
inline constexpr char kConfigTable[] = "config";
inline constexpr char kAttachTable[] = "attach";
inline constexpr char kIconsTable[] = "icons";
inline constexpr char kPrimaryIndex[] = "Primary";

// Parameters of a new notebook file.
inline constexpr int32_t kPageSize = 4096;
inline constexpr int32_t kPagesPerExtent = 8;
inline constexpr int32_t kMaxConnections = 1;

// The layout version written into the config row.
inline constexpr double kLayoutVersion = 2.5;
// The "none" colour: no background of its own.
inline constexpr int32_t kNoColor = 0x1FFFFFFF;

// One field: name, engine type, size (text fields), and for BLOB fields the BZIP mode.
struct TFieldSpec {
  const char* Name;
  vdb::TVDBAdvancedFieldType Type;
  int32_t Size = 0;
  uint8_t BzipMode = 0;  // 0: not a BLOB
};

struct TTableSpec {
  const char* Name;
  std::span<const TFieldSpec> Fields;
  bool PrimaryOnIdx;  // index "Primary" on `Idx`, ascending, primary
};

const TTableSpec& DataTable();
const TTableSpec& ConfigTable();
const TTableSpec& AttachTable();
const TTableSpec& IconsTable();
// The four, in the order above.
std::span<const TTableSpec* const> AllTables();

// nullptr when the table declares no such field (case ignored).
const TFieldSpec* FindField(const TTableSpec& table, const char* name);

// The engine definition of one declared field.
vdb::TVDBAdvFieldDef& AddFieldDef(vdb::TVDBAdvFieldDefs& defs, const TFieldSpec& field);
// Sets the table component's name, fields and (when declared) index "Primary" from `table`.
void Declare(const TTableSpec& table, vdb::TVDBTable& component);

}  // namespace qp::schema
