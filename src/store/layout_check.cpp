/*
 * Inspects an open notebook's tables without writing, and records which fields, tables and indexes
 * an opening would add, and whether data rows hold NULL in the late fields. InspectLayout fills a
 * TLayoutReport one table at a time, each step under Quietly, so one unreadable table leaves the
 * others' flags as they are. TLateFieldCheck performs the row scan, which runs only when the data
 * table already has every late field. Changes turns the finished flags into readable lines.
 */
#include "store/layout_check.h"

#include <algorithm>
#include <memory>

#include "engine/interface/table.h"
#include "store/quietly.h"
#include "store/schema.h"

namespace qp {

namespace {

// Linear search for an index whose name matches exactly.
bool HasIndexNamed(const vdb::TVDBAdvIndexDefs& defs, const char* name) {
  for (int i = 0; i < defs.Count(); ++i)
    if (defs[i].Name == name) return true;
  return false;
}

}  // namespace

bool TLayoutReport::AnyMissing() const {
  for (bool m : Missing)
    if (m) return true;
  return false;
}

QStringList TLayoutReport::Changes() const {
  QStringList out;
  // Type added is mentioned only inside the Name line; TypeMissing alone produces no line.
  if (NameUpgrade)
    out << QStringLiteral("data: Name becomes a wide string of 200 characters") +
               (TypeMissing ? QStringLiteral(", Type added") : QString());
  QStringList added;
  for (int i = 0; i < kDataUpgradeFieldCount; ++i)
    if (Missing[i]) added << QString::fromLatin1(kDataUpgradeFields[i]);
  if (!added.isEmpty()) out << QStringLiteral("data: adds ") + added.join(QStringLiteral(", "));
  if (NullsToFill) out << QStringLiteral("data: fills the empty values of added fields");
  // A missing config table gives the single line "created". Splitter and its companion fields are
  // listed only when Version is missing as well.
  if (ConfigMissing)
    out << QStringLiteral("config: created");
  else if (ConfigVersionMissing)
    out << QStringLiteral("config: adds ") +
               (ConfigSplitterMissing ? QStringLiteral("Modified, ReadOnly, Splitter, ")
                                      : QString()) +
               QStringLiteral("Version, CryptData");
  // Like config: a created table reports none of its field or index changes.
  if (AttachMissing)
    out << QStringLiteral("attach: created");
  else {
    if (AttachNoteMissing) out << QStringLiteral("attach: adds Note");
    if (AttachPrimaryMissing) out << QStringLiteral("attach: index Primary added");
  }
  if (IconsMissing)
    out << QStringLiteral("icons: created");
  else if (IconsPrimaryMissing)
    out << QStringLiteral("icons: index Primary added");
  return out;
}

TLateFieldCheck::TLateFieldCheck(vdb::TVDBTable& data) {
  for (int i = 0; i < kDataUpgradeFieldCount; ++i)
    FFields[i] = &data.FieldByName(kDataUpgradeFields[i]);
}

// Any NULL in any late field on any row sets the flag for good. The largest tag comes from
// FFields[0], which is Tag, the first of kDataUpgradeFields.
void TLateFieldCheck::Row() {
  for (vdb::TVDBField* f : FFields)
    if (f->IsNull()) FNulls = true;
  // A NULL tag reads as 0, below every largest tag there can be.
  FLargestTag = std::max(FLargestTag, FFields[0]->AsInteger());
}

// NullsToFill is ORed in, so a flag set earlier survives. An incomplete scan still reports the
// NULLs it saw but leaves LargestTag and TagsScanned alone, because a partial maximum could be too
// small.
void TLateFieldCheck::Finish(TLayoutReport& report, bool complete) const {
  report.NullsToFill = report.NullsToFill || FNulls;
  if (!complete) return;
  report.LargestTag = FLargestTag;
  report.TagsScanned = true;
}

TLayoutReport InspectLayout(vdb::TVDBDatabase& db) { return InspectLayout(db, true); }

TLayoutReport InspectLayout(vdb::TVDBDatabase& db, bool scanRows) {
  TLayoutReport report;
  auto table = [&](const char* name) {
    auto t = std::make_unique<vdb::TVDBTable>();
    t->SetDatabase(&db);
    t->SetTableName(name);
    return t;
  };
  Quietly([&] {
    auto data = table(schema::kDataTable);
    // DataReadable is set only once the field definitions have been read. If that throws, every
    // data flag keeps its default.
    const vdb::TVDBAdvFieldDefs fields = data->RestructureFieldDefs();
    report.DataReadable = true;
    vdb::TVDBAdvFieldDefs copy = fields;
    if (const vdb::TVDBAdvFieldDef* name = copy.Find("Name"))
      report.NameUpgrade = name->DataType != vdb::aftWideString || name->Size < 200;
    report.TypeMissing = copy.Find("Type") == nullptr;
    bool missing = false;
    // Example: a table that has Tag and BColor but lacks Att marks Att, Pwd and Time as missing,
    // even if Time itself exists.
    for (int i = 0; i < kDataUpgradeFieldCount; ++i) {
      // A notebook lacking one of the run lacks all that follow.
      missing = missing || copy.Find(kDataUpgradeFields[i]) == nullptr;
      report.Missing[i] = missing;
    }
    // The row scan needs every late field, because TLateFieldCheck looks them up by name. It is
    // also skipped for callers that scan in a pass of their own.
    if (report.AnyMissing() || !scanRows) return;
    data->Open();
    TLateFieldCheck check(*data);
    bool complete = false;
    try {
      const vdb::TVDBReadScan hold(*data);
      for (data->First(); !data->Eof(); data->Next()) check.Row();
      complete = true;
    } catch (const std::exception&) {
      check.Finish(report, false);
      throw;
    }
    check.Finish(report, complete);
    data->Close();
  });
  // The sub-flags of each side table are examined only when the table exists. Otherwise they stay
  // false, and Changes reports the table as created.
  report.ConfigMissing = !db.TableExists(schema::kConfigTable);
  if (!report.ConfigMissing) {
    Quietly([&] {
      auto config = table(schema::kConfigTable);
      vdb::TVDBAdvFieldDefs fields = config->RestructureFieldDefs();
      report.ConfigVersionMissing = fields.Find("Version") == nullptr;
      report.ConfigSplitterMissing = fields.Find("Splitter") == nullptr;
    });
  }
  report.AttachMissing = !db.TableExists(schema::kAttachTable);
  if (!report.AttachMissing) {
    Quietly([&] {
      auto attach = table(schema::kAttachTable);
      vdb::TVDBAdvFieldDefs fields = attach->RestructureFieldDefs();
      report.AttachNoteMissing = fields.Find("Note") == nullptr;
      report.AttachPrimaryMissing =
          !HasIndexNamed(attach->RestructureIndexDefs(), schema::kPrimaryIndex);
    });
  }
  report.IconsMissing = !db.TableExists(schema::kIconsTable);
  if (!report.IconsMissing) {
    Quietly([&] {
      auto icons = table(schema::kIconsTable);
      report.IconsPrimaryMissing =
          !HasIndexNamed(icons->RestructureIndexDefs(), schema::kPrimaryIndex);
    });
  }
  return report;
}

}  // namespace qp
